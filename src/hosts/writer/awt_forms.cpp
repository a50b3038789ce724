/*
 * Draws ui::Form objects as UNO dialogs and carries the user's input back to them. AwtForms keeps
 * one FormDialog per shown form, and each FormDialog owns a Binder for every control it draws.
 * Model changes arrive through the changed signals and are written to UNO control models; office
 * events arrive through ControlListener and become gestures such as click() or type(), after which
 * the control is redrawn from the model. The syncing_ flag keeps the two directions apart. A
 * dialog whose form has gone is released, hidden and buried first, and disposed later, when no
 * handler or modal loop can still be using it.
 */
#include "awt_forms.h"
#include "uno_text.h"

#include <com/sun/star/awt/AdjustmentEvent.hpp>
#include <com/sun/star/awt/FontDescriptor.hpp>
#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/awt/FontUnderline.hpp>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/awt/Key.hpp>
#include <com/sun/star/awt/KeyEvent.hpp>
#include <com/sun/star/awt/MouseButton.hpp>
#include <com/sun/star/awt/MouseEvent.hpp>
#include <com/sun/star/awt/ActionEvent.hpp>
#include <com/sun/star/awt/ItemEvent.hpp>
#include <com/sun/star/awt/TextEvent.hpp>
#include <com/sun/star/awt/grid/GridSelectionEvent.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XActionListener.hpp>
#include <com/sun/star/awt/XAdjustmentListener.hpp>
#include <com/sun/star/awt/XButton.hpp>
#include <com/sun/star/awt/XCheckBox.hpp>
#include <com/sun/star/awt/XComboBox.hpp>
#include <com/sun/star/awt/XControlContainer.hpp>
#include <com/sun/star/awt/XControlModel.hpp>
#include <com/sun/star/awt/XDialog.hpp>
#include <com/sun/star/awt/XItemListener.hpp>
#include <com/sun/star/awt/XKeyListener.hpp>
#include <com/sun/star/awt/XLayoutConstrains.hpp>
#include <com/sun/star/awt/XListBox.hpp>
#include <com/sun/star/awt/XMouseListener.hpp>
#include <com/sun/star/awt/XReschedule.hpp>
#include <com/sun/star/awt/XScrollBar.hpp>
#include <com/sun/star/awt/XTextComponent.hpp>
#include <com/sun/star/awt/XTextListener.hpp>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XTopWindowListener.hpp>
#include <com/sun/star/awt/XUnitConversion.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/awt/grid/DefaultGridColumnModel.hpp>
#include <com/sun/star/awt/grid/DefaultGridDataModel.hpp>
#include <com/sun/star/awt/grid/XGridColumn.hpp>
#include <com/sun/star/awt/grid/XGridRowSelection.hpp>
#include <com/sun/star/awt/grid/XGridSelectionListener.hpp>
#include <com/sun/star/awt/grid/XMutableGridDataModel.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/util/MeasureUnit.hpp>
#include <com/sun/star/view/SelectionType.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase7.hxx>
#include <rtl/ref.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "text/ustring.h"

using rtl::OUString;

namespace sonavel::writer {

using namespace com::sun::star;
using namespace com::sun::star::uno;

namespace {


// The office puts an access key of its own, "(A)", after a button's or a
// check box's caption that names none. A caption shows as written when it
// names one: a zero-width space, which nobody sees underlined. A "~" of the
// caption itself is doubled so that it shows.
constexpr char16_t kNoAccessKey[] = u"~\u200B";
// With keyed set, "a~b" becomes "a~~b" followed by the marker and its zero-width space. An empty
// caption gets no marker, so it stays empty. Labels and frames pass false.
OUString caption(std::u16string_view c, bool keyed) {
  std::u16string s;
  for (char16_t ch : c) {
    s += ch;
    if (ch == u'~') s += u'~';
  }
  if (keyed && !s.empty()) s += kNoAccessKey;
  return ou(s);
}

// The model's colours are blue-green-red; the office's red-green-blue.
sal_Int32 rgb(ui::Color c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// The original's Chinese faces are not on Linux: a CJK face follows the
// form's own, so that Chinese never shows as boxes.
awt::FontDescriptor font(const ui::Font& f) {
  // The semicolons make a fallback list that is tried from the left.
  awt::FontDescriptor d;
  d.Name = ou(f.name) + ";WenQuanYi Micro Hei;Noto Sans CJK SC;DejaVu Sans";
  // The height is a whole number: 10.5 rounds to 11, and a size of zero or less falls back to 9.
  d.Height = static_cast<sal_Int16>(std::lround(f.size > 0 ? f.size : 9));
  d.Weight = f.bold ? awt::FontWeight::BOLD : awt::FontWeight::NORMAL;
  d.Slant = f.italic ? awt::FontSlant_ITALIC : awt::FontSlant_NONE;
  d.Underline = f.underline ? awt::FontUnderline::SINGLE : awt::FontUnderline::NONE;
  return d;
}

// UNO's Align property counts 0 for left, 1 for centre and 2 for right; a value other than Center
// or Right falls to left.
sal_Int16 align(ui::Alignment a) {
  return a == ui::Alignment::Center ? 1 : a == ui::Alignment::Right ? 2 : 0;
}

// getArray() is fetched once before the loop, since the call may have to make the sequence's
// buffer unique.
Sequence<OUString> strings(const std::vector<std::u16string>& items) {
  Sequence<OUString> out(static_cast<sal_Int32>(items.size()));
  OUString* o = out.getArray();
  for (std::size_t i = 0; i < items.size(); ++i) o[i] = ou(items[i]);
  return out;
}

// A negative index means that nothing is chosen and gives an empty sequence, which clears the
// selection; index 2 gives the one-element sequence {2}.
Sequence<sal_Int16> selected(int index) {
  if (index < 0) return {};
  Sequence<sal_Int16> s(1);
  s.getArray()[0] = static_cast<sal_Int16>(index);
  return s;
}

// An office key as the original's key code; 0 for keys it has none for.
int vbKey(sal_Int16 k) {
  // Both key sets run without gaps, so the distance from the first key carries over: the key two
  // after Key::A gives 'A' + 2, which is 67 or 'C'.
  if (k >= awt::Key::A && k <= awt::Key::Z) return 'A' + (k - awt::Key::A);
  if (k >= awt::Key::NUM0 && k <= awt::Key::NUM9) return '0' + (k - awt::Key::NUM0);
  switch (k) {
    case awt::Key::RETURN: return ui::vbKeyReturn;
    case awt::Key::ESCAPE: return ui::vbKeyEscape;
    case awt::Key::DELETE: return ui::vbKeyDelete;
    case awt::Key::BACKSPACE: return 8;
    case awt::Key::TAB: return 9;
    case awt::Key::SPACE: return 32;
    case awt::Key::PAGEUP: return 33;
    case awt::Key::PAGEDOWN: return 34;
    case awt::Key::END: return 35;
    case awt::Key::HOME: return 36;
    case awt::Key::LEFT: return 37;
    case awt::Key::UP: return 38;
    case awt::Key::RIGHT: return 39;
    case awt::Key::DOWN: return 40;
    // Callers treat 0 as "no key" and drop the event.
    default: return 0;
  }
}

// The properties start() draws for a new control. Geometry, Container and Visible are absent
// because start() calls geometry() and visibility() itself. Font stands before Caption, so a
// transparent label is measured in its own font. A property missing here is not drawn until it
// first changes.
constexpr ui::Property kAllProperties[] = {
    ui::Property::Font,    ui::Property::ForeColor, ui::Property::BackColor, ui::Property::ToolTip,
    ui::Property::Caption, ui::Property::Text,      ui::Property::Items,     ui::Property::Range,
    ui::Property::Value,   ui::Property::ListIndex, ui::Property::Columns,   ui::Property::Selection,
    ui::Property::Alignment, ui::Property::Locked,  ui::Property::Enabled,
};

// The steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two readings mean something.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The listener needs just a pointer here; its methods are defined after Binder is complete.
class Binder;

// The user's input to one control, as the office reports it.
class ControlListener
    : public cppu::WeakImplHelper7<awt::XActionListener, awt::XItemListener, awt::XTextListener,
                                   awt::XAdjustmentListener, awt::XMouseListener, awt::XKeyListener,
                                   awt::grid::XGridSelectionListener> {
 public:
  explicit ControlListener(Binder* b) : binder(b) {}
  // Not owned. The office holds counted references to the listener, which can therefore outlive
  // the binder; Binder::release() sets this to null and later events are dropped.
  Binder* binder;

  void SAL_CALL actionPerformed(const awt::ActionEvent&) override;
  void SAL_CALL itemStateChanged(const awt::ItemEvent& e) override;
  void SAL_CALL textChanged(const awt::TextEvent&) override;
  void SAL_CALL adjustmentValueChanged(const awt::AdjustmentEvent& e) override;
  void SAL_CALL mousePressed(const awt::MouseEvent&) override {}
  // A click is taken when the button is released; the press itself is ignored.
  void SAL_CALL mouseReleased(const awt::MouseEvent& e) override;
  void SAL_CALL mouseEntered(const awt::MouseEvent&) override {}
  void SAL_CALL mouseExited(const awt::MouseEvent&) override {}
  void SAL_CALL keyPressed(const awt::KeyEvent& e) override;
  void SAL_CALL keyReleased(const awt::KeyEvent&) override {}
  void SAL_CALL selectionChanged(const awt::grid::GridSelectionEvent&) override;
  void SAL_CALL disposing(const lang::EventObject&) override {}
};

// The window's own events: the close box asks the form.
class DialogListener : public cppu::WeakImplHelper1<awt::XTopWindowListener> {
 public:
  explicit DialogListener(FormDialog* d) : dialog(d) {}
  // Not owned, and set to null by the dialog's destructor before it disposes the window, because
  // the office may still hold the listener.
  FormDialog* dialog;
  void SAL_CALL windowOpened(const lang::EventObject&) override {}
  void SAL_CALL windowClosing(const lang::EventObject&) override;
  void SAL_CALL windowClosed(const lang::EventObject&) override {}
  void SAL_CALL windowMinimized(const lang::EventObject&) override {}
  void SAL_CALL windowNormalized(const lang::EventObject&) override {}
  void SAL_CALL windowActivated(const lang::EventObject&) override;
  void SAL_CALL windowDeactivated(const lang::EventObject&) override {}
  // The window went away without the form: its owner (the document's
  // window) closed.
  void SAL_CALL disposing(const lang::EventObject&) override;
};

// ---- One dialog ------------------------------------------------------------------

class FormDialog {
 public:
  // Builds the whole window hidden, with its controls bound and drawn. UNO exceptions from the
  // required steps leave the constructor, and AwtForms::shown() catches them.
  FormDialog(AwtForms& owner, ui::Form& form, const Reference<XComponentContext>& context,
             const Reference<awt::XWindowPeer>& parent);
  ~FormDialog();

  // Null once release() has run, even though the dialog object may live on for a while.
  ui::Form* form() const { return form_; }
  const Reference<awt::XControl>& dialog() const { return dialog_; }
  AwtForms& owner() const { return owner_; }
  // Twips to the dialog's units (x and y differ).
  sal_Int32 unitsX(int twips) const {
    // Twips become pixels first and then units, rounded once at the end: 101 pixels at 0.5 units
    // per pixel give 50.5, which rounds to 51.
    return static_cast<sal_Int32>(std::lround(twips / double(ui::kTwipsPerPixel) * unitsPerPixelX_));
  }
  sal_Int32 unitsY(int twips) const {
    return static_cast<sal_Int32>(std::lround(twips / double(ui::kTwipsPerPixel) * unitsPerPixelY_));
  }
  // The model comes from the dialog model's own factory and still has to be passed to insert().
  Reference<XInterface> createModel(const char* service);
  Reference<awt::XControl> insert(const OUString& name, const Reference<XInterface>& model);
  const Reference<XComponentContext>& context() const { return context_; }
  // The frames' geometry or visibility changed: their controls follow.
  void relayout();

  // Cuts the ties to the form and its controls without touching the window. Pass true when the
  // model objects are being destroyed, so that their signals are left alone.
  void release(bool controlsGone);
  void showModeless();
  void runModal();
  void endModal();
  void closeBox();
  void activated();
  void ownerGone();
  // True while runModal() is on the stack; disposeBuried() must not destroy the dialog then.
  bool inModal() const { return modal_; }

 private:
  void applyForm(ui::Property p);

  AwtForms& owner_;
  // Not owned. Null after release(), which is why event handlers and the modal loops test it each
  // time.
  ui::Form* form_;
  Reference<XComponentContext> context_;
  Reference<awt::XControl> dialog_;
  // The dialog's model seen as the container of its control models; factory_ is the same object
  // through another interface.
  Reference<container::XNameContainer> model_;
  Reference<lang::XMultiServiceFactory> factory_;
  // Stand until the constructor has measured the real factors, and remain in use if the office
  // cannot convert units.
  double unitsPerPixelX_ = 0.5, unitsPerPixelY_ = 0.5;
  std::vector<std::unique_ptr<Binder>> binders_;
  rtl::Reference<DialogListener> listener_;
  ui::Connection formChanged_ = 0;
  bool modal_ = false;
  // False from each show until the first activation event after it, which activated() swallows.
  bool activeSinceShow_ = false;
};

// ---- Binders ---------------------------------------------------------------------

// What every control kind shares: position (inside its frames), visibility,
// enabled state, font, colours, tool tip; and the user's input, which goes
// to the model as its gestures, never while the model is being drawn.
class Binder {
 public:
  // Does not create the control. The derived constructor calls start() in its body, because
  // start() relies on virtual methods and on the derived class's own reference member, neither of
  // which is ready while the base is being built.
  Binder(FormDialog& d, ui::Control& c) : dialog_(d), control_(&c) {}
  // At this point releaseKind() no longer reaches the derived class. A kind with connections of
  // its own must have been released earlier, as FormDialog::release() does.
  virtual ~Binder() { release(false); }

  ui::Control* control() const { return control_; }

  // Makes the control model and the control, and draws every property.
  void start(const char* service) {
    // The order matters: init() sets what must be known before the control exists, insert()
    // creates the control, listen() needs that control and the listener, and the signal is
    // connected last, after the first full drawing.
    model_.set(dialog_.createModel(service), UNO_QUERY);
    OUString name = ou(control_->name());
    // Members of a control array share a name, so the index is added: "cmd" with index 2 becomes
    // "cmd(2)". A negative index means no array.
    if (control_->index() >= 0) name += "(" + OUString::number(control_->index()) + ")";
    init();
    geometry();
    view_ = dialog_.insert(name, model_);
    listener_ = new ControlListener(this);
    listen();
    // Listeners are attached already, so the office may report these writes as input; draw() sets
    // syncing_ and user() ignores them.
    for (ui::Property p : kAllProperties) draw(p);
    visibility();
    changed_ = control_->changed.connect([this](ui::Property p) {
      if (control_) draw(p);
    });
  }
  // Runs at most once, since control_ is null afterwards. With controlGone set, the control may
  // already be partly destroyed and its signals are not touched.
  void release(bool controlGone) {
    if (!control_) return;
    if (!controlGone) {
      control_->changed.disconnect(changed_);
      releaseKind();
    }
    // Events already on their way now find no binder and do nothing.
    if (listener_.is()) listener_->binder = nullptr;
    control_ = nullptr;
  }
  // The one entry for drawing a property. Changes the office reports while it runs are echoes of
  // the drawing, not input. An office exception is dropped, so a failed property does not disturb
  // the model code that raised the change.
  void draw(ui::Property p) {
    syncing_ = true;
    try {
      if (p == ui::Property::Geometry || p == ui::Property::Container)
        geometry();
      else if (p == ui::Property::Visible)
        visibility();
      else
        apply(p);
      // Controls are placed in dialog coordinates, so those inside a frame do not move or hide
      // with it by themselves.
      if (control_ && control_->kind() == ui::Control::Kind::Frame &&
          (p == ui::Property::Geometry || p == ui::Property::Visible || p == ui::Property::Container))
        dialog_.relayout();
    } catch (const Exception&) {
    }
    syncing_ = false;
  }
  // The office's dialog knows no nesting, so the offsets of all enclosing frames are added up: a
  // control at 100 in a frame at 200, itself in a frame at 300, lands at 600 twips.
  void geometry() {
    ui::Control& c = *control_;
    int left = c.left(), top = c.top();
    for (ui::Frame* f = c.container(); f; f = f->container()) {
      left += f->left();
      top += f->top();
    }
    placeAt(left, top);
  }
  // A control shows only if it and every frame around it are visible. This is set on the window,
  // so it does nothing before insert() has given view_.
  void visibility() {
    bool shown = control_->visible();
    for (ui::Frame* f = control_->container(); f && shown; f = f->container()) shown = f->visible();
    Reference<awt::XWindow> w(view_, UNO_QUERY);
    if (w.is()) w->setVisible(shown);
  }

  // The office's reports of the user's input.
  virtual void action() {}
  virtual void item(sal_Int32 /*selected*/) {}
  virtual void textChanged() {}
  virtual void adjusted(sal_Int32 /*value*/) {}
  virtual void mouseUp() {}
  virtual void key(int /*code*/, int /*shift*/) {}
  virtual void gridSelection() {}

 protected:
  // Properties set before the control is made.
  virtual void init() {}
  virtual void listen() {}
  // Overrides handle their own properties and then pass on to this. Returning early instead
  // suppresses the shared handling, which some kinds do for colours.
  virtual void apply(ui::Property p) {
    ui::Control& c = *control_;
    switch (p) {
      case ui::Property::Enabled: set("Enabled", Any(c.enabled())); break;
      case ui::Property::Font: set("FontDescriptor", Any(font(c.font()))); break;
      case ui::Property::ForeColor: set("TextColor", Any(rgb(c.foreColor()))); break;
      case ui::Property::BackColor:
        // A colour equal to the kind's default is not written, so the control keeps the background
        // the office gives it.
        if (c.backColor() != defaultBack()) set("BackgroundColor", Any(rgb(c.backColor())));
        break;
      case ui::Property::ToolTip: set("HelpText", Any(ou(c.toolTipText()))); break;
      default: break;
    }
  }
  // Takes the position summed by geometry(), in twips from the dialog's corner. Sizes are kept to
  // at least one unit, so a very small control does not round to nothing.
  virtual void placeAt(int left, int top) {
    ui::Control& c = *control_;
    set("PositionX", Any(dialog_.unitsX(left)));
    set("PositionY", Any(dialog_.unitsY(top)));
    set("Width", Any(std::max<sal_Int32>(dialog_.unitsX(c.width()), 1)));
    set("Height", Any(std::max<sal_Int32>(dialog_.unitsY(c.height()), 1)));
  }
  // The colour that counts as "not set" for this kind; input fields override it with the window
  // background.
  virtual ui::Color defaultBack() const { return ui::kButtonFace; }

  // An equal value is not written again, which spares a redraw and a change event. A property the
  // control model does not have raises an exception that is dropped here, so shared code may offer
  // the same properties to every kind.
  void set(const char* name, const Any& value) {
    if (!model_.is()) return;
    const OUString n = OUString::createFromAscii(name);
    try {
      if (model_->getPropertyValue(n) != value) model_->setPropertyValue(n, value);
    } catch (const Exception&) {
    }
  }
  // A model call for the user's input, never while drawing the model; a
  // refused gesture leaves the control where the model is.
  void user(const std::function<void()>& action) {
    // While syncing_ is set, the event was caused by our own write and is not the user's.
    if (!control_ || syncing_) return;
    dialog_.owner().runGuarded(action);
    // The gesture may have closed the form, in which case release() has cleared control_. The
    // binder itself still exists, because AwtForms::gone() buries the dialog rather than deleting
    // it.
    if (control_) {
      syncing_ = true;
      try {
        // The office has already changed its control by itself; this puts back whatever the model
        // decided.
        resync();
      } catch (const Exception&) {
      }
      syncing_ = false;
    }
  }
  // Writes the state that the user can change, such as text or selection, from the model to the
  // control.
  virtual void resync() {}
  // The control stays; what the kind connected to it is let go.
  virtual void releaseKind() {}
  template <class I>
  Reference<I> lsn() const {
    // The listener inherits the common event listener base once through each interface, so the
    // cast must name the wanted interface. Valid only after start() has made listener_.
    return Reference<I>(static_cast<I*>(listener_.get()));
  }

  FormDialog& dialog_;
  ui::Control* control_;
  Reference<beans::XPropertySet> model_;
  // Empty until insert() returns, so geometry() and init() run once without it.
  Reference<awt::XControl> view_;
  rtl::Reference<ControlListener> listener_;
  ui::Connection changed_ = 0;
  // True while the model is being written to the control.
  bool syncing_ = false;
};

// These handlers only forward. A null binder means that the form has let go of the control.
void ControlListener::actionPerformed(const awt::ActionEvent&) {
  if (binder) binder->action();
}
void ControlListener::itemStateChanged(const awt::ItemEvent& e) {
  if (binder) binder->item(e.Selected);
}
void ControlListener::textChanged(const awt::TextEvent&) {
  if (binder) binder->textChanged();
}
void ControlListener::adjustmentValueChanged(const awt::AdjustmentEvent& e) {
  if (binder) binder->adjusted(e.Value);
}
void ControlListener::mouseReleased(const awt::MouseEvent& e) {
  // For a release event, Buttons tells which button went up; other buttons do not count as a
  // click.
  if (binder && e.Buttons == awt::MouseButton::LEFT) binder->mouseUp();
}
void ControlListener::keyPressed(const awt::KeyEvent& e) {
  // Keeps the three lowest modifier bits, which in UNO are Shift, Mod1 and Mod2; Mod3 is dropped.
  if (binder) binder->key(vbKey(e.KeyCode), e.Modifiers & 7);
}
void ControlListener::selectionChanged(const awt::grid::GridSelectionEvent&) {
  if (binder) binder->gridSelection();
}

class ButtonBinder : public Binder {
 public:
  ButtonBinder(FormDialog& d, ui::Button& b) : Binder(d, b), b_(b) { start("com.sun.star.awt.UnoControlButtonModel"); }
  void action() override {
    // If the click closes the form, user() notices and skips the redraw.
    user([this] { b_.click(); });
  }

 protected:
  // Makes the Enter key trigger this button, when the form names it as the default.
  void init() override { set("DefaultButton", Any(b_.isDefault())); }
  void listen() override {
    Reference<awt::XButton> b(view_, UNO_QUERY);
    if (b.is()) b->addActionListener(lsn<awt::XActionListener>());
  }
  void apply(ui::Property p) override {
    // Handled here because the base class ignores Caption; the caption is marked as keyed so that
    // no access key is added.
    if (p == ui::Property::Caption) set("Label", Any(caption(b_.caption(), true)));
    Binder::apply(p);
  }

 private:
  ui::Button& b_;
};

class CheckBoxBinder : public Binder {
 public:
  CheckBoxBinder(FormDialog& d, ui::CheckBox& c) : Binder(d, c), c_(c) {
    start("com.sun.star.awt.UnoControlCheckBoxModel");
  }
  // The state the office reports is ignored. The click goes to the model, which works out the new
  // value, and resync() then writes that value over the office's own toggle.
  void item(sal_Int32) override {
    user([this] { c_.click(); });
  }

 protected:
  void listen() override {
    Reference<awt::XCheckBox> b(view_, UNO_QUERY);
    if (b.is()) b->addItemListener(lsn<awt::XItemListener>());
  }
  void apply(ui::Property p) override {
    if (p == ui::Property::Caption) set("Label", Any(caption(c_.caption(), true)));
    if (p == ui::Property::Value) resync();
    Binder::apply(p);
  }
  // TriState goes first, because the third state is only valid while it is on. It is switched on
  // just for a grayed value.
  void resync() override {
    set("TriState", Any(c_.value() == ui::CheckBox::vbGrayed));
    set("State", Any(static_cast<sal_Int16>(c_.value())));
  }

 private:
  ui::CheckBox& c_;
};

class LabelBinder : public Binder {
 public:
  LabelBinder(FormDialog& d, ui::Label& l) : Binder(d, l), l_(l) { start("com.sun.star.awt.UnoControlFixedTextModel"); }
  // Reached only if listen() attached the mouse listener.
  void mouseUp() override {
    user([this] { l_.click(); });
  }

 protected:
  void init() override {
    set("MultiLine", Any(true));
    set("NoLabel", Any(true));
  }
  void listen() override {
    Reference<awt::XWindow> w(view_, UNO_QUERY);
    // Tested once, when the control is made: a handler connected to Click after the form's first
    // show gets no clicks from this dialog.
    if (w.is() && l_.Click.connected()) w->addMouseListener(lsn<awt::XMouseListener>());
  }
  // A transparent label over other controls (the batch window's percentage
  // over its bar) would hide them with the dialog's face: the office draws
  // every label opaque. It covers no more than its text needs.
  void placeAt(int left, int top) override {
    // The full size is written first, so each early return below leaves the label at its declared
    // width. The first call always ends there, since the control does not exist yet.
    Binder::placeAt(left, top);
    Reference<awt::XLayoutConstrains> lc(view_, UNO_QUERY);
    // Centred and right-aligned text is placed relative to the declared width, so narrowing the
    // label would shift it.
    if (l_.backStyleOpaque() || l_.alignment() != ui::Alignment::Left || !lc.is()) return;
    const sal_Int32 full = std::max<sal_Int32>(dialog_.unitsX(l_.width()), 1);
    // The preferred size comes in pixels and has to be converted to dialog units.
    const awt::Size need = lc->getPreferredSize();
    Reference<awt::XUnitConversion> conv(dialog_.dialog(), UNO_QUERY);
    if (!conv.is()) return;
    // Two pixels are added as a margin. A need of 48 pixels becomes 50, or 25 units at 0.5 per
    // pixel; a label declared 40 units wide shrinks to 25, while one of 20 keeps its 20.
    const sal_Int32 needUnits = conv->convertSizeToLogic(awt::Size(need.Width + 2, need.Height), util::MeasureUnit::APPFONT).Width;
    set("Width", Any(std::clamp<sal_Int32>(needUnits, 1, full)));
  }
  void apply(ui::Property p) override {
    if (p == ui::Property::Caption) {
      set("Label", Any(caption(l_.caption(), false)));
      // The width follows the text, so a new caption needs a new measurement, taken after the
      // label has been set.
      if (!l_.backStyleOpaque()) geometry();
    }
    if (p == ui::Property::Alignment) set("Align", Any(align(l_.alignment())));
    if (p == ui::Property::BackColor) {
      // An opaque label in a colour of its own is drawn in it (the batch
      // window's bar); a transparent one lets what is under it show.
      if (l_.backStyleOpaque() && l_.backColor() != ui::kButtonFace)
        set("BackgroundColor", Any(rgb(l_.backColor())));
      // Skips the base class, which would give a transparent label a background of its own.
      return;
    }
    Binder::apply(p);
  }

 private:
  ui::Label& l_;
};

class TextBoxBinder : public Binder {
 public:
  TextBoxBinder(FormDialog& d, ui::TextBox& t) : Binder(d, t), t_(t) { start("com.sun.star.awt.UnoControlEditModel"); }
  void textChanged() override {
    Reference<awt::XTextComponent> tc(view_, UNO_QUERY);
    if (!tc.is()) return;
    // The event does not carry the text, so it is read from the control. Text equal to the model's
    // means that nothing new was typed.
    const std::u16string now = u16(tc->getText());
    if (now != t_.text()) user([&] { t_.type(now); });
  }
  void mouseUp() override {
    user([this] { t_.click(); });
  }
  void key(int code, int shift) override {
    // Keys without a code in vbKey() are not passed on. Typed text arrives separately, through
    // textChanged().
    if (code) user([&] { t_.pressKey(code, shift); });
  }

 protected:
  void init() override {
    set("MultiLine", Any(t_.multiLine()));
    // A single-line box has no use for the vertical bar.
    if (t_.multiLine()) set("VScroll", Any(true));
  }
  void listen() override {
    Reference<awt::XTextComponent> tc(view_, UNO_QUERY);
    if (tc.is()) tc->addTextListener(lsn<awt::XTextListener>());
    Reference<awt::XWindow> w(view_, UNO_QUERY);
    if (w.is()) {
      w->addMouseListener(lsn<awt::XMouseListener>());
      w->addKeyListener(lsn<awt::XKeyListener>());
    }
  }
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  void apply(ui::Property p) override {
    if (p == ui::Property::Text) resync();
    if (p == ui::Property::Locked) set("ReadOnly", Any(t_.locked()));
    if (p == ui::Property::Alignment) set("Align", Any(align(t_.alignment())));
    Binder::apply(p);
  }
  // If the model accepted the text as typed, set() finds it equal and leaves the box alone. If the
  // model changed or refused it, the model's text replaces the input.
  void resync() override { set("Text", Any(ou(t_.text()))); }

 private:
  ui::TextBox& t_;
};

class ComboBinder : public Binder {
 public:
  ComboBinder(FormDialog& d, ui::ComboBox& c) : Binder(d, c), c_(c) {
    // The style picks the control type here for good. The other methods ask list() again and rely
    // on the style staying the same while the dialog exists.
    start(list() ? "com.sun.star.awt.UnoControlListBoxModel" : "com.sun.star.awt.UnoControlComboBoxModel");
  }
  void item(sal_Int32 i) override {
    if (list()) {
      Reference<awt::XListBox> lb(view_, UNO_QUERY);
      // For a list box the position is read from the control instead of the event; a negative
      // position means no selection and is ignored below.
      if (lb.is()) i = lb->getSelectedItemPos();
    }
    if (i >= 0) user([&] { c_.choose(i); });
  }
  void textChanged() override {
    // A plain list has no text field to edit.
    if (list()) return;
    Reference<awt::XTextComponent> tc(view_, UNO_QUERY);
    if (!tc.is()) return;
    const std::u16string now = u16(tc->getText());
    if (now == c_.text()) return;
    // Text that matches an item counts as choosing it, so typing a full entry has the same effect
    // as picking it from the list. Other text is passed on as typed.
    const int at = c_.findItem(now);
    user([&] {
      if (at >= 0)
        c_.choose(at);
      else
        c_.type(now);
    });
  }

 protected:
  bool list() const { return c_.style() == ui::ComboBox::Style::DropDownList; }
  void init() override { set("Dropdown", Any(c_.style() != ui::ComboBox::Style::SimpleCombo)); }
  void listen() override {
    if (list()) {
      Reference<awt::XListBox> lb(view_, UNO_QUERY);
      if (lb.is()) lb->addItemListener(lsn<awt::XItemListener>());
    } else {
      Reference<awt::XComboBox> cb(view_, UNO_QUERY);
      if (cb.is()) cb->addItemListener(lsn<awt::XItemListener>());
      Reference<awt::XTextComponent> tc(view_, UNO_QUERY);
      if (tc.is()) tc->addTextListener(lsn<awt::XTextListener>());
    }
  }
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  void apply(ui::Property p) override {
    if (p == ui::Property::Items || p == ui::Property::ListIndex || p == ui::Property::Text) resync();
    Binder::apply(p);
  }
  // The items come first, because the selection is given as positions in them. A list shows the
  // chosen index, an editable combo its text, which need not be one of the items.
  void resync() override {
    set("StringItemList", Any(strings(c_.items())));
    if (list())
      set("SelectedItems", Any(selected(c_.listIndex())));
    else
      set("Text", Any(ou(c_.text())));
  }

 private:
  ui::ComboBox& c_;
};

class ListBoxBinder : public Binder {
 public:
  ListBoxBinder(FormDialog& d, ui::ListBox& l) : Binder(d, l), l_(l) { start("com.sun.star.awt.UnoControlListBoxModel"); }
  void item(sal_Int32 i) override {
    // A negative position means that nothing is selected, and the model is not told.
    if (i >= 0) user([&] { l_.choose(i); });
  }

 protected:
  void listen() override {
    Reference<awt::XListBox> lb(view_, UNO_QUERY);
    if (lb.is()) lb->addItemListener(lsn<awt::XItemListener>());
  }
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  void apply(ui::Property p) override {
    if (p == ui::Property::Items || p == ui::Property::ListIndex) resync();
    Binder::apply(p);
  }
  // As in the combo, the items must be in place before the selected position can refer to them.
  void resync() override {
    set("StringItemList", Any(strings(l_.items())));
    set("SelectedItems", Any(selected(l_.listIndex())));
  }

 private:
  ui::ListBox& l_;
};

// A slider is a horizontal scroll bar over the same range.
class SliderBinder : public Binder {
 public:
  SliderBinder(FormDialog& d, ui::Slider& s) : Binder(d, s), s_(s) { start("com.sun.star.awt.UnoControlScrollBarModel"); }
  void adjusted(sal_Int32 v) override {
    // Setting the bar from the model reports the value the model already has; that is not a move
    // by the user.
    if (v != s_.value()) user([&] { s_.slide(v); });
  }

 protected:
  // 0 is UNO's value for a horizontal bar.
  void init() override { set("Orientation", Any(static_cast<sal_Int32>(0))); }
  void listen() override {
    Reference<awt::XScrollBar> sb(view_, UNO_QUERY);
    if (sb.is()) sb->addAdjustmentListener(lsn<awt::XAdjustmentListener>());
  }
  void apply(ui::Property p) override {
    if (p == ui::Property::Range || p == ui::Property::Value) resync();
    Binder::apply(p);
  }
  // The range is written before the value, so that the value is not held to the old limits.
  void resync() override {
    // A click beside the thumb moves a tenth of the range: 0 to 100 gives 10. For 0 to 5 the
    // division gives 0, which is raised to 1 so that the click still moves.
    const sal_Int32 step = std::max(1, (s_.max() - s_.min()) / 10);
    set("ScrollValueMin", Any(static_cast<sal_Int32>(s_.min())));
    set("ScrollValueMax", Any(static_cast<sal_Int32>(s_.max())));
    set("BlockIncrement", Any(step));
    set("LineIncrement", Any(static_cast<sal_Int32>(1)));
    set("ScrollValue", Any(static_cast<sal_Int32>(s_.value())));
  }

 private:
  ui::Slider& s_;
};

class FrameBinder : public Binder {
 public:
  FrameBinder(FormDialog& d, ui::Frame& f) : Binder(d, f), f_(f) { start("com.sun.star.awt.UnoControlGroupBoxModel"); }

 protected:
  void apply(ui::Property p) override {
    if (p == ui::Property::Caption) set("Label", Any(caption(f_.caption(), false)));
    // The frame keeps the office's own colours. Its font, tool tip and enabled state still go
    // through the base class.
    if (p == ui::Property::BackColor || p == ui::Property::ForeColor) return;
    Binder::apply(p);
  }

 private:
  ui::Frame& f_;
};

// A line is the office's horizontal or vertical line between its points.
class LineBinder : public Binder {
 public:
  LineBinder(FormDialog& d, ui::Line& l) : Binder(d, l), l_(l) { start("com.sun.star.awt.UnoControlFixedLineModel"); }

 protected:
  // Replaces the base placement, since a line is described by two end points and not by a width
  // and height. The given left and top are added to the smaller coordinates.
  void placeAt(int left, int top) override {
    // The longer extent decides; a line with equal extents counts as horizontal.
    const bool vertical = std::abs(l_.x2() - l_.x1()) < std::abs(l_.y2() - l_.y1());
    set("Orientation", Any(static_cast<sal_Int32>(vertical ? 1 : 0)));
    // The end points may come in either order, so the corner is the smaller of each pair.
    const int x = left + std::min(l_.x1(), l_.x2()), y = top + std::min(l_.y1(), l_.y2());
    // A straight line has no thickness of its own, so the short side gets at least two pixels. For
    // a vertical line from (0,0) to (0,600), the height stays 600 twips and the width becomes two
    // pixels.
    const int w = std::max(std::abs(l_.x2() - l_.x1()), vertical ? 2 * ui::kTwipsPerPixel : 0);
    const int h = std::max(std::abs(l_.y2() - l_.y1()), vertical ? 0 : 2 * ui::kTwipsPerPixel);
    set("PositionX", Any(dialog_.unitsX(x)));
    set("PositionY", Any(dialog_.unitsY(y)));
    set("Width", Any(std::max<sal_Int32>(dialog_.unitsX(w), 1)));
    set("Height", Any(std::max<sal_Int32>(dialog_.unitsY(h), 1)));
  }
  void apply(ui::Property p) override {
    // These are not passed to the line control.
    if (p == ui::Property::ForeColor || p == ui::Property::BackColor || p == ui::Property::Font) return;
    Binder::apply(p);
  }

 private:
  ui::Line& l_;
};

// The report view is the office's grid: the user's clicks go to the model,
// which decides the selection; the grid only draws it.
class ListViewBinder : public Binder {
 public:
  ListViewBinder(FormDialog& d, ui::ListView& l) : Binder(d, l), l_(l) {
    start("com.sun.star.awt.grid.UnoControlGridModel");
    // Row by row: a list of thousands of entries filled one by one must not
    // be drawn anew at every entry.
    rows_ = l_.rowsChanged.connect([this](ui::RowChange c, int i) {
      if (control_) row(c, i);
    });
  }
  void gridSelection() override {
    Reference<awt::grid::XGridRowSelection> sel(view_, UNO_QUERY);
    if (!sel.is()) return;
    const Sequence<sal_Int32> rows = sel->getSelectedRows();
    if (rows.getLength() == 0) return;
    // The event is passed on as a click on one row, the last in the reported sequence, even if
    // several rows are selected.
    const int row = rows[rows.getLength() - 1];
    const std::vector<int> now = l_.selectedIndexes();
    // That row is already the model's whole selection, so there is nothing to tell.
    if (now.size() == 1 && now[0] == row) return;
    // The row number comes from the grid and is checked against the model before it is used as an
    // index.
    if (row >= 0 && row < l_.count()) user([&] { l_.clickItem(row); });
  }
  void key(int code, int shift) override {
    if (code) user([&] { l_.pressKey(code, shift); });
  }

 protected:
  void init() override {
    set("ShowRowHeader", Any(false));
    set("ShowColumnHeader", Any(true));
    set("SelectionModel", Any(l_.multiSelect() ? view::SelectionType_MULTI : view::SelectionType_SINGLE));
    // The data model is kept in data_, because rows are later changed through it directly; the
    // grid model only gets a reference to it.
    data_ = awt::grid::DefaultGridDataModel::create(dialog_.context());
    set("GridDataModel", Any(Reference<awt::grid::XGridDataModel>(data_, UNO_QUERY)));
  }
  // No mouse listener is attached: a click on a row is noticed as a change of selection.
  void listen() override {
    Reference<awt::grid::XGridRowSelection> sel(view_, UNO_QUERY);
    if (sel.is()) sel->addSelectionListener(lsn<awt::grid::XGridSelectionListener>());
    Reference<awt::XWindow> w(view_, UNO_QUERY);
    if (w.is()) w->addKeyListener(lsn<awt::XKeyListener>());
  }
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  void apply(ui::Property p) override {
    switch (p) {
      // The number of cells in a row depends on the columns, so the rows are built again after
      // them.
      case ui::Property::Columns: columns(); rows(); break;
      case ui::Property::Items: break;  // the rows follow rowsChanged
      case ui::Property::Selection: selection(); break;
      // Leaves the grid's background to the office.
      case ui::Property::BackColor: return;
      default: break;
    }
    Binder::apply(p);
  }
  void resync() override { selection(); }
  // Without this, the list's signal would go on calling a binder that has let go of its control.
  void releaseKind() override { l_.rowsChanged.disconnect(rows_); }

 private:
  // Builds a complete new column model and hands it over in one step at the end, so the grid does
  // not see it half filled.
  void columns() {
    Reference<awt::grid::XGridColumnModel> cols = awt::grid::DefaultGridColumnModel::create(dialog_.context());
    for (int i = 0; i < l_.columnCount(); ++i) {
      Reference<awt::grid::XGridColumn> c = cols->createColumn();
      c->setTitle(ou(l_.column(i).text));
      // Each column as wide as the model says: none takes the space left.
      c->setFlexibility(0);
      c->setColumnWidth(dialog_.unitsX(l_.column(i).width));
      c->setResizeable(true);
      cols->addColumn(c);
    }
    set("ColumnModel", Any(cols));
  }
  // Cell 0 is the item's text and cell k its sub-item k: three columns give the text, subItem(1)
  // and subItem(2). Without columns there is still one cell, so c[0] exists.
  Sequence<Any> cells(int r) const {
    const int n = std::max(l_.columnCount(), 1);
    const ui::ListItem& it = l_.item(r);
    Sequence<Any> out(n);
    Any* c = out.getArray();
    c[0] <<= ou(it.text);
    for (int k = 1; k < n; ++k) c[k] <<= ou(it.subItem(k));
    return out;
  }
  // Refills the grid from the model. The rows go over in a single addRows() call with empty
  // headings, as the row header is not shown.
  void rows() {
    if (!data_.is()) return;
    data_->removeAllRows();
    const int count = l_.count();
    Sequence<Any> headings(count);
    Sequence<Sequence<Any>> data(count);
    for (int r = 0; r < count; ++r) data.getArray()[r] = cells(r);
    if (count > 0) data_->addRows(headings, data);
    // Removing the rows also removed the grid's selection.
    selection();
  }
  void row(ui::RowChange change, int i) {
    if (!data_.is()) return;
    // This is called from the rowsChanged signal and not through draw(), so it has to mark the
    // writes as its own.
    syncing_ = true;
    try {
      switch (change) {
        case ui::RowChange::Added: data_->insertRow(i, Any(), cells(i)); break;
        case ui::RowChange::Removed:
          data_->removeRow(i);
          // Removing a row can alter what the grid shows as selected, so the model's selection is
          // set again.
          selection();
          break;
        case ui::RowChange::Changed: {
          const Sequence<Any> values = cells(i);
          Sequence<sal_Int32> columns(values.getLength());
          // Names the columns 0 to n - 1, so the update replaces the whole row.
          for (sal_Int32 k = 0; k < columns.getLength(); ++k) columns.getArray()[k] = k;
          data_->updateRowData(columns, i, values);
          break;
        }
        case ui::RowChange::Reset: rows(); break;
      }
    } catch (const Exception&) {
    }
    syncing_ = false;
  }
  // Clears the selection and adds the model's rows one by one. The grid reports these steps as
  // selection changes, so callers run this with syncing_ set.
  void selection() {
    Reference<awt::grid::XGridRowSelection> sel(view_, UNO_QUERY);
    if (!sel.is()) return;
    sel->deselectAllRows();
    for (int row : l_.selectedIndexes()) sel->selectRow(row);
  }

  ui::ListView& l_;
  Reference<awt::grid::XMutableGridDataModel> data_;
  ui::Connection rows_ = 0;
};

// The casts rely on kind() matching the control's real class. A null result means that the kind
// has no window of its own, and the caller makes no binder for it.
std::unique_ptr<Binder> makeBinder(FormDialog& d, ui::Control& c) {
  switch (c.kind()) {
    case ui::Control::Kind::Button: return std::make_unique<ButtonBinder>(d, static_cast<ui::Button&>(c));
    case ui::Control::Kind::CheckBox: return std::make_unique<CheckBoxBinder>(d, static_cast<ui::CheckBox&>(c));
    case ui::Control::Kind::Label: return std::make_unique<LabelBinder>(d, static_cast<ui::Label&>(c));
    case ui::Control::Kind::TextBox: return std::make_unique<TextBoxBinder>(d, static_cast<ui::TextBox&>(c));
    case ui::Control::Kind::ComboBox: return std::make_unique<ComboBinder>(d, static_cast<ui::ComboBox&>(c));
    case ui::Control::Kind::ListBox: return std::make_unique<ListBoxBinder>(d, static_cast<ui::ListBox&>(c));
    case ui::Control::Kind::Slider: return std::make_unique<SliderBinder>(d, static_cast<ui::Slider&>(c));
    case ui::Control::Kind::ListView: return std::make_unique<ListViewBinder>(d, static_cast<ui::ListView&>(c));
    case ui::Control::Kind::Frame: return std::make_unique<FrameBinder>(d, static_cast<ui::Frame&>(c));
    case ui::Control::Kind::Line: return std::make_unique<LineBinder>(d, static_cast<ui::Line&>(c));
    case ui::Control::Kind::CommonDialog:  // a dialog, not drawn
    case ui::Control::Kind::WebBrowser:    // the page opens in the system's browser
      return nullptr;
  }
  return nullptr;
}

// ---- The dialog --------------------------------------------------------------------

FormDialog::FormDialog(AwtForms& owner, ui::Form& form, const Reference<XComponentContext>& context,
                       const Reference<awt::XWindowPeer>& parent)
    : owner_(owner), form_(&form), context_(context) {
  Reference<lang::XMultiComponentFactory> smgr = context->getServiceManager();
  Reference<awt::XControlModel> model(
      smgr->createInstanceWithContext("com.sun.star.awt.UnoControlDialogModel", context), UNO_QUERY_THROW);
  // One object serves both as the container of the control models and as their factory.
  model_.set(model, UNO_QUERY_THROW);
  factory_.set(model, UNO_QUERY_THROW);
  Reference<beans::XPropertySet> props(model, UNO_QUERY_THROW);
  props->setPropertyValue("Name", Any(ou(form.name())));
  props->setPropertyValue("Closeable", Any(true));
  props->setPropertyValue("Moveable", Any(true));
  props->setPropertyValue("FontDescriptor", Any(font(ui::Font{})));
  dialog_.set(smgr->createInstanceWithContext("com.sun.star.awt.UnoControlDialog", context), UNO_QUERY_THROW);
  // The model must be set before createPeer(), which builds the window from it.
  dialog_->setModel(model);
  Reference<awt::XToolkit> toolkit(awt::Toolkit::create(context), UNO_QUERY_THROW);
  // Hidden before the window exists, so it does not appear while its controls are still being
  // added.
  Reference<awt::XWindow>(dialog_, UNO_QUERY_THROW)->setVisible(false);
  dialog_->createPeer(toolkit, parent);
  // The dialog's unit, measured once it exists.
  Reference<awt::XUnitConversion> conv(dialog_, UNO_QUERY);
  if (conv.is()) {
    // A large sample keeps rounding small: if 1000 units measure 2000 pixels, the factor is 0.5.
    // It must come before the binders, which convert their positions as soon as they are made.
    const awt::Size px = conv->convertSizeToPixel(awt::Size(1000, 1000), util::MeasureUnit::APPFONT);
    if (px.Width > 0 && px.Height > 0) {
      unitsPerPixelX_ = 1000.0 / px.Width;
      unitsPerPixelY_ = 1000.0 / px.Height;
    }
  }
  listener_ = new DialogListener(this);
  Reference<awt::XTopWindow> top(dialog_->getPeer(), UNO_QUERY);
  if (top.is()) top->addTopWindowListener(Reference<awt::XTopWindowListener>(listener_.get()));
  // Frames first, so that the controls in them are drawn over them; then
  // the declaration order.
  for (ui::Control* c : form.controls())
    if (c->kind() == ui::Control::Kind::Frame)
      if (auto b = makeBinder(*this, *c)) binders_.push_back(std::move(b));
  for (ui::Control* c : form.controls())
    if (c->kind() != ui::Control::Kind::Frame)
      if (auto b = makeBinder(*this, *c)) binders_.push_back(std::move(b));
  // The form's own properties follow its signal from here on; the loop below writes their first
  // values.
  formChanged_ = form.changed.connect([this](ui::Property p) {
    if (form_) applyForm(p);
  });
  for (ui::Property p : {ui::Property::Caption, ui::Property::Geometry, ui::Property::Enabled}) applyForm(p);
}

FormDialog::~FormDialog() {
  // Done first, while the binders are still whole, so that each one can disconnect what its kind
  // had connected.
  release(false);
  // Disposing the window below is reported to the listener; without this, the report would reach
  // ownerGone() on a dialog being destroyed.
  if (listener_.is()) listener_->dialog = nullptr;
  try {
    Reference<lang::XComponent>(dialog_, UNO_QUERY_THROW)->dispose();
  } catch (const Exception&) {
  }
}

Reference<XInterface> FormDialog::createModel(const char* service) {
  return factory_->createInstance(OUString::createFromAscii(service));
}

Reference<awt::XControl> FormDialog::insert(const OUString& name, const Reference<XInterface>& model) {
  OUString unique = name;
  // The container refuses a name it already holds, so a second "a" becomes "a_2" and a third
  // "a_3".
  for (int i = 2; model_->hasByName(unique); ++i) unique = name + "_" + OUString::number(i);
  model_->insertByName(unique, Any(model));
  Reference<awt::XControlContainer> container(dialog_, UNO_QUERY_THROW);
  // The dialog made this control itself when its model was inserted.
  return container->getControl(unique);
}

// Goes over all binders, not just those inside the changed frame; for the others the result is the
// same, and set() then writes nothing.
void FormDialog::relayout() {
  for (auto& b : binders_)
    if (b->control()) {
      b->geometry();
      b->visibility();
    }
}

void FormDialog::release(bool controlsGone) {
  if (!form_) return;
  for (auto& b : binders_) b->release(controlsGone);
  if (!controlsGone) form_->changed.disconnect(formChanged_);
  // Later calls return at once, the handlers ignore events, and the loops in runModal() come to an
  // end.
  form_ = nullptr;
}

// Office exceptions are dropped, as in the binders.
void FormDialog::applyForm(ui::Property p) {
  Reference<beans::XPropertySet> props(model_, UNO_QUERY);
  try {
    switch (p) {
      case ui::Property::Caption: props->setPropertyValue("Title", Any(ou(form_->caption()))); break;
      case ui::Property::Geometry:
        props->setPropertyValue("Width", Any(unitsX(form_->width())));
        props->setPropertyValue("Height", Any(unitsY(form_->height())));
        break;
      case ui::Property::Enabled: props->setPropertyValue("Enabled", Any(form_->enabled())); break;
      default: break;
    }
  } catch (const Exception&) {
  }
}

void FormDialog::showModeless() {
  // Must be reset before the window is shown, since showing it can bring the activation event that
  // belongs to this show.
  activeSinceShow_ = false;
  Reference<awt::XWindow> w(dialog_, UNO_QUERY);
  if (w.is()) w->setVisible(true);
  Reference<awt::XTopWindow> top(dialog_->getPeer(), UNO_QUERY);
  if (top.is()) top->toFront();
}

void FormDialog::runModal() {
  Reference<awt::XDialog> d(dialog_, UNO_QUERY);
  if (!d.is()) return;
  // Set before any loop starts, so the dialog cannot be disposed while this method is still on the
  // stack.
  modal_ = true;
  activeSinceShow_ = false;
  if (AwtForms::headless()) {
    // No display: the office cancels modal dialogs at once. The dialog is
    // shown as it is and the form waited for while the office's own loop
    // runs on (a headless office is driven from outside, on another thread:
    // the office's events must not be run from here as well).
    showModeless();
    while (form_ && form_->visible()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else {
    // The close box ends the dialog's loop whatever the form decides: it
    // runs again while the form is shown.
    while (form_ && form_->visible()) d->execute();
  }
  modal_ = false;
}

// Serves modeless dialogs as well: endExecute() is called only when a real modal loop is running,
// and the window is hidden in either case.
void FormDialog::endModal() {
  Reference<awt::XDialog> d(dialog_, UNO_QUERY);
  try {
    if (d.is() && modal_ && !AwtForms::headless()) d->endExecute();
    Reference<awt::XWindow> w(dialog_, UNO_QUERY);
    if (w.is()) w->setVisible(false);
  } catch (const Exception&) {
  }
}

void FormDialog::closeBox() {
  if (!form_ || !form_->loaded()) return;
  // Only asks. The form may refuse to close, and its window then stays.
  owner_.runGuarded([this] { form_->close(); });
}

void FormDialog::ownerGone() {
  // Kept in a local, because unloading can lead to gone() and release(), which clear form_ while
  // the form is still needed on the next line.
  ui::Form* f = form_;
  if (!f || !f->loaded()) return;
  // The form goes as with its owner, so that its next show makes a window
  // anew; a form that refuses is hidden.
  try {
    if (!f->unload(ui::UnloadMode::FormOwner) && f->loaded()) f->hide();
  } catch (...) {
  }
}

void FormDialog::activated() {
  if (!form_ || !form_->visible()) return;
  // Showing the form activated it already; coming forward again activates it anew.
  if (!activeSinceShow_) {
    // The first activation after a show is only noted. When the user goes to another window and
    // comes back, the second event reaches activate().
    activeSinceShow_ = true;
    return;
  }
  owner_.runGuarded([this] { form_->activate(); });
}

void DialogListener::disposing(const lang::EventObject&) {
  if (dialog) dialog->ownerGone();
}

void DialogListener::windowClosing(const lang::EventObject&) {
  if (dialog) dialog->closeBox();
}
void DialogListener::windowActivated(const lang::EventObject&) {
  if (dialog) dialog->activated();
}

// ---- The forms -----------------------------------------------------------------------

AwtForms::AwtForms(const Reference<XComponentContext>& context) : context_(context) {}

AwtForms::~AwtForms() {
  // Cleared here in the body, while the rest of the object still exists, because each dialog holds
  // a reference to it.
  dialogs_.clear();
  buried_.clear();
}

// Takes effect for dialogs made afterwards; an existing one keeps the parent it was created with.
void AwtForms::setParent(const Reference<awt::XWindowPeer>& parent) { parent_ = parent; }

bool AwtForms::headless() {
  // Worked out once per process and then kept.
  static const bool value = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    // Arguments in this file are separated by zero bytes. If it cannot be opened, the loop does
    // not run and the environment variable decides.
    while (std::getline(in, arg, '\0'))
      if (arg == "--headless" || arg == "-headless") return true;
    const char* plugin = std::getenv("SAL_USE_VCLPLUGIN");
    return plugin && std::string(plugin) == "svp";
  }();
  return value;
}

void AwtForms::runGuarded(const std::function<void()>& action) {
  // Turns exceptions into a message box, so they do not pass into the office code that called the
  // event handler. It captures by reference, so a guard has to run it before returning.
  auto safely = [&] {
    try {
      action();
    } catch (const std::exception& e) {
      ui::MsgBox(text::fromUtf8(e.what()), ui::vbExclamation);
    } catch (const Exception& e) {
      ui::MsgBox(u16(e.Message), ui::vbExclamation);
    }
  };
  // An installed guard gets the wrapped action and decides how to run it.
  if (guard_)
    guard_(safely);
  else
    safely();
}

void AwtForms::shown(ui::Form& form) {
  // A dispatch depth of zero means that no handler is running that might belong to a buried
  // dialog.
  if (ui::dispatchDepth == 0) disposeBuried();
  FormDialog* d = nullptr;
  {
    // The lock covers the map only; the dialog is built outside it, as that calls far into the
    // office.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = dialogs_.find(&form);
    if (it != dialogs_.end()) d = it->second.get();
  }
  if (!d) {
    std::unique_ptr<FormDialog> made;
    try {
      made = std::make_unique<FormDialog>(*this, form, context_, parent_);
    } catch (const Exception&) {
      // Without a dialog the form stays unseen; for a modal form, runModal() then finds nothing
      // and closes it.
      return;
    }
    d = made.get();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dialogs_[&form] = std::move(made);
  }
  // A modal form is left to runModal(), which shows it with its loop.
  if (!form.shownModal()) d->showModeless();
}

void AwtForms::hidden(ui::Form& form) {
  FormDialog* d = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = dialogs_.find(&form);
    if (it != dialogs_.end()) d = it->second.get();
  }
  // Ends the modal loop if there is one and hides the window. The dialog stays in the map and is
  // used again at the next show.
  if (d) d->endModal();
}

void AwtForms::gone(ui::Form& form, bool destroyed) {
  std::unique_ptr<FormDialog> d;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = dialogs_.find(&form);
    if (it == dialogs_.end()) return;
    // Taken out of the map first, so a new show of the same form makes a new dialog.
    d = std::move(it->second);
    dialogs_.erase(it);
  }
  // Before endModal(): with form_ cleared, the loop in runModal() does not start again once it has
  // been ended.
  d->release(destroyed);
  d->endModal();
  // Usually inside a handler of one of the dialog's own controls ("退出").
  bury(std::move(d));
}

void AwtForms::bury(std::unique_ptr<FormDialog> dialog) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  buried_.push_back(std::move(dialog));
}

// All or nothing: a single dialog still in its modal loop keeps the whole list for a later call.
void AwtForms::disposeBuried() {
  std::vector<std::unique_ptr<FormDialog>> done;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& d : buried_)
      if (d->inModal()) return;  // its loop is still on the stack
    // Swapped out so that the dialogs are destroyed after the lock is released.
    done.swap(buried_);
  }
  done.clear();
}

void AwtForms::runModal(ui::Form& form) {
  FormDialog* d = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = dialogs_.find(&form);
    // The plain pointer stays usable through the loop even if the form goes, because gone() moves
    // the dialog to the buried list, which keeps it while it is modal.
    if (it != dialogs_.end()) d = it->second.get();
  }
  if (!d) {
    form.close();  // nothing to show it in: the caller must not wait
    return;
  }
  // A dialog closed in its loop is disposed at the next window shown, never
  // here: the office may still be inside the handler of the click that
  // closed it (and headless, this loop is not on the office's own thread).
  d->runModal();
}

void AwtForms::doEvents() {
  // A long loop yields after every item; running the office's events each
  // time would cost more than the loop itself, so they run at most every
  // few milliseconds, which no user notices.
  const long long now = nowMs();
  // After events ran at 1000 ms, calls up to 1014 return at once and the one at 1015 runs them
  // again.
  if (now - lastEvents_ < 15) return;
  Reference<awt::XReschedule> r(awt::Toolkit::create(context_), UNO_QUERY);
  if (r.is()) r->reschedule();
  // Read again after the events, so that the time they took does not count toward the pause.
  lastEvents_ = nowMs();
}

// Finds a dialog by its form's name, among visible forms only; the result is empty if there is
// none.
Reference<awt::XControl> AwtForms::dialogNamed(const std::u16string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& [form, d] : dialogs_)
    if (d->form() && form->name() == name && form->visible()) return d->dialog();
  return {};
}

std::vector<std::u16string> AwtForms::shownNames() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::u16string> names;
  for (const auto& [form, d] : dialogs_)
    if (d->form() && form->visible()) names.push_back(form->name());
  return names;
}

}  // namespace sonavel::writer
