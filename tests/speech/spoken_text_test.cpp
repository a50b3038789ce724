/*
 * Checks that spokenText blanks out field codes with spaces and keeps the text length, so an
 * offset in the result is the same offset in the input.
 */
#include "speech/spoken_text.h"

#include <gtest/gtest.h>

namespace sonavel::speech {
namespace {

TEST(SpokenText, ShowsWhatTheReaderSeesAtTheSameOffsets) {
  const struct { std::u16string in, out; } cases[] = {
      {u"plain words.", u"plain words."},
      {u"a \x13" u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/wC:k/,walk)\x15 b",
       u"a " + std::u16string(34, u' ') + u"walk" + u"   b"},
      {u"\x13 PAGE \x14" u"12\x15", u"        12 "},
      {u"\x13" u"eq \\a(x\\,y,w\\,v)\x15", u"            w\\,v  "},  // escaped commas belong to the element
      {u"\x13 QUOTE \x13 PAGE \x14" u"3\x15 \x14" u"3\x15.", std::u16string(20, u' ') + u"3 ."},
      {u"broken \x13 eq (a,b", u"broken          "},  // no end mark: hidden to the end
  };
  for (const auto& c : cases) {
    std::u16string got = spokenText(c.in);
    // Length is checked apart from content, because one lost character would shift every later
    // offset.
    EXPECT_EQ(got.size(), c.in.size());
    EXPECT_EQ(got, c.out);
  }
}

}  // namespace
}  // namespace sonavel::speech
