// The settings dialog run from a script instead of a user: each line sets one
// control as the user would (a click on a check box, a choice in a list, a
// slider moved, text typed, a button pressed), so the dialog's reactions and
// checks apply exactly as on the screen. Lines:
//
//   # a comment
//   chkCN = 1                 check box: 0 or 1
//   cmbInserPos = 单词上面    list: an item's text, or its position from 0
//   VolumeSldr = 60           slider: a value of its range
//   txtLeftCharter = "[ "     text box: the text (quotes keep spaces)
//   txtColor(0) = #0000FF     colour box: the colour chosen, #RRGGBB or the stored number
//   cmdOpenRemove             button: a click ("确定" and "取消" press OK and Cancel)
//
// When the script has not closed the dialog, "确定" is pressed at its end.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/frm_setting.h"
#include "ui/headless.h"

namespace sonavel::settings {

struct ScriptStep {
  int line = 0;                         // 1-based, for messages
  std::u16string control;               // the control's name
  int index = -1;                       // inside a control array
  std::optional<std::u16string> value;  // none: a click
};

// A line the dialog cannot play, or values it refused; nothing was stored.
struct DialogScriptError : std::runtime_error {
  // line 0: not about one line.
  DialogScriptError(int line, const std::string& message)
      : std::runtime_error(line > 0 ? "第 " + std::to_string(line) + " 行：" + message : message), line(line) {}
  int line;
};

// The steps of a script text (UTF-8 already decoded); throws
// DialogScriptError on a line that is not an instruction.
std::vector<ScriptStep> parseDialogScript(std::u16string_view text);

// Plays the steps on the dialog, which is open (shown modally), answering its
// colour chooser through `screen`; then presses "确定" unless a step closed
// the dialog. A step the dialog refuses (an unknown control, a disabled one,
// a value it does not have) throws DialogScriptError after pressing "取消",
// so nothing is stored; so does a final "确定" that the dialog refuses (its
// message tells why). Returns whether the values were stored (false when the
// script pressed "取消"). The caller catches inside its modal script.
bool playDialogScript(FrmSetting& dialog, const std::vector<ScriptStep>& steps, ui::HeadlessBackend& screen);

}  // namespace sonavel::settings
