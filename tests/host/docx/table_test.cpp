// Tables as text: each cell's paragraphs then "\r\a", each row closed by
// "\r\a"; what is written back around an edit in a cell, and what stays.
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"
#include "host/docx/model_io.h"
#include "host/docx/package.h"
#include "host/memory_host.h"
#include "text/ustring.h"

namespace sonavel::docx {
namespace {

using host::kMainStory;
using testing::makeDocx;
using text::toUtf8;

std::string part(const std::string& docx, const std::string& name) { return Package::fromBytes(docx).part(name); }

std::string cell(const std::string& content, const std::string& props = "<w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>") {
  return "<w:tc>" + props + content + "</w:tc>";
}
std::string para(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }

const std::string kTblPr = "<w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
                           "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>";
const std::string kTrPr = "<w:trPr><w:trHeight w:val=\"400\"/></w:trPr>";
const std::string kShaded = "<w:tcPr><w:shd w:val=\"clear\" w:fill=\"D9D9D9\"/></w:tcPr>";
const std::string kNested = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr>" + cell(para("inner cat")) +
                            cell(para("内")) + "</w:tr></w:tbl>";
const std::string kLesson =
    para("Words") + "<w:tbl>" + kTblPr + "<w:tr>" + kTrPr + cell(para("apple"), kShaded) + cell(para("苹果")) + "</w:tr><w:tr>" +
    cell(para("dog") + para("I have a dog.")) + cell(kNested + para("after")) + "</w:tr></w:tbl>" + para("The end.");

TEST(DocxTables, CellsAreTextWithCellAndRowMarks) {
  std::string in = makeDocx(kLesson);
  auto m = loadDocxBytes(in);
  EXPECT_EQ(m->text(kMainStory),
            u"Words\r"
            u"apple\r\a苹果\r\a\r\a"
            u"dog\rI have a dog.\r\a"
            u"inner cat\r\a内\r\a\r\aafter\r\a\r\a"
            u"The end.\r");
  m->check();
  // Which marks end a cell and which a row.
  std::u16string t = m->text(kMainStory);
  std::u16string kinds;
  for (long i = 0; i < static_cast<long>(t.size()); ++i)
    if (auto mark = m->cellMarkAt(kMainStory, i)) kinds += mark->rowEnd ? u'R' : u'C';
  EXPECT_EQ(kinds, u"CCRCCCRCR");
  // The nested table's marks lie one table deeper.
  std::string depths;
  for (long i = 0; i < static_cast<long>(t.size()); ++i)
    if (auto mark = m->cellMarkAt(kMainStory, i)) depths += static_cast<char>('0' + mark->depth);
  EXPECT_EQ(depths, "000011100");
  // Nothing changed: every part as it was.
  std::string out = saveDocxBytes(*m);
  Package a = Package::fromBytes(in), b = Package::fromBytes(out);
  for (const std::string& name : a.names()) EXPECT_EQ(a.part(name), b.part(name)) << name;
}

TEST(DocxTables, AnEditInACellRewritesThatCellOnly) {
  std::string in = makeDocx(kLesson);
  auto m = loadDocxBytes(in);
  for (std::u16string word : {u"apple", u"cat", u"dog."}) {
    long at = static_cast<long>(m->text(kMainStory).find(word)) + static_cast<long>(word.size());
    m->insert(kMainStory, at, u"/x/", m->formatAt(kMainStory, at - 1));
  }
  std::string out = saveDocxBytes(*m);
  std::string xml = part(out, "word/document.xml");
  // Table, row and cell properties, and the cells not edited, byte for byte.
  for (const std::string& kept : {kTblPr, kTrPr, kShaded, cell(para("苹果")), cell(para("内")), para("Words"), para("The end."),
                                  std::string("<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>")})
    EXPECT_NE(xml.find(kept), std::string::npos) << kept << "\n" << xml;
  EXPECT_NE(xml.find("apple/x/"), std::string::npos);
  EXPECT_NE(xml.find("inner cat/x/"), std::string::npos);
  auto again = loadDocxBytes(out);
  EXPECT_EQ(again->text(kMainStory), m->text(kMainStory));
  EXPECT_EQ(again->formatAt(kMainStory, static_cast<long>(again->text(kMainStory).find(u"dog.")) + 5).nameAscii,
            m->formatAt(kMainStory, static_cast<long>(m->text(kMainStory).find(u"dog.")) + 5).nameAscii);
}

// Erasing over cells takes their text and keeps the table; inserted text
// never makes a mark, and text typed at a cell's end goes into the cell.
TEST(DocxTables, EditsNeverChangeTheStructure) {
  auto m = loadDocxBytes(makeDocx(kLesson));
  std::u16string t = m->text(kMainStory);
  long from = static_cast<long>(t.find(u"pple")), to = static_cast<long>(t.find(u"have"));
  m->erase(kMainStory, from, to);
  EXPECT_EQ(m->text(kMainStory).substr(0, 26), u"Words\ra\r\a\r\a\r\ahave a dog.\r\a");
  long end = static_cast<long>(m->text(kMainStory).find(u"a\r\a")) + 2;  // at the first cell's mark
  m->insert(kMainStory, end, u"n\a", m->formatAt(kMainStory, 6));
  m->check();
  EXPECT_EQ(m->text(kMainStory).substr(0, 12), u"Words\ran \r\a\r");
  auto again = loadDocxBytes(saveDocxBytes(*m));
  EXPECT_EQ(again->text(kMainStory), m->text(kMainStory));
  EXPECT_TRUE(m->undo());
  EXPECT_TRUE(m->undo());
  EXPECT_EQ(m->text(kMainStory), t);
}

// Word items, the selection and fields inside cells.
TEST(DocxTables, WordsAndFieldsStayInsideTheirCell) {
  auto app = host::createMemoryApplication();
  auto model = loadDocxBytes(makeDocx(kLesson));
  host::Document& doc = app->open(model);
  std::vector<std::u16string> items;
  auto words = doc.content()->words();
  for (long i = 1; i <= words->count(); ++i) items.push_back(words->item(i)->text());
  using V = std::vector<std::u16string>;
  EXPECT_EQ(V(items.begin(), items.begin() + 8), (V{u"Words", u"\r", u"apple", u"\r\a", u"苹果", u"\r\a", u"\r\a", u"dog"}));
  long apple = static_cast<long>(doc.content()->text().find(u"apple"));
  app->selection().setRange(apple + 6, apple + 6);
  EXPECT_EQ(app->selection().words()->first()->text(), u"\r\a");
  EXPECT_THROW(doc.fields()->add(doc.range(apple, apple + 8), -1, std::nullopt, false), host::HostError);
  EXPECT_EQ(doc.content()->text().substr(static_cast<std::size_t>(apple), 9), u"apple\r\a苹果");
  auto field = doc.fields()->add(doc.range(apple, apple + 5), -1, std::nullopt, false);
  field->code()->setText(u"eq \\a(apple,x)");
  model->check();
}

// Find stays within a cell: a shortest run never reaches into the next
// one, and the cell mark is no paragraph mark to find.
TEST(DocxTables, FindNeverMatchesOverACellMark) {
  auto app = host::createMemoryApplication();
  host::Document& doc = app->open(loadDocxBytes(makeDocx(kLesson)));
  struct Case {
    std::u16string pattern;
    bool wildcards;
    std::u16string expected;
  };
  for (const Case& c : std::vector<Case>{{u"苹*a", true, u"-"},  // the next "a" is in another cell
                                         {u"a[!x]{1,}", true, u"apple"},  // stops at the cell's end
                                         {u"dog^p", false, u"dog\r"},    // a paragraph of its own in the cell
                                         {u"dog.^p", false, u"-"}}) {
    host::RangePtr r = doc.content();
    host::Find& f = r->find();
    f.setText(c.pattern);
    f.setMatchWildcards(c.wildcards);
    EXPECT_EQ(f.execute() ? r->textWithFieldCodes() : u"-", c.expected) << toUtf8(c.pattern);
  }
}

// Random erases and insertions (paragraph marks too) over the lesson: the
// model stays sound, the table keeps its marks, and what is saved reads
// back as the same text; undoing everything gives the lesson back.
TEST(DocxTables, RandomEditsKeepTheTableAndSaveWhatTheModelHolds) {
  std::mt19937 rng(13);
  // The lesson, and the same in a content control between two paragraphs.
  const std::string documents[] = {kLesson, para("Before") + "<w:sdt><w:sdtPr/><w:sdtContent>" + kLesson +
                                                "</w:sdtContent></w:sdt>" + para("After")};
  for (int round = 0; round < 60; ++round) {
    auto m = loadDocxBytes(makeDocx(documents[round % 2]));
    const std::u16string original = m->text(kMainStory);
    const long marks = m->cellMarkCount(kMainStory);
    for (int step = 0; step < 30; ++step) {
      const long n = m->length(kMainStory);
      const long a = static_cast<long>(rng() % static_cast<unsigned>(n));
      if (rng() % 2) {
        m->erase(kMainStory, a, std::min(n, a + static_cast<long>(rng() % 12)));
      } else {
        static const std::u16string pieces[] = {u"x", u"new\r", u"\r", u" cat ", u"\a"};
        m->insert(kMainStory, a, pieces[rng() % 5], m->formatAt(kMainStory, std::max(0L, a - 1)));
      }
      m->check();
      ASSERT_EQ(m->cellMarkCount(kMainStory), marks);
    }
    auto again = loadDocxBytes(saveDocxBytes(*m));
    EXPECT_EQ(again->text(kMainStory), m->text(kMainStory)) << round;
    while (m->undo()) {
    }
    EXPECT_EQ(m->text(kMainStory), original);
  }
}

}  // namespace
}  // namespace sonavel::docx
