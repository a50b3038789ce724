// One window of the add-in on screen: a ui::Form drawn with Qt widgets, one
// binder per control kind. The model is the window: every property change
// the form or a control announces (`changed`) is drawn, and the user's input
// goes back as the model's gestures (click, choose, type, slide, clickItem,
// clickColumn, pressKey, setFocus), so the form's handlers run exactly as
// they run headless. The close box asks the form (QueryUnload, Unload); a
// resize by the user resizes the form (Resize); the window coming forward
// again activates it (Activate).
//
// Layout figures are twips: 15 twips per pixel at 96 dpi, scaled by the
// screen's density. A form's width and height are given to the window's
// client area (the title bar and borders come on top), so nothing laid out
// for the original's outer size is cut off.
#pragma once

#include <QWidget>

#include <memory>
#include <string_view>
#include <vector>

#include "ui/form.h"

namespace sonavel::desktop {

class ControlBinder;

// Twips to the screen's (device-independent) pixels and back.
struct TwipScale {
  double pixelsPerTwip = 1.0 / ui::kTwipsPerPixel;
  int px(int twips) const;
  int twips(int px) const;
};
// The scale of the screen `w` is on (the primary screen without one).
TwipScale screenScale(const QWidget* w);

// A Qt key as the original's key code (vbKeyReturn, vbKeyDelete, letters as
// upper-case codes ...), 0 for keys it has none for; the shift state as
// vbShiftMask | vbCtrlMask | vbAltMask.
int vbKeyCode(int qtKey);
int vbShiftState(Qt::KeyboardModifiers m);

class FormWindow : public QWidget {
  Q_OBJECT
 public:
  FormWindow(ui::Form& form, QWidget* owner);
  ~FormWindow() override;

  // The form drawn, null once released.
  ui::Form* form() const { return form_; }
  // The widget drawn for a control, null for controls without one (a
  // common dialog) or once released.
  QWidget* widgetFor(const ui::Control& control) const;
  QWidget* widgetFor(std::u16string_view name, int index = -1) const;
  const TwipScale& scale() const { return scale_; }

  // Shows the window as the form is shown: modal or not, in front, placed
  // over its owner the first time.
  void present();
  // The form is unloaded (controlsGone false: its controls still exist and
  // are let go) or destroyed (controlsGone true): nothing reaches it again.
  void release(bool controlsGone);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void applyForm(ui::Property p);
  void applyFlags();

  ui::Form* form_;
  TwipScale scale_;
  std::vector<std::unique_ptr<ControlBinder>> binders_;
  ui::Connection formChanged_ = 0;
  bool syncing_ = false;       // drawing the model: the widget's own reports are not the user's
  bool activeSinceShow_ = false;
  bool placed_ = false;
};

// A window's picture under a drawn title bar with its caption, as the
// documentation shows windows.
inline constexpr int kTitleBarHeight = 26;
QPixmap framedPicture(QWidget& window);

// Runs a model call made for the user's input; an exception (a handler's
// failure) is shown in a message box instead of leaving the event loop.
void guardUserAction(QWidget* parent, const std::function<void()>& action);

}  // namespace sonavel::desktop
