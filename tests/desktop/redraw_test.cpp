// The document view draws again only what an edit changed: after each edit
// of a real lesson (a table of words, a hyperlink, a footnote) the view's
// document and its map between model and view positions are exactly what a
// whole drawing gives, and the drawing touched only the edited part.
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "document_view.h"
#include "host/docx/document_files.h"
#include "host/memory_host.h"
#include "host/model.h"

namespace sonavel::desktop {
namespace {

// Edits a host model, lets the view catch up through sync(), and renders the same model from
// nothing into a second QTextDocument to compare the two. The comparison flattens both documents
// into text lines and a list of formats, then matches the position maps story by story. One test
// walks through named edits and also measures how much text the view replaced, one makes random
// edits, and one covers a table inside a cell. Qt needs the application object before a widget
// exists, so the tests call qapp() before they build a DocumentView.
QApplication& qapp() {
  // QApplication keeps references to argc and argv, so these are static and outlive the call.
  static int argc = 1;
  static char name[] = "redraw_test";
  static char* argv[] = {name, nullptr};
  // The initializer runs on the first call only, and the platform variable is set inside it
  // because Qt picks its platform while QApplication is constructed.
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The document's structure: tables with their cells, blocks with their
// formats and runs.
struct Dump {
  // Readable structure goes here so that a mismatch can be printed; the exact look goes into
  // formats, which is compared as a whole.
  std::vector<std::string> lines;
  // push_back is not virtual in std::vector, so this one hides it and takes effect only for calls
  // made through Formats. Equality is still the vector's own.
  struct Formats : std::vector<QTextFormat> {
    // Which object a format belongs to is no part of how it looks.
    void push_back(QTextFormat f) {
      // The format came in by value, so clearing the index leaves the document's own format
      // untouched. Index numbers belong to one document and can differ between two that look the
      // same.
      f.clearProperty(QTextFormat::ObjectIndex);
      std::vector<QTextFormat>::push_back(f);
    }
  } formats;
};

// Appends the frame's content in reading order and calls itself for child frames, so a nested
// table appears between the lines of the cell that holds it.
void dumpFrame(QTextFrame* frame, Dump& d) {
  // A QTextTable is also a QTextFrame, so it has to be told apart first; its content is then
  // walked cell by cell instead of by the frame loop below.
  if (auto* table = qobject_cast<QTextTable*>(frame)) {
    d.lines.push_back("table " + std::to_string(table->rows()) + "x" + std::to_string(table->columns()));
    for (int r = 0; r < table->rows(); ++r)
      for (int c = 0; c < table->columns(); ++c) {
        d.lines.push_back("cell " + std::to_string(r) + "," + std::to_string(c));
        for (auto it = table->cellAt(r, c).begin(); !it.atEnd(); ++it) {
          // The iterator stands on either a child frame or a block, and currentFrame() is null for
          // a block.
          if (it.currentFrame()) dumpFrame(it.currentFrame(), d);
          else {
            const QTextBlock b = it.currentBlock();
            d.lines.push_back("  block " + b.text().toStdString() + " " + std::to_string(b.charFormat().fontPointSize()));
            d.formats.push_back(b.blockFormat());
            d.formats.push_back(b.charFormat());
            // One format is added per run, so text split into runs differently changes the length
            // of the list even where the text is equal.
            for (auto f = b.begin(); !f.atEnd(); ++f) d.formats.push_back(f.fragment().charFormat());
          }
        }
      }
    // The closing line keeps text after a nested table distinct from text in its last cell.
    d.lines.push_back("end table");
    return;
  }
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (it.currentFrame()) {
      dumpFrame(it.currentFrame(), d);
      continue;
    }
    const QTextBlock b = it.currentBlock();
    std::string runs;
    for (auto f = b.begin(); !f.atEnd(); ++f) {
      // Brackets show where runs divide: the same word gives [cat] as one run and [c][at] as two.
      runs += "[" + f.fragment().text().toStdString() + "]";
      d.formats.push_back(f.fragment().charFormat());
    }
    d.lines.push_back("block " + runs + " " + std::to_string(b.charFormat().fontPointSize()));
    d.formats.push_back(b.blockFormat());
    d.formats.push_back(b.charFormat());
  }
}

Dump dump(QTextDocument& doc) {
  Dump d;
  dumpFrame(doc.rootFrame(), d);
  return d;
}

// Joined into one string so that a failed comparison prints the differing lines.
std::string joined(const Dump& d) {
  std::ostringstream o;
  for (const std::string& l : d.lines) o << l << "\n";
  return o.str();
}

// The view's document and map are those of a whole drawing of the model.
void expectAsDrawnWhole(const DocumentView& view, const host::DocumentModel& model, const std::string& what) {
  QTextDocument whole;
  const RenderedDocument r = renderModel(model, whole);
  const Dump expected = dump(whole), got = dump(*view.document());
  EXPECT_EQ(joined(got), joined(expected)) << what;
  // Only equal or not is reported here, since formats have no readable printed form.
  EXPECT_TRUE(got.formats == expected.formats) << what;
  // Equal counts together with the at() lookups below prove that both maps hold the same stories;
  // at() throws if an id is absent.
  ASSERT_EQ(view.rendered().stories.size(), r.stories.size()) << what;
  for (const auto& [id, m] : r.stories) {
    const StoryMap& v = view.rendered().stories.at(id);
    EXPECT_EQ(v.viewStart, m.viewStart) << what << " story " << id;
    EXPECT_EQ(v.toView, m.toView) << what << " story " << id;
    EXPECT_EQ(v.toModel, m.toModel) << what << " story " << id;
  }
}

TEST(Redraw, AnEditRedrawsItsPartAsAWholeDrawingWould) {
  qapp();
  auto app = host::createMemoryApplication();
  std::shared_ptr<host::DocumentModel> model =
      host::loadDocument(std::filesystem::path(SONAVEL_FIXTURES) / "host" / "lesson_table.docx");
  // A long document after the lesson, so what an edit redraws can be told
  // from the whole.
  std::u16string more;
  // Each sentence is 44 characters with its paragraph mark, so 60 of them add 2640, and half the
  // document is well above what one paragraph or the table needs.
  for (int i = 0; i < 60; ++i) more += u"The cat sat on the mat, and the dog didn't.\r";
  model->insert(host::kMainStory, model->length(host::kMainStory), more, {});
  app->open(model);
  DocumentView view(*app);
  view.resize(800, 600);
  view.show();
  view.refresh();
  ASSERT_FALSE(model->footnotes().empty());
  const host::StoryId note = model->footnotes().front().story;

  int removed = 0, added = 0;
  // Connected after the first refresh so that the initial drawing is not counted. One sync may
  // raise the signal several times, hence the sums.
  QObject::connect(view.document(), &QTextDocument::contentsChange,
                   [&](int, int r, int a) { removed += r, added += a; });

  host::Format phonetic;
  phonetic.name = phonetic.nameAscii = u"Vokalith";
  phonetic.color = 0xFF0000;
  // Looks the text up at the moment of the edit, because the cases share one model and earlier
  // ones shift positions. A text not found turns into -1, which the expectation reports by name.
  auto at = [&](std::u16string_view what, host::StoryId s = host::kMainStory) {
    const long p = static_cast<long>(model->text(s).find(what));
    EXPECT_GE(p, 0) << QString::fromStdU16String(std::u16string(what)).toStdString();
    return p;
  };
  struct Case {
    const char* name;
    std::function<void()> edit;
    bool small;  // touches one paragraph or one table
  } cases[] = {
      {"a phonetic after a word in a table cell",
       [&] { model->insert(host::kMainStory, at(u"cat") + 3, u"/kAt/", phonetic); }, true},
      {"text in the first paragraph", [&] { model->insert(host::kMainStory, 2, u"xyz", {}); }, true},
      {"a paragraph split", [&] { model->insert(host::kMainStory, at(u"the sentences"), u"\r", {}); }, true},
      {"two paragraphs merged", [&] {
         // The split before this case left a paragraph mark just ahead of "the sentences", so the
         // two erased characters are that mark and the "t".
         const long p = at(u"the sentences") - 1;
         model->erase(host::kMainStory, p, p + 2);
       }, true},
      {"an equation array over a word after the table", [&] {
         // The word's ten letters go first, then the field marks are put in their place, and the
         // code is inserted at p + 1 to land after the opening mark.
         const long p = at(u"Wavelength");
         model->erase(host::kMainStory, p, p + 10);
         model->insertFieldMarks(host::kMainStory, p, {});
         model->insert(host::kMainStory, p + 1, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/weIv/,Wavelength)", {});
       }, true},
      {"the paragraph just before the table erased", [&] {
         const long p = at(u"Read the words");
         // One past the paragraph mark, so the mark is erased with its text and no empty paragraph
         // remains.
         const long e = static_cast<long>(model->text(host::kMainStory).find(u'\r', p)) + 1;
         model->erase(host::kMainStory, p, e);
       }, true},
      {"a format change inside the hyperlink's result",
       [&] { model->changeFormat(host::kMainStory, at(u"online") - 4, at(u"online"), host::FormatChange{.color = 255}); }, true},
      {"text in the footnote", [&] { model->insert(note, 0, u"注：", {}); }, true},
      {"the last paragraph",
       [&] { model->insert(host::kMainStory, model->length(host::kMainStory) - 1, u" the end", {}); }, true},
      {"an erase from the paragraph before the table into its cells", [&] {
         // The range starts outside the table and ends after "ap" in a cell, so it crosses the
         // table's edge and no small redraw is demanded.
         const long p = at(u"Animals");
         model->erase(host::kMainStory, p, at(u"apple") + 2);
       }, false},
      {"the main text and the footnote at once", [&] {
         // Two stories change before a single sync, so the view has to carry both changes into one
         // redraw.
         model->insert(host::kMainStory, at(u"friend"), u"best ", {});
         model->insert(note, model->length(note) - 1, u" 狗", {});
       }, true},
      {"a footnote added (renumbers: all)", [&] { model->insertFootnoteMark(3, {}); }, false},
  };
  auto check = [&](const std::string& what) { expectAsDrawnWhole(view, *model, what); };
  // Measured once before the edits and kept as the yardstick for all the small cases.
  const int size = view.document()->characterCount();
  for (const Case& c : cases) {
    removed = added = 0;
    c.edit();
    view.sync();
    check(c.name);
    if (c.small) {
      EXPECT_LT(removed, size / 2) << c.name;
    }
  }
  // Undone step by step, each drawn as it comes.
  while (model->undo()) {
    view.sync();
    check("undo");
  }
}

// Random edits anywhere in the lesson (its table, hyperlink, footnote),
// several between two drawings, and undo: each drawing as a whole one.
TEST(Redraw, RandomEditsRedrawAsAWholeDrawingWould) {
  qapp();
  auto app = host::createMemoryApplication();
  std::shared_ptr<host::DocumentModel> model =
      host::loadDocument(std::filesystem::path(SONAVEL_FIXTURES) / "host" / "lesson_table.docx");
  app->open(model);
  DocumentView view(*app);
  view.refresh();
  // A fixed seed repeats the same edits on each run of a build, so a failing step number can be
  // reproduced.
  std::mt19937 rng(7);
  const std::u16string pieces[] = {u"a", u"cat ", u"\r", u"/kAt/", u"猫", u"x\ry"};
  host::Format phonetic;
  phonetic.name = phonetic.nameAscii = u"Vokalith";
  for (int step = 0; step < 200; ++step) {
    // One to three edits are gathered before each sync.
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
      const std::vector<host::StoryId> stories = {host::kMainStory, model->footnotes().front().story};
      // About one edit in four goes to the footnote, the rest to the main text.
      const host::StoryId s = stories[rng() % 4 == 0 ? 1 : 0];
      const long n = model->length(s);
      // Gives 0 to n - 1, so an insertion lands before the story's last character at the latest; n
      // must not be zero.
      const long p = static_cast<long>(rng() % static_cast<unsigned>(n));
      switch (rng() % 5) {
        case 0:
        case 1: model->insert(s, p, pieces[rng() % std::size(pieces)], rng() % 2 ? phonetic : host::Format{}); break;
        // Erases 1 to 12 characters, cut off at the story's end: with n = 100, p = 95 and a draw
        // of 11, the end is 100 and not 107.
        case 2: model->erase(s, p, std::min(n, p + 1 + static_cast<long>(rng() % 12))); break;
        case 3:
          // The length can be 0 to 7, so an empty range is tried too.
          model->changeFormat(s, p, std::min(n, p + static_cast<long>(rng() % 8)), host::FormatChange{.color = 255});
          break;
        case 4: model->undo(); break;
      }
    }
    view.sync();
    expectAsDrawnWhole(view, *model, "step " + std::to_string(step));
    // Stops at the first bad step, since later drawings would build on a view that is already
    // wrong.
    if (HasFailure()) break;
  }
}

// A table inside a cell is drawn as a table in that cell; an edit in it is
// drawn again with the table around it.
TEST(Redraw, ANestedTableIsDrawnInItsCell) {
  qapp();
  // Words | dog | [inner cat | 内] after | The end.
  auto model = std::make_shared<host::DocumentModel>();
  host::Format f;
  model->appendText(host::kMainStory, u"Words\r", f);
  model->appendText(host::kMainStory, u"dog\r", f);
  // The flag is true on the mark that ends a row, and the last number is 0 for the outer table's
  // marks and 1 for the inner one's.
  model->appendCellMark(host::kMainStory, false, f, 0, 0);
  model->appendText(host::kMainStory, u"inner cat\r", f);
  model->appendCellMark(host::kMainStory, false, f, 0, 1);
  model->appendText(host::kMainStory, u"内\r", f);
  model->appendCellMark(host::kMainStory, false, f, 0, 1);
  model->appendText(host::kMainStory, u"\r", f);
  model->appendCellMark(host::kMainStory, true, f, 0, 1);
  // This follows the inner row's end but precedes the outer cell's mark, which keeps it in the
  // outer table's second cell.
  model->appendText(host::kMainStory, u"after\r", f);
  model->appendCellMark(host::kMainStory, false, f, 0, 0);
  model->appendText(host::kMainStory, u"\r", f);
  model->appendCellMark(host::kMainStory, true, f, 0, 0);
  model->appendText(host::kMainStory, u"The end.", f);
  model->finishLoading();
  auto app = host::createMemoryApplication();
  app->open(model);
  DocumentView view(*app);
  view.refresh();

  const std::u16string t = model->text(host::kMainStory);
  auto cursorAt = [&](std::u16string_view what) {
    QTextCursor c(view.document());
    // One past the match's first character, so the cursor stands inside the text and not on the
    // border of a cell.
    c.setPosition(view.viewPosition(static_cast<long>(t.find(what)) + 1));
    return c;
  };
  // currentTable() gives the innermost table around the cursor, so the outer one is reached
  // through parentFrame().
  QTextTable* inner = cursorAt(u"内").currentTable();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->rows(), 1);
  EXPECT_EQ(inner->columns(), 2);
  EXPECT_EQ(inner->cellAt(cursorAt(u"内")).column(), 1);
  EXPECT_EQ(inner->cellAt(cursorAt(u"inner")).column(), 0);
  auto* outer = qobject_cast<QTextTable*>(inner->parentFrame());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->rows(), 1);
  EXPECT_EQ(outer->columns(), 2);
  // "after" stands below the inner table, in the same outer cell.
  EXPECT_EQ(cursorAt(u"after").currentTable(), outer);
  EXPECT_EQ(outer->cellAt(cursorAt(u"after")).column(), 1);
  EXPECT_EQ(outer->cellAt(cursorAt(u"dog")).column(), 0);
  EXPECT_EQ(cursorAt(u"The end").currentTable(), nullptr);
  const long nei = static_cast<long>(t.find(u"内"));
  // Model to view and back must return the same story and position, even two tables deep.
  EXPECT_EQ(view.rendered().modelPos(view.viewPosition(nei)), std::make_pair(host::kMainStory, nei));

  host::Format phonetic;
  phonetic.name = phonetic.nameAscii = u"Vokalith";
  model->insert(host::kMainStory, static_cast<long>(t.find(u"cat")) + 3, u"/kAt/", phonetic);
  view.sync();
  expectAsDrawnWhole(view, *model, "a phonetic in the inner table");
  model->insert(host::kMainStory, static_cast<long>(t.find(u"after")), u"x", f);
  view.sync();
  expectAsDrawnWhole(view, *model, "text below the inner table");
  while (model->undo()) {
    view.sync();
    expectAsDrawnWhole(view, *model, "undo");
  }
}

}  // namespace
}  // namespace sonavel::desktop
