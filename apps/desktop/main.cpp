// sonavel-desktop [FILE] [--home DIR] [--config FILE]: the word-processor
// window that hosts the add-in.
//
// Pictures for the documentation and for checks, drawn off-screen:
//   --screenshot PNG [--at P] [--click-toolbar N|TAG]   the window after the actions
//   --screenshot-form NAME PNG                          one of the add-in's windows as it opens
//                                                       (over the document when FILE is given)
#include <QApplication>
#include <QCommandLineParser>
#include <QPainter>
#include <QTimer>
#include <QToolBar>

#include <iostream>

#include "addin_session.h"
#include "document_view.h"
#include "form_window.h"
#include "main_window.h"
#include "platform/addin_folder.h"
#include "platform/data_install.h"
#include "platform/settings_store.h"
#include "screen_browser.h"

namespace {

// size() counts UTF-16 units, as the target does, so a character made of two surrogates keeps
// both.
std::u16string u16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// The toolbar "Sonavel"'s button by its 1-based position among the shown
// buttons, or by its tag.
QAction* toolbarButton(sonavel::desktop::MainWindow& w, const QString& which) {
  QToolBar* tb = w.toolBarFor(u"Sonavel");
  if (!tb) return nullptr;
  bool number = false;
  // number turns true only when the whole text is an integer, so "3" is a position and any other
  // text is compared with the tags.
  const int n = which.toInt(&number);
  int i = 0;
  for (QAction* a : tb->actions()) {
    // Separators are actions too, and skipping them keeps the positions to buttons: in A,
    // separator, B, number 2 finds B.
    if (a->isSeparator()) continue;
    ++i;
    if (number ? i == n : a->data().toString() == which) return a;
  }
  return nullptr;
}

// Gives main its exit status 2, kept apart from the 1 used when a document cannot be opened or a
// picture cannot be saved.
int fail(const std::string& what) {
  std::cerr << "sonavel-desktop: " << what << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt WebEngine needs its application-wide settings made before the application object exists, so
  // this stays ahead of the next line.
  sonavel::desktop::prepareWebEngine();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sonavel"));
  QCommandLineParser args;
  args.setApplicationDescription(QStringLiteral("Sonavel 桌面程序：打开文档，用 Sonavel 工具栏标注音标"));
  args.addHelpOption();
  args.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("要打开的文档（.docx 或 .txt）"));
  QCommandLineOption home(QStringLiteral("home"), QStringLiteral("加载项文件夹"), QStringLiteral("DIR"));
  QCommandLineOption config(QStringLiteral("config"), QStringLiteral("设置文件"), QStringLiteral("FILE"));
  QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("打开后把窗口保存为 PNG 图片并退出"),
                          QStringLiteral("PNG"));
  QCommandLineOption at(QStringLiteral("at"), QStringLiteral("截图前把光标放在文档的这个位置"), QStringLiteral("P"));
  QCommandLineOption click(QStringLiteral("click-toolbar"),
                           QStringLiteral("截图前点击 Sonavel 工具栏的第 N 个按钮（或标记为 TAG 的按钮）"),
                           QStringLiteral("N"));
  QCommandLineOption shotForm(QStringLiteral("screenshot-form"),
                              QStringLiteral("打开加载项的窗口 NAME，把它保存为图片（最后一个参数）并退出"),
                              QStringLiteral("NAME"));
  for (const auto* o : {&home, &config, &shot, &at, &click, &shotForm}) args.addOption(*o);
  args.process(qapp);

  QStringList positional = args.positionalArguments();
  QString formShot;
  if (args.isSet(shotForm)) {
    if (positional.isEmpty()) return fail("--screenshot-form NAME 之后要给出图片文件名");
    // The picture name is taken off the end before the rest is read as a document: "doc.docx
    // out.png" leaves doc.docx to open, while "out.png" alone leaves nothing to open.
    formShot = positional.takeLast();
  }

  sonavel::platform::SettingsStore settings(args.value(config).toStdString());
  sonavel::platform::AddinFolder folder(args.value(home).toStdString());
  sonavel::platform::installDefaultData(folder);

  sonavel::desktop::MainWindow w(settings, folder);
  // Must come before openFile(), which in scripted mode writes a load failure to stderr; a message
  // box would hold up an unattended run.
  w.setScripted(args.isSet(shot) || args.isSet(shotForm));
  if (!positional.isEmpty() && !w.openFile(positional.front())) return 1;
  w.show();

  if (args.isSet(shot)) {
    // Nothing here runs until exec() on the last line starts the event loop. The reference
    // captures hold because main's locals live until exec() returns.
    QTimer::singleShot(300, &w, [&] {
      if (args.isSet(at)) {
        const long p = args.value(at).toLong();
        w.app().userSelect(p, p);
        // The selection was made in the host, so the view is brought up to date before the button
        // is pressed or the picture taken.
        w.view().sync();
      }
      if (args.isSet(click)) {
        QAction* a = toolbarButton(w, args.value(click));
        if (!a) {
          std::cerr << "sonavel-desktop: 工具栏没有按钮 " << args.value(click).toStdString() << "\n";
          QApplication::exit(2);
          return;
        }
        // The command runs inside trigger(), but the window refreshes its view and bars from a
        // queued timer; the second wait lets that happen before the picture.
        a->trigger();
      }
      QTimer::singleShot(300, &w, [&] {
        const bool ok = w.picture().save(args.value(shot));
        if (!ok) std::cerr << "无法保存图片 " << args.value(shot).toStdString() << "\n";
        QApplication::exit(ok ? 0 : 1);
      });
    });
  }
  if (args.isSet(shotForm)) {
    const std::u16string name = u16(args.value(shotForm));
    const bool overDocument = !positional.isEmpty();
    // name and overDocument are copied because they belong to this if block, which has ended when
    // the timers fire; what is captured by reference belongs to main.
    QTimer::singleShot(300, &w, [&, name, overDocument] {
      // Taken once the window is up: a modal one runs its own loop meanwhile.
      QTimer::singleShot(500, &w, [&, name, overDocument] {
        sonavel::desktop::FormWindow* f = w.forms().windowNamed(name);
        bool ok = false;
        if (!f)
          std::cerr << "sonavel-desktop: 窗口 " << args.value(shotForm).toStdString() << " 没有打开\n";
        else
          ok = (overDocument ? w.picture() : sonavel::desktop::framedPicture(*f)).save(formShot);
        if (f && f->form()) f->form()->unload();
        // The exit waits for a later pass of the event loop, after unload() has returned. ok is
        // copied because the local is gone by then.
        QTimer::singleShot(0, [ok] { QApplication::exit(ok ? 0 : 1); });
      });
      if (!w.addin() || !w.addin()->showForm(name)) {
        std::cerr << "sonavel-desktop: 没有窗口 " << args.value(shotForm).toStdString() << "\n";
        QApplication::exit(2);
      }
    });
  }
  return QApplication::exec();
}
