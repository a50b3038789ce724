#include <gtest/gtest.h>

#include <tuple>

#include "annotation/batch.h"
#include "fixture.h"
#include "platform/files.h"
#include "text/ustring.h"

namespace sonavel::annotation {
namespace {

using testing::Doc;
using testing::kRed;

// Opens the batch window on the selection and clicks "开始" as a user would.
void runBatch(Doc& d, bool responsive = true) {
  d.ui.onModal<FrmPY>([&](FrmPY& f) {
    f.chkActive.setChecked(responsive);
    f.cmdStart.click();
    f.cmdEnd.click();
  });
  d.batch.ShowBatchDialog();
}

TEST(BatchAnnotation, PunctuationAroundWords) {
  Doc d(u"the word (word done. a), b.");
  d.select(0, static_cast<long>(d.text().size()));
  runBatch(d);
  // "(word": the parenthesis stays outside; "done.": the full stop too; "a),":
  // only one mark is dropped, so "a)" is not found and coloured.
  EXPECT_EQ(d.text(), u"the/Ti:/ word/w3:d/ (word/w3:d/ done/dQn/. a), b/bi:/.");
  EXPECT_EQ(d.at(d.pos(u"a)")).color, kRed);
  EXPECT_EQ(d.at(d.pos(u"a)") + 1).color, kRed);
  EXPECT_NE(d.at(d.pos(u"(")).color, kRed);
}

TEST(BatchAnnotation, InflectedAndUnknownWords) {
  Doc d(u"cats table zzxqj");
  d.select(0, 16);
  runBatch(d);
  EXPECT_EQ(d.text(), u"cats/kAts/ table zzxqj");
  EXPECT_EQ(d.at(0).color, testing::kVariant);
  EXPECT_EQ(d.at(d.pos(u"table")).color, kRed);
  // A correctly spelled unknown word is kept for later; a misspelled one is not.
  const auto pending = platform::readFile(d.folder.file(u"待处理生词.txt"));
  ASSERT_TRUE(pending);
  EXPECT_NE(pending->find("table=1"), std::string::npos);
  EXPECT_EQ(pending->find("zzxqj"), std::string::npos);
}

TEST(BatchAnnotation, NumbersAddressesAndHyphenatedWords) {
  Doc d(u"cat-like 12 4.50 me@example.com https://www.example.com/a/b well-known the");
  d.select(0, static_cast<long>(d.text().size()));
  runBatch(d);
  // "cat-like" is not listed, with or without its hyphen, and stays as written;
  // "well-known" is found without it.
  EXPECT_EQ(d.text(), u"cat-like 12 4.50 me@example.com https://www.example.com/a/b well-known/wel5nEJn/ the/Ti:/");
  EXPECT_EQ(d.at(0).color, kRed);
  for (long i = d.pos(u"12"); i < d.pos(u" well"); ++i) EXPECT_EQ(d.at(i).color, host::kColorAutomatic) << i;
  const auto pending = platform::readFile(d.folder.file(u"待处理生词.txt"));
  EXPECT_TRUE(!pending || pending->find("example") == std::string::npos);
}

TEST(BatchAnnotation, LettersInsideAWordWithAccentsAreNoWord) {
  // The run of plain letters inside "Müller", "bébé", "àcat" is part of a
  // longer word: annotating it would split the word, and removal could not
  // take the phonetic out again.
  Doc d(u"Müller bébé àcat façade cat");
  d.select(0, static_cast<long>(d.text().size()));
  runBatch(d);
  EXPECT_EQ(d.text(), u"Müller bébé àcat façade cat/kAt/");
  for (long i = 0; i < d.pos(u" cat"); ++i) EXPECT_EQ(d.at(i).color, host::kColorAutomatic) << i;
}

// A field beside a run counts as the text it displays: an equation showing
// "é" right after "cat" makes "cat" part of a longer word.
TEST(BatchAnnotation, AFieldBesideAWordCountsAsWhatItDisplays) {
  Doc d(u"catx bird");
  host::Document& doc = d.app->activeDocument();
  doc.fields()->add(doc.range(3, 4), -1, u"eq \\a \\ac(\u00E9)", false);
  d.select(0, static_cast<long>(d.text().size()));
  runBatch(d);
  const std::u16string t = d.text();
  EXPECT_EQ(t.substr(0, 4), u"cat\u0013") << text::toUtf8(t);
  EXPECT_TRUE(t.ends_with(u" bird/b\\:d/")) << text::toUtf8(t);
}

// A passage annotated once and run again keeps what the first run wrote:
// the words that carry their phonetic are not annotated again or marked as
// not found, and neither is the English an explanation holds ("the", "word";
// "do", "not" are in no dictionary); only a word added since is annotated.
// So with square brackets (the run's pattern takes "[" and "]" in with the
// word), with Unicode phonetics (whose ASCII letters the pattern finds one
// by one) and with explanations written without phonetics.
TEST(BatchAnnotation, ASecondRunLeavesWhatTheFirstWroteAlone) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> settings;
    std::u16string text;
    std::u16string once;   // after the first run ("" when not checked)
    std::u16string added;  // put in front before the second run
    std::u16string addedAnnotated;
  } cases[] = {
      {{{u"保留中文", u"1"}}, u"the cat, done.", u"", u"apple ", u"apple/5Apl/(苹果) "},
      {{{u"保留中文", u"1"}}, u"don't cat", u"don't/dEJnt/(不要（the word do not的缩写）) cat/kAt/(猫)", u"", u""},
      {{{u"左括号", u"["}, {u"右括号", u"]"}}, u"the cat, done.", u"the[Ti:] cat[kAt], done[dQn].", u"apple ",
       u"apple[5Apl] "},
      {{{u"左括号", u"["}, {u"右括号", u"]"}, {u"保留中文", u"1"}}, u"(cat) don't", u"", u"", u""},
      {{{u"转换成Unicode", u"1"}}, u"the cat, done.", u"the/ðiː/ cat/kæt/, done/dʌn/.", u"apple ", u"apple/ˈæpl/ "},
      {{{u"保留音标", u"0"}, {u"保留中文", u"1"}}, u"don't cat italics",
       u"don't(不要（the word do not的缩写）) cat(猫) italics()",
       u"apple ", u"apple(苹果) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toUtf8(c.text + u" " + c.settings.back().first));
    Doc d(c.text);
    for (const auto& [key, value] : c.settings) d.set(key, value);
    d.select(0, static_cast<long>(d.text().size()));
    runBatch(d);
    const std::u16string once = d.text();
    if (!c.once.empty()) {
      ASSERT_EQ(text::toUtf8(once), text::toUtf8(c.once));
    }
    d.caret(0);
    d.app->selection().range()->setText(c.added);
    d.select(0, static_cast<long>(d.text().size()));
    runBatch(d);
    EXPECT_EQ(text::toUtf8(d.text()), text::toUtf8(c.addedAnnotated + once));
    std::u16string red;  // the characters marked as not found
    for (long i = 0; i < static_cast<long>(d.text().size()); ++i)
      if (d.at(i).color == kRed) red += d.text()[static_cast<std::size_t>(i)];
    EXPECT_EQ(text::toUtf8(red), "");
  }
}

TEST(BatchAnnotation, OnlyTheSelectedPassage) {
  Doc d(u"word word word");
  d.select(5, 9);
  runBatch(d);
  EXPECT_EQ(d.text(), u"word word/w3:d/ word");
}

// One undo takes a whole run back, whatever the layout: the text, every
// character's format and the fields are as before it ("wor" + "d" in two
// formats is a word a field cannot keep in place).
TEST(BatchAnnotation, OneUndoTakesTheWholeRunBack) {
  for (const char16_t* placement : {u"0", u"1", u"2"}) {
    SCOPED_TRACE(std::string(1, static_cast<char>(placement[0])));
    Doc d(u"the cat, the word. don't 12 sky");
    d.set(u"音标位置", placement);
    host::DocumentModel& m = *d.model();
    m.changeFormat(host::kMainStory, d.pos(u"word") + 3, d.pos(u"word") + 4, [](host::Format& f) { f.size = 14; });
    auto state = [&] {
      std::vector<host::Format> formats;
      for (long i = 0; i < m.length(host::kMainStory); ++i) formats.push_back(m.formatAt(host::kMainStory, i));
      std::vector<long> marks;
      for (const host::FieldInfo& f : m.fields(host::kMainStory)) marks.insert(marks.end(), {f.begin, f.separator, f.end});
      return std::tuple(m.text(host::kMainStory), formats, marks);
    };
    const auto before = state();
    const long steps = m.undoSteps();
    d.select(0, static_cast<long>(d.text().size()));
    runBatch(d);
    ASSERT_NE(d.text(), std::get<0>(before));
    EXPECT_EQ(m.undoSteps(), steps + 1);
    ASSERT_TRUE(d.app->undo());
    EXPECT_TRUE(state() == before);
    m.check();
  }
}

TEST(BatchAnnotation, HyphenatedWordStaysAsWrittenInAField) {
  Doc d(u"well-known word");
  d.set(u"音标位置", u"1");
  d.select(0, 15);
  runBatch(d);
  const auto fields = d.model()->fields(host::kMainStory);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(d.model()->text(host::kMainStory, fields[0].codeStart, fields[0].codeEnd),
            u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/wel5nEJn/,well-known)");
}

TEST(BatchAnnotation, BlankOutOfAHyphenatedWordCountsTheHyphens) {
  struct Case {
    const char16_t* type;
    std::u16string gap;
  };
  // "well-known": ten characters as written, looked up as "wellknown".
  const Case cases[] = {{u"0", std::u16string(10, u'_')}, {u"1", u"_ _ _ _ _ _ _ _ _ _ "}};
  for (const Case& c : cases) {
    Doc d(u"well-known");
    d.set(u"保留英文", u"0");
    d.set(u"下划线类型", c.type);
    d.select(0, 10);
    runBatch(d);
    EXPECT_EQ(d.text(), c.gap + u"/wel5nEJn/") << text::toUtf8(c.type);
  }
}

TEST(BatchAnnotation, ExcludedWordsAreLeftAlone) {
  Doc d(u"the word");
  platform::writeFileAtomic(d.folder.file(u"排除词典.txt"), "word=1\r\n");
  d.set(u"使用排除词典", u"1");
  d.select(0, 8);
  runBatch(d);
  EXPECT_EQ(d.text(), u"the/Ti:/ word");
  EXPECT_NE(d.at(d.pos(u"word")).color, kRed);
}

TEST(BatchAnnotation, StopInTheMiddleAndContinue) {
  const std::u16string text = u"the word the word the word";
  Doc whole(text);
  whole.select(0, static_cast<long>(text.size()));
  runBatch(whole);

  Doc d(text);
  d.select(0, static_cast<long>(text.size()));
  FrmPY* form = nullptr;
  std::u16string captionAfterStop, selectedAfterStop;
  d.ui.onModal<FrmPY>([&](FrmPY& f) {
    form = &f;
    f.chkActive.setChecked(true);
    // The user clicks "停止" while the second word from the end is being done.
    d.ui.atDoEvents(2, [&] { f.cmdStart.click(); });
    f.cmdStart.click();
    captionAfterStop = f.cmdStart.caption();
    selectedAfterStop = d.app->selection().text();
    EXPECT_TRUE(f.cmdEnd.enabled());
    EXPECT_TRUE(d.batch.lastRun().stopped);
    f.cmdStart.click();  // continues with the part still selected
    EXPECT_FALSE(f.cmdStart.enabled());
    f.cmdEnd.click();
  });
  d.batch.ShowBatchDialog();
  EXPECT_EQ(captionAfterStop, kStartCaption);
  EXPECT_EQ(selectedAfterStop, u"the word the word");
  EXPECT_EQ(d.text(), whole.text());
}

TEST(BatchAnnotation, ClosingTheWindowStopsTheRun) {
  Doc d(u"the word the word");
  d.select(0, 17);
  d.ui.onModal<FrmPY>([&](FrmPY& f) {
    f.chkActive.setChecked(true);
    d.ui.atDoEvents(1, [&] { f.close(); });
    f.cmdStart.click();
  });
  d.batch.ShowBatchDialog();
  EXPECT_TRUE(d.batch.lastRun().stopped);
  EXPECT_EQ(d.text(), u"the word the word/w3:d/");
  EXPECT_EQ(d.app->selection().text(), u"the word the");
}

TEST(BatchAnnotation, ProgressAndElapsedTime) {
  Doc d(u"the word");
  d.select(0, 8);
  std::vector<std::u16string> captions;
  d.ui.onModal<FrmPY>([&](FrmPY& f) {
    f.lblBack.changed.connect([&](ui::Property p) {
      if (p == ui::Property::Caption) captions.push_back(f.lblBack.caption());
    });
    f.cmdStart.click();
    f.cmdEnd.click();
  });
  d.batch.ShowBatchDialog();
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], u"0 %");
  EXPECT_EQ(captions[1], u"62 %");  // 5 of 8 characters done
  EXPECT_TRUE(text::startsWith(captions[2], u"用时 ")) << text::toUtf8(captions[2]);
  EXPECT_TRUE(text::endsWith(captions[2], u"秒"));
}

TEST(BatchAnnotation, AReopenedWindowStartsIdle) {
  Doc d(u"the word");
  d.select(0, 8);
  runBatch(d);
  bool enabled = false;
  std::u16string caption;
  d.ui.onModal<FrmPY>([&](FrmPY& f) {
    enabled = f.cmdStart.enabled();
    caption = f.cmdStart.caption();
    f.cmdEnd.click();
  });
  d.batch.ShowBatchDialog();
  EXPECT_TRUE(enabled);
  EXPECT_EQ(caption, kStartCaption);
  EXPECT_FALSE(d.batch.blnBZ);
}

TEST(BatchAnnotation, InsertionPointAsksForAPassage) {
  Doc d(u"the word");
  d.caret(2);
  d.batch.ShowBatchDialog();
  ASSERT_EQ(d.ui.messages().size(), 1u);
  EXPECT_EQ(d.ui.messages()[0].prompt, kSelectFirst);
  EXPECT_EQ(d.ui.messages()[0].title, kNoticeTitle);
  EXPECT_EQ(d.ui.messages()[0].flags, ui::vbInformation);
  EXPECT_TRUE(d.ui.modalShows().empty());
  EXPECT_EQ(d.text(), u"the word");
}

TEST(ElapsedCaption, SevenSignificantDigitsWithoutTrailingZeros) {
  struct Case {
    double seconds;
    const char16_t* caption;
  };
  const Case cases[] = {
      {1.5, u"用时 1.5秒"},
      {0.046875, u"用时 0.046875秒"},
      {12.3456789, u"用时 12.34568秒"},
      {3.0, u"用时 3秒"},
      {0.0000153, u"用时 0.0000153秒"},
      {0, u"用时 0秒"},
  };
  for (const Case& c : cases) EXPECT_EQ(elapsedCaption(c.seconds), c.caption) << c.seconds;
}

}  // namespace
}  // namespace sonavel::annotation
