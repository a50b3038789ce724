// The word-processor window of the desktop: a document view over the
// in-memory host, the host's command bars as tool bars (the add-in's
// "Sonavel" docked at the top), its popups as menus at the pointer, and the
// File and Edit menus of a word processor.
#pragma once

#include <QMainWindow>

#include <filesystem>
#include <map>
#include <memory>

#include "host/memory_host.h"
#include "qt_backend.h"

class QLabel;
class QToolBar;

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform

namespace sonavel::desktop {

class DocumentView;
class AddinSession;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(platform::SettingsStore& settings, platform::AddinFolder& folder, bool loadAddin = true);
  ~MainWindow() override;

  // Opens a document (.docx or .txt); a message box says why when it fails.
  bool openFile(const QString& path);
  bool saveFile(const QString& path);
  // An empty document (one paragraph).
  void newDocument();

  host::MemoryApplication& app() { return *app_; }
  DocumentView& view() { return *view_; }
  // The tool bar drawn for a host bar (tests), null when none.
  QToolBar* toolBarFor(const std::u16string& barName) const;

  // Draws the host's command bars again (after every command: the add-in
  // changes captions, icons and visibility as it goes).
  void rebuildBars();
  // Clicks a host control as the user's click on its button would, then
  // brings the window up to date.
  void runControl(const host::ControlPtr& control);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildMenus();
  void showPopup(const host::BarPtr& bar, std::optional<int> x, std::optional<int> y);
  void afterCommand();
  bool confirmDiscard();
  void updateTitle();

  platform::SettingsStore& settings_;
  platform::AddinFolder& folder_;
  std::unique_ptr<host::MemoryApplication> app_;
  QtBackend backend_;
  DocumentView* view_ = nullptr;
  QLabel* status_ = nullptr;
  std::map<std::u16string, QToolBar*> bars_;
  std::unique_ptr<AddinSession> addin_;
  std::filesystem::path path_;
  long savedSteps_ = 0;
  bool closing_ = false;
};

}  // namespace sonavel::desktop
