#include "qt_backend.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/form.h"

namespace sonavel::desktop {

namespace {
QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string u16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

QString buttonText(int b) {
  switch (b) {
    case ui::vbOK: return QStringLiteral("确定");
    case ui::vbCancel: return QStringLiteral("取消");
    case ui::vbAbort: return QStringLiteral("中止");
    case ui::vbRetry: return QStringLiteral("重试");
    case ui::vbIgnore: return QStringLiteral("忽略");
    case ui::vbYes: return QStringLiteral("是");
    case ui::vbNo: return QStringLiteral("否");
  }
  return QString::number(b);
}
}  // namespace

QWidget* QtBackend::dialogParent() const {
  // Over the window the user is in (a modal form, a form's button that
  // asked), so the dialog opens in front of it and owns the input.
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  return main_;
}

int QtBackend::messageBox(const ui::MessageBoxRequest& r) {
  QMessageBox box(dialogParent());
  box.setWindowTitle(qstr(r.title.empty() ? ui::appTitle() : r.title));
  box.setText(qstr(r.prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  const int icon = r.flags & 0x70;
  box.setIcon(icon == ui::vbCritical      ? QMessageBox::Critical
              : icon == ui::vbQuestion    ? QMessageBox::Question
              : icon == ui::vbExclamation ? QMessageBox::Warning
              : icon == ui::vbInformation ? QMessageBox::Information
                                          : QMessageBox::NoIcon);
  std::vector<std::pair<QPushButton*, int>> buttons;
  for (int b : ui::msgBoxButtons(r.flags)) buttons.emplace_back(box.addButton(buttonText(b), QMessageBox::AcceptRole), b);
  const int def = ui::msgBoxDefaultButton(r.flags);
  const int esc = ui::msgBoxCancelButton(r.flags);
  for (auto& [button, id] : buttons) {
    if (id == def) box.setDefaultButton(button);
    if (id == esc) box.setEscapeButton(button);
  }
  box.exec();
  for (auto& [button, id] : buttons)
    if (box.clickedButton() == button) return id;
  return esc != 0 ? esc : def;
}

std::optional<ui::FileDialogResult> QtBackend::fileDialog(const ui::FileDialogRequest& r) {
  // The original's "描述|*.a;*.b|..." filter as Qt's "描述 (*.a *.b);;...".
  QStringList filters;
  for (const ui::FileFilter& f : ui::parseFilter(r.filter)) {
    QStringList patterns;
    for (const auto& p : f.patterns) patterns << qstr(p);
    filters << qstr(f.description) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  QFileDialog dlg(dialogParent(), qstr(r.title), qstr(r.initDir));
  dlg.setNameFilters(filters);
  if (r.filterIndex >= 1 && r.filterIndex <= filters.size()) dlg.selectNameFilter(filters[r.filterIndex - 1]);
  if (!r.fileName.empty()) dlg.selectFile(qstr(r.fileName));
  if (!r.defaultExt.empty()) dlg.setDefaultSuffix(qstr(r.defaultExt));
  if (r.kind == ui::FileDialogRequest::Kind::Save) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!r.overwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dlg.setFileMode(r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  ui::FileDialogResult res;
  res.fileName = u16(dlg.selectedFiles().front());
  res.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
  if (res.filterIndex < 1) res.filterIndex = 1;
  return res;
}

std::optional<ui::Color> QtBackend::chooseColor(const ui::ColorRequest& r) {
  QColor initial = Qt::black;
  if (r.initial) initial = QColor(static_cast<int>(*r.initial & 0xFF), static_cast<int>((*r.initial >> 8) & 0xFF),
                                  static_cast<int>((*r.initial >> 16) & 0xFF));
  const QColor c = QColorDialog::getColor(initial, dialogParent(), QStringLiteral("颜色"));
  if (!c.isValid()) return std::nullopt;
  return static_cast<ui::Color>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void QtBackend::runModal(ui::Form& form) {
  if (!presenter_.shown) {
    // No window binder: say so rather than leave the caller waiting.
    messageBox({u"窗口“" + form.caption() + u"”还不能在桌面程序中显示。", ui::vbInformation, {}});
    form.close();
    return;
  }
  // A nested loop while the form is shown: its window takes the input, the
  // caller waits here as it waits for the original's modal Show.
  if (!form.visible() || form.unloaded()) return;
  QEventLoop loop;
  modal_.push_back({&form, &loop});
  loop.exec(QEventLoop::DialogExec);
  std::erase_if(modal_, [&](const ModalRun& r) { return r.loop == &loop; });
}

void QtBackend::endModal(const ui::Form& form) {
  for (const ModalRun& r : modal_)
    if (r.form == &form) r.loop->quit();
}

void QtBackend::doEvents() {
  // A long loop yields after every item; drawing the window each time would
  // cost more than the loop itself (a list import slows tenfold), so the
  // queued input and drawing run at most every few milliseconds, which no
  // user notices.
  if (sinceEvents_.isValid() && sinceEvents_.elapsed() < eventInterval_) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  sinceEvents_.restart();
}

void QtBackend::formShown(ui::Form& form) {
  if (presenter_.shown) presenter_.shown(form);
}
void QtBackend::formHidden(ui::Form& form) {
  if (presenter_.hidden) presenter_.hidden(form);
  endModal(form);
}
void QtBackend::formUnloaded(ui::Form& form) {
  if (presenter_.unloaded) presenter_.unloaded(form);
  endModal(form);
}
void QtBackend::formDestroyed(ui::Form& form) {
  if (presenter_.destroyed) presenter_.destroyed(form);
  endModal(form);
}

}  // namespace sonavel::desktop
