// Keeps one window on screen for every form the add-in shows: made when the
// form is first shown, hidden with it, let go when it is unloaded or
// destroyed. The online window's browser is put into its browser frame.
#pragma once

#include <QPointer>

#include <map>
#include <string_view>

#include "form_window.h"
#include "qt_backend.h"

namespace sonavel::desktop {

class FormHost {
 public:
  // Windows are owned by `owner` (they stay in front of it).
  explicit FormHost(QWidget* owner) : owner_(owner) {}
  ~FormHost();
  FormHost(const FormHost&) = delete;
  FormHost& operator=(const FormHost&) = delete;

  // What the backend calls.
  QtBackend::FormPresenter presenter();

  // The window of a form, or of the shown form with that name (tests); null
  // when there is none.
  FormWindow* windowFor(const ui::Form& form) const;
  FormWindow* windowNamed(std::u16string_view formName) const;

 private:
  void shown(ui::Form& form);
  void hidden(ui::Form& form);
  void gone(ui::Form& form, bool destroyed);
  void embedBrowser(ui::Form& form, FormWindow& window);

  QWidget* owner_;
  std::map<const ui::Form*, QPointer<FormWindow>> windows_;
};

}  // namespace sonavel::desktop
