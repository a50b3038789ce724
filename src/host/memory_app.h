// The in-memory host's application and command bars (internal).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/memory_objects.h"

namespace sonavel::host::mem {

// Keeps the open documents and the state they share: options, command bars, event subscribers and
// the queues that stand in for a user's clicks. Calls that need a document, such as selection(),
// undo() and pendingFormat(), go through active(), so they follow whichever document is active at
// that moment; hasActiveDocument() tells beforehand whether one is open. Queued actions and popup
// choices wait in two separate queues, and a window system can plug in a presenter and an event
// pump, both empty until set.
class MemCommandBars;

class MemOptions : public Options {
 public:
  bool autoFormatAsYouTypeReplaceQuotes() const override { return quotes_; }
  void setAutoFormatAsYouTypeReplaceQuotes(bool on) override { quotes_ = on; }

 private:
  bool quotes_ = true;
};

class MemApplication : public MemoryApplication {
 public:
  explicit MemApplication(const platform::SettingsStore* settings);
  ~MemApplication() override;

  Document& activeDocument() override { return active(); }
  bool hasActiveDocument() const override { return !docs_.empty(); }
  Selection& selection() override { return active().selection(); }
  bool screenUpdating() const override { return screenUpdating_; }
  void setScreenUpdating(bool on) override { screenUpdating_ = on; }
  Options& options() override { return options_; }
  bool checkSpelling(const std::u16string& word) override;
  void doEvents() override;
  CommandBars& commandBars() override;
  Connection subscribe(ApplicationEvents* sink) override;
  void beginCommand(const std::u16string& name) override;
  void endCommand() override;

  Document& open(std::shared_ptr<DocumentModel> model) override;
  Document& openText(std::u16string_view text) override;
  std::shared_ptr<DocumentModel> activeModel() override;
  void closeDocument() override;
  void quit() override;

  void userSelect(long start, long end, StoryId story) override;
  void userType(std::u16string_view text) override;
  bool userRightClick(long pos) override;
  bool userDoubleClick(long pos) override;
  void queueUserAction(std::function<void()> action) override;
  void queuePopupChoice(const std::u16string& caption) override;
  BarPtr lastPopup() override { return lastPopup_; }
  long builtinMenuCount() const override { return builtinMenus_; }
  Format pendingFormat() override { return active().selection().pendingFormat(); }
  bool undo() override { return active().model().undo(); }
  StoryId selectionStory() override { return active().selection().story(); }

  void setPopupPresenter(PopupPresenter presenter) override { presenter_ = std::move(presenter); }
  void setEventPump(std::function<void()> pump) override { pump_ = std::move(pump); }

  // Called by a popup bar's showPopup().
  void popupShown(const BarPtr& bar, std::optional<int> x = std::nullopt, std::optional<int> y = std::nullopt);

 private:
  MemDocument& active();
  std::vector<ApplicationEvents*> sinks() const;
  void fireSelectionChange();

  // A plain pointer, not owned: the settings store has to outlive the application or at least its
  // last spelling check.
  const platform::SettingsStore* settings_;
  // Shared, because ranges, field lists, fields and footnotes handed to callers hold their
  // document too; one of them still in use keeps the document alive after it leaves this list.
  std::vector<std::shared_ptr<MemDocument>> docs_;
  bool screenUpdating_ = true;
  MemOptions options_;
  std::unique_ptr<MemCommandBars> bars_;
  // Subscribers are plain pointers and are not owned, so a sink must be taken out of the map
  // before it is destroyed.
  std::shared_ptr<std::map<long, ApplicationEvents*>> sinks_;
  long nextSink_ = 0;
  std::deque<std::function<void()>> actions_;
  std::deque<std::u16string> popupChoices_;
  BarPtr lastPopup_;
  long builtinMenus_ = 0;
  std::unique_ptr<platform::SpellChecker> spell_;
  std::u16string spellPath_;
  int commandDepth_ = 0;
  PopupPresenter presenter_;
  std::function<void()> pump_;
  std::shared_ptr<DocumentModel> commandModel_;
};

}  // namespace sonavel::host::mem
