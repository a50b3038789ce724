#include "text/codepage.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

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

// What ICU alone makes of a whole buffer, as the code page's decoding is
// defined: U+FFFD for every bad sequence, U+001A substitutions too unless
// the input holds that byte.
std::u16string icuAlone(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open("windows-936", &status);
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  std::u16string out(bytes.size() * 2 + 16, u'\0');
  UChar* target = reinterpret_cast<UChar*>(out.data());
  const char* source = bytes.data();
  ucnv_toUnicode(c, &target, target + out.size(), &source, source + bytes.size(), nullptr, true, &status);
  out.resize(static_cast<std::size_t>(target - reinterpret_cast<UChar*>(out.data())));
  ucnv_close(c);
  if (bytes.find('\x1a') == std::string::npos) std::replace(out.begin(), out.end(), u'\x1a', u'\xfffd');
  return out;
}

// GBK text decodes without ICU where it can (ASCII, valid pairs); the
// result must be ICU's own for any bytes: malformed pairs, a lead byte
// before ASCII or a line end, 0x80 and 0xFF, a lead byte last, runs long
// enough for the sixteen-byte steps.
TEST(CodePage, Windows936IsIcusOwnDecodingForAnyBytes) {
  std::mt19937 rng(936);
  const unsigned char kinds[] = {'a', 'Z', '\n', '\r', '=', 0x1a, 0x00, 0x7f, 0x80, 0xff, 0x81, 0xa1, 0xd6, 0xfe, 0x40, 0x7e};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const std::size_t length = rng() % (round % 10 == 0 ? 400 : 40);
    const bool mostlyText = round % 3 == 0;
    while (bytes.size() < length) {
      if (mostlyText && rng() % 4) {
        bytes += rng() % 2 ? std::string("hello=|") : std::string("\xd6\xd0\xce\xc4");
        continue;
      }
      const unsigned r = rng() % 3;
      bytes += static_cast<char>(r == 0 ? kinds[rng() % std::size(kinds)] : r == 1 ? 0x81 + rng() % 126 : rng() % 256);
    }
    ASSERT_EQ(decodeCodePage(bytes, "windows-936"), icuAlone(bytes)) << "round " << round;
  }
  // The shipped dictionary, whole.
  std::ifstream in(std::filesystem::path(SONAVEL_FIXTURES) / ".." / ".." / "data" / "dictionary.txt", std::ios::binary);
  std::stringstream dictionary;
  dictionary << in.rdbuf();
  ASSERT_GT(dictionary.str().size(), 1000000u);
  EXPECT_TRUE(decodeCodePage(dictionary.str(), "windows-936") == icuAlone(dictionary.str()));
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
