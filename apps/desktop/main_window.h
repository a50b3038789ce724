// The word-processor window of the desktop: a document view over the
// in-memory host, the host's command bars as tool bars (the add-in's
// "Sonavel" docked at the top), its popups as menus at the pointer, and the
// File and Edit menus of a word processor.
#pragma once

#include <QMainWindow>

#include <filesystem>
#include <map>
#include <memory>

#include "form_host.h"
#include "host/memory_host.h"
#include "qt_backend.h"

class QLabel;
class QMenu;
class QToolBar;

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform

namespace sonavel::desktop {

class DocumentView;
class AddinSession;

// Words as a word processor counts them (what stands between spaces, each Chinese character).
long countWords(std::u16string_view text);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `webEngine`: the online window shows pages in a web view (when built
  // with one); without, it shows their addresses as links.
  MainWindow(platform::SettingsStore& settings, platform::AddinFolder& folder, bool loadAddin = true,
             bool webEngine = true);
  ~MainWindow() override;

  // Opens a document (.docx or .txt); a message box says why when it fails
  // (stderr for a scripted run, where nobody would close the box).
  bool openFile(const QString& path);
  void setScripted(bool on) { scripted_ = on; }
  bool saveFile(const QString& path);
  // An empty document (one paragraph).
  void newDocument();

  host::MemoryApplication& app() { return *app_; }
  DocumentView& view() { return *view_; }
  // The tool bar drawn for a host bar (tests), null when none.
  QToolBar* toolBarFor(const std::u16string& barName) const;
  QtBackend& backend() { return backend_; }
  // The windows of the add-in's forms on screen.
  FormHost& forms() { return *forms_; }
  // The loaded add-in, null when it is not loaded.
  AddinSession* addin() { return addin_.get(); }

  // The window as a picture with the add-in's windows over it where they
  // stand, each with a drawn title bar (off-screen there is no window
  // manager to draw them).
  QPixmap picture();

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
  std::filesystem::path recentFile() const;
  void rememberRecent(const QString& path);
  void fillRecentMenu();

 public:
  static constexpr int kRecentCount = 8;
  // The documents opened or saved lately, newest first.
  QStringList recentFiles() const;
  // The status bar's document name and word count (tests).
  QString statusText() const;

 private:

  platform::SettingsStore& settings_;
  platform::AddinFolder& folder_;
  std::unique_ptr<host::MemoryApplication> app_;
  QtBackend backend_;
  std::unique_ptr<FormHost> forms_;  // outlives the add-in, whose forms it draws
  DocumentView* view_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* words_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  std::map<std::u16string, QToolBar*> bars_;
  std::unique_ptr<AddinSession> addin_;
  std::filesystem::path path_;
  long savedSteps_ = 0;
  // The word count of the status bar, kept while the text stays as counted.
  std::weak_ptr<host::DocumentModel> counted_;
  std::uint64_t countedVersion_ = 0;
  long wordCount_ = 0;
  bool closing_ = false;
  bool scripted_ = false;
};

}  // namespace sonavel::desktop
