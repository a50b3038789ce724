// Word items and characters of ranges and the selection.
#include <gtest/gtest.h>

#include "host/memory_host.h"

namespace sonavel::host {
namespace {

// Collects the text of the word items the range touches, whole even where the range covers only
// part of one. Items count from 1, so the loop runs through count() itself.
std::vector<std::u16string> items(Document& doc, long start, long end) {
  std::vector<std::u16string> out;
  auto words = doc.range(start, end)->words();
  for (long i = 1; i <= words->count(); ++i) out.push_back(words->item(i)->text());
  return out;
}

TEST(Words, ItemsOfARange) {
  using V = std::vector<std::u16string>;
  struct Case {
    std::u16string text;
    V expected;  // items of the whole main text
  };
  // Spaces after a word or punctuation join that item, while leading spaces stand alone. An
  // apostrophe or a decimal point stays inside its item, but a hyphen is an item of its own. The
  // closing "\r" is the paragraph mark that openText adds.
  for (const Case& c : std::vector<Case>{
           {u"hello world", V{u"hello ", u"world", u"\r"}},
           {u"Hi,  you.", V{u"Hi", u",  ", u"you", u".", u"\r"}},
           {u"don't can\u2019t", V{u"don't ", u"can\u2019t", u"\r"}},
           {u"well-known", V{u"well", u"-", u"known", u"\r"}},
           {u"pay 3.50 now", V{u"pay ", u"3.50 ", u"now", u"\r"}},
           {u"  lead", V{u"  ", u"lead", u"\r"}},
           {u"a\nb", V{u"a", u"\r", u"b", u"\r"}},
           {u"我们学习英语", V{u"我们", u"学习", u"英语", u"\r"}},
       }) {
    auto app = createMemoryApplication();
    Document& doc = app->openText(c.text);
    EXPECT_EQ(items(doc, 0, doc.content()->end()), c.expected);
  }
}

TEST(Words, InsertionPointAndPartialRanges) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"hello world again");
  struct Case {
    long start, end;
    std::vector<std::u16string> expected;
  };
  // The items span [0, 6), [6, 12), [12, 17) and [17, 18). A point at 6 takes the item starting
  // there, and 18, past the last character, falls back to the final mark.
  for (const Case& c : std::vector<Case>{
           {0, 0, {u"hello "}},
           {3, 3, {u"hello "}},
           {5, 5, {u"hello "}},  // on the space: the item it belongs to
           {6, 6, {u"world "}},
           {3, 8, {u"hello ", u"world "}},  // items touched, each whole
           {18, 18, {u"\r"}},
       }) {
    EXPECT_EQ(items(doc, c.start, c.end), c.expected) << c.start << "-" << c.end;
  }
  Selection& sel = app->selection();
  sel.setRange(8, 8);
  EXPECT_EQ(sel.words()->first()->text(), u"world ");
  // The end is 12, not 11, because the item includes its trailing space.
  EXPECT_EQ(sel.words()->first()->end(), 12);
  EXPECT_EQ(sel.characters()->first()->text(), u"r");
  sel.setRange(6, 17);
  EXPECT_EQ(sel.words()->count(), 2);
  EXPECT_EQ(sel.words()->last()->text(), u"again");
  // Characters count the space too: 17 - 6 = 11.
  EXPECT_EQ(sel.characters()->count(), 11);
  // Only two items exist, so index 3 is refused, not clamped.
  EXPECT_THROW(sel.words()->item(3), HostError);
}

TEST(Words, FieldIsOneItemWithItsSpaces) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(u"one two three");
  auto field = doc.fields()->add(doc.range(4, 7));
  field->code()->setText(u"eq \\a(x, y)");
  // Read after setText, since the new code changes the field's text.
  std::u16string fieldText = field->range()->text();
  EXPECT_EQ(items(doc, 0, doc.content()->end()),
            (std::vector<std::u16string>{u"one ", fieldText + u" ", u"three", u"\r"}));
  // A point inside the field code gives the whole field.
  long inside = field->code()->start() + 3;
  EXPECT_EQ(items(doc, inside, inside), (std::vector<std::u16string>{fieldText + u" "}));
}

}  // namespace
}  // namespace sonavel::host
