/*
 * Stands in for the user where the program would open a dialog or wait for a window. Answers,
 * scripts and timed actions are queued beforehand; the dialog and modal calls consume them and
 * record what was asked. Answers are matched to requests by order alone, while a script must also
 * fit the form. doEvents() advances a counter, and timed actions come due against it.
 */
#include "ui/headless.h"

#include <algorithm>
#include <stdexcept>

#include "text/ustring.h"

namespace sonavel::ui {

HeadlessBackend::HeadlessBackend(bool install) : installed_(install) {
  if (installed_) {
    previous_ = &backend();
    setBackend(this);
  }
}

HeadlessBackend::~HeadlessBackend() {
  // Undone only while this backend is still the current one, so one installed later stays in
  // place.
  if (installed_ && &backend() == this) setBackend(previous_ == this ? nullptr : previous_);
}

void HeadlessBackend::onModal(std::u16string_view formName, Script script) {
  std::u16string want = text::lower(formName);
  addScript([want](Form& f) { return text::lower(f.name()) == want; }, std::move(script));
}

void HeadlessBackend::addScript(std::function<bool(Form&)> fits, Script script) {
  scripts_.push_back(Entry{std::move(fits), std::move(script)});
}

int HeadlessBackend::pendingScripts() const { return static_cast<int>(scripts_.size()); }

void HeadlessBackend::answerMessage(int button) { messageAnswers_.push_back(button); }

void HeadlessBackend::answerFile(std::u16string_view path, int filterIndex) {
  fileAnswers_.push_back(FileDialogResult{std::u16string(path), filterIndex});
}

// The empty optional shares the queue with real answers, which keeps a cancel at its place in the
// order.
void HeadlessBackend::cancelFile() { fileAnswers_.push_back(std::nullopt); }

void HeadlessBackend::answerColor(Color c) { colorAnswers_.push_back(c); }

void HeadlessBackend::cancelColor() { colorAnswers_.push_back(std::nullopt); }

std::vector<std::u16string> HeadlessBackend::messageTexts() const {
  std::vector<std::u16string> out;
  for (const auto& m : messages_) out.push_back(m.prompt);
  return out;
}

// Forgets only what was recorded; queued answers, scripts, actions and the DoEvents count stay as
// they are.
void HeadlessBackend::clearRecords() {
  messages_.clear();
  fileDialogs_.clear();
  colorDialogs_.clear();
  modalShows_.clear();
}

void HeadlessBackend::atDoEvents(int n, std::function<void()> action) {
  // The due count is absolute: after 2 calls, n = 3 makes the action run at call 5. An n below 1
  // means the next call.
  actions_.push_back(Pending{doEventsCount_ + std::max(n, 1), std::move(action)});
}

int HeadlessBackend::messageBox(const MessageBoxRequest& request) {
  int answer = msgBoxDefaultButton(request.flags);
  if (!messageAnswers_.empty()) {
    int queued = messageAnswers_.front();
    messageAnswers_.pop_front();
    auto offered = msgBoxButtons(request.flags);
    // The answer is already off the queue when this throws, and no record of the box is made.
    if (std::find(offered.begin(), offered.end(), queued) == offered.end()) {
      throw std::logic_error("queued answer " + std::to_string(queued) +
                             " is not a button of the message box \"" + text::toUtf8(request.prompt) + "\"");
    }
    answer = queued;
  }
  messages_.push_back(MessageRecord{request.prompt, request.flags, request.title, answer});
  return answer;
}

std::optional<FileDialogResult> HeadlessBackend::fileDialog(const FileDialogRequest& request) {
  fileDialogs_.push_back(request);
  if (fileAnswers_.empty()) return std::nullopt;
  auto answer = fileAnswers_.front();
  fileAnswers_.pop_front();
  return answer;
}

std::optional<Color> HeadlessBackend::chooseColor(const ColorRequest& request) {
  colorDialogs_.push_back(request);
  if (colorAnswers_.empty()) return std::nullopt;
  auto answer = colorAnswers_.front();
  colorAnswers_.pop_front();
  return answer;
}

void HeadlessBackend::runModal(Form& form) {
  modalShows_.push_back(form.name());
  auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](Entry& e) { return e.fits(form); });
  if (it != scripts_.end()) {
    // Moved out and erased before it runs, since the script may show another modal form or queue
    // more scripts, which changes scripts_ and invalidates the iterator.
    Script script = std::move(it->run);
    scripts_.erase(it);
    script(form);
  }
  if (form.visible() && form.shownModal()) {
    // Goes through QueryUnload and Unload as the close box does, so a handler may refuse.
    form.close();
    if (form.visible() && form.shownModal()) {
      throw std::logic_error("modal form " + text::toUtf8(form.name()) +
                             " refused to close after its script");
    }
  }
}

void HeadlessBackend::doEvents() {
  ++doEventsCount_;
  // Take what is due now; actions queued by these run at a later DoEvents.
  std::vector<std::function<void()>> due;
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (it->due <= doEventsCount_) {
      due.push_back(std::move(it->action));
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& action : due) action();
}

}  // namespace sonavel::ui
