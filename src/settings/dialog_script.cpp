/*
 * Turns a script text into steps and replays them on an open settings dialog through its own
 * controls, so the click reactions run as for a user. parseDialogScript checks only the form of
 * each line; whether the control exists, is enabled and takes the value is found out when Player
 * reaches the step. Order counts: while chkEN is ticked, chkSpace is disabled, so chkEN = 0 has to
 * come before a line for chkSpace. A failing step throws DialogScriptError, and playDialogScript
 * then cancels the dialog.
 */
#include "settings/dialog_script.h"

#include <cctype>

#include "text/ustring.h"

namespace sonavel::settings {

using std::u16string;

namespace {

std::string utf8(std::u16string_view s) { return text::toUtf8(s); }

bool allDigits(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// "name" or "name(3)".
void splitIndex(ScriptStep& step, std::u16string_view untrimmed) {
  const u16string trimmed = text::trim(untrimmed);
  std::u16string_view name = trimmed;
  std::size_t open = name.find(u'(');
  if (open == std::u16string_view::npos) {
    step.control = text::trim(name);
    return;
  }
  // The ")" must end the text: "txtColor(2)" gives index 2, while "txtColor(2)x" and "txtColor()"
  // are refused.
  std::u16string_view inside = name.substr(open + 1);
  long long index = -1;
  if (inside.empty() || inside.back() != u')' || !text::parseInt(inside.substr(0, inside.size() - 1), index) ||
      index < 0 || index > 1000)
    throw DialogScriptError(step.line, "控件序号应写成 名称(数字)：" + utf8(name));
  step.control = text::trim(name.substr(0, open));
  step.index = static_cast<int>(index);
}

// The Windows colour number (red in the low byte) of "#RRGGBB" or of a stored number.
std::optional<ui::Color> colorOf(std::u16string_view v) {
  if (v.size() == 7 && v[0] == u'#') {
    long n = 0;
    for (char16_t c : v.substr(1)) {
      // The range test comes before the cast, which keeps only the low byte: U+0141 would
      // otherwise pass as 0x41, the letter A.
      if (c > 0x7F || !std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 16 + (c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
    }
    // "#FF8000" arrives here as 0xFF8000 and splits into 255, 128 and 0.
    return ui::rgb(static_cast<int>(n >> 16), static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF));
  }
  long long n = 0;
  if (allDigits(v) && text::parseInt(v, n) && n <= 0xFFFFFF) return static_cast<ui::Color>(n);
  return std::nullopt;
}

class Player {
 public:
  Player(FrmSetting& f, ui::HeadlessBackend& screen) : f_(f), screen_(screen) {}

  void play(const ScriptStep& step) {
    line_ = step.line;
    // These two are captions, not control names, so they are matched before the lookup by name.
    if (!step.value && (step.control == u"确定" || step.control == u"取消")) {
      press(step.control == u"确定" ? f_.OKButton : f_.CancelButton);
      return;
    }
    ui::Control* c = f_.findControl(step.control, step.index);
    if (!c) fail("没有这个控件：" + utf8(step.control) + (step.index >= 0 ? "(" + std::to_string(step.index) + ")" : ""));
    if (auto* b = dynamic_cast<ui::Button*>(c)) {
      if (step.value) fail("按钮不取值，只写它的名称：" + utf8(step.control));
      press(*b);
      return;
    }
    if (!step.value) fail("缺少“=”和值：" + utf8(step.control));
    const u16string& v = *step.value;
    if (auto* box = dynamic_cast<ui::CheckBox*>(c)) return setCheck(*box, v);
    if (auto* list = dynamic_cast<ui::ListControl*>(c)) return setList(*list, v);
    if (auto* slider = dynamic_cast<ui::Slider*>(c)) return setSlider(*slider, v);
    if (auto* box = dynamic_cast<ui::TextBox*>(c)) return setText(*box, v);
    fail("这个控件不能设置：" + utf8(step.control));
  }

  [[noreturn]] void fail(const std::string& message) { throw DialogScriptError(line_, message); }

 private:
  void usable(ui::Control& c) {
    if (!c.usable()) fail("控件 " + utf8(c.name()) + " 现在不可用（它取决于别的设置）");
  }
  void press(ui::Button& b) {
    usable(b);
    b.click();
  }
  void setCheck(ui::CheckBox& box, const u16string& v) {
    if (v != u"0" && v != u"1") fail(utf8(box.name()) + " 的值应为 0 或 1");
    usable(box);
    // A reaction may undo the click (a user dictionary when there is none).
    if (box.checked() != (v == u"1")) box.click();
    // Compared again after the click: with no user dictionary, chkUserDict = 1 is back at 0 here.
    if (box.checked() != (v == u"1")) fail(utf8(box.name()) + " 不能设为 " + utf8(v) + "（对话框不允许）");
  }
  void setList(ui::ListControl& list, const u16string& v) {
    int at = list.findItem(v);
    long long n = -1;
    // Text wins over position. In the three-item cmbHighLightD "2" picks the last item, and "3" or
    // "-1" is refused.
    if (at < 0 && allDigits(v) && text::parseInt(v, n) && n < list.listCount()) at = static_cast<int>(n);
    if (at < 0) {
      std::string items;
      for (const u16string& item : list.items()) items += (items.empty() ? "" : "、") + utf8(item);
      fail(utf8(list.name()) + " 没有“" + utf8(v) + "”这一项" + (items.empty() ? "（列表是空的）" : "；可选：" + items));
    }
    usable(list);
    list.choose(at);
  }
  void setSlider(ui::Slider& slider, const u16string& v) {
    long long n = 0;
    if (!text::parseInt(v, n) || n < slider.min() || n > slider.max())
      fail(utf8(slider.name()) + " 的值应为 " + std::to_string(slider.min()) + " 到 " + std::to_string(slider.max()) +
           " 之间的整数");
    usable(slider);
    slider.slide(static_cast<int>(n));
  }
  void setText(ui::TextBox& box, const u16string& v) {
    usable(box);
    // The four colour boxes share one name; findControl has already picked the element by index.
    if (box.name() == f_.txtColor.name()) {
      std::optional<ui::Color> c = colorOf(v);
      if (!c) fail("颜色应写成 #RRGGBB 或颜色值（0 到 16777215）：" + utf8(v));
      // The answer has to be waiting before the click, because the box's Click reaction opens the
      // colour chooser at once.
      screen_.answerColor(*c);
      box.click();
      return;
    }
    // The bracket boxes empty themselves on Click, so clicking after typing would wipe the new
    // text.
    box.click();
    box.type(v);
  }

  FrmSetting& f_;
  ui::HeadlessBackend& screen_;
  int line_ = 0;
};

}  // namespace

std::vector<ScriptStep> parseDialogScript(std::u16string_view text) {
  std::vector<ScriptStep> steps;
  int lineNo = 0;
  for (std::u16string_view raw : text::splitViews(text, u"\n")) {
    // Blank and comment lines count too, so messages give the line number of the script text.
    ++lineNo;
    if (lineNo == 1 && !raw.empty() && raw.front() == u'\uFEFF') raw.remove_prefix(1);
    if (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
    u16string line = text::trim(raw);
    if (line.empty() || line.front() == u'#') continue;
    ScriptStep step;
    step.line = lineNo;
    std::size_t eq = line.find(u'=');
    // Only the first "=" divides the line, so a value may contain others; without one, the whole
    // line is the name.
    splitIndex(step, std::u16string_view(line).substr(0, eq));
    if (step.control.empty()) throw DialogScriptError(lineNo, "缺少控件名称：" + utf8(line));
    if (eq != u16string::npos) {
      // "name =" yields an empty value, which is not the same as no value, a click.
      u16string v = text::trim(std::u16string_view(line).substr(eq + 1));
      if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
      step.value = v;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

bool playDialogScript(FrmSetting& dialog, const std::vector<ScriptStep>& steps, ui::HeadlessBackend& screen) {
  Player player(dialog, screen);
  // The whole list is checked before any step is played, and the error names the step after the
  // button. The bound i + 1 also copes with an empty list.
  try {
    // Pressing "确定" or "取消" closes the dialog: nothing may follow.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
      if (!steps[i].value && (steps[i].control == u"确定" || steps[i].control == u"取消" ||
                              steps[i].control == dialog.OKButton.name() ||
                              steps[i].control == dialog.CancelButton.name()))
        throw DialogScriptError(steps[i + 1].line, "“确定”或“取消”之后不能再有别的行");
    for (const ScriptStep& step : steps) player.play(step);
    if (!dialog.unloaded()) {
      // The dialog stays open when valuesValid() or store() fails, and that is how a refusal is
      // recognised.
      dialog.OKButton.click();
      if (!dialog.unloaded())
        throw DialogScriptError(0, "对话框没有接受这些设置（原因见上面的提示），什么也没有保存");
    }
  } catch (const DialogScriptError&) {
    if (!dialog.unloaded()) dialog.CancelButton.click();
    throw;
  }
  return dialog.stored();
}

}  // namespace sonavel::settings
