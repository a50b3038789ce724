// Forms: the add-in's windows as plain C++ classes, without a display.
//
// A window is a subclass of ui::Form that declares its controls as members
// and overrides the form events it handles. Control events are connected in
// the constructor (or in Load()):
//
//   class FrmPY : public ui::Form {
//    public:
//     FrmPY() : Form(u"frmPY", u"批量音标标注") {
//       setSize(4800, 1800);
//       cmdEnd.Click.connect([this] { unload(); });
//       chkActive.setToolTipText(u"长文档标注，请勾选此项。");
//     }
//     ui::CheckBox chkActive{*this, u"chkActive", u"防停止响应"};
//     ui::Button cmdStart{*this, u"cmdStart", u"开始"};
//     ui::Button cmdEnd{*this, u"cmdEnd", u"退出"};
//     ui::Label lblBack{*this, u"lblBack"};
//     ui::ControlArray<ui::TextBox> txtInfo{*this, u"txtInfo", 3};
//
//    protected:
//     void Load() override { lexicon.LoadDict(); }
//     void QueryUnload(bool& cancel, ui::UnloadMode mode) override { ... }
//   };
//
//   ui::FormSlot<FrmPY> frmPY;     // created and loaded on first use
//   frmPY->cmdStart.Click.connect(...);   // loads the form, as the original does
//   frmPY.show(ui::Modal);         // returns when the window has closed
//
// Life of a form: constructed (design-time values) → loaded (Load, once) →
// shown (Resize on the first show, then Activate) → hidden or unloaded
// (QueryUnload, then Unload; either may cancel). An unloaded form's object
// is finished with: a FormSlot makes a fresh one at its next use, so the
// window starts again from its design-time state and loads again.
//
// Showing a form modally hands it to the backend (ui/dialogs.h), which runs
// it until it closes: the desktop runs an event loop, the headless backend
// runs the script a test gave for it (ui/headless.h).
//
// Other objects listen to a form through `events` (events.Load, ...), raised
// after the form's own handler. To hear a Load, connect before the form loads:
//
//   frmSetting.instance().events.Load.connect([this] { frmOption_Load(); });
//   frmSetting.show(ui::Modal);
//
// In a test, a HeadlessBackend plays the user (see ui/headless.h):
//
//   ui::HeadlessBackend headless;
//   headless.onModal<FrmPY>([](FrmPY& f) { f.cmdStart.click(); f.cmdEnd.click(); });
//   frmPY.show(ui::Modal);
//   EXPECT_EQ(headless.messageTexts(), ...);
//
// Everything runs on one thread; a form, its controls and the backend are not
// to be touched from another.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/event.h"

namespace sonavel::ui {

enum ShowMode { Modeless = 0, Modal = 1 };

// Why a form is being unloaded (QueryUnload's UnloadMode).
enum class UnloadMode {
  FormControlMenu = 0,  // the user closed it (close box, Alt+F4)
  FormCode = 1,         // unload() called by code
  AppWindows = 2,       // the session is ending
  AppTaskManager = 3,
  FormMDIForm = 4,
  FormOwner = 5,        // its owner is closing
};

class Form {
 public:
  enum class State { Created, Loading, Loaded, Unloaded };

  explicit Form(std::u16string_view name, std::u16string_view caption = {});
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::u16string& name() const { return name_; }
  const std::u16string& caption() const { return caption_; }
  void setCaption(std::u16string_view v);

  // Outer size and position in twips. Changing the size of a loaded form raises Resize.
  int left() const { return rect_.left; }
  int top() const { return rect_.top; }
  int width() const { return rect_.width; }
  int height() const { return rect_.height; }
  void setSize(int width, int height);
  void move(int left, int top);

  bool enabled() const { return enabled_; }
  void setEnabled(bool v);
  bool topmost() const { return topmost_; }
  // Keeps the window in front of all others (position and size untouched).
  void setTopmost(bool v);

  // Lifecycle.
  State state() const { return state_; }
  bool loaded() const { return state_ == State::Loading || state_ == State::Loaded; }
  bool unloaded() const { return state_ == State::Unloaded; }
  bool visible() const { return visible_; }
  bool shownModal() const { return modal_; }

  // Raises Load once; nothing when already loaded. An unloaded form cannot be
  // loaded again (std::logic_error): make a new one (FormSlot does).
  void load();
  // Loads if needed, shows, raises Resize on the first show and Activate.
  // Modal: returns when the form is hidden or unloaded. Showing a visible
  // form again only activates it. A modal show of a form shown modeless
  // throws std::logic_error, as the original refuses it.
  void show(ShowMode mode = Modeless);
  // Hides; ends a modal show; the form stays loaded.
  void hide();
  // QueryUnload, then Unload, then the form is hidden and unloaded. Returns
  // false when a handler cancelled. Nothing when not loaded.
  bool unload(UnloadMode mode = UnloadMode::FormCode);
  // The user closes the window with its close box.
  bool close() { return unload(UnloadMode::FormControlMenu); }
  // The user brings the window forward (Activate).
  void activate();
  // The user presses Enter or Escape in the window: Enter clicks the button
  // that has the focus, else the default button; Escape the cancel button.
  // Returns false when no usable button takes the key.
  bool pressKey(int keyCode);

  // Controls by name (and index for control arrays), in declaration order.
  const std::vector<Control*>& controls() const { return controls_; }
  Control* findControl(std::u16string_view name, int index = -1) const;
  template <class T>
  T* find(std::u16string_view name, int index = -1) const {
    return dynamic_cast<T*>(findControl(name, index));
  }
  // Like find() but throws std::out_of_range naming the control when missing.
  template <class T>
  T& control(std::u16string_view name, int index = -1) const {
    if (T* c = find<T>(name, index)) return *c;
    throwMissing(name, index);
  }

  Control* activeControl() const { return focus_; }

  struct Events {
    Event<> Load;
    Event<> Activate;
    Event<> Resize;
    Event<bool&, UnloadMode> QueryUnload;
    Event<bool&> Unload;
  } events;
  // Form-level property changes, for renderers.
  Event<Property> changed;

 protected:
  // The form's own handlers, raised before `events`.
  virtual void Load() {}
  virtual void Activate() {}
  virtual void Resize() {}
  virtual void QueryUnload(bool& /*cancel*/, UnloadMode /*mode*/) {}
  virtual void Unload(bool& /*cancel*/) {}

 private:
  friend class Control;
  [[noreturn]] void throwMissing(std::u16string_view name, int index) const;
  void addControl(Control* c);
  void removeControl(Control* c);
  void moveFocus(Control* to);

  std::u16string name_;
  std::u16string caption_;
  Rect rect_{0, 0, 4800, 3600};
  bool enabled_ = true;
  bool topmost_ = false;
  State state_ = State::Created;
  bool visible_ = false;
  bool modal_ = false;
  bool shownOnce_ = false;
  std::vector<Control*> controls_;
  Control* focus_ = nullptr;
};

// The original's default form instance: the form is created at its first
// use, and made again after it was unloaded.
template <class T>
class FormSlot {
 public:
  FormSlot() = default;
  // A factory for forms that need constructor arguments.
  explicit FormSlot(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}

  // The current form, created if needed, without loading it.
  T& instance() {
    // An unloaded form is usually still inside its own handler (a click on
    // "退出"); it is freed once no event or modal run is on the stack.
    if (dispatchDepth == 0) retired_.clear();
    if (!form_ || form_->unloaded()) {
      if (form_) retired_.push_back(std::move(form_));
      form_ = make_ ? make_() : makeDefault();
    }
    return *form_;
  }
  // The form, loaded (any use of a form's controls loads it).
  T& operator*() {
    T& f = instance();
    f.load();
    return f;
  }
  T* operator->() { return &**this; }

  // The live form, or null when none is loaded; never creates one.
  T* peek() const { return form_ && !form_->unloaded() ? form_.get() : nullptr; }
  bool loaded() const { return peek() && form_->loaded(); }

  void show(ShowMode mode = Modeless) { (**this).show(mode); }
  bool unload(UnloadMode mode = UnloadMode::FormCode) {
    T* f = peek();
    return f ? f->unload(mode) : true;
  }

 private:
  // A form without a default constructor needs the factory.
  static std::unique_ptr<T> makeDefault() {
    if constexpr (std::is_default_constructible_v<T>)
      return std::make_unique<T>();
    else
      throw std::logic_error("FormSlot: this form is made by its factory");
  }

  std::function<std::unique_ptr<T>()> make_;
  std::unique_ptr<T> form_;
  std::vector<std::unique_ptr<T>> retired_;
};

}  // namespace sonavel::ui
