/*
 * Checks the string helpers on UTF-16 text: like, whose pattern must fit from the first character
 * on, and the functions that trim, change case, split, slice and search.
 */
#include "text/ustring.h"

#include <gtest/gtest.h>

namespace sonavel::text {
namespace {

TEST(Like, PatternsOfTheAddin) {
  struct Case { const char* text; const char* pattern; bool match; };
  const Case cases[] = {
      {"apple", "[A-Z|a-z|]*", true},
      {"1apple", "[A-Z|a-z|]*", false},
      {"", "*", true},
      {"a1", "?#", true},
      {"ab", "[!a]*", false},
      {"\xe4\xb8\xad", "[\xe4\xb8\x80-\xef\xa8\xa9]", true},  // 中 in [一-﨩]
  };
  for (const Case& c : cases)
    EXPECT_EQ(like(fromUtf8(c.text), fromUtf8(c.pattern)), c.match) << c.text << " ~ " << c.pattern;
}

}  // namespace
}  // namespace sonavel::text

namespace sonavel::text {
namespace {

TEST(Strings, EditingHelpers) {
  EXPECT_EQ(trim(u"  a b \t"), u"a b \t");  // spaces only
  EXPECT_EQ(lower(u"ÀPPLE Word"), u"àpple word");
  EXPECT_EQ(upper(u"apple"), u"APPLE");
  EXPECT_EQ(replaceAll(u"a-b-c", u"-", u"--"), u"a--b--c");
  EXPECT_EQ(split(u"a|b||c", u"|"), (std::vector<std::u16string>{u"a", u"b", u"", u"c"}));
  // Empty input gives no parts at all, while the empty field between two bars above is kept.
  EXPECT_TRUE(split(u"", u"|").empty());
  EXPECT_EQ(left(u"abcdef", 2), u"ab");
  EXPECT_EQ(right(u"abcdef", 2), u"ef");
  // Positions count from 1, so start 2 with length 3 gives b, c, d; without a length the slice
  // runs to the end.
  EXPECT_EQ(mid(u"abcdef", 2, 3), u"bcd");
  EXPECT_EQ(mid(u"abc", 3), u"c");
  EXPECT_EQ(mid(u"abc", 9), u"");
  EXPECT_EQ(find(u"Hello", u"LL", 0, true), 2u);
  EXPECT_EQ(find(u"Hello", u"LL", 0, false), std::u16string::npos);
}

}  // namespace
}  // namespace sonavel::text
