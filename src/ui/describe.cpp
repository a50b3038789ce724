/*
 * Writes a form as indented UTF-8 text by walking its controls once and appending to a single
 * string. describe() adds the parts shared by all kinds of control itself and finds the
 * kind-specific part by trying dynamic_casts, with the helpers above it supplying fragments.
 * Captions, texts and items pass through quoted(), so a line break in them cannot split an output
 * line; form and control names are written bare.
 */
#include "ui/describe.h"

#include "text/ustring.h"

namespace sonavel::ui {

namespace {

// Works byte by byte, which is fine for UTF-8: bytes of a multi-byte character are 0x80 or above
// and cannot equal the ASCII characters tested here.
std::string quoted(std::u16string_view s) {
  std::string out = "\"";
  for (char c : text::toUtf8(s)) {
    // Adds only the backslash; the character itself follows at the end of the loop body, so a"b
    // becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

const char* kindName(Control::Kind k) {
  switch (k) {
    case Control::Kind::Button: return "Button";
    case Control::Kind::CheckBox: return "CheckBox";
    case Control::Kind::Label: return "Label";
    case Control::Kind::TextBox: return "TextBox";
    case Control::Kind::ComboBox: return "ComboBox";
    case Control::Kind::ListBox: return "ListBox";
    case Control::Kind::Slider: return "Slider";
    case Control::Kind::ListView: return "ListView";
    case Control::Kind::Frame: return "Frame";
    case Control::Kind::Line: return "Line";
    case Control::Kind::CommonDialog: return "CommonDialog";
    case Control::Kind::WebBrowser: return "WebBrowser";
  }
  return "Control";
}

const char* stateName(Form::State s) {
  switch (s) {
    case Form::State::Created: return "created";
    case Form::State::Loading: return "loading";
    case Form::State::Loaded: return "loaded";
    case Form::State::Unloaded: return "unloaded";
  }
  return "";
}

// Starts with a space so that it can be appended directly: items a and b with index 1 give `
// index=1 items=["a", "b"]`.
std::string listOf(const ListControl& l) {
  std::string out = " index=" + std::to_string(l.listIndex()) + " items=[";
  for (int i = 0; i < l.listCount(); ++i) {
    if (i) out += ", ";
    out += quoted(l.list(i));
  }
  return out + "]";
}

}  // namespace

std::string describe(const Form& form) {
  std::string out = text::toUtf8(form.name()) + " " + quoted(form.caption()) + " " + stateName(form.state());
  if (form.visible()) out += form.shownModal() ? " modal" : " shown";
  out += "\n";
  for (const Control* c : form.controls()) {
    out += "  " + text::toUtf8(c->name());
    // Index 0 is printed as "(0)"; only a negative index is left out.
    if (c->index() >= 0) out += "(" + std::to_string(c->index()) + ")";
    out += std::string(" ") + kindName(c->kind());
    // These tests are independent, not an else chain: a class derived from two of the tested types
    // would get both parts.
    if (auto* b = dynamic_cast<const Button*>(c)) out += " " + quoted(b->caption());
    if (auto* k = dynamic_cast<const CheckBox*>(c)) out += " " + quoted(k->caption()) + " value=" + std::to_string(k->value());
    if (auto* l = dynamic_cast<const Label*>(c)) out += " " + quoted(l->caption()) + " width=" + std::to_string(l->width());
    if (auto* t = dynamic_cast<const TextBox*>(c)) out += " " + quoted(t->text());
    if (auto* cb = dynamic_cast<const ComboBox*>(c)) out += " " + quoted(cb->text()) + listOf(*cb);
    if (auto* lb = dynamic_cast<const ListBox*>(c)) out += listOf(*lb);
    if (auto* s = dynamic_cast<const Slider*>(c)) {
      out += " value=" + std::to_string(s->value()) + " [" + std::to_string(s->min()) + ".." + std::to_string(s->max()) + "]";
    }
    if (auto* f = dynamic_cast<const Frame*>(c)) out += " " + quoted(f->caption());
    if (auto* w = dynamic_cast<const WebBrowser*>(c)) out += " " + quoted(w->locationURL());
    if (!c->enabled()) out += " disabled";
    if (!c->visible() && c->kind() != Control::Kind::CommonDialog) out += " hidden";
    if (form.activeControl() == c) out += " focus";
    out += "\n";
    // Rows come after the control's own newline, so its flags must be complete by now.
    if (auto* lv = dynamic_cast<const ListView*>(c)) {
      for (int i = 0; i < lv->count(); ++i) {
        const ListItem& row = lv->item(i);
        out += "    " + quoted(row.text);
        for (const auto& sub : row.subItems) out += " | " + quoted(sub);
        if (row.selected) out += " selected";
        out += "\n";
      }
    }
  }
  return out;
}

}  // namespace sonavel::ui
