#include "text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sonavel::text {
namespace {

TEST(CodePage, DecodesGbkAndKeepsEveryLineAroundBadBytes) {
  // "中文\r\n" then a lone lead byte, a NUL, an invalid pair, and a final line.
  std::string bytes = std::string("\xd6\xd0\xce\xc4\r\n\x81\nx", 9) + std::string(1, '\0') + "y\n\x81 end";
  std::u16string t = decodeCodePage(bytes, "windows-936");
  EXPECT_EQ(t.substr(0, 4), u"中文\r\n");
  EXPECT_EQ(t.substr(4), std::u16string(u"\uFFFD\nx") + char16_t(0) + u"y\n\uFFFD end");
}

// Longer texts convert piece by piece: a double-byte character or a bad byte
// on the border of two pieces comes out as in a short text.
TEST(CodePage, ALongTextDecodesAsItsPiecesDo) {
  for (std::size_t lead : {0u, 1u}) {
    std::string bytes(lead, 'a');
    std::u16string expected(lead, u'a');
    for (int i = 0; i < 30000; ++i) {
      bytes += (i % 1000 == 999) ? std::string("\x81 ") : std::string("\xd6\xd0");
      expected += (i % 1000 == 999) ? u"\uFFFD " : u"中";
    }
    EXPECT_EQ(decodeCodePage(bytes, "windows-936"), expected) << lead;
    EXPECT_EQ(encodeCodePage(u"中文", "windows-936"), "\xd6\xd0\xce\xc4");  // the kept converter, reused
  }
}

TEST(CodePage, AControlCharacterInTheFileStaysItself) {
  EXPECT_EQ(decodeCodePage(std::string("a\x1a" "b"), "windows-936"), u"a\x1a" "b");
}

TEST(CodePage, EncodeNeverSubstitutesSilently) {
  EXPECT_EQ(encodeCodePage(u"word=|单词|w\\:d|", "windows-936"), "word=|\xb5\xa5\xb4\xca|w\\:d|");
  try {
    encodeCodePage(u"ab\u0259c", "windows-936");
    FAIL() << "no error for a character outside GBK";
  } catch (const EncodeError& e) {
    EXPECT_EQ(e.character(), U'\u0259');
    EXPECT_NE(std::string(e.what()).find("U+0259"), std::string::npos);
  }
  EXPECT_EQ(encodeCodePageLossy(u"ab\u0259c", "windows-936"), "abc");
}

TEST(CodePage, PrefixFittingNeverSplitsADoubleByteCharacter) {
  EXPECT_EQ(codePagePrefixFitting(u"abc", 126), 3u);
  EXPECT_EQ(codePagePrefixFitting(u"a中", 2), 1u);
  EXPECT_EQ(codePagePrefixFitting(u"a中", 3), 2u);
}

TEST(CodePage, EnvironmentNamesAnotherCodePage) {
  ::setenv("SONAVEL_CODEPAGE", "windows-1252", 1);
  EXPECT_EQ(codePageName(), "windows-1252");
  EXPECT_EQ(decodeCodePage("caf\xe9"), u"café");
  ::unsetenv("SONAVEL_CODEPAGE");
  EXPECT_EQ(codePageName(), "windows-936");
}

}  // namespace
}  // namespace sonavel::text
