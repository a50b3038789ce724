// The backend without a display, for tests and the command line.
//
//   ui::HeadlessBackend ui;            // installs itself; uninstalls when destroyed
//   ui.onModal<FrmPY>([](FrmPY& f) {   // the next modal show of frmPY runs this
//     f.chkActive.click();
//     f.cmdStart.click();              // runs to the end, as the user would see it
//     f.cmdEnd.click();                // closes the form: show() returns
//   });
//   ui.answerMessage(ui::vbNo);        // the next message box answers "No"
//   ui.answerFile(u"/tmp/words.txt");  // the next file dialog chooses this file
//   ui.atDoEvents(3, [&] { frm.cmdStart.click(); });  // the third DoEvents from now
//   ... run the code ...
//   EXPECT_EQ(ui.messages().at(0).prompt, u"请先选定标注区域");
//
// Without an answer queued, a message box answers its default button, and
// file dialogs and the colour chooser are cancelled. A modal form without a
// script is closed at once through its close box. A script that returns
// with its form still open has the form closed the same way; if a handler
// refuses, runModal throws std::logic_error (the test would hang otherwise).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "ui/form.h"

namespace sonavel::ui {

class HeadlessBackend : public Backend {
 public:
  using Script = std::function<void(Form&)>;

  // install: make this the backend in use for its lifetime.
  explicit HeadlessBackend(bool install = true);
  ~HeadlessBackend() override;

  // ---- Modal forms ----
  // Queues a script for the next modal show of the form named `formName`.
  void onModal(std::u16string_view formName, Script script);
  // Queues a script for the next modal show of a form of class T.
  template <class T, class F>
  void onModal(F script) {
    addScript([](Form& f) { return dynamic_cast<T*>(&f) != nullptr; },
              [script](Form& f) { script(static_cast<T&>(f)); });
  }
  // Scripts are taken in the order queued: the first one that fits the form.
  void addScript(std::function<bool(Form&)> fits, Script script);
  // The names of the forms shown modally, in order.
  const std::vector<std::u16string>& modalShows() const { return modalShows_; }
  int pendingScripts() const;

  // ---- Dialog answers ----
  void answerMessage(int button);
  void answerFile(std::u16string_view path, int filterIndex = 1);
  void cancelFile();
  void answerColor(Color c);
  void cancelColor();

  struct MessageRecord {
    std::u16string prompt;
    int flags = 0;
    std::u16string title;
    int answer = 0;
  };
  const std::vector<MessageRecord>& messages() const { return messages_; }
  std::vector<std::u16string> messageTexts() const;
  const std::vector<FileDialogRequest>& fileDialogs() const { return fileDialogs_; }
  const std::vector<ColorRequest>& colorDialogs() const { return colorDialogs_; }
  void clearRecords();

  // ---- Yielding ----
  // Runs `action` at the n-th DoEvents from now (1: the next one).
  void atDoEvents(int n, std::function<void()> action);
  void atNextDoEvents(std::function<void()> action) { atDoEvents(1, std::move(action)); }
  int doEventsCount() const { return doEventsCount_; }
  int pendingActions() const { return static_cast<int>(actions_.size()); }

  // ---- Backend ----
  int messageBox(const MessageBoxRequest& request) override;
  std::optional<FileDialogResult> fileDialog(const FileDialogRequest& request) override;
  std::optional<Color> chooseColor(const ColorRequest& request) override;
  void runModal(Form& form) override;
  void doEvents() override;

 private:
  bool installed_;
  Backend* previous_ = nullptr;
  struct Entry {
    std::function<bool(Form&)> fits;
    Script run;
  };
  std::deque<Entry> scripts_;
  std::vector<std::u16string> modalShows_;
  std::deque<int> messageAnswers_;
  std::deque<std::optional<FileDialogResult>> fileAnswers_;
  std::deque<std::optional<Color>> colorAnswers_;
  std::vector<MessageRecord> messages_;
  std::vector<FileDialogRequest> fileDialogs_;
  std::vector<ColorRequest> colorDialogs_;
  struct Pending {
    int due;  // the DoEvents count at which it runs
    std::function<void()> action;
  };
  std::vector<Pending> actions_;
  int doEventsCount_ = 0;
};

}  // namespace sonavel::ui
