// Message boxes, file dialogs, the colour chooser, modal forms and yielding,
// behind one interface (`Backend`). The command line and the tests use the
// headless backend (ui/headless.h); the desktop installs one drawn with Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls.h"

namespace sonavel::ui {

// Buttons, icon and default button of a message box (added together).
inline constexpr int vbOKOnly = 0;
inline constexpr int vbOKCancel = 1;
inline constexpr int vbAbortRetryIgnore = 2;
inline constexpr int vbYesNoCancel = 3;
inline constexpr int vbYesNo = 4;
inline constexpr int vbRetryCancel = 5;
inline constexpr int vbCritical = 16;
inline constexpr int vbQuestion = 32;
inline constexpr int vbExclamation = 48;
inline constexpr int vbInformation = 64;
inline constexpr int vbDefaultButton1 = 0;
inline constexpr int vbDefaultButton2 = 256;
inline constexpr int vbDefaultButton3 = 512;
inline constexpr int vbApplicationModal = 0;
inline constexpr int vbSystemModal = 4096;
inline constexpr int vbMsgBoxSetForeground = 65536;

// The button chosen.
inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;
inline constexpr int vbAbort = 3;
inline constexpr int vbRetry = 4;
inline constexpr int vbIgnore = 5;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

// The buttons a message box with these flags offers, in order (left to right).
std::vector<int> msgBoxButtons(int flags);
// The button chosen by Enter: the one vbDefaultButtonN names, if it exists.
int msgBoxDefaultButton(int flags);
// The button chosen by Escape or the close box: Cancel (or the only OK)
// where there is one; none (0) for Yes/No and Abort/Retry/Ignore.
int msgBoxCancelButton(int flags);

struct MessageBoxRequest {
  std::u16string prompt;
  int flags = vbOKOnly;
  std::u16string title;
};

// One pair of a file dialog's Filter: "文本文件(*.txt)|*.txt" gives
// {u"文本文件(*.txt)", {u"*.txt"}}. Patterns are separated by ";" (empty
// ones are dropped). A description without a pattern gets "*".
struct FileFilter {
  std::u16string description;
  std::vector<std::u16string> patterns;
};
std::vector<FileFilter> parseFilter(std::u16string_view filter);
// Whether a file name matches a pattern of the filter ("*" and "?"; case is ignored).
bool matchesFilter(std::u16string_view fileName, const FileFilter& f);

struct FileDialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::u16string title;
  std::u16string filter;  // the original's syntax, see parseFilter
  int filterIndex = 1;    // 1-based
  std::u16string fileName;
  std::u16string initDir;
  std::u16string defaultExt;
  bool overwritePrompt = false;
  bool fileMustExist = false;
  const Form* owner = nullptr;
};

struct FileDialogResult {
  std::u16string fileName;  // full path
  int filterIndex = 1;
};

struct ColorRequest {
  std::optional<Color> initial;  // no preset colour when empty
  const Form* owner = nullptr;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows a message box and returns the button chosen (vbOK .. vbNo).
  virtual int messageBox(const MessageBoxRequest& request) = 0;
  // The file chosen, or nothing when the user cancels.
  virtual std::optional<FileDialogResult> fileDialog(const FileDialogRequest& request) = 0;
  // The colour chosen, or nothing when the user cancels.
  virtual std::optional<Color> chooseColor(const ColorRequest& request) = 0;
  // Runs `form`, already shown modally, until it is no longer shown
  // (hidden or unloaded); the user's input reaches it meanwhile.
  virtual void runModal(Form& form) = 0;
  // Delivers the input that waited for the program to yield.
  virtual void doEvents() = 0;
  // Notifications for drawing: a form was shown (modeless or modal), hidden,
  // or unloaded (its controls are going away).
  virtual void formShown(Form&) {}
  virtual void formHidden(Form&) {}
  virtual void formUnloaded(Form&) {}
  // The form object is being destroyed; its controls are gone already.
  virtual void formDestroyed(Form&) {}
};

// The backend in use. Until one is installed, a process-wide headless
// backend (no scripts, default answers) is used.
Backend& backend();
// Installs a backend (null: back to the process-wide headless one). The
// caller keeps it alive while installed.
void setBackend(Backend* b);

// The application's title: a message box without a title shows it.
const std::u16string& appTitle();
void setAppTitle(std::u16string_view title);

// The original's MsgBox(prompt, buttons, title); an empty title is the
// application's title.
int MsgBox(std::u16string_view prompt, int flags = vbOKOnly, std::u16string_view title = {});
// The original's DoEvents.
void DoEvents();

// File dialogs without a control: the path chosen, or nothing.
std::optional<std::u16string> showOpenDialog(std::u16string_view filter,
                                             std::u16string_view initDir = {},
                                             std::u16string_view fileName = {},
                                             const Form* owner = nullptr);
std::optional<std::u16string> showSaveDialog(std::u16string_view filter,
                                             std::u16string_view initDir = {},
                                             std::u16string_view fileName = {},
                                             const Form* owner = nullptr);
std::optional<Color> showColorDialog(const Form* owner = nullptr,
                                     std::optional<Color> initial = std::nullopt);

}  // namespace sonavel::ui
