/*
 * Holds the state of a form's controls and turns changes into events, without drawing anything
 * itself. Property setters return early when nothing changes in most cases; otherwise they store
 * the new value first, then notify renderers through `changed`, and then raise a user-visible
 * event where the control has one. Gesture methods pass through beginUserAction, which checks
 * usability and moves the focus, before they reuse those setters or raise their event. Controls
 * register with their form on construction, and the form decides which one is active. File and
 * colour dialogs instead go to the UI backend and copy its answer into their own fields.
 */
#include "ui/controls.h"

#include <algorithm>
#include <stdexcept>

#include "text/ustring.h"
#include "ui/dialogs.h"
#include "ui/form.h"

namespace sonavel::ui {

// ---- Control ----------------------------------------------------------------

Control::Control(Form& form, std::u16string_view name, Kind kind)
    : form_(&form), name_(name), kind_(kind) {
  // Controls that show editable text or rows start on the window background. The field is assigned
  // directly, so no notification is raised during construction.
  if (kind == Kind::TextBox || kind == Kind::ListBox || kind == Kind::ListView ||
      kind == Kind::ComboBox) {
    backColor_ = kWindowBackground;
  }
  // At this point only the Control part of the object exists, so a virtual call made during
  // registration would reach the base version, such as canFocus() returning false.
  form.addControl(this);
}

Control::~Control() {
  if (form_) form_->removeControl(this);
}

// The single-coordinate setters go through move(), so they share its clamping and its one Geometry
// notification.
void Control::setLeft(int v) { move(v, rect_.top, rect_.width, rect_.height); }
void Control::setTop(int v) { move(rect_.left, v, rect_.width, rect_.height); }
void Control::setWidth(int v) { move(rect_.left, rect_.top, v, rect_.height); }
void Control::setHeight(int v) { move(rect_.left, rect_.top, rect_.width, v); }
void Control::move(int left, int top) { move(left, top, rect_.width, rect_.height); }

void Control::move(int left, int top, int width, int height) {
  // A size computed from a small window (height - 920, say) may come out
  // negative; the control is then simply empty.
  Rect r{left, top, std::max(width, 0), std::max(height, 0)};
  // Compared after clamping, so setting height -50 on a control whose height is already 0 changes
  // nothing.
  if (r == rect_) return;
  rect_ = r;
  notify(Property::Geometry);
}

void Control::setVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  // The flag is already false here, so focus handlers see the control as hidden, and the focus has
  // been asked to leave before renderers are told.
  if (!v && hasFocus()) form_->moveFocus(nullptr);
  notify(Property::Visible);
}

void Control::setEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (!v && hasFocus()) form_->moveFocus(nullptr);
  notify(Property::Enabled);
}

// Walks outward through the nested frames. A control inside a hidden outer frame is not usable,
// although its own visible() still returns true.
bool Control::usable() const {
  if (!enabled_ || !visible_) return false;
  if (!form_->enabled() || !form_->visible() || form_->state() != Form::State::Loaded) return false;
  for (const Frame* f = container_; f; f = f->container()) {
    if (!f->enabled() || !f->visible()) return false;
  }
  return true;
}

void Control::setToolTipText(std::u16string_view v) {
  if (v == toolTip_) return;
  toolTip_ = v;
  notify(Property::ToolTip);
}

// Unlike the other property setters here, this one raises no `changed` notification.
void Control::setTag(std::u16string_view v) { tag_ = v; }

void Control::setFont(const Font& f) {
  if (f == font_) return;
  font_ = f;
  notify(Property::Font);
}
// The font setters for one attribute edit a copy and hand it to setFont, which compares the whole
// font and notifies at most once.
void Control::setFontName(std::u16string_view name) {
  Font f = font_;
  f.name = name;
  setFont(f);
}
void Control::setFontSize(double points) {
  Font f = font_;
  f.size = points;
  setFont(f);
}
void Control::setFontBold(bool v) {
  Font f = font_;
  f.bold = v;
  setFont(f);
}
void Control::setFontUnderline(bool v) {
  Font f = font_;
  f.underline = v;
  setFont(f);
}

void Control::setForeColor(Color c) {
  if (c == foreColor_) return;
  foreColor_ = c;
  notify(Property::ForeColor);
}

void Control::setBackColor(Color c) {
  if (c == backColor_) return;
  backColor_ = c;
  notify(Property::BackColor);
}

void Control::setMousePointer(MousePointer p) {
  if (p == mousePointer_) return;
  mousePointer_ = p;
  notify(Property::MousePointer);
}

void Control::setContainer(Frame* frame) {
  // Looks for this control among the proposed frame and its ancestors before anything is stored.
  // If A sits in B, putting B into A meets B on the way up and throws. Keeping the chain free of
  // cycles is what lets this loop and the one in usable() end.
  for (const Frame* f = frame; f; f = f->container()) {
    if (f == static_cast<const Control*>(this)) throw std::invalid_argument("control placed inside itself");
  }
  if (frame == container_) return;
  container_ = frame;
  notify(Property::Container);
}

bool Control::hasFocus() const { return form_->activeControl() == this; }

// Refusal is decided before the focus moves, so a failed request disturbs no other control.
bool Control::setFocus() {
  if (!canFocus() || !usable()) return false;
  form_->moveFocus(this);
  return true;
}

// Gesture methods must stop when this returns false. Controls that cannot take the focus, such as
// labels, leave it where it is, and a control that already has it does not ask again.
bool Control::beginUserAction() {
  if (!usable()) return false;
  if (canFocus() && !hasFocus()) form_->moveFocus(this);
  // A focus handler may have disabled or hidden the control.
  return usable();
}

// ---- Button, CheckBox, Label, TextBox ---------------------------------------

Button::Button(Form& form, std::u16string_view name, std::u16string_view caption)
    : Control(form, name, Kind::Button), caption_(caption) {}

void Button::setCaption(std::u16string_view v) {
  if (v == caption_) return;
  caption_ = v;
  notify(Property::Caption);
}

// Focus handlers run before Click and can still cancel it by disabling or hiding the button.
bool Button::click() {
  if (!beginUserAction()) return false;
  Click.raise();
  return true;
}

CheckBox::CheckBox(Form& form, std::u16string_view name, std::u16string_view caption, int value)
    : Control(form, name, Kind::CheckBox),
      caption_(caption),
      value_(value == vbUnchecked || value == vbGrayed ? value : vbChecked) {}

void CheckBox::setCaption(std::u16string_view v) {
  if (v == caption_) return;
  caption_ = v;
  notify(Property::Caption);
}

void CheckBox::setValue(int v) {
  // Normalised before the comparison, so writing 5 to a checked box counts as no change and raises
  // nothing.
  if (v != vbUnchecked && v != vbGrayed) v = vbChecked;
  if (v == value_) return;
  value_ = v;
  notify(Property::Value);
  Click.raise();
}

bool CheckBox::click() {
  if (!beginUserAction()) return false;
  // Click comes from setValue; raising it here as well would run the handlers twice.
  setValue(value_ == vbChecked ? vbUnchecked : vbChecked);
  return true;
}

Label::Label(Form& form, std::u16string_view name, std::u16string_view caption)
    : Control(form, name, Kind::Label), caption_(caption) {}

void Label::setCaption(std::u16string_view v) {
  if (v == caption_) return;
  caption_ = v;
  notify(Property::Caption);
}

void Label::setAlignment(Alignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  notify(Property::Alignment);
}

void Label::setBackStyleOpaque(bool v) {
  if (v == opaque_) return;
  opaque_ = v;
  // Opacity has no Property value of its own; it is announced as a background change.
  notify(Property::BackColor);
}

bool Label::click() {
  if (!beginUserAction()) return false;
  Click.raise();
  return true;
}

TextBox::TextBox(Form& form, std::u16string_view name, std::u16string_view text)
    : Control(form, name, Kind::TextBox), text_(text) {}

// The equality test also ends recursion: a Change handler that rewrites the text causes another
// round, which stops once it writes the text already there.
void TextBox::setText(std::u16string_view v) {
  if (v == text_) return;
  text_ = v;
  notify(Property::Text);
  Change.raise();
}

void TextBox::setLocked(bool v) {
  if (v == locked_) return;
  locked_ = v;
  notify(Property::Locked);
}

void TextBox::setAlignment(Alignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  notify(Property::Alignment);
}

bool TextBox::click() {
  if (!beginUserAction()) return false;
  Click.raise();
  return true;
}

bool TextBox::type(std::u16string_view text) {
  // A locked box refuses before the focus moves. The lock binds only this gesture; setText called
  // by code still works.
  if (locked_ || !beginUserAction()) return false;
  setText(text);
  return true;
}

// Works on a locked box too. `keyCode` is a local copy, so a handler that sets it to 0 does not
// alter the caller's variable.
bool TextBox::pressKey(int keyCode, int shift) {
  if (!beginUserAction()) return false;
  KeyDown.raise(keyCode, shift);
  return true;
}

// ---- Lists ------------------------------------------------------------------

ListControl::ListControl(Form& form, std::u16string_view name, Kind kind)
    : Control(form, name, kind) {}

// The empty result for position -1 lets callers pass listIndex() directly when nothing is chosen.
std::u16string ListControl::list(int i) const {
  if (i < 0 || i >= listCount()) return {};
  return items_[static_cast<std::size_t>(i)];
}

void ListControl::setList(int i, std::u16string_view text) {
  if (i < 0 || i >= listCount()) throw std::out_of_range("list position out of range");
  items_[static_cast<std::size_t>(i)] = text;
  notify(Property::Items);
}

void ListControl::addItem(std::u16string_view text, int at) {
  // The default -1 and positions beyond the end both mean append.
  if (at < 0 || at > listCount()) at = listCount();
  items_.insert(items_.begin() + at, std::u16string(text));
  // With item 2 chosen, inserting at 1 or 2 moves it to 3, while inserting at 3 leaves it alone.
  // When nothing is chosen, -1 is below every `at` and stays. The choice itself is the same, so no
  // Click is raised.
  if (listIndex_ >= at) ++listIndex_;
  notify(Property::Items);
}

void ListControl::removeItem(int i) {
  if (i < 0 || i >= listCount()) throw std::out_of_range("list position out of range");
  items_.erase(items_.begin() + i);
  // Removing the chosen item clears the choice with a notification but no Click. Removing an
  // earlier one only shifts the index: chosen 3 becomes 2 when item 1 goes.
  if (listIndex_ == i) {
    listIndex_ = -1;
    notify(Property::ListIndex);
  } else if (listIndex_ > i) {
    --listIndex_;
  }
  notify(Property::Items);
}

void ListControl::clear() {
  items_.clear();
  // Remembered before the reset, so ListIndex is announced only if something was chosen. Clearing
  // raises neither Click nor Change.
  bool had = listIndex_ != -1;
  listIndex_ = -1;
  if (auto* combo = dynamic_cast<ComboBox*>(this)) combo->editText_.clear();
  notify(Property::Items);
  if (had) notify(Property::ListIndex);
}

int ListControl::findItem(std::u16string_view text, bool ignoreCase) const {
  // The wanted text is lowered once, and the items one by one as they are compared.
  std::u16string want = ignoreCase ? text::lower(text) : std::u16string(text);
  for (int i = 0; i < listCount(); ++i) {
    const auto& item = items_[static_cast<std::size_t>(i)];
    if (ignoreCase ? text::lower(item) == want : item == want) return i;
  }
  return -1;
}

// -1 is accepted and means no choice. Choosing the current position again returns before any
// event.
void ListControl::setListIndex(int i) {
  if (i < -1 || i >= listCount()) throw std::out_of_range("list position out of range");
  if (i == listIndex_) return;
  listIndex_ = i;
  // The edit field is filled before the events, so a handler that reads text() gets the new item.
  // Only Click follows, not Change.
  if (auto* combo = dynamic_cast<ComboBox*>(this)) {
    combo->editText_ = i >= 0 ? items_[static_cast<std::size_t>(i)] : std::u16string();
  }
  notify(Property::ListIndex);
  Click.raise();
}

bool ListControl::choose(int i) {
  // Checked ahead of the focus move, so a bad position returns false here instead of throwing from
  // setListIndex.
  if (i < 0 || i >= listCount()) return false;
  if (!beginUserAction()) return false;
  setListIndex(i);
  return true;
}

ComboBox::ComboBox(Form& form, std::u16string_view name, Style style)
    : ListControl(form, name, Kind::ComboBox), style_(style) {}

std::u16string ComboBox::text() const {
  if (style_ == Style::DropDownList) return list(listIndex_);
  return editText_;
}

// A drop-down list needs an exact, case-sensitive match and reports through Click by way of
// setListIndex. An editable combo reports through Change and leaves listIndex() as it was.
void ComboBox::setText(std::u16string_view v) {
  if (style_ == Style::DropDownList) {
    int i = findItem(v);
    if (i < 0) throw std::invalid_argument("no such item in the list");
    setListIndex(i);
    return;
  }
  if (v == editText_) return;
  editText_ = v;
  notify(Property::Text);
  Change.raise();
}

bool ComboBox::type(std::u16string_view v) {
  // A drop-down list has no edit field to type into, so it refuses without taking the focus.
  if (style_ == Style::DropDownList || !beginUserAction()) return false;
  setText(v);
  return true;
}

ListBox::ListBox(Form& form, std::u16string_view name) : ListControl(form, name, Kind::ListBox) {}

// ---- Slider, Frame, Line ------------------------------------------------------

Slider::Slider(Form& form, std::u16string_view name, int min, int max)
    : Control(form, name, Kind::Slider),
      min_(std::min(min, max)),
      max_(std::max(min, max)),
      value_(std::clamp(0, min_, max_)) {}

void Slider::setRange(int min, int max) {
  // std::clamp requires min <= max, so reversed ends are swapped: (10, 2) becomes 2 to 10.
  if (min > max) std::swap(min, max);
  min_ = min;
  max_ = max;
  notify(Property::Range);
  // Runs the old value through the new range. Value 8 in a range cut to 0 to 5 becomes 5 and
  // raises Change; a value still inside raises nothing more.
  setValue(value_);
}

void Slider::setValue(int v) {
  v = std::clamp(v, min_, max_);
  if (v == value_) return;
  value_ = v;
  notify(Property::Value);
  Change.raise();
}

bool Slider::slide(int v) {
  if (!beginUserAction()) return false;
  // Raised before the value is stored, so a Scroll handler reads the old value(). It is raised
  // even when the clamped value turns out the same and no Change follows.
  Scroll.raise();
  setValue(v);
  return true;
}

Frame::Frame(Form& form, std::u16string_view name, std::u16string_view caption)
    : Control(form, name, Kind::Frame), caption_(caption) {}

void Frame::setCaption(std::u16string_view v) {
  if (v == caption_) return;
  caption_ = v;
  notify(Property::Caption);
}

Line::Line(Form& form, std::u16string_view name) : Control(form, name, Kind::Line) {}

// Notifies without comparing, even when the points are the same. The end points are kept apart
// from rect_, which move() controls.
void Line::setPoints(int x1, int y1, int x2, int y2) {
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  notify(Property::Geometry);
}

// ---- CommonDialog -------------------------------------------------------------

CommonDialog::CommonDialog(Form& form, std::u16string_view name)
    : Control(form, name, Kind::CommonDialog) {
  // Being hidden makes usable() false. The show methods do not test it, so the dialogs open all
  // the same.
  setVisible(false);
}

namespace {
// Copies the current settings into a request. The owner is passed as a pointer to the form, not a
// copy.
FileDialogRequest requestOf(const CommonDialog& d, FileDialogRequest::Kind kind) {
  FileDialogRequest r;
  r.kind = kind;
  r.title = d.dialogTitle;
  r.filter = d.filter;
  r.filterIndex = d.filterIndex;
  r.fileName = d.fileName;
  r.initDir = d.initDir;
  r.defaultExt = d.defaultExt;
  r.overwritePrompt = d.overwritePrompt;
  r.fileMustExist = d.fileMustExist;
  r.owner = &d.form();
  return r;
}
}  // namespace

// Fields are written only when a result comes back, so cancelling keeps them. The chosen filter is
// stored too and is preselected in the next request.
bool CommonDialog::showOpen() {
  auto result = backend().fileDialog(requestOf(*this, FileDialogRequest::Kind::Open));
  if (!result) return false;
  fileName = result->fileName;
  filterIndex = result->filterIndex;
  return true;
}

// Only obtains a name; writing the file is left to the caller. The overwrite setting travels in
// the request.
bool CommonDialog::showSave() {
  auto result = backend().fileDialog(requestOf(*this, FileDialogRequest::Kind::Save));
  if (!result) return false;
  fileName = result->fileName;
  filterIndex = result->filterIndex;
  return true;
}

bool CommonDialog::showColor() {
  // The current colour goes along in the request, and is replaced only if the user picks one.
  auto result = backend().chooseColor(ColorRequest{color, &form()});
  if (!result) return false;
  color = *result;
  return true;
}

}  // namespace sonavel::ui
