// The lines the dictionary manager reads and writes.
#include "dictman/records.h"

#include <gtest/gtest.h>

#include "text/ustring.h"

namespace sonavel::dictman {
namespace {

TEST(Records, VocabularyLines) {
  struct Case {
    const char16_t* line;
    const char16_t* typed;  // the separator box
    std::optional<std::u16string> word;
  };
  const Case cases[] = {
      {u"apple\t苹果", u"T", u"apple"},          // "T" is a tab
      {u"apple\t苹果", u"t", u"apple"},          // in either case
      {u"apple", u"T", std::nullopt},           // no tab: not listed
      {u"  ice cream \t冰淇淋", u"T", u"ice cream"},  // trimmed before the separator
      {u"ice cream", u"", u"ice cream"},         // no separator: the whole line
      {u" ice  cream ", u"", u" ice  cream "},   // inner and outer spaces kept
      {u"\"quoted\"", u"", u"quoted"},           // double quotes go first
      {u"a,b", u",", u"a"},
      {u"", u"", std::nullopt},
      {u"   ", u"", std::nullopt},
      {u"\tx", u"T", std::nullopt},             // an empty word is no word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vocabularyWord(c.line, separatorFromBox(c.typed)), c.word) << text::toUtf8(c.line);
  }
}

TEST(Records, ADictionaryLineAndTheSameCsvLineImportAlike) {
  const Entry want{u"apple", u"苹果", u"5Apl", u"5Apl"};
  EXPECT_EQ(importLine(u"apple=|苹果|5Apl|5Apl|", false), want);
  EXPECT_EQ(importLine(u"apple,苹果,5Apl,5Apl", true), want);
  EXPECT_EQ(importLine(u"\"apple\",\"苹果\",\"5Apl\",\"5Apl\",\"有\",\"00001\"", true), want);
}

TEST(Records, ImportLines) {
  struct Case {
    const char16_t* line;
    bool csv;
    std::optional<Entry> entry;
  };
  const Case cases[] = {
      {u"go=|去|gEu|", false, Entry{u"go", u"去", u"gEu", u""}},    // missing fields are empty
      {u"Go=|去|gEu|gEJ|extra|", false, Entry{u"Go", u"去", u"gEu", u"gEJ"}},  // case as read
      {u"a=b=|x|y|z|", false, Entry{u"a=b", u"x", u"y", u"z"}},      // the word ends at "=|"
      {u"[word]", false, std::nullopt},
      {u"apple=1", false, std::nullopt},                           // a vocabulary line
      {u"=|x|y|z|", false, std::nullopt},
      {u"word", true, Entry{u"word", u"", u"", u""}},              // one column
      {u",x,y,z", true, std::nullopt},
      {u"a,\"b,c\",d", true, Entry{u"a", u"b", u"c", u"d"}},      // quotes go, commas split
  };
  for (const Case& c : cases) EXPECT_EQ(importLine(c.line, c.csv), c.entry) << text::toUtf8(c.line);
}

TEST(Records, WrittenForms) {
  const Entry e{u"ice cream", u"冰淇淋", u"ais kri:m", u"aIs kri:m"};
  EXPECT_EQ(dictionaryLine(e), u"ice cream=|冰淇淋|ais kri:m|aIs kri:m|");
  EXPECT_EQ(csvLine(e, u"有", u"00007"), u"\"ice cream\",\"冰淇淋\",\"ais kri:m\",\"aIs kri:m\",\"有\",\"00007\"");
  EXPECT_EQ(vocabularyLine(u"ice cream"), u"ice cream=1");
  EXPECT_EQ(rowNumber(1), u"00001");
  EXPECT_EQ(rowNumber(123456), u"123456");
  EXPECT_TRUE(isCsvName(u"Words.CSV"));
  EXPECT_FALSE(isCsvName(u"words.usd"));
}

TEST(Records, InputFilesInTheirEncoding) {
  EXPECT_EQ(decodeInputFile("\xEF\xBB\xBF\xE7\x8C\xAB"), u"猫");   // UTF-8 with its mark
  EXPECT_EQ(decodeInputFile("\xE5\xB0\x8F\xE7\x8C\xAB\xE5\x92\xAA=|x|"), u"小猫咪=|x|");  // UTF-8 without
  EXPECT_EQ(decodeInputFile("\xC6\xBB\xB9\xFB=|x|"), u"苹果=|x|");  // the code page (GBK)
  EXPECT_EQ(decodeInputFile("\xC3\xA8=|x|"), u"猫=|x|");  // GBK that is also valid UTF-8 ("è")
  EXPECT_EQ(decodeInputFile(std::string("\xFF\xFE\x2B\x73", 4)), u"猫");  // UTF-16
  const auto lines = text::splitLines(u"a\r\nb\nc\rd\r\n");
  EXPECT_EQ(lines, (std::vector<std::u16string_view>{u"a", u"b", u"c", u"d"}));
}

}  // namespace
}  // namespace sonavel::dictman
