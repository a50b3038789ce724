/*
 * Builds the main window round an in-memory host application: the document view, the menus,
 * toolbars mirrored from the host's command bars and a status line. A toolbar or popup command
 * runs on the host first, then afterCommand() queues one pass that syncs the view, rebuilds the
 * bars and updates the title. A 30 ms timer pumps the add-in and picks up document changes. A
 * document counts as modified when its number of undo steps differs from the one noted at the last
 * new, open or save. Once closing_ is set, the queued and timed refreshes do nothing.
 */
#include "main_window.h"

#include <iostream>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <QFileInfo>
#include <QFontDatabase>
#include <QSaveFile>
#include <QPainter>

#include "addin_session.h"
#include "document_view.h"
#include "face_icons.h"
#include "host/docx/document_files.h"
#include "host/document.h"
#include "host/field_scan.h"
#include "platform/addin_folder.h"
#include "platform/fonts.h"
#include "platform/settings_store.h"

namespace sonavel::desktop {

namespace {
QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

MainWindow::MainWindow(platform::SettingsStore& settings, platform::AddinFolder& folder, bool loadAddin,
                       bool webEngine)
    : settings_(settings),
      folder_(folder),
      app_(host::createMemoryApplication(&settings)),
      backend_(this),
      forms_(std::make_unique<FormHost>(this)) {
  backend_.setFormPresenter(forms_->presenter());
  // In place before the add-in is created, so that forms opened while it starts can already be
  // drawn. The registration is global and points into this window, which is why the destructor
  // takes it back.
  ui::setBackend(&backend_);
  ui::setAppTitle(u"Sonavel");
  view_ = new DocumentView(*app_, this);
  setCentralWidget(view_);
  status_ = new QLabel(this);
  statusBar()->addWidget(status_, 1);
  words_ = new QLabel(this);
  statusBar()->addPermanentWidget(words_);
  resize(1000, 760);

  // The host's popups are real menus at the pointer, and yielding lets the
  // window's input through (the "停止" of a batch run).
  app_->setPopupPresenter([this](const host::BarPtr& bar, std::optional<int> x, std::optional<int> y) {
    showPopup(bar, x, y);
  });
  app_->setEventPump([this] { backend_.doEvents(); });

  connect(view_, &DocumentView::plainContextMenu, this, [this](QPoint at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制"), view_, &QTextEdit::copy);
    menu.addAction(QStringLiteral("粘贴"), view_, [this] {
      // Sent to the view as a Ctrl+V key press, so a paste from the menu takes the same path as
      // the typed shortcut.
      QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
      QApplication::sendEvent(view_, &paste);
    });
    menu.exec(at);
    afterCommand();
  });
  connect(view_, &DocumentView::documentChanged, this, &MainWindow::updateTitle);

  buildMenus();
  // Gives the host an active document before the add-in is created on top of it.
  newDocument();
  if (loadAddin) {
    // A failure here leaves addin_ null and the window usable without the add-in, so code that
    // uses addin_ has to test it first.
    try {
      addin_ = std::make_unique<AddinSession>(*app_, settings_, folder_, [this](const std::string& what) {
        QMessageBox::warning(this, QStringLiteral("Sonavel"), QString::fromUtf8(what));
      }, webEngine);
    } catch (const std::exception& e) {
      QMessageBox::warning(this, QStringLiteral("Sonavel"),
                           QStringLiteral("无法加载 Sonavel 加载项：") + QString::fromUtf8(e.what()));
    }
  }
  // The phonetic font of the add-in folder for this process's widgets, so
  // the document and the windows draw the VUD letters as IPA symbols.
  if (static bool registered = false; !registered) {
    // The static flag makes this once per process, not per window. A missing file or a refused
    // font leaves it false, and the next window tries again.
    const auto font = folder_.file(platform::kPhoneticFontFile);
    if (std::filesystem::exists(font)) registered = QFontDatabase::addApplicationFont(QString::fromStdString(font.string())) >= 0;
  }
  // Speech events come from the engine's thread and are delivered here.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] {
    if (addin_) addin_->pump();
    if (!closing_) view_->syncIfChanged();
  });
  timer->start(30);
  rebuildBars();
}

MainWindow::~MainWindow() {
  // Set first, so that a bar rebuild or refresh asked for while the add-in shuts down returns at
  // once.
  closing_ = true;
  addin_.reset();  // the add-in goes before the host it was given
  app_->setPopupPresenter(nullptr);
  app_->setEventPump(nullptr);
  ui::setBackend(nullptr);
}

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
  file->addAction(QStringLiteral("新建(&N)"), QKeySequence::New, this, [this] {
    if (confirmDiscard()) newDocument();
  });
  file->addAction(QStringLiteral("打开(&O)…"), QKeySequence::Open, this, [this] {
    if (!confirmDiscard()) return;
    const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("打开"), QString(),
                                                   QStringLiteral("文档 (*.docx *.txt);;所有文件 (*)"));
    if (!f.isEmpty()) openFile(f);
  });
  file->addAction(QStringLiteral("保存(&S)"), QKeySequence::Save, this, [this] {
    // An empty path_ means the document has no file yet, so Save asks for a name as Save As does.
    // saveFile() then records the path and the next Save goes straight through.
    if (path_.empty()) {
      const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("保存"), QString(),
                                                     QStringLiteral("Word 文档 (*.docx);;文本文件 (*.txt)"));
      if (!f.isEmpty()) saveFile(f);
    } else {
      saveFile(QString::fromStdString(path_.string()));
    }
  });
  file->addAction(QStringLiteral("另存为(&A)…"), QKeySequence::SaveAs, this, [this] {
    const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), QString::fromStdString(path_.string()),
                                                   QStringLiteral("Word 文档 (*.docx);;文本文件 (*.txt)"));
    if (!f.isEmpty()) saveFile(f);
  });
  recentMenu_ = file->addMenu(QStringLiteral("最近打开(&R)"));
  fillRecentMenu();
  file->addSeparator();
  file->addAction(QStringLiteral("退出(&X)"), QKeySequence::Quit, this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
  edit->addAction(QStringLiteral("撤销(&U)"), QKeySequence::Undo, this, [this] {
    app_->undo();
    view_->sync();
    afterCommand();
  });
  edit->addAction(QStringLiteral("复制(&C)"), QKeySequence::Copy, view_, &QTextEdit::copy);
  edit->addAction(QStringLiteral("粘贴(&P)"), QKeySequence::Paste, this, [this] {
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(view_, &paste);
    afterCommand();
  });
}

// The recent documents live beside the settings file, one absolute path a
// line, newest first.
std::filesystem::path MainWindow::recentFile() const {
  // An empty settings path stands for the default place, so the list follows the settings: with
  // conf/my.ini in use it is conf/recent-files.txt.
  const std::filesystem::path settings = settings_.path().empty() ? platform::SettingsStore::defaultPath() : settings_.path();
  return settings.parent_path() / "recent-files.txt";
}

QStringList MainWindow::recentFiles() const {
  QFile f(QString::fromStdString(recentFile().string()));
  QStringList out;
  // A missing or unreadable file simply means no recent documents.
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.trimmed().isEmpty() && out.size() < kRecentCount) out << QString::fromUtf8(line.trimmed());
  return out;
}

// Moves the document to the front without listing it twice: opening B with A, B, C stored gives B,
// A, C. The match is on the exact absolute path.
void MainWindow::rememberRecent(const QString& path) {
  QStringList list = recentFiles();
  const QString full = QFileInfo(path).absoluteFilePath();
  list.removeAll(full);
  list.prepend(full);
  while (list.size() > kRecentCount) list.removeLast();
  // With an error code the call does not throw. If the folder cannot be made, the open below fails
  // and the list is just not written.
  std::error_code ec;
  std::filesystem::create_directories(recentFile().parent_path(), ec);
  QSaveFile f(QString::fromStdString(recentFile().string()));
  if (f.open(QIODevice::WriteOnly)) {
    f.write(list.join(QLatin1Char('\n')).toUtf8() + '\n');
    f.commit();  // all or nothing: a failed write keeps the old list
  }
  fillRecentMenu();
}

void MainWindow::fillRecentMenu() {
  if (!recentMenu_) return;
  recentMenu_->clear();
  const QStringList list = recentFiles();
  for (int i = 0; i < list.size(); ++i) {
    const QString path = list[i];
    // The ampersand makes the number the entry's access key, so 1 picks the newest document.
    recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()), this, [this, path] {
      if (confirmDiscard()) openFile(path);
    })->setToolTip(path);
  }
  recentMenu_->setEnabled(!list.isEmpty());
}

long countWords(std::u16string_view text) {
  // As a word processor counts: what stands between spaces (and marks) is
  // one word when it holds a letter or digit, punctuation inside it
  // ("cat/kæt/", "o'clock") splitting nothing; each Chinese character is a
  // word of its own.
  long n = 0;
  // Stays true through punctuation and is cleared by a space or a Chinese character. In "cat/kæt/
  // 音标" the c counts one, the slashes leave the flag set so kæt adds nothing, and 音 and 标 add one
  // each: 3.
  bool inWord = false;
  for (char16_t c : text) {
    const bool han = (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
    if (han) {
      ++n;
      inWord = false;
    } else if (c <= 0x20 || c == 0x3000 || c == 0x00A0 || QChar(c).isSpace()) {
      inWord = false;
    } else if (QChar(c).isLetterOrNumber() && !inWord) {
      ++n;
      inWord = true;
    }
  }
  return n;
}

// Does not ask about unsaved changes; the menu action calls confirmDiscard() before coming here.
// The step count is noted after the text is opened, so the new document starts as unmodified.
void MainWindow::newDocument() {
  app_->openText(u"\n");
  path_.clear();
  savedSteps_ = app_->activeModel()->undoSteps();
  view_->refresh();
  updateTitle();
}

bool MainWindow::openFile(const QString& path) {
  try {
    // Loaded before the current document is closed: if this throws, that document stays open with
    // its path and saved mark untouched.
    std::shared_ptr<host::DocumentModel> model = host::loadDocument(std::filesystem::path(path.toStdString()));
    if (app_->hasActiveDocument()) app_->closeDocument();
    app_->open(model);
    path_ = path.toStdString();
    savedSteps_ = model->undoSteps();
    view_->refresh();
    updateTitle();
    rememberRecent(path);
    return true;
  } catch (const std::exception& e) {
    if (scripted_)
      std::cerr << e.what() << "\n";
    else
      QMessageBox::warning(this, QStringLiteral("打开"), QString::fromUtf8(e.what()));
    return false;
  }
}

bool MainWindow::saveFile(const QString& path) {
  try {
    // The path and the saved mark change only after this returns, so after a failed save the
    // document still counts as modified and keeps its old name.
    host::saveDocument(*app_->activeModel(), std::filesystem::path(path.toStdString()), &settings_);
    path_ = path.toStdString();
    savedSteps_ = app_->activeModel()->undoSteps();
    updateTitle();
    status_->setText(QStringLiteral("已保存：") + path);
    rememberRecent(path);
    return true;
  } catch (const std::exception& e) {
    QMessageBox::warning(this, QStringLiteral("保存"), QString::fromUtf8(e.what()));
    return false;
  }
}

bool MainWindow::confirmDiscard() {
  // The counts are compared for equality, not order: with 5 steps at the last save, both 6 and 4
  // count as modified.
  if (!app_->hasActiveDocument() || app_->activeModel()->undoSteps() == savedSteps_) return true;
  // Cancel is the default button, so pressing Enter keeps the document.
  const auto answer = QMessageBox::question(this, QStringLiteral("Sonavel"), QStringLiteral("文档已修改，是否放弃修改？"),
                                            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
  return answer == QMessageBox::Discard;
}

void MainWindow::updateTitle() {
  QString name = path_.empty() ? QStringLiteral("文档1") : QString::fromStdString(path_.filename().string());
  const bool modified = app_->hasActiveDocument() && app_->activeModel()->undoSteps() != savedSteps_;
  setWindowTitle((modified ? QStringLiteral("*") : QString()) + name + QStringLiteral(" - Sonavel"));
  long words = 0;
  if (app_->hasActiveDocument()) {
    const std::shared_ptr<host::DocumentModel> m = app_->activeModel();
    // The text is counted again only for another model or a new text version, as this function
    // runs on every document change. The weak pointer locks to null once its model is gone, so a
    // new model is never taken for the old one.
    if (m != counted_.lock() || m->textVersion(host::kMainStory) != countedVersion_) {
      // The words a reader sees: a field counts as its result (an equation
      // array as its elements), never as its code.
      wordCount_ = countWords(host::displayedText(*m, host::kMainStory, 0, m->length(host::kMainStory)));
      counted_ = m;
      countedVersion_ = m->textVersion(host::kMainStory);
    }
    words = wordCount_;
  }
  words_->setText(QStringLiteral("%1    字数：%2").arg(name).arg(words));
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (!confirmDiscard()) {
    e->ignore();
    return;
  }
  // Set before the add-in goes, as in the destructor, which later finds addin_ already null. A
  // cancelled question returns above with nothing changed.
  closing_ = true;
  addin_.reset();  // begin shutdown and disconnect while the host still stands
  e->accept();
}

QString MainWindow::statusText() const { return words_->text(); }

QPixmap MainWindow::picture() {
  QPixmap pic = grab();
  QPainter p(&pic);
  // grab() takes only this window's own contents; the add-in's forms are separate windows, so the
  // visible ones are painted on top.
  for (FormWindow* f : findChildren<FormWindow*>(Qt::FindDirectChildrenOnly)) {
    if (!f->isVisible()) continue;
    const QPixmap shot = framedPicture(*f);
    // Turns the form's screen position into one inside this picture and moves up by the drawn
    // title bar. With this window at (100, 80) and a form at (300, 200), the frame is drawn at
    // (200, 94).
    p.drawPixmap(f->pos() - pos() - QPoint(0, kTitleBarHeight), shot);
  }
  return pic;
}

QToolBar* MainWindow::toolBarFor(const std::u16string& barName) const {
  auto it = bars_.find(barName);
  return it == bars_.end() ? nullptr : it->second;
}

// Each bar still in the host moves its toolbar from bars_ to keep, or gets a new one; what is left
// in bars_ has no host bar any more and is removed. Existing toolbars are emptied and refilled,
// not replaced, so they hold their place in the window.
void MainWindow::rebuildBars() {
  if (closing_) return;
  std::map<std::u16string, QToolBar*> keep;
  for (const host::BarPtr& bar : app_->commandBars().all()) {
    if (!bar || bar->position() == host::kBarPopup) continue;
    const std::u16string name = bar->name();
    QToolBar* tb = nullptr;
    if (auto it = bars_.find(name); it != bars_.end()) {
      tb = it->second;
      bars_.erase(it);
      tb->clear();
    } else {
      tb = new QToolBar(qstr(name), this);
      tb->setObjectName(qstr(name));
      tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      tb->setIconSize(QSize(20, 20));
      // The host's position is used only when the toolbar is created, so a later rebuild does not
      // pull back a bar the user has dragged elsewhere.
      const Qt::ToolBarArea area = bar->position() == host::kBarLeft     ? Qt::LeftToolBarArea
                                   : bar->position() == host::kBarRight  ? Qt::RightToolBarArea
                                   : bar->position() == host::kBarBottom ? Qt::BottomToolBarArea
                                                                         : Qt::TopToolBarArea;
      addToolBar(area, tb);
    }
    tb->setVisible(bar->visible());
    host::CommandBarControls& cs = bar->controls();
    for (long i = 1; i <= cs.count(); ++i) {
      host::ControlPtr c = cs.item(i);
      if (!c || !c->visible()) continue;
      if (c->beginGroup() && i > 1) tb->addSeparator();
      QAction* a = tb->addAction(faceIcon(c->faceId()), qstr(c->caption()));
      a->setToolTip(qstr(c->tooltipText().empty() ? c->caption() : c->tooltipText()));
      // The tag kept here is what --click-toolbar compares when it is given a TAG.
      a->setData(qstr(c->tag()));
      // The button does not keep the host's control alive; if the control is gone when the button
      // is clicked, the lock fails and nothing runs.
      std::weak_ptr<host::CommandBarControl> weak = c;
      connect(a, &QAction::triggered, this, [this, weak] {
        if (host::ControlPtr ctrl = weak.lock()) runControl(ctrl);
      });
    }
    keep[name] = tb;
  }
  // Bars the host no longer has (deleted at shutdown).
  for (auto& [name, tb] : bars_) {
    removeToolBar(tb);
    // Deletion waits for the event loop, so an event the toolbar is still handling does not lose
    // its object.
    tb->deleteLater();
  }
  bars_ = std::move(keep);
}

// Exceptions stop here because they must not pass through Qt's event loop. The refresh follows a
// failed command too, since it may have changed something before failing.
void MainWindow::runControl(const host::ControlPtr& control) {
  // The view's selection is the host's before the command reads it.
  try {
    control->execute();
  } catch (const std::exception& e) {
    QMessageBox::warning(this, QStringLiteral("Sonavel"), QString::fromUtf8(e.what()));
  }
  afterCommand();
}

void MainWindow::afterCommand() {
  if (closing_) return;
  // Deferred: a command may have been started from inside a menu or a
  // tool bar that is being rebuilt.
  QTimer::singleShot(0, this, [this] {
    // Tested again because the window may have been closed between queuing this call and running
    // it.
    if (closing_) return;
    view_->sync();
    rebuildBars();
    updateTitle();
  });
}

void MainWindow::showPopup(const host::BarPtr& bar, std::optional<int> x, std::optional<int> y) {
  QMenu menu(this);
  // Holds shared pointers, so the controls outlive any change to the bar while the menu is open.
  std::vector<std::pair<QAction*, host::ControlPtr>> entries;
  host::CommandBarControls& cs = bar->controls();
  bool first = true;
  for (long i = 1; i <= cs.count(); ++i) {
    host::ControlPtr c = cs.item(i);
    if (!c || !c->visible()) continue;
    // first turns false at the first visible control, not at index 1, so hidden controls at the
    // start leave no separator at the top of the menu.
    if (c->beginGroup() && !first) menu.addSeparator();
    first = false;
    QAction* a = menu.addAction(faceIcon(c->faceId()), qstr(c->caption()));
    entries.emplace_back(a, c);
  }
  // With nothing visible no menu opens and no refresh is queued.
  if (entries.empty()) return;
  // The given point counts only when both x and y are there; otherwise the view's context point is
  // used, and failing that the mouse pointer.
  const QPoint at = x && y ? QPoint(*x, *y) : view_->contextPoint().value_or(QCursor::pos());
  // Blocks until the menu closes and gives null when it is dismissed. Null matches no entry, so
  // nothing runs, but the refresh below still does.
  QAction* chosen = menu.exec(at);
  for (auto& [a, c] : entries)
    if (a == chosen) {
      try {
        c->execute();
      } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("Sonavel"), QString::fromUtf8(e.what()));
      }
    }
  afterCommand();
}

}  // namespace sonavel::desktop
