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
