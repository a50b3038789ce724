// sonavel-desktop [FILE] [--home DIR] [--config FILE] [--screenshot PNG]:
// the word-processor window that hosts the add-in.
#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QScreen>
#include <QTimer>

#include <iostream>

#include "main_window.h"
#include "platform/addin_folder.h"
#include "platform/data_install.h"
#include "platform/settings_store.h"

int main(int argc, char** argv) {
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
  args.addOption(home);
  args.addOption(config);
  args.addOption(shot);
  args.process(qapp);

  sonavel::platform::SettingsStore settings(args.value(config).toStdString());
  sonavel::platform::AddinFolder folder(args.value(home).toStdString());
  sonavel::platform::installDefaultData(folder);
  // The phonetic font for this process, so the view draws the VUD letters.
  QFontDatabase::addApplicationFont(QString::fromStdString(folder.file(u"VedivuvoV.ttf").string()));

  sonavel::desktop::MainWindow w(settings, folder);
  if (!args.positionalArguments().isEmpty() && !w.openFile(args.positionalArguments().front())) return 1;
  w.show();
  if (args.isSet(shot)) {
    QTimer::singleShot(300, &w, [&] {
      const bool ok = w.grab().save(args.value(shot));
      if (!ok) std::cerr << "无法保存图片 " << args.value(shot).toStdString() << "\n";
      QApplication::exit(ok ? 0 : 1);
    });
  }
  return QApplication::exec();
}
