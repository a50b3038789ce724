#include <gtest/gtest.h>

#include "fixture.h"
#include "lexicon/notation.h"
#include "text/ustring.h"

namespace sonavel::annotation {
namespace {

using testing::Doc;
using testing::kBlue;

struct Note {
  std::u16string text;
  host::StoryId story = 0;
  long reference = -1;
};

Note onlyFootnote(const Doc& d) {
  const auto notes = d.model()->footnotes();
  EXPECT_EQ(notes.size(), 1u);
  if (notes.empty()) return {};
  return {d.model()->text(notes[0].story), notes[0].story, notes[0].reference};
}

TEST(FootnoteAnnotation, ListedWordWithExplanation) {
  Doc d(u"The word here");
  d.caret(6);  // inside "word": the mark still follows the whole word
  d.annotator.FootRote(u"word ");
  const Note n = onlyFootnote(d);
  EXPECT_EQ(n.reference, 8);
  EXPECT_EQ(d.text(), u"The word\u0002 here");
  const long base = static_cast<long>(n.text.find(u"word"));
  ASSERT_NE(base, -1);
  EXPECT_EQ(n.text.substr(base), u"word  [w3:d]单词");
  const auto& fmt = [&](long offset) { return d.model()->formatAt(n.story, base + offset); };
  EXPECT_EQ(fmt(0).nameAscii, u"Arial");
  EXPECT_EQ(fmt(0).size, 11);
  // "w3:d" at offsets 7..10: the phonetic font and colour; the brackets keep Arial.
  EXPECT_EQ(fmt(7).nameAscii, kPhoneticFont);
  EXPECT_EQ(fmt(10).color, kBlue);
  EXPECT_EQ(fmt(6).nameAscii, u"Arial");
  EXPECT_EQ(fmt(11).nameAscii, u"Arial");
  EXPECT_TRUE(d.app->screenUpdating());
}

TEST(FootnoteAnnotation, ScreenUpdatingComesBackWhenTheHostFails) {
  Doc d(u"word");
  d.caret(0);
  d.annotator.FootRote(u"word");
  // A footnote cannot be added inside a footnote: the host refuses.
  const Note n = onlyFootnote(d);
  d.app->userSelect(0, 0, n.story);
  EXPECT_ANY_THROW(d.annotator.FootRote(u"word"));
  EXPECT_TRUE(d.app->screenUpdating());
  EXPECT_EQ(d.model()->footnotes().size(), 1u);
}

TEST(FootnoteAnnotation, CapitalisedWordGetsTheBarePhoneticOnly) {
  Doc d(u"Word one");
  d.caret(0);
  d.annotator.FootRote(u"Word ");
  const Note n = onlyFootnote(d);
  EXPECT_TRUE(text::endsWith(n.text, u"Word  [w\\:d]")) << text::toUtf8(n.text);
}

TEST(FootnoteAnnotation, UnicodeIsOnlyColoured) {
  Doc d(u"word");
  d.set(u"转换成Unicode", u"1");
  d.caret(0);
  d.annotator.FootRote(u"word");
  const Note n = onlyFootnote(d);
  const std::u16string ipa = lexicon::KPPtoUnicode(u"w3:d");
  const long at = static_cast<long>(n.text.find(u"[" + ipa + u"]"));
  ASSERT_NE(at, -1) << text::toUtf8(n.text);
  EXPECT_EQ(d.model()->formatAt(n.story, at + 1).nameAscii, u"Arial");
  EXPECT_EQ(d.model()->formatAt(n.story, at + 1).color, kBlue);
}

TEST(AnnotationRemoval, DeletesSlashAndBracketSpans) {
  Doc d(u"word/w3:d/(单词) cat[kAt] on 2008/10/01");
  d.select(0, static_cast<long>(d.text().size()));
  d.annotator.DelSymbols();
  EXPECT_EQ(d.text(), u"word(单词) cat on 200801");
}

TEST(AnnotationRemoval, AnInsertionPointRemovesOnlyTheSpanAtTheCaret) {
  const std::u16string text = u"a/b walk/wC:k/ cats/kAts/(猫) on 2008/10/01 cat[kAt]\rsee http://a.org/b/c/d now";
  auto without = [&](std::u16string_view span) {
    std::u16string t = text;
    return t.erase(t.find(span), span.size());
  };
  struct Case {
    const char16_t* at;  // the caret goes before the first occurrence of this
    int offset;
    std::u16string expected;
  };
  const Case cases[] = {
      // In the annotated word, right after it, or inside its phonetic.
      {u"walk", 1, without(u"/wC:k/")},
      {u"/wC", 0, without(u"/wC:k/")},
      {u"C:k", 0, without(u"/wC:k/")},
      {u"cats", 0, without(u"/kAts/")},
      {u"cat[", 3, without(u"[kAt]")},
      // Nothing at the caret: dates, addresses and the other paragraph stay.
      {u"a/b", 0, text},
      {u"on", 1, text},
      {u"2008", 1, text},
      {u"(猫)", 1, text},
      {u"see", 0, text},
      {u"now", 0, text},
      {u" on", 0, text},  // right after an annotation, before the space
  };
  for (const Case& c : cases) {
    Doc d(text);
    d.caret(d.pos(c.at) + c.offset);
    d.annotator.DelSymbols();
    EXPECT_EQ(d.text(), c.expected) << text::toUtf8(c.at);
  }
}

TEST(AnnotationRemoval, RestoreFontOnSymbolCharactersOfTheWholeDocument) {
  Doc d(u"ab\uF041\uF042 中文！ 12");
  d.caret(0);
  d.annotator.DelaySymbol();
  const std::u16string t = d.text();
  for (long i = 0; i < static_cast<long>(t.size()); ++i) {
    const bool symbol = t[i] >= 0xE000 && t[i] <= 0xF8FF;
    EXPECT_EQ(d.at(i).name == kPhoneticFont, symbol) << i;
  }
  EXPECT_TRUE(d.app->screenUpdating());
}

TEST(Cloze, LettersToUnderlines) {
  struct Case {
    const char16_t* text;
    long start, end;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"word", 1, 1, u"w_rd"},
      {u"cat dog", 0, 3, u"_ _ _  dog"},
      {u"abcdefghij x", 0, 10, u"abcdefghij x"},  // ten letters: too long
      {u"a x", 0, 1, u"a x"},                     // one letter: too short
      {u"cat dog", 0, 7, u"cat dog"},             // two words
      {u"12 x", 0, 2, u"12 x"},                   // not a word
      {u"cat dog", 3, 3, u"cat dog"},             // caret before the space: nothing to hide
  };
  for (const Case& c : cases) {
    Doc d(c.text);
    d.select(c.start, c.end);
    d.annotator.ReplaceUnlineChater();
    EXPECT_EQ(d.text(), c.expected) << text::toUtf8(c.text) << " " << c.start;
  }
}

TEST(Cloze, WholeWordGap) {
  struct Case {
    long caret;
    const char16_t* expected;
  };
  const Case cases[] = {{0, u"a__________ pie\r\rx"},
                        {1, u"__________ pie\r\rx"},
                        // At a paragraph mark (after a word's last letter, or an
                        // empty line) there is no word to blank out.
                        {9, u"apple pie\r\rx"},
                        {10, u"apple pie\r\rx"}};
  for (const Case& c : cases) {
    Doc d(u"apple pie\r\rx");
    d.caret(c.caret);
    d.annotator.DelWords();
    EXPECT_EQ(d.text(), c.expected) << c.caret;
  }
}

TEST(EmptyItems, NoGroupOrFootnoteForAParagraphMark) {
  for (auto [start, end] : {std::pair{4L, 4L}, {4L, 5L}, {5L, 5L}}) {
    Doc d(u"word\r\rcat");
    d.select(start, end);
    d.annotator.AnnotateSelection(true);
    EXPECT_EQ(d.text(), u"word\r\rcat") << start << ":" << end;
  }
  for (const char16_t* item : {u"\r", u" ", u""}) {
    Doc d(u"word\r\rcat");
    d.caret(4);
    d.annotator.FootRote(item);
    EXPECT_TRUE(d.model()->footnotes().empty());
    EXPECT_EQ(d.text(), u"word\r\rcat");
  }
}

TEST(Quotes, CurlySingleQuotesBecomeStraightAndTheOptionIsRestored) {
  for (bool option : {true, false}) {
    Doc d(u"it\u2019s \u2018x\u2019 \u201Cq\u201D");
    d.app->options().setAutoFormatAsYouTypeReplaceQuotes(option);
    d.caret(3);
    d.annotator.ReplaceYinhao();
    EXPECT_EQ(d.text(), u"it's 'x' \u201Cq\u201D");
    EXPECT_EQ(d.app->options().autoFormatAsYouTypeReplaceQuotes(), option);
  }
}

}  // namespace
}  // namespace sonavel::annotation
