// The desktop window over the in-memory host, on Qt's offscreen platform:
// what it draws for the model's special characters, and that the user's
// input reaches the host as the word processor's events.
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../host/docx/fixture.h"
#include "document_view.h"
#include "host/docx/model_io.h"
#include "host/document.h"
#include "main_window.h"
#include "model_render.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"

namespace sonavel::desktop {
namespace {

QApplication& qapp() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

struct Sink : host::ApplicationEvents {
  std::vector<std::pair<long, long>> selections, rightClicks, doubleClicks;
  std::function<void(host::Selection&, bool&)> onRightClick;
  void windowSelectionChange(host::Selection& s) override { selections.emplace_back(s.start(), s.end()); }
  void windowBeforeRightClick(host::Selection& s, bool& cancel) override {
    rightClicks.emplace_back(s.start(), s.end());
    if (onRightClick) onRightClick(s, cancel);
  }
  void windowBeforeDoubleClick(host::Selection& s, bool& cancel) override {
    doubleClicks.emplace_back(s.start(), s.end());
    (void)cancel;
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qapp();
    dir_ = std::filesystem::temp_directory_path() / ("sonavel-desktop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    settings_ = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
    folder_ = std::make_unique<platform::AddinFolder>(dir_ / "home");
    window_ = std::make_unique<MainWindow>(*settings_, *folder_, /*loadAddin=*/false);
    window_->resize(800, 600);
    window_->show();
    QApplication::processEvents();
    connection_ = window_->app().subscribe(&sink_);
  }
  void TearDown() override {
    connection_.disconnect();
    window_.reset();
    std::filesystem::remove_all(dir_);
  }
  DocumentView& view() { return window_->view(); }
  // The viewport point over the middle of the character at a model position.
  QPoint pointAt(long modelPos) {
    QTextCursor c(view().document());
    c.setPosition(view().viewPosition(modelPos));
    const QRect r = view().cursorRect(c);
    return r.center() + QPoint(3, 0);
  }
  std::u16string text() { return window_->app().activeModel()->text(host::kMainStory); }

  std::filesystem::path dir_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::AddinFolder> folder_;
  std::unique_ptr<MainWindow> window_;
  Sink sink_;
  host::Connection connection_;
};

TEST_F(WindowTest, DrawsFieldResultsEquationArraysAndFootnotes) {
  auto model = std::make_shared<host::DocumentModel>();
  host::Format f;
  model->appendText(host::kMainStory, u"see ", f);
  model->appendField(host::kMainStory, u"HYPERLINK \"http://x\" ", u"cat", f);
  model->appendText(host::kMainStory, u" ", f);
  model->appendField(host::kMainStory, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/kAt/,cat)", std::nullopt, f);
  model->appendText(host::kMainStory, u" end", f);
  host::Format symbol = f;
  symbol.name = symbol.nameAscii = u"Symbol";
  model->appendText(host::kMainStory, u"\uF06C", symbol);  // λ of the Symbol font
  const host::StoryId note = model->appendFootnote(f);
  model->appendText(note, u"a note", f);
  model->finishLoading();
  window_->app().open(model);
  view().refresh();

  const QString shown = view().document()->toPlainText();
  // The hyperlink's result without its code, the array as one object, the
  // footnote's number in the text and its text under the rule.
  EXPECT_TRUE(shown.startsWith(QStringLiteral("see cat ") + QChar(QChar::ObjectReplacementCharacter) +
                               QStringLiteral(" endλ1")))
      << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("HYPERLINK")));
  EXPECT_TRUE(shown.contains(QStringLiteral("1 a note")));

  // An equation array in a hyperlink's result (a linked word annotated
  // over or under it) is drawn as well.
  {
    auto linked = std::make_shared<host::DocumentModel>();
    linked->appendText(host::kMainStory, u"word ", f);
    linked->appendFieldBegin(host::kMainStory, f);
    linked->appendText(host::kMainStory, u" HYPERLINK \"http://x\" ", f);
    linked->appendFieldSeparator(host::kMainStory, f);
    linked->appendField(host::kMainStory, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(cat,/kAt/)", std::nullopt, f);
    linked->appendFieldEnd(host::kMainStory, f);
    linked->appendText(host::kMainStory, u" online", f);
    linked->finishLoading();
    window_->app().open(linked);
    view().refresh();
    EXPECT_EQ(view().document()->toPlainText().toStdU16String(),
              u"word " + std::u16string(1, QChar::ObjectReplacementCharacter) + u" online");
    window_->app().open(model);
    view().refresh();
  }

  // Ordinary characters map both ways.
  const std::u16string t = text();
  const long e = static_cast<long>(t.find(u"end"));
  EXPECT_EQ(view().rendered().modelPos(view().viewPosition(e)), std::make_pair(host::kMainStory, e));
  // A click in the footnote lands in the footnote's story.
  const int inNote = static_cast<int>(shown.indexOf(QStringLiteral("note")));
  EXPECT_EQ(view().rendered().modelPos(inNote), std::make_pair(note, 2L));
}

// The word under or over its phonetic stands on the line's baseline, as
// the plain text beside it: the lowest ink of "x" is the same row in both.
TEST_F(WindowTest, EquationArrayWordsStandOnTheLine) {
  // The phonetic light (no ink the scan counts), above and below the word.
  for (const bool above : {true, false}) {
    auto model = std::make_shared<host::DocumentModel>();
    host::Format f;
    f.size = 24;
    host::Format light = f;  // the phonetic font tells the phonetic from the word
    light.color = 0x00C800;
    light.nameAscii = u"Vokalith";
    model->appendText(host::kMainStory, u"x ", f);
    model->appendFieldBegin(host::kMainStory, f);
    model->appendText(host::kMainStory, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(", f);
    if (!above) model->appendText(host::kMainStory, u"x,", f);
    model->appendText(host::kMainStory, u"/eks/", light);
    model->appendText(host::kMainStory, above ? u",x)" : u")", f);
    model->appendFieldEnd(host::kMainStory, f);
    model->finishLoading();
    window_->app().open(model);
    view().refresh();
    QTextDocument* doc = view().document();
    QImage img(doc->size().toSize() + QSize(4, 4), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      doc->drawContents(&p);
    }
    const int split = static_cast<int>(doc->documentLayout()->blockBoundingRect(doc->begin()).left() +
                                       doc->begin().layout()->lineAt(0).cursorToX(2));
    auto lowestInk = [&](int from, int to) {
      int lowest = -1;
      for (int y = 0; y < img.height(); ++y)
        for (int x = from; x < to; ++x)
          if (qGray(img.pixel(x, y)) < 100) lowest = y;
      return lowest;
    };
    const int plain = lowestInk(0, split), stacked = lowestInk(split, img.width());
    ASSERT_GT(plain, 0);
    EXPECT_LE(std::abs(plain - stacked), 1) << (above ? "above" : "below");
  }
}

// A line break and a page break end the line inside their paragraph, each
// one position of the view as of the model.
TEST_F(WindowTest, DrawsLineBreaksAsLineEnds) {
  window_->app().openText(u"one\u000Btwo\u000Cthree\n");
  view().refresh();
  const QTextBlock block = view().document()->firstBlock();
  EXPECT_EQ(block.text(), QStringLiteral("one") + QChar(QChar::LineSeparator) + QStringLiteral("two") +
                              QChar(QChar::LineSeparator) + QStringLiteral("three"));
  ASSERT_NE(block.layout(), nullptr);
  EXPECT_EQ(block.layout()->lineCount(), 3);
  EXPECT_EQ(view().rendered().modelPos(view().viewPosition(8)), std::make_pair(host::kMainStory, 8L));
}

// A table's cells, closed by end-of-cell and end-of-row marks in the story,
// are drawn as a table; positions in a cell map both ways.
TEST_F(WindowTest, DrawsTablesFromTheirCellMarks) {
  auto model = std::make_shared<host::DocumentModel>();
  host::Format f;
  model->appendText(host::kMainStory, u"Words\r", f);
  for (const char16_t* row : {u"cat", u"dog"}) {
    model->appendText(host::kMainStory, std::u16string(row) + u"\r", f);
    model->appendCellMark(host::kMainStory, false, f);
    model->appendText(host::kMainStory, u"猫狗\r", f);
    model->appendCellMark(host::kMainStory, false, f);
    model->appendText(host::kMainStory, u"\r", f);
    model->appendCellMark(host::kMainStory, true, f);
  }
  model->appendText(host::kMainStory, u"after", f);
  model->finishLoading();
  window_->app().open(model);
  view().refresh();

  QTextCursor c(view().document());
  const long dog = static_cast<long>(text().find(u"dog"));
  c.setPosition(view().viewPosition(dog + 1));
  QTextTable* table = c.currentTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(c).row(), 1);
  EXPECT_EQ(table->cellAt(c).column(), 0);
  EXPECT_EQ(view().rendered().modelPos(c.position()), std::make_pair(host::kMainStory, dog + 1));
  QTextCursor after(view().document());
  after.setPosition(view().viewPosition(static_cast<long>(text().find(u"after"))));
  EXPECT_EQ(after.currentTable(), nullptr);
  EXPECT_EQ(after.block().text(), QStringLiteral("after"));
  EXPECT_TRUE(view().document()->toPlainText().startsWith(QStringLiteral("Words\n")));
}

// Bold and underline from the document's runs are drawn (the model keeps
// them only as the run's properties); plain text stays plain.
TEST_F(WindowTest, DrawsTheEmphasisOfTheRunsRead) {
  ASSERT_TRUE(window_->openFile(QString::fromStdString(
      (std::filesystem::path(SONAVEL_FIXTURES) / "host" / "lesson_table.docx").string())));
  auto formatOf = [&](std::u16string_view what) {
    const long at = static_cast<long>(text().find(what));
    EXPECT_GE(at, 0) << QString::fromStdU16String(std::u16string(what)).toStdString();
    QTextCursor c(view().document());
    c.setPosition(view().viewPosition(at + 1));
    return c.charFormat();
  };
  EXPECT_EQ(formatOf(u"Unit 3").fontWeight(), QFont::Bold);
  EXPECT_FALSE(formatOf(u"Unit 3").fontUnderline());
  EXPECT_TRUE(formatOf(u"the lesson page").fontUnderline());
  EXPECT_NE(formatOf(u"the lesson page").fontWeight(), QFont::Bold);
  const QTextCharFormat plain = formatOf(u"apple");
  EXPECT_NE(plain.fontWeight(), QFont::Bold);
  EXPECT_FALSE(plain.fontItalic() || plain.fontUnderline() || plain.fontStrikeOut());

  // A heading bold, large and coloured only through its paragraph style.
  const std::string styles = std::string(docx::testing::kDecl) + "<w:styles " + docx::testing::kW +
                             "><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:rPr><w:b/><w:sz w:val=\"40\"/>"
                             "<w:color w:val=\"1F3864\"/></w:rPr></w:style></w:styles>";
  // The same word with its phonetic stacked over it, in the heading and in
  // the body: drawn in each paragraph's look, so the heading's stands taller.
  const std::string eq = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
                         "eq \\a \\ac \\co 1\\vs 0\\hs 0(/taItl/,Title)</w:instrText></w:r>"
                         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  window_->app().open(docx::loadDocxBytes(docx::testing::makeDocx(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Title</w:t></w:r>" + eq + "</w:p>"
      "<w:p><w:r><w:t>body</w:t></w:r>" + eq + "</w:p>",
      {}, {{"word/styles.xml", styles}})));
  view().refresh();
  const QTextCharFormat title = formatOf(u"Title");
  EXPECT_EQ(title.fontWeight(), QFont::Bold);
  EXPECT_EQ(title.fontPointSize(), 20);
  EXPECT_EQ(title.foreground().color(), QColor(0x1F, 0x38, 0x64));
  EXPECT_NE(formatOf(u"body").fontWeight(), QFont::Bold);
  std::vector<qreal> heights;
  QTextDocument* doc = view().document();
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.objectType() == kEqObjectType)
        heights.push_back(doc->documentLayout()->handlerForObject(kEqObjectType)
                              ->intrinsicSize(doc, it.fragment().position(), f).height());
    }
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_GT(heights[0], heights[1] * 1.3);
}

// The status bar counts words as a word processor does; opening a document
// puts it first among the recent ones.
TEST_F(WindowTest, StatusBarCountsWordsAndRecentFilesRemember) {
  struct Case {
    std::u16string text;
    long words;
  } cases[] = {{u"hello world", 2}, {u"don't it’s 6 o'clock", 4}, {u"我爱 English!", 3}, {u"well-known", 1}, {u"cat/kAt/ sat,", 2}, {u"", 0}};
  for (const Case& c : cases) EXPECT_EQ(countWords(c.text), c.words) << QString::fromStdU16String(c.text).toStdString();

  const auto a = dir_ / "a.txt", b = dir_ / "b.txt";
  for (const auto& p : {a, b}) {
    std::ofstream(p) << "one two three\n";
  }
  ASSERT_TRUE(window_->openFile(QString::fromStdString(a.string())));
  ASSERT_TRUE(window_->openFile(QString::fromStdString(b.string())));
  ASSERT_TRUE(window_->openFile(QString::fromStdString(a.string())));
  EXPECT_EQ(window_->recentFiles(), (QStringList{QString::fromStdString(a.string()), QString::fromStdString(b.string())}));
  EXPECT_TRUE(window_->statusText().contains(QStringLiteral("字数：3"))) << window_->statusText().toStdString();
  EXPECT_TRUE(window_->statusText().contains(QStringLiteral("a.txt")));

  // A field counts as what it shows, not its code (an annotation above the
  // word is a field whose code holds many switches and parentheses).
  const auto c = dir_ / "c.txt";
  std::ofstream(c) << "cat sat\n";
  ASSERT_TRUE(window_->openFile(QString::fromStdString(c.string())));
  host::Document& doc = window_->app().activeDocument();
  doc.fields()->add(doc.range(4, 7), -1, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(sAt,sat)", false);
  ASSERT_TRUE(window_->saveFile(QString::fromStdString((dir_ / "c.docx").string())));
  EXPECT_TRUE(window_->statusText().contains(QStringLiteral("字数：3"))) << window_->statusText().toStdString();
}

TEST_F(WindowTest, TypingClicksAndRightClicksGoThroughTheHost) {
  window_->app().openText(u"hello world\n");
  view().refresh();
  QApplication::processEvents();

  // A click moves the host's selection (and raises its event).
  QMouseEvent press(QEvent::MouseButtonPress, pointAt(7), view().viewport()->mapToGlobal(pointAt(7)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, pointAt(7), view().viewport()->mapToGlobal(pointAt(7)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view().viewport(), &press);
  QApplication::sendEvent(view().viewport(), &release);
  ASSERT_FALSE(sink_.selections.empty());
  const long caret = sink_.selections.back().first;
  EXPECT_GE(caret, 6);
  EXPECT_LE(caret, 8);

  // Typing goes into the model at the host's selection.
  window_->app().userSelect(6, 6);
  view().sync();
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(&view(), &key);
  EXPECT_EQ(text(), u"hello xworld\r");
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(&view(), &back);
  EXPECT_EQ(text(), u"hello world\r");

  // A right-click reaches the add-in's event with the selection moved there,
  // and its cancel suppresses the window's own menu.
  bool plainMenu = false;
  QObject::connect(&view(), &DocumentView::plainContextMenu, [&](QPoint) { plainMenu = true; });
  sink_.onRightClick = [](host::Selection&, bool& cancel) { cancel = true; };
  const QPoint at = pointAt(1);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view().viewport()->mapToGlobal(at));
  QApplication::sendEvent(view().viewport(), &menu);
  ASSERT_EQ(sink_.rightClicks.size(), 1u);
  EXPECT_LE(sink_.rightClicks[0].first, 2);
  EXPECT_FALSE(plainMenu);
}

TEST_F(WindowTest, CommandBarsBecomeToolBarsAndPopupsMenus) {
  window_->app().openText(u"hello world\n");
  view().refresh();
  host::BarPtr bar = window_->app().commandBars().add(u"Sonavel", host::kBarTop, false, true);
  bar->setVisible(true);
  host::ControlPtr button = bar->controls().add(host::kControlButton);
  button->setCaption(u"写入");
  button->setTag(u"demo");
  button->setFaceId(1812);
  host::Connection click = button->onClick([&](host::CommandBarControl&, bool&) {
    window_->app().selection().setRange(0, 0);
    window_->app().selection().setText(u"A");
  });
  window_->rebuildBars();
  QToolBar* tb = window_->toolBarFor(u"Sonavel");
  ASSERT_NE(tb, nullptr);
  ASSERT_EQ(tb->actions().size(), 1);
  EXPECT_EQ(tb->actions()[0]->text(), QStringLiteral("写入"));
  tb->actions()[0]->trigger();
  EXPECT_EQ(text(), u"Ahello world\r");

  // A popup shown by the add-in is a menu at the pointer; choosing an entry
  // runs its click.
  host::BarPtr popup = window_->app().commandBars().add(u"Custom", host::kBarPopup, false, true);
  host::ControlPtr entry = popup->controls().add(host::kControlButton);
  entry->setCaption(u"标注音标");
  bool chosen = false;
  host::Connection c2 = entry->onClick([&](host::CommandBarControl&, bool&) { chosen = true; });
  QTimer::singleShot(50, [] {
    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      ASSERT_FALSE(m->actions().isEmpty());
      m->setActiveAction(m->actions().front());
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(m, &enter);
    }
  });
  popup->showPopup();
  EXPECT_TRUE(chosen);
}

}  // namespace
}  // namespace sonavel::desktop

namespace sonavel::desktop {
namespace {

// The add-in loaded as at the window's start: its toolbar "Sonavel" is drawn,
// and its first button annotates the word at the caret, then the next one.
TEST_F(WindowTest, TheAddinsToolbarAnnotatesWordByWord) {
  window_.reset();
  window_ = std::make_unique<MainWindow>(*settings_, *folder_, /*loadAddin=*/true);
  window_->show();
  window_->app().openText(u"hello world\n");
  window_->view().refresh();
  QApplication::processEvents();

  QToolBar* tb = window_->toolBarFor(u"Sonavel");
  ASSERT_NE(tb, nullptr);
  QAction* one = nullptr;
  for (QAction* a : tb->actions())
    if (a->data().toString() == QStringLiteral("wdSymbol_one")) one = a;
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->toolTip(), QStringLiteral("单词标注"));

  window_->app().userSelect(1, 1);
  one->trigger();
  const std::u16string once = text();
  EXPECT_EQ(once.rfind(u"hello/", 0), 0u) << QString::fromStdU16String(once).toStdString();
  EXPECT_EQ(once.find(u"world/"), std::u16string::npos);
  one->trigger();
  EXPECT_NE(text().find(u"world/"), std::u16string::npos);
  QApplication::processEvents();
  // The view draws what the model now holds.
  EXPECT_TRUE(window_->view().document()->toPlainText().startsWith(QStringLiteral("hello/")));
}

}  // namespace
}  // namespace sonavel::desktop

namespace sonavel::desktop {
namespace {

// With the right-click switch on, a right-click on a word shows the add-in's
// popup at the pointer; a command is one step of Edit > 撤销; the input
// method's commit is typed.
TEST_F(WindowTest, PopupAtThePointerUndoOfOneCommandAndInputMethod) {
  window_.reset();
  window_ = std::make_unique<MainWindow>(*settings_, *folder_, /*loadAddin=*/true, /*webEngine=*/false);
  window_->resize(800, 600);
  window_->show();
  window_->app().openText(u"hello world\n");
  window_->view().refresh();
  QApplication::processEvents();
  QToolBar* tb = window_->toolBarFor(u"Sonavel");
  ASSERT_NE(tb, nullptr);
  auto button = [&](const QString& tag) -> QAction* {
    for (QAction* a : tb->actions())
      if (a->data().toString() == tag) return a;
    return nullptr;
  };
  button(QStringLiteral("wdSymbol_RightMenu"))->trigger();
  QApplication::processEvents();  // the bars are drawn again after the command

  QStringList entries;
  QPoint menuAt;
  const QPoint at = pointAt(1);
  const QPoint global = view().viewport()->mapToGlobal(at);
  QTimer::singleShot(50, [&] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(m, nullptr);
    for (QAction* a : m->actions())
      if (!a->isSeparator()) entries << a->text();
    menuAt = m->pos();
    if (const char* dir = std::getenv("SONAVEL_SCREENS")) {
      QPixmap pic = window_->picture();
      QPainter p(&pic);
      p.drawPixmap(m->pos() - window_->pos(), m->grab());
      p.end();
      pic.save(QString::fromUtf8(dir) + "/popup.png");
    }
    m->close();
  });
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global);
  QApplication::sendEvent(view().viewport(), &menu);
  EXPECT_TRUE(entries.contains(QStringLiteral("标注音标"))) << entries.join(',').toStdString();
  EXPECT_LT((menuAt - global).manhattanLength(), 40);

  // One annotation, one undo.
  const std::u16string before = text();
  window_->app().userSelect(1, 1);
  button(QStringLiteral("wdSymbol_one"))->trigger();
  ASSERT_NE(text(), before);
  QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
  QApplication::sendEvent(&view(), &undo);
  EXPECT_EQ(text(), before);

  // Chinese arrives as the input method's commit.
  window_->app().userSelect(0, 0);
  view().sync();
  QInputMethodEvent ime;
  ime.setCommitString(QStringLiteral("你好"));
  QApplication::sendEvent(&view(), &ime);
  EXPECT_EQ(text().substr(0, 3), u"你好h");
}

}  // namespace
}  // namespace sonavel::desktop
