// The add-in's windows on screen (Qt's offscreen platform): each opened and
// driven once through its widgets as a user would, checking the form model
// and the document. Modal windows run their own loop, so each test's steps
// run from timers once the window is up, under a watchdog that closes any
// window still open (a dialog that ignores a click would hang otherwise).
//
// With SONAVEL_SCREENS=DIR the tests also save the pictures the user guide
// shows.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <iostream>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "addin/connect.h"
#include "addin_session.h"
#include "addin/forms.h"
#include "dictman/dict_manager.h"
#include "document_view.h"
#include "form_window.h"
#include "host/document.h"
#include "main_window.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "settings/frm_setting.h"
#include "settings/keys.h"
#include "windows/frm_about.h"
#include "windows/frm_inser_symbol.h"

namespace sonavel::desktop {
namespace {

QApplication& qapp() {
  static int argc = 1;
  static char name[] = "forms_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Saves a picture for the guide when asked to.
void keepPicture(const QPixmap& pic, const char* name) {
  if (const char* dir = std::getenv("SONAVEL_SCREENS")) pic.save(QString::fromUtf8(dir) + "/" + name);
}

void typeInto(QWidget* w, const QString& text) {
  w->setFocus();
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qapp();
    dir_ = std::filesystem::temp_directory_path() / ("sonavel-forms-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    settings_ = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
    folder_ = std::make_unique<platform::AddinFolder>(dir_ / "home");
    window_ = std::make_unique<MainWindow>(*settings_, *folder_, /*loadAddin=*/true, /*webEngine=*/false);
    window_->resize(900, 640);
    window_->show();
    QApplication::processEvents();
    // Message boxes are read and answered with their default button.
    boxes_ = new QTimer;
    QObject::connect(boxes_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        messages_.push_back(box->text());
        if (QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0)) b->click();
      }
    });
    boxes_->start(20);
  }
  void TearDown() override {
    delete boxes_;
    window_.reset();
    std::filesystem::remove_all(dir_);
  }

  addin::Connect& connect() { return window_->addin()->connect(); }
  std::u16string text() { return window_->app().activeModel()->text(host::kMainStory); }
  FormWindow* shown(std::u16string_view name) { return window_->forms().windowNamed(name); }
  template <class W>
  W* widget(std::u16string_view form, std::u16string_view control, int index = -1) {
    FormWindow* f = shown(form);
    return f ? qobject_cast<W*>(f->widgetFor(control, index)) : nullptr;
  }
  QAction* toolbarButton(const QString& tag) {
    QToolBar* tb = window_->toolBarFor(u"Sonavel");
    if (!tb) return nullptr;
    for (QAction* a : tb->actions())
      if (a->data().toString() == tag) return a;
    return nullptr;
  }

  // Runs `steps` once the window `name` is on screen; a window still open
  // after the watchdog's time is closed and the test fails.
  void whenShown(std::u16string name, std::function<void(FormWindow&)> steps) {
    auto* poll = new QTimer(window_.get());
    QObject::connect(poll, &QTimer::timeout, [this, poll, name, steps] {
      FormWindow* f = shown(name);
      if (!f || !f->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      steps(*f);
    });
    // A zero timer: the steps then run where other timers still fire (a
    // timer's handler holds back the timers of the loops nested in it).
    poll->start(0);
    QTimer::singleShot(20000, window_.get(), [this, name] {
      if (FormWindow* f = shown(name); f && f->form()) {
        ADD_FAILURE() << "the window was still open";
        f->form()->unload();
      }
    });
  }

  std::filesystem::path dir_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::AddinFolder> folder_;
  std::unique_ptr<MainWindow> window_;
  QTimer* boxes_ = nullptr;
  QStringList messages_;
};

// The batch window from the toolbar: tick "防停止响应", start, watch the bar
// move, stop part way, leave with "退出". The words not done stay selected.
TEST_F(FormsTest, BatchWindowStartsShowsProgressAndStops) {
  std::u16string passage;
  window_->backend().setEventInterval(0);  // every yield lets the user in
  for (int i = 0; i < 300; ++i) passage += u"the cat sat on the mat ";
  window_->app().openText(passage + u"\n");
  window_->app().userSelect(0, static_cast<long>(passage.size()));
  window_->view().refresh();

  QString during, stopCaption;
  int barDuring = -1, barFull = -1;
  whenShown(u"frmPY", [&](FormWindow& f) {
    EXPECT_EQ(f.windowModality(), Qt::ApplicationModal);
    auto* active = qobject_cast<QCheckBox*>(f.widgetFor(u"chkActive"));
    auto* start = qobject_cast<QPushButton*>(f.widgetFor(u"cmdStart"));
    auto* end = qobject_cast<QPushButton*>(f.widgetFor(u"cmdEnd"));
    auto* bar = f.widgetFor(u"lblprogress");
    ASSERT_TRUE(active && start && end && bar);
    active->click();
    EXPECT_TRUE(static_cast<annotation::FrmPY*>(f.form())->chkActive.checked());
    barFull = bar->width();
    // The run yields after each word: there the user watches the bar move
    // and stops the run.
    auto* watch = new QTimer(&f);
    QObject::connect(watch, &QTimer::timeout, [&, watch] {
      if (bar->width() < barFull / 3) return;
      watch->stop();
      during = qobject_cast<QLabel*>(f.widgetFor(u"lblBack"))->text();
      barDuring = bar->width();
      stopCaption = start->text();
      EXPECT_FALSE(end->isEnabled());
      keepPicture(framedPicture(f), "batch.png");
      start->click();  // "停止"
    });
    watch->start(0);
    start->click();  // "开始": the run goes on inside this click
    EXPECT_EQ(start->text(), QStringLiteral("开始"));
    EXPECT_TRUE(end->isEnabled());
    // With screen updating back on, the document behind the window shows
    // the run's work before the window closes.
    QElapsedTimer wait;
    wait.start();
    while (!window_->view().document()->toPlainText().contains(QStringLiteral("mat/")) && wait.elapsed() < 2000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(window_->view().document()->toPlainText().contains(QStringLiteral("mat/")));
    end->click();
  });
  ASSERT_NE(toolbarButton(QStringLiteral("wdSymbol_Bat")), nullptr);
  toolbarButton(QStringLiteral("wdSymbol_Bat"))->trigger();

  EXPECT_EQ(shown(u"frmPY"), nullptr);
  EXPECT_EQ(stopCaption, QStringLiteral("停止"));
  EXPECT_TRUE(during.endsWith(QStringLiteral(" %"))) << during.toStdString();
  EXPECT_GT(barDuring, 0);
  EXPECT_LT(barDuring, barFull);
  // The end of the passage is annotated, its beginning not; the rest is
  // still selected for the next "开始".
  const std::u16string t = text();
  EXPECT_NE(t.find(u"mat/"), std::u16string::npos);
  EXPECT_EQ(t.rfind(u"the cat sat on the mat the cat", 0), 0u);
  EXPECT_EQ(window_->app().selection().start(), 0);
  EXPECT_GT(window_->app().selection().end(), 0);
  EXPECT_LT(window_->app().selection().end(), static_cast<long>(t.size()) - 1);
}

// The settings dialog from the toolbar: a check box, a list and a box
// changed on screen, "确定" stores them.
TEST_F(FormsTest, SettingsDialogStoresWhatTheUserChanged) {
  whenShown(u"frmSetting", [&](FormWindow& f) {
    keepPicture(framedPicture(f), "settings.png");
    auto* cn = qobject_cast<QCheckBox*>(f.widgetFor(u"chkCN"));
    auto* pos = qobject_cast<QComboBox*>(f.widgetFor(u"cmbInserPos"));
    auto* left = qobject_cast<QLineEdit*>(f.widgetFor(u"txtLeftCharter"));
    ASSERT_TRUE(cn && pos && left);
    EXPECT_FALSE(cn->isChecked());
    cn->click();
    // A choice from the list, as the user's pick reports it.
    pos->setCurrentIndex(1);
    emit pos->activated(1);
    left->selectAll();
    typeInto(left, QStringLiteral("["));
    EXPECT_EQ(static_cast<settings::FrmSetting*>(f.form())->txtLeftCharter.text(), u"[");
    qobject_cast<QPushButton*>(f.widgetFor(u"OKButton"))->click();
  });
  toolbarButton(QStringLiteral("wdSymbol_setting"))->trigger();
  EXPECT_EQ(settings_->text(settings::keys::KeepChinese), u"1");
  EXPECT_EQ(settings_->number(settings::keys::PhoneticPosition), 1);
  EXPECT_EQ(settings_->text(settings::keys::LeftBracket), u"[");
  EXPECT_EQ(shown(u"frmSetting"), nullptr);

  // The next annotation reads them: the phonetic goes above the word.
  window_->app().openText(u"cat\n");
  window_->app().userSelect(1, 1);
  toolbarButton(QStringLiteral("wdSymbol_one"))->trigger();
  ASSERT_EQ(window_->app().activeModel()->fields(host::kMainStory).size(), 1u);
}

// The dictionary manager from the toolbar, modeless: a word typed and "获取"
// fills the entry; a long list view keeps one model row per entry, red rows
// red, sorted by a header click, selected by a row click.
TEST_F(FormsTest, DictionaryManagerLooksUpAndListsRows) {
  window_->app().openText(u"hello world\n");
  window_->app().userSelect(0, 0);
  toolbarButton(QStringLiteral("wdSymbol_Dict"))->trigger();
  QApplication::processEvents();
  FormWindow* f = shown(u"frmDict");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowModality(), Qt::NonModal);
  auto& form = *static_cast<dictman::FrmDict*>(f->form());
  EXPECT_EQ(form.txtWord.text(), u"hello ");

  auto* word = qobject_cast<QLineEdit*>(f->widgetFor(u"txtWord"));
  word->selectAll();
  typeInto(word, QStringLiteral("water"));
  EXPECT_EQ(form.txtWord.text(), u"water");
  qobject_cast<QPushButton*>(f->widgetFor(u"cmdRead"))->click();
  EXPECT_FALSE(form.txtInfo[1].text().empty());
  EXPECT_EQ(qobject_cast<QLineEdit*>(f->widgetFor(u"txtInfo", 1))->text(), qstr(form.txtInfo[1].text()));

  // An imported list of thousands of entries.
  {
    std::ofstream out(dir_ / "list.txt", std::ios::binary);
    out << "apple=|苹果|5Apl|5Apl|\r\n"
           "banana=|香蕉|b[5nA:n[|b[5nA:n[|\r\n"
           "orange=|橙子|5Qrind9|5Qrind9|\r\n"
           "tiger=|老虎|5taig[|5taig[|\r\n"
           "rabbit=|兔子|5rAbit|5rAbit|\r\n";
    for (int i = 5; i < 3000; ++i) out << "word" << i << "=|词" << i << "|w3:d|w3:d|\r\n";
    out << "zebra=|斑马|5zebr[|5zebr[|\r\n";
  }
  ASSERT_TRUE(form.importDictionary(dir_ / "list.txt"));
  auto* table = qobject_cast<QTableView*>(f->widgetFor(u"lstVUserAdd"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->model()->rowCount(), form.lstVUserAdd.count());
  EXPECT_EQ(form.lstVUserAdd.count(), 3001);
  form.lstVUserAdd.item(3).foreColor = ui::kRed;
  form.lstVUserAdd.itemChanged(form.lstVUserAdd.item(3));
  EXPECT_EQ(table->model()->index(3, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  keepPicture(framedPicture(*f), "dictionary.png");

  // The header's click sorts the model's rows; the view shows them so.
  emit table->horizontalHeader()->sectionClicked(1);
  EXPECT_TRUE(form.lstVUserAdd.sorted());
  EXPECT_EQ(form.lstVUserAdd.sortKey(), 1);
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 1);
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), qstr(form.lstVUserAdd.item(0).text));
  EXPECT_EQ(table->model()->index(3000, 0).data().toString(), qstr(form.lstVUserAdd.item(3000).text));
  const QRect row2 = table->visualRect(table->model()->index(2, 0));
  QMouseEvent press(QEvent::MouseButtonPress, row2.center(), table->viewport()->mapToGlobal(row2.center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(table->viewport(), &press);
  EXPECT_EQ(form.lstVUserAdd.selectedIndexes(), std::vector<int>{2});
  EXPECT_TRUE(table->selectionModel()->isRowSelected(2, {}));

  // The close box unloads it.
  f->close();
  QApplication::processEvents();
  EXPECT_EQ(shown(u"frmDict"), nullptr);
}

// The symbol chart from the toolbar stays in front and gives the caret the
// phonetic font; its close box lets it go. The About box closes with "确定".
TEST_F(FormsTest, SymbolChartIsTopmostAndAboutBoxCloses) {
  window_->app().openText(u"cat\n");
  window_->app().userSelect(3, 3);
  toolbarButton(QStringLiteral("wdSymbol_symb"))->trigger();
  FormWindow* c = shown(u"frmInserSymbol");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(c->windowModality(), Qt::NonModal);
  EXPECT_EQ(qobject_cast<QLabel*>(c->widgetFor(u"lblSymTip", 0))->text(), QStringLiteral("A"));
  EXPECT_EQ(window_->app().selection().font().name(), u"Vokalith");
  keepPicture(window_->picture(), "chart.png");
  c->close();
  QApplication::processEvents();
  EXPECT_EQ(shown(u"frmInserSymbol"), nullptr);
  EXPECT_EQ(connect().ifrmInserSymbol(), nullptr);

  QString version;
  whenShown(u"frmAbout", [&](FormWindow& f) {
    version = qobject_cast<QLabel*>(f.widgetFor(u"lblVersion"))->text();
    keepPicture(framedPicture(f), "about.png");
    qobject_cast<QPushButton*>(f.widgetFor(u"cmdOK"))->click();
  });
  toolbarButton(QStringLiteral("wdSymbol_About"))->trigger();
  EXPECT_TRUE(version.contains(QStringLiteral("1."))) << version.toStdString();
  EXPECT_EQ(shown(u"frmAbout"), nullptr);
}

// The online window without a web engine shows the page's address as a
// link; back stays off until there is a page to go back to.
TEST_F(FormsTest, OnlineWindowShowsThePageAddress) {
  settings_->set(settings::keys::ServiceUrl.name, u"http://127.0.0.1:9/");
  window_->app().openText(u"hello world\n");
  connect().onlineWindow().open(u"hello");
  FormWindow* f = shown(u"frmDictOnline");
  ASSERT_NE(f, nullptr);
  auto* back = qobject_cast<QPushButton*>(f->widgetFor(u"cmdBack"));
  EXPECT_FALSE(back->isEnabled());
  const auto links = f->findChildren<QLabel*>();
  bool link = false;
  for (QLabel* l : links) link = link || l->text().contains(QStringLiteral("http://127.0.0.1:9/mini.php?q=hello"));
  EXPECT_TRUE(link);

  auto* word = qobject_cast<QLineEdit*>(f->widgetFor(u"txtWord"));
  word->selectAll();
  typeInto(word, QStringLiteral("world"));
  qobject_cast<QPushButton*>(f->widgetFor(u"cmdSearch"))->click();
  EXPECT_TRUE(back->isEnabled());
  EXPECT_EQ(qobject_cast<QComboBox*>(f->widgetFor(u"cmbHistory"))->itemText(0), QStringLiteral("world"));

  // Back in the document, then in the window again: the window's
  // activation loads the page of its word anew.
  int activations = 0;
  f->form()->events.Activate.connect([&] { ++activations; });
  window_->activateWindow();
  QApplication::processEvents();
  f->activateWindow();
  QApplication::processEvents();
  EXPECT_EQ(activations, 1);

  // The user makes the window larger: the form's Resize gives the browser
  // the room.
  f->resize(f->width() + 60, f->height() + 90);
  QApplication::processEvents();
  auto& form = *static_cast<online::FrmDictOnline*>(f->form());
  EXPECT_EQ(f->scale().px(form.height()), f->height());
  EXPECT_EQ(f->widgetFor(u"WebBrowser1")->height(), f->scale().px(form.height() - 920));
  f->close();
  QApplication::processEvents();
  EXPECT_FALSE(connect().onlineWindow().blnOnlineWindowOpen);
}

}  // namespace
}  // namespace sonavel::desktop
