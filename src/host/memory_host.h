// The in-memory host: an Application over DocumentModels, with the user's
// side (selecting, typing, clicking, right- and double-clicking) for tests,
// the command line and the desktop.
//
//   auto app = host::createMemoryApplication();
//   app->openText(u"hello world\n");
//   app->selection().setRange(0, 0);
//   app->userRightClick(2);           // fires WindowBeforeRightClick
//   app->lastPopup();                 // the popup a subscriber showed
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/application.h"
#include "host/model.h"

namespace sonavel::platform {
class SettingsStore;
}

namespace sonavel::host {

class MemoryApplication : public Application {
 public:
  // ---- Documents ----
  // Opens a loaded model as the active document; the selection is an
  // insertion point at the start of its main text.
  virtual Document& open(std::shared_ptr<DocumentModel> model) = 0;
  virtual Document& openText(std::u16string_view text) = 0;
  virtual std::shared_ptr<DocumentModel> activeModel() = 0;
  // Closes the active document (the previous one becomes active).
  virtual void closeDocument() = 0;
  // Quits: temporary command bars disappear, documents close.
  virtual void quit() = 0;

  // ---- The user's side ----
  // Moves the selection as a user would (in the main text, or in a footnote
  // story) and fires WindowSelectionChange.
  virtual void userSelect(long start, long end, StoryId story = kMainStory) = 0;
  // Types text at the selection (replacing a selected text) in the pending
  // format of the insertion point; fires WindowSelectionChange.
  virtual void userType(std::u16string_view text) = 0;
  // Right-click at a position of the main text: the selection moves there
  // unless the position lies within it; WindowBeforeRightClick fires.
  // Returns true when a subscriber cancelled the host's own menu.
  virtual bool userRightClick(long pos) = 0;
  // Double-click: WindowBeforeDoubleClick fires; unless cancelled the word
  // item at `pos` is selected. Returns the cancel flag.
  virtual bool userDoubleClick(long pos) = 0;
  // Queues an action (a click, typing) that the next doEvents() runs.
  virtual void queueUserAction(std::function<void()> action) = 0;
  // The next showPopup() clicks the entry with this caption (once per call);
  // without a queued choice the popup is dismissed.
  virtual void queuePopupChoice(const std::u16string& caption) = 0;
  // The last popup shown (null when none), and how often the host's own
  // context menu was shown (a right-click nobody cancelled).
  virtual BarPtr lastPopup() = 0;
  virtual long builtinMenuCount() const = 0;
  // The pending format of the insertion point (what userType writes).
  virtual Format pendingFormat() = 0;
  // Undoes the active document's last step (one command); false when none.
  virtual bool undo() = 0;
  // The story the selection lies in (kMainStory or a footnote's story).
  virtual StoryId selectionStory() = 0;

  // ---- A window system's side (the desktop) ----
  // How a popup is presented: a real menu at the pointer (or at x, y) that
  // runs the chosen entry's Click before it returns. Without one, a popup
  // answers from the queued choices.
  using PopupPresenter = std::function<void(const BarPtr& bar, std::optional<int> x, std::optional<int> y)>;
  virtual void setPopupPresenter(PopupPresenter presenter) = 0;
  // What doEvents() runs besides the queued actions: the window system's
  // pending input, so that a click on "停止" reaches a running batch.
  virtual void setEventPump(std::function<void()> pump) = 0;
};

// `settings` (may be null: defaults) gives the spelling dictionary path at
// the moment of each check.
std::unique_ptr<MemoryApplication> createMemoryApplication(
    const platform::SettingsStore* settings = nullptr);

}  // namespace sonavel::host
