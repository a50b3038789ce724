// The host application: active document, selection, options, spelling,
// command bars and the window events, named after the word processor's
// Application object.
#pragma once

#include <memory>
#include <string>

#include "host/command_bars.h"
#include "host/document.h"
#include "host/events.h"

namespace sonavel::host {

class Options {
 public:
  virtual ~Options() = default;
  // Straight quotes become typographic ones while the user types.
  virtual bool autoFormatAsYouTypeReplaceQuotes() const = 0;
  virtual void setAutoFormatAsYouTypeReplaceQuotes(bool on) = 0;
};

// The window events of the application. A subscriber overrides what it
// handles. They come from the user's actions only: a selection moved by code
// (Range.select, Selection.setRange) raises no WindowSelectionChange, so a
// handler that moves the selection, or speech highlighting word by word,
// does not re-enter it. `cancel` starts false; true suppresses the host's own action
// (its context menu; for a double-click, selecting the word).
class ApplicationEvents {
 public:
  virtual ~ApplicationEvents() = default;
  virtual void windowSelectionChange(Selection& sel) { (void)sel; }
  virtual void windowBeforeRightClick(Selection& sel, bool& cancel) { (void)sel, (void)cancel; }
  virtual void windowBeforeDoubleClick(Selection& sel, bool& cancel) { (void)sel, (void)cancel; }
};

class Application {
 public:
  virtual ~Application() = default;

  // The active document; HostError when no document is open.
  virtual Document& activeDocument() = 0;
  virtual bool hasActiveDocument() const = 0;
  // The selection of the active document's window; HostError without one.
  virtual Selection& selection() = 0;

  virtual bool screenUpdating() const = 0;
  virtual void setScreenUpdating(bool on) = 0;
  virtual Options& options() = 0;
  // True when the spelling checker accepts the word.
  virtual bool checkSpelling(const std::u16string& word) = 0;
  // Lets pending user input run (queued clicks, typing, window events).
  virtual void doEvents() = 0;
  virtual CommandBars& commandBars() = 0;

  // Subscribes `sink` to the window events; the subscription lasts while the
  // returned connection lives. The sink must outlive the connection.
  virtual Connection subscribe(ApplicationEvents* sink) = 0;

  // Groups the edits made until endCommand() into one step of the
  // document's undo history. Calls nest; the outermost pair counts.
  virtual void beginCommand(const std::u16string& name) = 0;
  virtual void endCommand() = 0;
};

// Runs beginCommand/endCommand around a scope.
class CommandScope {
 public:
  CommandScope(Application& app, const std::u16string& name) : app_(app) { app_.beginCommand(name); }
  ~CommandScope() { app_.endCommand(); }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  Application& app_;
};

}  // namespace sonavel::host
