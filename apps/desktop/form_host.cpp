/*
 * Turns the backend's notices about forms into windows on the screen. The first showing of a form
 * makes its window, later ones present the same window again, and unloading or destroying the form
 * drops it. The map is keyed by the form's address, and its guarded pointers become null when Qt
 * deletes a window first, for instance along with the owner.
 */
#include "form_host.h"

#include <QVBoxLayout>

#include "online/dict_online_window.h"
#include "screen_browser.h"

namespace sonavel::desktop {

FormHost::~FormHost() {
  for (auto& [form, window] : windows_)
    if (window) {
      // The forms must still exist here: release(false) disconnects from them.
      window->release(false);
      delete window.data();
    }
}

// The callbacks keep a bare pointer to this host, so it has to outlive their use.
QtBackend::FormPresenter FormHost::presenter() {
  QtBackend::FormPresenter p;
  p.shown = [this](ui::Form& f) { shown(f); };
  p.hidden = [this](ui::Form& f) { hidden(f); };
  p.unloaded = [this](ui::Form& f) { gone(f, false); };
  p.destroyed = [this](ui::Form& f) { gone(f, true); };
  return p;
}

FormWindow* FormHost::windowFor(const ui::Form& form) const {
  auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second.data();
}

FormWindow* FormHost::windowNamed(std::u16string_view formName) const {
  for (const auto& [form, window] : windows_)
    if (window && window->form() && form->name() == formName && form->visible()) return window.data();
  return nullptr;
}

void FormHost::shown(ui::Form& form) {
  QPointer<FormWindow>& window = windows_[&form];
  if (!window) {
    window = new FormWindow(form, owner_);
    embedBrowser(form, *window);
  }
  window->present();
}

void FormHost::hidden(ui::Form& form) {
  if (FormWindow* w = windowFor(form)) w->hide();
}

void FormHost::gone(ui::Form& form, bool destroyed) {
  auto it = windows_.find(&form);
  if (it == windows_.end()) return;
  QPointer<FormWindow> window = it->second;
  windows_.erase(it);
  if (!window) return;
  // With destroyed set, the window drops its pointers without touching the form.
  window->release(destroyed);
  window->hide();
  // Usually inside a handler of one of the window's own widgets ("退出").
  window->deleteLater();
}

void FormHost::embedBrowser(ui::Form& form, FormWindow& window) {
  auto* online = dynamic_cast<online::FrmDictOnline*>(&form);
  if (!online) return;
  auto* browser = dynamic_cast<ScreenBrowser*>(&online->browser());
  QWidget* frame = window.widgetFor(online->WebBrowser1);
  if (!browser || !frame || !browser->widget()) return;
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(browser->widget());
}

}  // namespace sonavel::desktop
