// The form layer's backend for the desktop: message boxes, file dialogs and
// the colour chooser through Qt's dialogs, yielding through Qt's event loop,
// and modal forms run in a nested event loop while they are shown.
#pragma once

#include <QElapsedTimer>

#include <functional>
#include <vector>

#include "ui/dialogs.h"

class QEventLoop;
class QWidget;

namespace sonavel::desktop {

class QtBackend : public ui::Backend {
 public:
  explicit QtBackend(QWidget* mainWindow) : main_(mainWindow) {}

  int messageBox(const ui::MessageBoxRequest& request) override;
  std::optional<ui::FileDialogResult> fileDialog(const ui::FileDialogRequest& request) override;
  std::optional<ui::Color> chooseColor(const ui::ColorRequest& request) override;
  void runModal(ui::Form& form) override;
  void doEvents() override;
  void formShown(ui::Form& form) override;
  void formHidden(ui::Form& form) override;
  void formUnloaded(ui::Form& form) override;
  void formDestroyed(ui::Form& form) override;

  // Who draws forms (the window binder); without one, a form is reported
  // and closed.
  struct FormPresenter {
    std::function<void(ui::Form&)> shown, hidden, unloaded, destroyed;
  };
  void setFormPresenter(FormPresenter p) { presenter_ = std::move(p); }
  // How long doEvents lets pass between two runs of the event loop (tests
  // that act at every yield set 0).
  void setEventInterval(qint64 ms) { eventInterval_ = ms; }

 private:
  QWidget* dialogParent() const;
  // Ends the nested loops that run `form` (it is no longer shown).
  void endModal(const ui::Form& form);

  QWidget* main_;
  FormPresenter presenter_;
  qint64 eventInterval_ = 15;  // ms between two event runs of doEvents
  QElapsedTimer sinceEvents_;
  struct ModalRun {
    const ui::Form* form;
    QEventLoop* loop;
  };
  std::vector<ModalRun> modal_;
};

}  // namespace sonavel::desktop
