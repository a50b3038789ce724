/*
 * Draws the add-in's form model with Qt widgets and turns the user's input into calls on that
 * model. FormWindow makes a binder for each control that has a widget; the binder redraws the
 * widget when the model signals a change, and passes clicks, typing and keys the other way through
 * user(). After such a call the widget is set back to what the model says, so the model has the
 * last word. Signals a widget sends while it is being drawn are dropped, which keeps the two
 * directions from feeding each other. release() cuts the ties, with a flag that says whether the
 * controls are already gone.
 */
#include "form_window.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTableView>

#include <cmath>

#include "list_view_model.h"

namespace sonavel::desktop {

namespace {

// The length is passed along, so the view needs no terminating zero.
QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string u16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// Red is in the lowest byte and blue in the third: 0x0000FF is pure red, 0xFF0000 pure blue.
QColor qcolor(ui::Color c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A font of the form model. The original's Chinese faces (宋体 ...) are not
// on Linux; a CJK face is named after it explicitly, since fontconfig's
// choice by locale may draw Chinese as boxes.
QFont qfont(const ui::Font& f) {
  QFont q;
  q.setFamilies({qstr(f.name), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                 QStringLiteral("DejaVu Sans")});
  // Qt refuses point sizes of zero or less, so these become 9.
  q.setPointSizeF(f.size > 0 ? f.size : 9);
  q.setBold(f.bold);
  q.setItalic(f.italic);
  q.setUnderline(f.underline);
  return q;
}

// What ControlBinder::start() draws to bring a new widget to the model's state. A property missing
// here would show only after its next change.
constexpr ui::Property kAllProperties[] = {
    ui::Property::Container, ui::Property::Geometry, ui::Property::Font,      ui::Property::ForeColor,
    ui::Property::BackColor, ui::Property::ToolTip,  ui::Property::Caption,   ui::Property::Text,
    ui::Property::Items,     ui::Property::Range,    ui::Property::Value,     ui::Property::ListIndex,
    ui::Property::Columns,   ui::Property::Sort,     ui::Property::Selection, ui::Property::Alignment,
    ui::Property::Locked,    ui::Property::MousePointer, ui::Property::Enabled, ui::Property::Visible,
};

}  // namespace

// Rounds to the nearest pixel, so twips turned into pixels and back may differ slightly from the
// start value. Code that compares sizes does it in pixels for that reason.
int TwipScale::px(int twips) const { return static_cast<int>(std::lround(twips * pixelsPerTwip)); }
int TwipScale::twips(int px) const { return static_cast<int>(std::lround(px / pixelsPerTwip)); }

// Scales with the logical resolution of the widget's screen: a length of 100 times kTwipsPerPixel
// is 100 pixels at 96 dpi and 150 at 144 dpi. Without a widget or its screen the primary screen
// counts, and without any usable value 96 dpi.
TwipScale screenScale(const QWidget* w) {
  QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInch() : 96.0;
  return TwipScale{(dpi > 0 ? dpi : 96.0) / 96.0 / ui::kTwipsPerPixel};
}

// Gives the Visual Basic key code of a Qt key, or 0 when the table has none; the binders send
// nothing to the model for 0. A letter gives its capital's code whether or not Shift is down, and
// F5 gives 112 + 4 = 116.
int vbKeyCode(int k) {
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return 112 + (k - Qt::Key_F1);
  switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return ui::vbKeyReturn;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return ui::vbKeyEscape;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return ui::vbKeyDelete;
    default: return 0;
  }
}

// The masks are combined, so Ctrl+Shift gives vbCtrlMask and vbShiftMask together; other modifiers
// are left out.
int vbShiftState(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? ui::vbShiftMask : 0) | (m & Qt::ControlModifier ? ui::vbCtrlMask : 0) |
         (m & Qt::AltModifier ? ui::vbAltMask : 0);
}

// Runs a model call made from a Qt event or signal handler. Exceptions must not travel through
// Qt's event loop, so they end here as a message to the user, and the caller goes on after the
// call.
void guardUserAction(QWidget* parent, const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    QMessageBox::warning(parent, QStringLiteral("Sonavel"), QString::fromUtf8(e.what()));
  } catch (...) {
    QMessageBox::warning(parent, QStringLiteral("Sonavel"), QStringLiteral("操作失败"));
  }
}

// grab() paints only the window's content, not the frame the window system puts round it, so a
// title bar and a border are painted here.
QPixmap framedPicture(QWidget& window) {
  const QPixmap body = window.grab();
  // One pixel of border left, right and below, and the title bar above: a body 300 wide gives a
  // picture 302 wide, with the body starting at x = 1.
  QPixmap pic(body.width() + 2, body.height() + kTitleBarHeight + 1);
  pic.fill(QColor(90, 110, 140));
  QPainter p(&pic);
  p.drawPixmap(1, kTitleBarHeight, body);
  QFont f = qfont(ui::Font{u"", 10, true});
  p.setFont(f);
  p.setPen(Qt::white);
  // The title ends 32 pixels before the right edge, clear of the close sign, which starts 26
  // pixels before it.
  p.drawText(QRect(8, 0, pic.width() - 40, kTitleBarHeight), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
  p.drawText(QRect(pic.width() - 26, 0, 20, kTitleBarHeight), Qt::AlignCenter, QStringLiteral("✕"));
  return pic;
}

// ---- Binders ------------------------------------------------------------------

// What every control kind shares: position (inside its frame), visibility,
// enabled state, font, colours, tool tip, pointer; the focus and the keys
// the user gives its widget.
class ControlBinder : public QObject {
 public:
  ControlBinder(FormWindow& window, ui::Control& control, QWidget* widget)
      : window_(window), control_(&control), widget_(widget) {}
  // A virtual call from this destructor no longer reaches the derived kind, so releaseKind() of a
  // kind runs only if release() was called earlier. FormWindow does that before its binders are
  // destroyed.
  ~ControlBinder() override { release(false); }

  ui::Control* control() const { return control_; }
  QWidget* widget() const { return widget_; }

  void start() {
    // The filter sees the widget's events before the widget does, so the model hears of a key
    // before the text changes.
    widget_->installEventFilter(this);
    changed_ = control_->changed.connect([this](ui::Property p) {
      if (control_) draw(p);
    });
    // Container is left out because the window draws it itself, after all binders have started.
    for (ui::Property p : kAllProperties)
      if (p != ui::Property::Container) draw(p);
  }
  // Ends the link to the control; a second call does nothing. With controlGone the control may no
  // longer be touched, not even to disconnect from its signal.
  void release(bool controlGone) {
    if (!control_) return;
    if (!controlGone) control_->changed.disconnect(changed_);
    releaseKind(controlGone);
    control_ = nullptr;
  }
  // Draws one property (the form window calls it for the frame a control sits in).
  void draw(ui::Property p) {
    // While this is set, user() drops the signals that the widget sends for changes made here, so
    // a model change does not come back as user input.
    syncing_ = true;
    try {
      // The model's change signal leads here, so an exception would otherwise run into the code
      // that changed the property. A property that cannot be drawn is passed over.
      apply(p);
    } catch (...) {
    }
    syncing_ = false;
  }

 protected:
  // Draws the properties common to all kinds. A kind overrides this for its own properties and
  // passes on to this version whatever it does not finish itself.
  virtual void apply(ui::Property p) {
    ui::Control& c = *control_;
    switch (p) {
      case ui::Property::Container: {
        QWidget* parent = c.container() ? window_.widgetFor(*c.container()) : nullptr;
        // A control without a container, or whose container has no widget, sits directly in the
        // window.
        if (!parent) parent = &window_;
        if (widget_->parentWidget() != parent) {
          // setParent() hides the widget and moves it to the new parent's corner, so place and
          // visibility are drawn again. The call to apply() is virtual, so a line is placed by its
          // own rule.
          widget_->setParent(parent);
          apply(ui::Property::Geometry);
          widget_->setVisible(c.visible());
        }
        break;
      }
      case ui::Property::Geometry:
        widget_->setGeometry(px(c.left()), px(c.top()), px(c.width()), px(c.height()));
        break;
      case ui::Property::Visible: widget_->setVisible(c.visible()); break;
      case ui::Property::Enabled: widget_->setEnabled(c.enabled()); break;
      case ui::Property::Font: widget_->setFont(qfont(c.font())); break;
      case ui::Property::ForeColor:
      case ui::Property::BackColor: colours(); break;
      case ui::Property::ToolTip: widget_->setToolTip(qstr(c.toolTipText())); break;
      case ui::Property::MousePointer:
        switch (c.mousePointer()) {
          case ui::MousePointer::Default: widget_->unsetCursor(); break;
          case ui::MousePointer::Arrow: widget_->setCursor(Qt::ArrowCursor); break;
          case ui::MousePointer::IBeam: widget_->setCursor(Qt::IBeamCursor); break;
          case ui::MousePointer::Hourglass: widget_->setCursor(Qt::WaitCursor); break;
          case ui::MousePointer::Hand: widget_->setCursor(Qt::PointingHandCursor); break;
        }
        break;
      default: break;
    }
  }
  // For a kind that keeps further references to its control, such as the row model of a list view.
  virtual void releaseKind(bool /*controlGone*/) {}
  // The user pressed a key in the widget (before the widget acts on it).
  virtual void keyDown(QKeyEvent*) {}
  // The user released the mouse on the widget.
  virtual void clicked() {}
  // The colour the kind shows by default as its background; other colours are drawn.
  virtual ui::Color defaultBack() const { return ui::kButtonFace; }

  void colours() {
    ui::Control& c = *control_;
    // Active and inactive only: a disabled control keeps the style's grey.
    QPalette pal = widget_->palette();
    const QColor fore = qcolor(c.foreColor());
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) pal.setColor(group, role, fore);
      if (c.backColor() != defaultBack()) {
        const QColor back = qcolor(c.backColor());
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(group, role, back);
      }
    }
    widget_->setPalette(pal);
  }

  int px(int twips) const { return window_.scale().px(twips); }
  // A model call for the user's input, never while drawing the model.
  void user(const std::function<void()>& action) {
    // Nothing is sent after release(), when there is no model to call, or while drawing, when the
    // signal only echoes the model. The second test of control_ below is needed because the action
    // may unload the form, which releases this binder.
    if (!control_ || syncing_) return;
    guardUserAction(&window_, action);
    // A refused gesture, or a handler that changed its mind, leaves the
    // widget where the model is.
    if (control_) resync();
  }
  // Puts the widget back to the model's value. Kinds whose widget the user cannot alter, such as
  // buttons and labels, keep this empty version.
  virtual void resync() {}

  // Reports focus, keys and clicks to the model but returns false each time, so the widget still
  // handles the event in its usual way.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != widget_ || !control_) return false;
    switch (e->type()) {
      case QEvent::FocusIn:
        // Only a control that does not have the focus yet is told; the test also stops a focus
        // that came from the model from being set again.
        if (control_->canFocus() && !control_->hasFocus()) guardUserAction(&window_, [&] { control_->setFocus(); });
        break;
      case QEvent::KeyPress:
        keyDown(static_cast<QKeyEvent*>(e));
        break;
      case QEvent::MouseButtonRelease:
        // Counts as a click only if the left button is let go over the widget; dragging off it
        // first cancels the click.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
            widget_->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
          clicked();
        break;
      default: break;
    }
    return false;
  }

  FormWindow& window_;
  // Null once released; the derived classes' own references to the control must not be used after
  // that.
  ui::Control* control_;
  QWidget* widget_;
  ui::Connection changed_ = 0;
  // Set while the widget is being changed from the model.
  bool syncing_ = false;
};

class ButtonBinder : public ControlBinder {
 public:
  ButtonBinder(FormWindow& w, ui::Button& b) : ControlBinder(w, b, new QPushButton(&w)), b_(b) {
    auto* q = static_cast<QPushButton*>(widget_);
    // Only a QDialog finds its default button by itself. This window is a plain QWidget, so an
    // Enter that no control took goes to the model in FormWindow::keyPressEvent.
    q->setDefault(b.isDefault());
    q->setAutoDefault(false);
    QObject::connect(q, &QPushButton::clicked, this, [this] { user([this] { b_.click(); }); });
  }

 protected:
  void apply(ui::Property p) override {
    if (p == ui::Property::Caption) static_cast<QPushButton*>(widget_)->setText(qstr(b_.caption()));
    ControlBinder::apply(p);
  }

 private:
  ui::Button& b_;
};

class CheckBoxBinder : public ControlBinder {
 public:
  CheckBoxBinder(FormWindow& w, ui::CheckBox& c) : ControlBinder(w, c, new QCheckBox(&w)), c_(c) {
    // clicked() is sent for the user's clicks but not for setCheckState(). The box has already
    // flipped itself by then, and resync() afterwards sets it to whatever value the model settled
    // on.
    QObject::connect(box(), &QCheckBox::clicked, this, [this] { user([this] { c_.click(); }); });
  }

 protected:
  void apply(ui::Property p) override {
    if (p == ui::Property::Caption) box()->setText(qstr(c_.caption()));
    if (p == ui::Property::Value) resync();
    ControlBinder::apply(p);
  }
  void resync() override {
    // resync() also runs inside draw(), so the old flag is put back instead of being cleared;
    // otherwise the rest of that draw would count as user input. The other kinds do the same.
    const bool was = syncing_;
    syncing_ = true;
    // The third state is on only while the model's value is grayed, so that clicks on a checked or
    // unchecked box do not step through it.
    box()->setTristate(c_.value() == ui::CheckBox::vbGrayed);
    box()->setCheckState(c_.value() == ui::CheckBox::vbChecked   ? Qt::Checked
                         : c_.value() == ui::CheckBox::vbGrayed ? Qt::PartiallyChecked
                                                                : Qt::Unchecked);
    syncing_ = was;
  }

 private:
  QCheckBox* box() const { return static_cast<QCheckBox*>(widget_); }
  ui::CheckBox& c_;
};

class LabelBinder : public ControlBinder {
 public:
  LabelBinder(FormWindow& w, ui::Label& l) : ControlBinder(w, l, new QLabel(&w)), l_(l) {
    // Without this, QLabel would guess, and a caption that looks like HTML would be shown as
    // formatted text.
    label()->setTextFormat(Qt::PlainText);
    label()->setWordWrap(true);
  }

 protected:
  void apply(ui::Property p) override {
    switch (p) {
      case ui::Property::Caption: label()->setText(qstr(l_.caption())); break;
      case ui::Property::Alignment:
        label()->setAlignment(Qt::AlignTop | (l_.alignment() == ui::Alignment::Right    ? Qt::AlignRight
                                              : l_.alignment() == ui::Alignment::Center ? Qt::AlignHCenter
                                                                                        : Qt::AlignLeft));
        break;
      case ui::Property::BackColor:
        // Opaque in a colour of its own (a progress bar); else the window shows through.
        label()->setAutoFillBackground(l_.backStyleOpaque() && l_.backColor() != ui::kButtonFace);
        break;
      default: break;
    }
    ControlBinder::apply(p);
  }
  // QLabel has no click signal, so the click comes from the base class's event filter.
  void clicked() override { user([this] { l_.click(); }); }

 private:
  QLabel* label() const { return static_cast<QLabel*>(widget_); }
  ui::Label& l_;
};

class TextBoxBinder : public ControlBinder {
 public:
  // The widget class is chosen once, from multiLine() at creation. Afterwards lineEdit() and
  // plain() tell which one it is: one of them gives null.
  TextBoxBinder(FormWindow& w, ui::TextBox& t)
      : ControlBinder(w, t, t.multiLine() ? static_cast<QWidget*>(new QPlainTextEdit(&w)) : new QLineEdit(&w)), t_(t) {
    if (auto* line = lineEdit()) {
      // textEdited() is sent only for the user's edits. type() receives the whole new text, not
      // the character typed.
      QObject::connect(line, &QLineEdit::textEdited, this, [this](const QString& s) { user([&] { t_.type(u16(s)); }); });
    } else {
      // QPlainTextEdit has no signal for user edits alone. This one also fires when resync() sets
      // the text, and user() drops it then because syncing_ is set.
      QObject::connect(plain(), &QPlainTextEdit::textChanged, this, [this] {
        const QString s = plain()->toPlainText();
        user([&] { t_.type(u16(s)); });
      });
    }
  }

 protected:
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  void apply(ui::Property p) override {
    switch (p) {
      case ui::Property::Text: resync(); break;
      case ui::Property::Locked:
        if (auto* line = lineEdit()) line->setReadOnly(t_.locked());
        else plain()->setReadOnly(t_.locked());
        break;
      case ui::Property::Alignment:
        // Only the single-line widget is aligned; the multi-line one keeps its default.
        if (auto* line = lineEdit())
          line->setAlignment(t_.alignment() == ui::Alignment::Right    ? Qt::AlignRight
                             : t_.alignment() == ui::Alignment::Center ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft);
        break;
      default: break;
    }
    ControlBinder::apply(p);
  }
  void resync() override {
    const QString want = qstr(t_.text());
    const bool was = syncing_;
    syncing_ = true;
    if (auto* line = lineEdit()) {
      // Written only if different: setText() moves the cursor to the end, and resync() runs after
      // each key, so the cursor would jump while the user types in the middle of a text.
      if (line->text() != want) line->setText(want);
    } else if (plain()->toPlainText() != want) {
      plain()->setPlainText(want);
    }
    syncing_ = was;
  }
  void keyDown(QKeyEvent* e) override {
    const int code = vbKeyCode(e->key());
    // Runs before the widget inserts anything: for the letter a the model first gets key code 65,
    // and then type() with the new text.
    if (code) user([&] { t_.pressKey(code, vbShiftState(e->modifiers())); });
  }
  void clicked() override { user([this] { t_.click(); }); }

 private:
  QLineEdit* lineEdit() const { return qobject_cast<QLineEdit*>(widget_); }
  QPlainTextEdit* plain() const { return qobject_cast<QPlainTextEdit*>(widget_); }
  ui::TextBox& t_;
};

class ComboBinder : public ControlBinder {
 public:
  ComboBinder(FormWindow& w, ui::ComboBox& c) : ControlBinder(w, c, new QComboBox(&w)), c_(c) {
    // A DropDownList only offers its items. The other styles take typed text too, and only they
    // have a line edit to connect to below.
    combo()->setEditable(c.style() != ui::ComboBox::Style::DropDownList);
    combo()->setMaxVisibleItems(16);
    // activated() is sent when the user picks an item, even the current one, but not for
    // setCurrentIndex().
    QObject::connect(combo(), &QComboBox::activated, this, [this](int i) { user([&] { c_.choose(i); }); });
    if (QLineEdit* edit = combo()->lineEdit())
      QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString& s) { user([&] { c_.type(u16(s)); }); });
  }

 protected:
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  void apply(ui::Property p) override {
    if (p == ui::Property::Items || p == ui::Property::ListIndex || p == ui::Property::Text) resync();
    ControlBinder::apply(p);
  }
  void resync() override {
    const bool was = syncing_;
    syncing_ = true;
    QStringList items;
    for (const auto& s : c_.items()) items << qstr(s);
    // The items are compared first, so that typing, which resyncs after each key, does not clear
    // and refill the list each time.
    bool same = combo()->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i) same = combo()->itemText(i) == items[i];
    if (!same) {
      combo()->clear();
      combo()->addItems(items);
    }
    combo()->setCurrentIndex(c_.listIndex());
    // Must follow setCurrentIndex(), which writes the chosen item's name into the edit field.
    // Typed text that matches no item would be lost the other way round.
    if (combo()->isEditable() && combo()->currentText() != qstr(c_.text())) combo()->setEditText(qstr(c_.text()));
    syncing_ = was;
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget_); }
  ui::ComboBox& c_;
};

class ListBoxBinder : public ControlBinder {
 public:
  ListBoxBinder(FormWindow& w, ui::ListBox& l) : ControlBinder(w, l, new QListWidget(&w)), l_(l) {
    // This signal also fires when resync() refills the list or moves the current row; user() drops
    // those calls.
    QObject::connect(list(), &QListWidget::currentRowChanged, this, [this](int row) {
      // Row -1 means that no row is current, which is not a choice.
      if (row >= 0) user([&] { l_.choose(row); });
    });
  }

 protected:
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  void apply(ui::Property p) override {
    if (p == ui::Property::Items || p == ui::Property::ListIndex) resync();
    ControlBinder::apply(p);
  }
  void resync() override {
    const bool was = syncing_;
    syncing_ = true;
    const auto& items = l_.items();
    bool same = list()->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < list()->count(); ++i) same = list()->item(i)->text() == qstr(items[static_cast<std::size_t>(i)]);
    if (!same) {
      list()->clear();
      for (const auto& s : items) list()->addItem(qstr(s));
    }
    list()->setCurrentRow(l_.listIndex());
    syncing_ = was;
  }

 private:
  QListWidget* list() const { return static_cast<QListWidget*>(widget_); }
  ui::ListBox& l_;
};

class SliderBinder : public ControlBinder {
 public:
  SliderBinder(FormWindow& w, ui::Slider& s) : ControlBinder(w, s, new QSlider(Qt::Horizontal, &w)), s_(s) {
    slider()->setTickPosition(QSlider::TicksBelow);
    // Sent for the user's moves as well as for setRange() and setValue(); the latter two happen
    // with syncing_ set and go no further.
    QObject::connect(slider(), &QSlider::valueChanged, this, [this](int v) { user([&] { s_.slide(v); }); });
  }

 protected:
  void apply(ui::Property p) override {
    if (p == ui::Property::Range || p == ui::Property::Value) resync();
    ControlBinder::apply(p);
  }
  void resync() override {
    const bool was = syncing_;
    syncing_ = true;
    // The range goes first because setValue() cuts the value to the range in force: with an old
    // range of 0 to 100, a new value of 150 would end up as 100.
    slider()->setRange(s_.min(), s_.max());
    // Ticks and page steps are a tenth of the range but at least 1: a range of 0 to 100 gives 10,
    // while 0 to 5 gives 5 / 10 = 0 and so 1.
    slider()->setTickInterval(std::max(1, (s_.max() - s_.min()) / 10));
    slider()->setPageStep(std::max(1, (s_.max() - s_.min()) / 10));
    slider()->setValue(s_.value());
    syncing_ = was;
  }

 private:
  QSlider* slider() const { return static_cast<QSlider*>(widget_); }
  ui::Slider& s_;
};

// The group box becomes the Qt parent of the controls in the frame when their Container is drawn,
// so they move, hide and are disabled along with it.
class FrameBinder : public ControlBinder {
 public:
  FrameBinder(FormWindow& w, ui::Frame& f) : ControlBinder(w, f, new QGroupBox(&w)), f_(f) {}

 protected:
  void apply(ui::Property p) override {
    if (p == ui::Property::Caption) static_cast<QGroupBox*>(widget_)->setTitle(qstr(f_.caption()));
    ControlBinder::apply(p);
  }

 private:
  ui::Frame& f_;
};

// A line between two points of its container, in its colour.
class LineWidget : public QWidget {
 public:
  using QWidget::QWidget;
  // In the widget's own coordinates, not those of the container.
  QPoint from, to;
  QColor colour = Qt::black;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(colour, 1));
    p.drawLine(from, to);
  }
};

class LineBinder : public ControlBinder {
 public:
  LineBinder(FormWindow& w, ui::Line& l) : ControlBinder(w, l, new LineWidget(&w)), l_(l) {
    // The line's widget covers the whole rectangle between its ends, so clicks on it must pass to
    // the controls beneath.
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void apply(ui::Property p) override {
    auto* line = static_cast<LineWidget*>(widget_);
    if (p == ui::Property::Geometry) {
      const QPoint a(px(l_.x1()), px(l_.y1())), b(px(l_.x2()), px(l_.y2()));
      // Covers both ends plus one pixel: a line from (10, 20) to (110, 20) gets a box 102 wide and
      // 2 high at (10, 20), and is drawn in it from (0, 0) to (100, 0).
      const QRect box = QRect(a, b).normalized().adjusted(0, 0, 1, 1);
      line->setGeometry(box);
      line->from = a - box.topLeft();
      line->to = b - box.topLeft();
      line->update();
      // The base class would place the widget by left, top, width and height, so it must not see
      // this property.
      return;
    }
    if (p == ui::Property::ForeColor) {
      // The line is painted in its border colour, though the change arrives as ForeColor.
      line->colour = qcolor(l_.borderColor());
      line->update();
      return;
    }
    ControlBinder::apply(p);
  }

 private:
  ui::Line& l_;
};

// The report view: the user's clicks and keys go to the model, which
// decides the selection; the view only draws it.
class ListTable : public QTableView {
 public:
  explicit ListTable(QWidget* parent) : QTableView(parent) {}
  std::function<void(int row, int shift)> onRowClick;
  std::function<void(QKeyEvent*)> onKey;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QModelIndex at = indexAt(e->position().toPoint());
    if (at.isValid() && onRowClick) {
      // NoUpdate moves only the current cell, from which the cursor keys start, and leaves the
      // selection for the model to decide in onRowClick.
      selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
      onRowClick(at.row(), vbShiftState(e->modifiers()));
    }
  }
  void mouseMoveEvent(QMouseEvent*) override {}  // no drag selection: the model selects
  void keyPressEvent(QKeyEvent* e) override {
    // The model hears of the key first, before the current row moves.
    if (onKey) onKey(e);
    CursorAction action;
    switch (e->key()) {
      case Qt::Key_Up: action = MoveUp; break;
      case Qt::Key_Down: action = MoveDown; break;
      case Qt::Key_PageUp: action = MovePageUp; break;
      case Qt::Key_PageDown: action = MovePageDown; break;
      case Qt::Key_Home: action = MoveHome; break;
      case Qt::Key_End: action = MoveEnd; break;
      // Ignored keys climb to the parent widgets, which is how Enter and Escape reach
      // FormWindow::keyPressEvent.
      default: e->ignore(); return;
    }
    // moveCursor() only works out the target cell and moves nothing; in an empty table the result
    // is invalid and the key has no effect.
    const QModelIndex next = moveCursor(action, e->modifiers());
    if (next.isValid() && onRowClick) {
      selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
      scrollTo(next);
      // A cursor key counts as a plain click on the row it reaches: the shift state is sent as 0
      // even with Shift or Ctrl held.
      onRowClick(next.row(), 0);
    }
  }
};

class ListViewBinder : public ControlBinder {
 public:
  ListViewBinder(FormWindow& w, ui::ListView& l) : ControlBinder(w, l, new ListTable(&w)), l_(l) {
    // Being a child of the binder, the row model is deleted with it.
    model_ = new ListViewModel(l, this);
    ListTable* t = table();
    t->setModel(model_);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::MultiSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setWordWrap(false);
    t->setAlternatingRowColors(false);
    t->verticalHeader()->hide();
    // Fixed row heights keep long lists fast: nothing is measured per row.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->horizontalHeader()->setSectionsClickable(true);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t->horizontalHeader()->setStretchLastSection(false);
    // The table does not sort by itself; the click goes to the control, and the header arrow
    // follows when the model signals Sort.
    QObject::connect(t->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int i) { user([&] { l_.clickColumn(i); }); });
    t->onRowClick = [this](int row, int shift) { user([&] { l_.clickItem(row, shift); }); };
    t->onKey = [this](QKeyEvent* e) {
      const int code = vbKeyCode(e->key());
      if (code) user([&] { l_.pressKey(code, vbShiftState(e->modifiers())); });
    };
  }

  ListTable* table() const { return static_cast<ListTable*>(widget_); }

 protected:
  ui::Color defaultBack() const override { return ui::kWindowBackground; }
  // The row model was given the control as well, so it is released together with the binder and
  // with the same flag.
  void releaseKind(bool controlGone) override { model_->release(controlGone); }
  void apply(ui::Property p) override {
    switch (p) {
      case ui::Property::Columns:
        // The table has to know its columns before their widths can be set.
        model_->columnsChanged();
        for (int i = 0; i < l_.columnCount(); ++i) table()->setColumnWidth(i, px(l_.column(i).width));
        sortIndicator();
        break;
      case ui::Property::Sort: sortIndicator(); break;
      // After a change of items the selected row numbers may stand for other rows, so the
      // selection is drawn again too.
      case ui::Property::Items:
      case ui::Property::Selection: selection(); break;
      default: break;
    }
    ControlBinder::apply(p);
  }
  void resync() override { selection(); }

 private:
  void sortIndicator() {
    QHeaderView* h = table()->horizontalHeader();
    h->setSortIndicatorShown(l_.sorted());
    if (l_.sorted())
      h->setSortIndicator(l_.sortKey(), l_.sortOrder() == ui::SortOrder::Ascending ? Qt::AscendingOrder
                                                                                   : Qt::DescendingOrder);
  }
  // Builds the whole selection anew from the control's selected rows and puts it in place of the
  // old one, so a row the model has dropped loses its highlight.
  void selection() {
    QItemSelection sel;
    // The last column's index, since a row is selected from its first cell to its last: 4 columns
    // give 3. Without columns it stays at 0 rather than -1.
    const int columns = std::max(model_->columnCount() - 1, 0);
    for (int row : l_.selectedIndexes()) {
      // Rows beyond the table's count have no valid index and are skipped.
      if (row < model_->rowCount()) sel.select(model_->index(row, 0), model_->index(row, columns));
    }
    table()->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  }

  ui::ListView& l_;
  ListViewModel* model_;
};

// kind() picks the cast, so it must agree with the control's real class. Null means that the
// control has no widget, and the window's constructor then skips it.
std::unique_ptr<ControlBinder> makeBinder(FormWindow& w, ui::Control& c) {
  switch (c.kind()) {
    case ui::Control::Kind::Button: return std::make_unique<ButtonBinder>(w, static_cast<ui::Button&>(c));
    case ui::Control::Kind::CheckBox: return std::make_unique<CheckBoxBinder>(w, static_cast<ui::CheckBox&>(c));
    case ui::Control::Kind::Label: return std::make_unique<LabelBinder>(w, static_cast<ui::Label&>(c));
    case ui::Control::Kind::TextBox: return std::make_unique<TextBoxBinder>(w, static_cast<ui::TextBox&>(c));
    case ui::Control::Kind::ComboBox: return std::make_unique<ComboBinder>(w, static_cast<ui::ComboBox&>(c));
    case ui::Control::Kind::ListBox: return std::make_unique<ListBoxBinder>(w, static_cast<ui::ListBox&>(c));
    case ui::Control::Kind::Slider: return std::make_unique<SliderBinder>(w, static_cast<ui::Slider&>(c));
    case ui::Control::Kind::ListView: return std::make_unique<ListViewBinder>(w, static_cast<ui::ListView&>(c));
    case ui::Control::Kind::Frame: return std::make_unique<FrameBinder>(w, static_cast<ui::Frame&>(c));
    case ui::Control::Kind::Line: return std::make_unique<LineBinder>(w, static_cast<ui::Line&>(c));
    case ui::Control::Kind::CommonDialog:  // a dialog, not drawn
    case ui::Control::Kind::WebBrowser:    // drawn by the window that embeds a browser
      return nullptr;
  }
  return nullptr;
}

// ---- The window -----------------------------------------------------------------

FormWindow::FormWindow(ui::Form& form, QWidget* owner) : QWidget(owner, Qt::Dialog), form_(&form) {
  // Taken once, from the owner's screen if there is an owner; the binders use the same scale for
  // all their positions.
  scale_ = screenScale(owner ? owner : this);
  setObjectName(qstr(form.name()));
  setAutoFillBackground(true);
  setFont(qfont(ui::Font{}));
  for (ui::Control* c : form.controls()) {
    if (auto b = makeBinder(*this, *c)) {
      // A control with an index of 0 or more carries it in the name, so element 2 of an array
      // called Item becomes "Item(2)"; a negative index adds nothing.
      b->widget()->setObjectName(qstr(c->name()) + (c->index() >= 0 ? QStringLiteral("(%1)").arg(c->index()) : QString()));
      binders_.push_back(std::move(b));
    }
  }
  // Frames first exist, then controls go into them; the declaration order
  // is the drawing order (later controls over earlier ones).
  for (auto& b : binders_) b->start();
  for (auto& b : binders_) b->draw(ui::Property::Container);
  for (auto& b : binders_) b->widget()->raise();
  formChanged_ = form.changed.connect([this](ui::Property p) {
    if (form_) applyForm(p);
  });
  // Location is left out on purpose: applying it sets placed_, and present() would then no longer
  // centre a form that names no place.
  for (ui::Property p : {ui::Property::Caption, ui::Property::Geometry, ui::Property::Enabled}) applyForm(p);
  applyFlags();
}

FormWindow::~FormWindow() { release(false); }

// Cuts the window and its binders off from the form. The first call counts and later ones return
// at once, so the destructor may follow an earlier release. Afterwards form_ is null, and the
// event handlers test for that.
void FormWindow::release(bool controlsGone) {
  if (!form_) return;
  for (auto& b : binders_) b->release(controlsGone);
  if (!controlsGone) form_->changed.disconnect(formChanged_);
  form_ = nullptr;
}

// Compares addresses. A released binder has a null control and so no longer matches, and a control
// without a widget gives null.
QWidget* FormWindow::widgetFor(const ui::Control& control) const {
  for (const auto& b : binders_)
    if (b->control() == &control) return b->widget();
  return nullptr;
}

QWidget* FormWindow::widgetFor(std::u16string_view name, int index) const {
  if (!form_) return nullptr;
  const ui::Control* c = form_->findControl(name, index);
  return c ? widgetFor(*c) : nullptr;
}

void FormWindow::applyForm(ui::Property p) {
  // resize() can call resizeEvent() at once; the flag keeps the rounded pixel size from being
  // written back to the form.
  syncing_ = true;
  switch (p) {
    case ui::Property::Caption: setWindowTitle(qstr(form_->caption())); break;
    case ui::Property::Geometry: resize(scale_.px(form_->width()), scale_.px(form_->height())); break;
    case ui::Property::Location:
      move(scale_.px(form_->left()), scale_.px(form_->top()));
      // From here on the form has named its place, and present() leaves the window where it is.
      placed_ = true;
      break;
    case ui::Property::Enabled: setEnabled(form_->enabled()); break;
    case ui::Property::Other: applyFlags(); break;
    default: break;
  }
  syncing_ = false;
}

void FormWindow::applyFlags() {
  const bool top = form_->topmost();
  // Changing a window flag hides the window, so nothing is done when it already has the wanted
  // value.
  if (top == windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, top);  // hides the window
  if (shown) show();
}

// Puts the window on screen for a first or repeated showing; after release() it does nothing. The
// place is worked out only the first time, so a window the user has moved stays there when shown
// again.
void FormWindow::present() {
  if (!form_) return;
  // Set before show(), because a change of modality has no effect on a window that is already
  // visible.
  setWindowModality(form_->shownModal() ? Qt::ApplicationModal : Qt::NonModal);
  if (!placed_) {
    // A form that names no place opens over its owner's middle.
    QWidget* owner = parentWidget();
    const QRect area = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
    // Left and top both 0 count as no place named. Then a window of 300 by 200 over an owner whose
    // middle is (500, 400) goes to (350, 300).
    if (form_->left() != 0 || form_->top() != 0)
      move(scale_.px(form_->left()), scale_.px(form_->top()));
    else if (area.isValid())
      move(area.center() - QPoint(width() / 2, height() / 2));
    placed_ = true;
  }
  // Lets event() take the next activation for the one that this showing causes, and not report it
  // to the form.
  activeSinceShow_ = false;
  show();
  raise();
  activateWindow();
}

bool FormWindow::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && form_ && form_->visible()) {
    // Showing the form activated it already; the user bringing it forward
    // again activates it anew.
    if (!activeSinceShow_)
      activeSinceShow_ = true;
    else
      guardUserAction(this, [this] { form_->activate(); });
  }
  return QWidget::event(e);
}

void FormWindow::closeEvent(QCloseEvent* e) {
  // Without a loaded form there is nobody to ask, so the window simply closes.
  if (!form_ || !form_->loaded()) {
    e->accept();
    return;
  }
  // The form decides (QueryUnload may cancel); when it unloads or hides,
  // the window follows.
  e->ignore();
  guardUserAction(this, [this] { form_->close(); });
}

void FormWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Only a resize of the visible window is passed on, not one that applyForm() made from the
  // form's own size.
  if (syncing_ || !form_ || !isVisible()) return;
  // Compared in pixels, since the form's size may not be a whole number of them: a width of 100.4
  // pixels is drawn as 100 and must not be written back as exactly 100.
  if (scale_.px(form_->width()) == width() && scale_.px(form_->height()) == height()) return;
  guardUserAction(this, [this] { form_->setSize(scale_.twips(width()), scale_.twips(height())); });
}

void FormWindow::keyPressEvent(QKeyEvent* e) {
  // Keys no control took: Enter presses the focused or default button,
  // Escape the cancel button.
  if (form_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)) {
    bool taken = false;
    // If the call throws, taken stays false and the key goes on to QWidget as though the form had
    // not wanted it.
    guardUserAction(this, [&] { taken = form_->pressKey(vbKeyCode(e->key())); });
    if (taken) return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace sonavel::desktop
