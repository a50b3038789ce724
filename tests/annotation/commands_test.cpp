/*
 * Runs the annotation commands other than the batch window's own cases on a small in-memory
 * document and checks what they leave behind. Each test builds a Doc from a text, sets the options
 * it needs, places the selection or caret, calls the command, then reads text, formats, fields or
 * footnotes back from the model. Options and selection come first because the commands work from
 * them. Positions are character offsets in the main text, so a test that edits twice has to look
 * them up again after the first edit.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "lexicon/notation.h"
#include "text/ustring.h"

namespace sonavel::annotation {
namespace {

using testing::Doc;
using testing::kBlue;

// The story id lets a test read formats inside the footnote, whose offsets are separate from the
// main text's. A reference of -1 means no footnote was found, since 0 is a valid position.
struct Note {
  std::u16string text;
  host::StoryId story = 0;
  long reference = -1;
};

// The count is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value. So the empty case needs its own return before notes[0] is read; with several
// footnotes the test fails but goes on with the first.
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
  // "word" covers 4 to 7, so the mark lands at 8 and the caret after it is at 9.
  EXPECT_EQ(n.reference, 8);
  EXPECT_EQ(d.text(), u"The word\u0002 here");
  // The search allows for anything the footnote holds before the word. A failed find turns into -1
  // in the cast, which the next line catches before base is used as an offset.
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
  // The insertion point stays at the end of the word, after its mark.
  EXPECT_EQ(d.app->selection().start(), 9);
  EXPECT_EQ(d.app->selection().end(), 9);
}

TEST(FootnoteAnnotation, ScreenUpdatingComesBackWhenTheHostFails) {
  Doc d(u"word");
  d.caret(0);
  d.annotator.FootRote(u"word");
  // A footnote cannot be added inside a footnote: the host refuses.
  const Note n = onlyFootnote(d);
  // The caret has to be put in the footnote's own story, which Doc::select has no parameter for.
  d.app->userSelect(0, 0, n.story);
  EXPECT_ANY_THROW(d.annotator.FootRote(u"word"));
  // The command left by an exception, so this holds only if screen updating is restored on that
  // path as well as on normal return.
  EXPECT_TRUE(d.app->screenUpdating());
  EXPECT_EQ(d.model()->footnotes().size(), 1u);
}

// The dictionary has only the lower-case "word". The capital form is still found, but gets the old
// notation w\:d instead of w3:d, and the explanation 单词 is left out.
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
  // The expected phonetic comes from the converter itself, so this test checks the font and colour
  // of the result and not the conversion table.
  const std::u16string ipa = lexicon::KPPtoUnicode(u"w3:d");
  const long at = static_cast<long>(n.text.find(u"[" + ipa + u"]"));
  ASSERT_NE(at, -1) << text::toUtf8(n.text);
  EXPECT_EQ(d.model()->formatAt(n.story, at + 1).nameAscii, u"Arial");
  EXPECT_EQ(d.model()->formatAt(n.story, at + 1).color, kBlue);
}

TEST(AnnotationRemoval, OnlyWhatTheAnnotationWrote) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  };
  // A null expected text means the input must come back unchanged. In the first case the slashes
  // go together with the explanation behind them, and so does [kAt], while the slashes of
  // 2008/10/01 stay because they are a date.
  const Case cases[] = {
      {u"word/w\\:d/(单词) cat[kAt] on 2008/10/01", u"word cat on 2008/10/01"},
      {u"See https://www.example.com/lessons/unit1 and/or 1/2 now.", nullptr},
      {u"See https://www.example.com/lessons/ now, www.example.com/a/ too", nullptr},
      {u"he/she/it, and/or/but, me@example.com/x/", nullptr},
      {u"done/dQn/. cats/kAts/, x", u"done. cats, x"},
      {u"blue sky/ blu: skaI/ and zzz cat/ 待查 kAt/!", u"blue sky and zzz cat!"},
      {u"bird/bɜːd/ and bird/b\u0131:d/", u"bird and bird"},
      // A cloze gap keeps its place; a dashed gap ends with a space.
      {u"____/kAt/ sat, _ _ _ /kAt/ too", u"____ sat, _ _ _  too"},
      // Never across a paragraph, a cell or a line break.
      {u"a/b\rc/ d and x/kAt\u0007/y", nullptr},
      {u"it\u2019s/Its/ don't/dEJnt/", u"it\u2019s don't"},
  };
  for (const Case& c : cases) {
    Doc d(c.text);
    d.select(0, static_cast<long>(d.text().size()));
    d.annotator.DelSymbols();
    EXPECT_EQ(d.text(), c.expected ? c.expected : c.text) << text::toUtf8(c.text);
  }
}

// Six rounds of annotating and removing: every placement, with and without explanations. The
// lesson mixes words to annotate with an address, a date, a fraction, cell marks and an empty
// cell, which must all survive.
TEST(AnnotationRemoval, AnAnnotatedLessonComesBackExactly) {
  const std::u16string lesson =
      u"Hello, students! A cat\u2019s apple, the blue sky.\r"
      u"See https://www.example.com/lessons/cat and/or 1/2 on 2008/10/01.\r"
      u"cat\u0007apple\u0007\r(hello) done.";
  for (const char16_t* position : {u"0", u"1", u"2"}) {
    for (const char16_t* chinese : {u"0", u"1"}) {
      Doc d(lesson);
      d.set(u"音标位置", position);
      d.set(u"保留中文", chinese);
      d.select(0, static_cast<long>(lesson.size()));
      d.ui.onModal<FrmPY>([&](FrmPY& f) {
        f.chkActive.setChecked(true);
        f.cmdStart.click();
        f.cmdEnd.click();
      });
      d.batch.ShowBatchDialog();
      // Without this check a batch run that changed nothing would let the comparison after removal
      // pass.
      ASSERT_NE(d.text(), lesson);
      // The length is read again because the annotated text is no longer as long as the lesson.
      d.select(0, static_cast<long>(d.text().size()));
      d.annotator.DelSymbols();
      EXPECT_EQ(d.text(), lesson) << text::toUtf8(position) << " " << text::toUtf8(chinese);
      // The words keep their own format: nothing of the phonetic font stays.
      for (long i = 0; i < static_cast<long>(lesson.size()); ++i)
        EXPECT_NE(d.at(i).nameAscii, kPhoneticFont) << i;
    }
  }
}

TEST(AnnotationRemoval, AnInsertionPointRemovesOnlyTheSpanAtTheCaret) {
  const std::u16string text = u"a/b walk/wC:k/ cats/kAts/(猫) on 2008/10/01 cat[kAt]\rsee http://a.org/b/c/d now";
  // Builds the expected text by cutting the first occurrence of the span from a copy. The span
  // must occur in the text: erase throws when find returns npos.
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
      {u"cats", 0, without(u"/kAts/(猫)")},
      {u"(猫)", 1, without(u"/kAts/(猫)")},
      {u"cat[", 3, without(u"[kAt]")},
      // Nothing at the caret: dates, addresses and the other paragraph stay.
      {u"a/b", 0, text},
      {u"on", 1, text},
      {u"2008", 1, text},
      {u"see", 0, text},
      {u"/c/", 1, text},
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

TEST(AnnotationRemoval, FieldsAboveAndBelowGiveTheWordBack) {
  for (const char16_t* position : {u"1", u"2"}) {
    Doc d(u"apple, blue sky");
    d.set(u"音标位置", position);
    d.caret(0);
    d.annotator.AnnotateSelection(false);
    // The first annotation has put a field in front of these words, so their positions are looked
    // up now and not taken from the original text. The two words are annotated as one group, which
    // gives one field and a total of two.
    d.select(d.pos(u"blue"), d.pos(u"sky") + 3);
    d.annotator.AnnotateSelection(true);
    ASSERT_EQ(d.model()->fields(host::kMainStory).size(), 2u);
    // An insertion point in the field takes that one; a selection the rest.
    d.caret(1);
    d.annotator.DelSymbols();
    EXPECT_EQ(d.model()->fields(host::kMainStory).size(), 1u);
    EXPECT_EQ(d.text().substr(0, 6), u"apple,");
    d.select(0, static_cast<long>(d.text().size()));
    d.annotator.DelSymbols();
    EXPECT_EQ(d.text(), u"apple, blue sky") << text::toUtf8(position);
  }
}

TEST(AnnotationRemoval, RestoreFontOnSymbolCharactersOfTheWholeDocument) {
  Doc d(u"ab\uF041\uF042 中文！ 12");
  d.caret(0);
  d.annotator.DelaySymbol();
  const std::u16string t = d.text();
  for (long i = 0; i < static_cast<long>(t.size()); ++i) {
    // The comparison works both ways: the private-use characters at 2 and 3 must get the phonetic
    // font, and the letters, Chinese text and digits must not. The caret at 0 shows that no
    // selection is needed.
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
  // A caret hides the one letter after it: at 1 in "word" that is the "o". A selected word gets an
  // underscore and a space per letter, so "cat" becomes "_ _ _ " and the space before "dog"
  // follows as a second one.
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
  // The gap is ten underscores whatever the word's length, here five letters. With the caret
  // before "apple" the first letter stays as a hint; from 1 on, inside the word, it goes too.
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
  // The paragraph marks are at 4 and 5, so these are a caret after the word, the first mark
  // selected, and a caret on the empty line.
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
  // Both values are tried because a command that simply left the option on, or off, would pass
  // with one of them.
  for (bool option : {true, false}) {
    Doc d(u"it\u2019s \u2018x\u2019 \u201Cq\u201D");
    d.app->options().setAutoFormatAsYouTypeReplaceQuotes(option);
    // There are quotes before and after this caret, at 2, 5 and 7, and all three must change; the
    // double ones stay curly.
    d.caret(3);
    d.annotator.ReplaceYinhao();
    EXPECT_EQ(d.text(), u"it's 'x' \u201Cq\u201D");
    EXPECT_EQ(d.app->options().autoFormatAsYouTypeReplaceQuotes(), option);
  }
}

}  // namespace
}  // namespace sonavel::annotation
