#include <gtest/gtest.h>

#include "annotation/layout.h"
#include "fixture.h"
#include "platform/files.h"
#include "text/ustring.h"

namespace sonavel::annotation {
namespace {

using testing::Doc;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;

TEST(SelectionAnnotation, RightOfTheWordWordByWord) {
  Doc d(u"hello world");
  d.caret(1);
  d.annotator.AnnotateSelection(false);
  EXPECT_EQ(d.text(), u"hello/hE5lEJ/ world");
  // Phonetic letters in the phonetic font and colour; brackets keep the document's format.
  const long p = d.pos(u"hE5");
  EXPECT_EQ(d.at(p).nameAscii, kPhoneticFont);
  EXPECT_EQ(d.at(p).color, kBlue);
  EXPECT_EQ(d.at(p + 5).color, kBlue);
  EXPECT_NE(d.at(p - 1).nameAscii, kPhoneticFont);
  EXPECT_NE(d.at(p + 6).color, kBlue);
  // The caret went into the next word: the second click annotates it.
  d.annotator.AnnotateSelection(false);
  EXPECT_EQ(d.text(), u"hello/hE5lEJ/ world/w3:ld/");
}

TEST(SelectionAnnotation, NumbersAndChineseAreSkipped) {
  for (const char16_t* t : {u"123 world", u"中文 world"}) {
    Doc d(t);
    d.caret(0);
    d.annotator.AnnotateSelection(false);
    EXPECT_EQ(d.text(), t);
    // One character past the end of the word item: the next click takes the next word.
    d.annotator.AnnotateSelection(false);
    EXPECT_TRUE(text::endsWith(d.text(), u"world/w3:ld/")) << text::toUtf8(d.text());
  }
}

TEST(SelectionAnnotation, EveryClickMovesOnWhateverTheSpacing) {
  struct Case {
    const char16_t* text;
    int clicks;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"a  b  the", 3, u"a/eI/  b/bi:/  the/Ti:/"},
      {u"zzxqj   b\tthe", 3, u"zzxqj   b/bi:/\tthe/Ti:/"},  // an unknown word does not block
      {u"12  me@example.com  b", 3, u"12  me@example.com  b/bi:/"},
      {u"cat\r\rthe", 2, u"cat/kAt/\r\rthe/Ti:/"},
  };
  for (const Case& c : cases) {
    Doc d(c.text);
    d.caret(0);
    for (int i = 0; i < c.clicks; ++i) d.annotator.AnnotateSelection(false);
    EXPECT_EQ(d.text(), c.expected) << text::toUtf8(c.text);
  }
  // Numbers and addresses are neither coloured nor kept as pending words.
  Doc d(u"12 me@example.com");
  d.caret(0);
  d.annotator.AnnotateSelection(false);
  d.annotator.AnnotateSelection(false);
  for (long i = 0; i < static_cast<long>(d.text().size()); ++i) EXPECT_EQ(d.at(i).color, host::kColorAutomatic) << i;
  EXPECT_FALSE(std::filesystem::exists(d.folder.file(u"待处理生词.txt")));
}

TEST(SelectionAnnotation, UnknownWordIsColouredAndRecordedWhenSpelledRight) {
  Doc d(u"table zzxqj");
  d.caret(0);
  d.annotator.AnnotateSelection(false);
  d.annotator.AnnotateSelection(false);
  EXPECT_EQ(d.text(), u"table zzxqj");
  EXPECT_EQ(d.at(0).color, kRed);
  EXPECT_EQ(d.at(d.pos(u"zz")).color, kRed);
  const auto pending = platform::readFile(d.folder.file(u"待处理生词.txt"));
  ASSERT_TRUE(pending);
  EXPECT_NE(pending->find("table=1"), std::string::npos);
  EXPECT_EQ(pending->find("zzxqj"), std::string::npos);
}

TEST(SelectionAnnotation, FieldAboveAndBelow) {
  struct Case {
    const char16_t* position;
    const char16_t* code;
    long phoneticOffset;
  };
  const Case cases[] = {
      {u"1", u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/w3:d/,word)", 27},
      {u"2", u"eq \\a \\ac \\co 1\\vs 0\\hs 0(word,/w3:d/)", 28 + 4},
  };
  for (const Case& c : cases) {
    Doc d(u"word next");
    d.set(u"音标位置", c.position);
    d.caret(2);
    d.annotator.AnnotateSelection(false);
    const auto fields = d.model()->fields(host::kMainStory);
    ASSERT_EQ(fields.size(), 1u);
    const host::FieldInfo& f = fields[0];
    EXPECT_EQ(d.model()->text(host::kMainStory, f.codeStart, f.codeEnd), c.code);
    EXPECT_FALSE(f.showCodes);
    // The word's characters became the field; its space stays outside.
    EXPECT_EQ(f.begin, 0);
    EXPECT_EQ(d.model()->charAt(host::kMainStory, f.end + 1), u' ');
    const host::Format& ph = d.model()->formatAt(host::kMainStory, f.codeStart + c.phoneticOffset);
    EXPECT_EQ(ph.nameAscii, kPhoneticFont);
    EXPECT_EQ(ph.size, 10);
    EXPECT_EQ(ph.color, kBlue);
    const host::Format& last = d.model()->formatAt(host::kMainStory, f.codeStart + c.phoneticOffset + 3);
    EXPECT_EQ(last.color, kBlue);
    const host::Format& bracket = d.model()->formatAt(host::kMainStory, f.codeStart + c.phoneticOffset + 4);
    EXPECT_NE(bracket.color, kBlue);
  }
}

TEST(SelectionAnnotation, FieldWritesBackslashAsMAndIgnoresTheUnicodeOption) {
  Doc d(u"bird");
  d.set(u"音标位置", u"1");
  d.set(u"转换成Unicode", u"1");
  d.caret(0);
  d.annotator.AnnotateSelection(false);
  const auto f = d.model()->fields(host::kMainStory).at(0);
  EXPECT_EQ(d.model()->text(host::kMainStory, f.codeStart, f.codeEnd), u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/bM:d/,bird)");
  EXPECT_EQ(d.model()->formatAt(host::kMainStory, f.codeStart + 27).nameAscii, kPhoneticFont);
}

TEST(SelectionAnnotation, RightOfTheWordKeepsBackslashAndConvertsToUnicode) {
  Doc d(u"bird");
  d.caret(0);
  d.annotator.AnnotateSelection(false);
  EXPECT_EQ(d.text(), u"bird/b\\:d/");

  Doc u(u"bird");
  u.set(u"转换成Unicode", u"1");
  u.caret(0);
  u.annotator.AnnotateSelection(false);
  EXPECT_EQ(u.text(), u"bird" + lexicon::KPPtoUnicode(u"/b\\:d/"));
  EXPECT_NE(u.at(5).nameAscii, kPhoneticFont);
  EXPECT_EQ(u.at(5).color, kBlue);
}

TEST(SelectionAnnotation, ExplanationColours) {
  Doc d(u"word");
  d.set(u"保留中文", u"1");
  d.caret(0);
  d.annotator.AnnotateSelection(false);
  EXPECT_EQ(d.text(), u"word/w3:d/(单词)");
  EXPECT_EQ(d.at(d.pos(u"w3")).color, kBlue);
  EXPECT_EQ(d.at(d.pos(u"单")).color, kGreen);
  EXPECT_EQ(d.at(d.pos(u"词")).color, kGreen);
  EXPECT_NE(d.at(d.pos(u"(")).color, kGreen);
  EXPECT_NE(d.at(d.pos(u")")).color, kGreen);
}

TEST(SelectionAnnotation, BlankOutKeepsThePhoneticHint) {
  struct Case {
    const char16_t* keepSpace;
    const char16_t* type;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"0", u"0", u"/w3:d/ next"},
      {u"1", u"0", u"____/w3:d/ next"},
      {u"1", u"1", u"_ _ _ _ /w3:d/ next"},
      {u"1", u"2", u"w__________/w3:d/ next"},
  };
  for (const Case& c : cases) {
    Doc d(u"word next");
    d.set(u"保留英文", u"0");
    d.set(u"保留空格", c.keepSpace);
    d.set(u"下划线类型", c.type);
    d.caret(0);
    d.annotator.AnnotateSelection(false);
    EXPECT_EQ(d.text(), c.expected);
    EXPECT_EQ(d.at(d.pos(u"w3")).color, kBlue);
    // The caret still lands in the next word.
    EXPECT_EQ(d.app->selection().start(), d.pos(u"next"));
  }
}

TEST(SelectionAnnotation, Groups) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"good morning", u"good morning/gJd5mR:nIN/"},   // an entry of its own
      {u"blue sky", u"blue sky/ blu: skaI/"},            // built word by word
      {u"blue zzxqj", u"blue zzxqj/ blu: 待查/"},        // an unknown word stands as 待查
      {u"blue 12 sky", u"blue 12 sky/ blu:  skaI/"},     // a number leaves a double space
  };
  for (const Case& c : cases) {
    Doc d(c.text);
    // The whole line, its paragraph mark included: the annotation stays in the line.
    d.select(0, static_cast<long>(std::u16string_view(c.text).size()) + 1);
    d.annotator.AnnotateSelection(true);
    EXPECT_EQ(d.text(), c.expected);
  }
  Doc d(u"blue zzxqj");
  d.select(0, 10);
  d.annotator.AnnotateSelection(true);
  EXPECT_EQ(d.at(d.pos(u"zz")).color, kRed);
  EXPECT_NE(d.at(0).color, kRed);
}

TEST(SelectionAnnotation, AGroupEndsAtItsLastWord) {
  // A selection dragged over the full stop, or ending inside a word: the
  // phonetic follows the group's last whole word, where removal finds it
  // again, never splits a word or stands after the punctuation.
  struct Case {
    long start, end;
    const char16_t* expected;
  };
  const Case cases[] = {
      {0, 9, u"blue sky/ blu: skaI/. the cat"},    // "blue sky."
      {0, 10, u"blue sky/ blu: skaI/. the cat"},   // "blue sky. "
      {0, 7, u"blue sky/ blu: skaI/. the cat"},    // "blue sk"
      {10, 15, u"blue sky. the cat/ Ti: kAt/"},     // "the c"
  };
  for (const Case& c : cases) {
    Doc d(u"blue sky. the cat");
    d.select(c.start, c.end);
    d.annotator.AnnotateSelection(true);
    EXPECT_EQ(d.text(), c.expected) << c.start << ":" << c.end;
    d.select(0, static_cast<long>(d.text().size()));
    d.annotator.DelSymbols();
    EXPECT_EQ(d.text(), u"blue sky. the cat") << c.start << ":" << c.end;
  }
}

TEST(SelectionAnnotation, GroupInAFieldKeepsEveryWord) {
  Doc d(u"blue sky");
  d.set(u"音标位置", u"2");
  d.select(0, 8);
  d.annotator.AnnotateSelection(true);
  const auto f = d.model()->fields(host::kMainStory).at(0);
  EXPECT_EQ(d.model()->text(host::kMainStory, f.codeStart, f.codeEnd),
            u"eq \\a \\ac \\co 1\\vs 0\\hs 0(blue sky,/ blu: skaI/)");
}

}  // namespace
}  // namespace sonavel::annotation
