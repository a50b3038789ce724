/*
 * Runs the life of a window and tells listeners about it, leaving the display and the modal wait
 * to the backend. A form goes through load, show, hide and unload, which read and move state_,
 * visible_ and modal_. Handlers run in the middle of these steps and may call back into the form,
 * so the steps test the flags again afterwards. The subclass's own handler comes before the
 * listeners in events.
 */
#include "ui/form.h"

#include <algorithm>
#include <stdexcept>

#include "text/ustring.h"

namespace sonavel::ui {

Form::Form(std::u16string_view name, std::u16string_view caption) : name_(name), caption_(caption) {}

Form::~Form() {
  // The subclass part is already destroyed here, so a virtual call made now reaches only Form's
  // empty handlers.
  backend().formDestroyed(*this);
  // Controls are members of the subclass and are gone by now; any left are
  // controls of another owner pointing here, which must not call back.
  for (Control* c : controls_) c->form_ = nullptr;
}

void Form::setCaption(std::u16string_view v) {
  if (v == caption_) return;
  caption_ = v;
  changed.raise(Property::Caption);
}

void Form::setSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == rect_.width && height == rect_.height) return;
  rect_.width = width;
  rect_.height = height;
  changed.raise(Property::Geometry);
  // Before the first show no Resize is raised, because show() raises one itself; sizes set in a
  // constructor or in Load() thus cost a single call.
  if (state_ == State::Loaded && shownOnce_) {
    Resize();
    events.Resize.raise();
  }
}

void Form::move(int left, int top) {
  if (left == rect_.left && top == rect_.top) return;
  rect_.left = left;
  rect_.top = top;
  changed.raise(Property::Location);
}

void Form::setEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  changed.raise(Property::Enabled);
}

void Form::setTopmost(bool v) {
  if (v == topmost_) return;
  topmost_ = v;
  changed.raise(Property::Other);
}

void Form::load() {
  if (state_ == State::Unloaded) throw std::logic_error("an unloaded form cannot be loaded again");
  if (state_ != State::Created) return;  // loaded, or loading (a handler used the form)
  state_ = State::Loading;
  Load();
  // Load() may have unloaded the form; then the listeners are skipped and the Unloaded state is
  // not overwritten.
  if (state_ == State::Loading) events.Load.raise();
  if (state_ == State::Loading) state_ = State::Loaded;
}

void Form::show(ShowMode mode) {
  load();
  if (state_ != State::Loaded) return;  // Load unloaded it
  if (mode == Modal && visible_ && !modal_) {
    throw std::logic_error("a form shown modeless cannot be shown modally");
  }
  if (visible_) {
    activate();
    return;
  }
  visible_ = true;
  // Set before the event and formShown(), so both can already read shownModal().
  modal_ = mode == Modal;
  changed.raise(Property::Visible);
  backend().formShown(*this);
  if (!shownOnce_) {
    shownOnce_ = true;
    Resize();
    events.Resize.raise();
  }
  if (visible_) activate();
  if (modal_ && visible_) {
    // While the depth is above zero, FormSlot::instance() frees no retired form, so one unloaded
    // during its modal run outlives that run. Done lowers the count even when runModal() throws.
    ++dispatchDepth;
    struct Done {
      ~Done() { --dispatchDepth; }
    } done;
    backend().runModal(*this);
  }
}

void Form::activate() {
  if (!visible_ || state_ != State::Loaded) return;
  Activate();
  events.Activate.raise();
}

void Form::hide() {
  if (!visible_) return;
  visible_ = false;
  modal_ = false;
  changed.raise(Property::Visible);
  backend().formHidden(*this);
}

bool Form::unload(UnloadMode mode) {
  if (!loaded()) return true;
  bool cancel = false;
  QueryUnload(cancel, mode);
  if (!cancel) events.QueryUnload.raise(cancel, mode);
  if (cancel) return false;
  Unload(cancel);
  if (!cancel) events.Unload.raise(cancel);
  if (cancel) return false;
  if (!loaded()) return true;  // a handler unloaded it already
  // Hidden while still loaded, which also clears modal_ and so ends a modal show; only then does
  // the state become final.
  hide();
  focus_ = nullptr;
  state_ = State::Unloaded;
  backend().formUnloaded(*this);
  return true;
}

bool Form::pressKey(int keyCode) {
  if (!visible_ || !enabled_ || state_ != State::Loaded) return false;
  Button* target = nullptr;
  // With the focus on a text box the cast gives null, and the search for the default button
  // follows. A focused but unusable button stops that search, and the key is refused.
  if (keyCode == vbKeyReturn) target = dynamic_cast<Button*>(focus_);
  for (Control* c : controls_) {
    if (target) break;
    auto* b = dynamic_cast<Button*>(c);
    if (b && b->usable() && (keyCode == vbKeyReturn ? b->isDefault() : keyCode == vbKeyEscape && b->isCancel())) {
      target = b;
    }
  }
  if (!target || !target->usable()) return false;
  target->raiseClick();
  return true;
}

Control* Form::findControl(std::u16string_view name, int index) const {
  for (Control* c : controls_) {
    if (c->index() == index && text::lower(c->name()) == text::lower(name)) return c;
  }
  return nullptr;
}

void Form::throwMissing(std::u16string_view name, int index) const {
  std::string what = "no control " + text::toUtf8(name);
  if (index >= 0) what += "(" + std::to_string(index) + ")";
  what += " of the kind wanted on form " + text::toUtf8(name_);
  throw std::out_of_range(what);
}

void Form::addControl(Control* c) { controls_.push_back(c); }

void Form::removeControl(Control* c) {
  if (focus_ == c) focus_ = nullptr;
  std::erase(controls_, c);
}

void Form::moveFocus(Control* to) {
  if (to == focus_) return;
  Control* from = focus_;
  // Changed before LostFocus, so its handlers already see the new activeControl().
  focus_ = to;
  if (from) from->LostFocus.raise();
  // LostFocus may have moved the focus elsewhere; then that stands.
  if (to && focus_ == to) to->GotFocus.raise();
}

}  // namespace sonavel::ui
