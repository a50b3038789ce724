// The add-in's windows inside Writer: a ui::Form drawn as an AWT dialog
// (UnoControlDialog and its control models), one binder per control kind,
// as the desktop draws the same forms with Qt. The model is the window:
// every property change a form or control announces is written into the
// dialog's control models, and the user's input goes back as the model's
// gestures (click, choose, type, slide, clickItem), so the forms' handlers
// run exactly as they run elsewhere.
//
// Layout figures are twips: 15 twips to a pixel, converted to the dialog's
// own unit (the "application font" unit) with the factor the dialog reports.
// A form's width and height are given to the dialog's client area.
//
// Modal forms run in the dialog's own loop (XDialog::execute) over the Writer
// frame. An office without a display (headless, as in tests) cancels every
// modal dialog at once; there the dialog is shown modeless and the form is
// waited for while the office runs on, so a test can use the window.
#pragma once

#include <com/sun/star/awt/XControl.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/form.h"

namespace sonavel::writer {

class FormDialog;

class AwtForms {
 public:
  explicit AwtForms(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context);
  ~AwtForms();
  AwtForms(const AwtForms&) = delete;
  AwtForms& operator=(const AwtForms&) = delete;

  // Dialogs open over this window (the Writer frame's).
  void setParent(const com::sun::star::uno::Reference<com::sun::star::awt::XWindowPeer>& parent);
  // Every model call made for the user's input runs through `guard` (the
  // add-in opens the document around a modeless window's input).
  using Guard = std::function<void(const std::function<void()>&)>;
  void setGuard(Guard guard) { guard_ = std::move(guard); }
  void runGuarded(const std::function<void()>& action);

  // What the form layer's backend tells.
  void shown(ui::Form& form);
  void hidden(ui::Form& form);
  void gone(ui::Form& form, bool destroyed);
  void runModal(ui::Form& form);
  // Lets the office deliver its input and draw (at most every few ms).
  void doEvents();

  // The dialog of the shown form with that name (tests read it back), null
  // when none is shown.
  com::sun::star::uno::Reference<com::sun::star::awt::XControl> dialogNamed(const std::u16string& name) const;
  std::vector<std::u16string> shownNames() const;

  // Whether the office runs without a display.
  static bool headless();

 private:
  void bury(std::unique_ptr<FormDialog> dialog);
  void disposeBuried();

  com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context_;
  com::sun::star::uno::Reference<com::sun::star::awt::XWindowPeer> parent_;
  Guard guard_;
  // The dialogs are read from other threads too (an office driven from
  // outside answers each caller on a thread of its own).
  mutable std::recursive_mutex mutex_;
  std::map<const ui::Form*, std::unique_ptr<FormDialog>> dialogs_;
  // Dialogs whose form went away inside one of their own handlers: disposed
  // once no handler of theirs is on the stack.
  std::vector<std::unique_ptr<FormDialog>> buried_;
  long long lastEvents_ = 0;  // steady-clock ms of the last doEvents run
};

}  // namespace sonavel::writer
