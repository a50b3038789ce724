#include "lexicon/phonetic_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lexicon/lexicon_store.h"
#include "lexicon/lookup_rules.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/profile_file.h"
#include "platform/settings_store.h"
#include "text/ustring.h"

namespace sonavel::lexicon {
namespace {

namespace fs = std::filesystem;
using text::toUtf8;

// ---------------------------------------------------------------------------
// Pure rules

TEST(LookupRules, VoicelessEnding) {
  for (std::u16string_view s : {u"kAt", u"stCp", u"bUk", u"lAf", u"bVs", u"bBW", u"fIF", u""})
    EXPECT_TRUE(IStheendofQFY(s)) << toUtf8(s);
  for (std::u16string_view s : {u"dRg", u"bed", u"sT", u"w", u"kAT", u"kAS", u"bI"})
    EXPECT_FALSE(IStheendofQFY(s)) << toUtf8(s);
}

TEST(LookupRules, FieldsAndDefaultTranscription) {
  constexpr std::u16string_view v = u"|苹果| 5Apl | 5Ap(E)l |";
  EXPECT_EQ(valueField(v, 0), u"");
  EXPECT_EQ(valueField(v, 1), u"苹果");
  EXPECT_EQ(valueField(v, 2), u" 5Apl ");
  EXPECT_EQ(valueField(v, 4), u"");
  EXPECT_EQ(valueField(v, 7), u"");   // beyond the end
  EXPECT_EQ(valueField(v, -1), u"");  // a hand-edited style of -3
  EXPECT_EQ(valueField(u"|only", 3), u"");
  EXPECT_EQ(trimSpaces(u"  a b  "), u"a b");
  EXPECT_EQ(defaultPhonetic(u"ru:t,raJt;raJt"), u"ru:t");
  EXPECT_EQ(defaultPhonetic(u"Ab;c,d"), u"Ab");
  EXPECT_EQ(defaultPhonetic(u"plain"), u"plain");
  EXPECT_EQ(stripApostrophes(u"'cats'"), u"cats");
  EXPECT_EQ(stripApostrophes(u"''x''"), u"'x'");
  EXPECT_EQ(stripApostrophes(u"'"), u"");
}

TEST(LookupRules, KindAndDoublingLetter) {
  EXPECT_EQ(inflectionOf(u"cats"), Inflection::Plural);
  EXPECT_EQ(inflectionOf(u"WALKED"), Inflection::Past);
  EXPECT_EQ(inflectionOf(u"singing"), Inflection::Progressive);
  EXPECT_EQ(inflectionOf(u"taller"), Inflection::Comparative);
  EXPECT_EQ(inflectionOf(u"tallest"), Inflection::Superlative);
  EXPECT_EQ(inflectionOf(u"quickly"), Inflection::Adverb);
  EXPECT_EQ(inflectionOf(u"rental"), Inflection::None);
  EXPECT_EQ(inflectionOf(u""), Inflection::None);
  EXPECT_EQ(doublingLetter(u"star"), u"r");
  EXPECT_EQ(doublingLetter(u"store"), u"r");
  EXPECT_EQ(doublingLetter(u"sing"), u"g");
  EXPECT_EQ(doublingLetter(u"tall"), u"");
}

TEST(LookupRules, SpokenEndingByKind) {
  struct Case {
    const char16_t* word;
    const char16_t* stem;
    const char16_t* base;
    const char16_t* newStyle;  // "音标样式" 1
    const char16_t* oldStyle;  // "音标样式" 0
  };
  const Case cases[] = {
      {u"cats", u"cat", u"kAt", u"kAts", u"kAts"},            // voiceless
      {u"dogs", u"dog", u"dRg", u"dRgz", u"dRgz"},            // voiced
      {u"days", u"day", u"deI", u"deIz", u"deIz"},            // vowel
      {u"boxes", u"box", u"bRks", u"bRksIz", u"bRksiz"},      // sibilant spelling
      {u"wishes", u"wish", u"wIF", u"wIFIz", u"wIFiz"},
      {u"faces", u"face", u"feIs", u"feIsIz", u"feIsiz"},
      {u"studies", u"study", u"stQdI", u"stQdIz", u"stQdIz"},  // stem ends in I
      {u"walked", u"walk", u"wC:k", u"wC:kt", u"wC:kt"},
      {u"played", u"play", u"pleI", u"pleId", u"pleId"},
      {u"wanted", u"want", u"wDnt", u"wDntId", u"wDntid"},    // dental spelling
      {u"needed", u"need", u"ni:d", u"ni:dId", u"ni:did"},
      {u"walking", u"walk", u"wC:k", u"wC:kIN", u"wC:kiN"},
      {u"singing", u"sing", u"sIN", u"sINgIN", u"sINgiN"},    // stem ends in g
      {u"storing", u"store", u"stC:", u"stC:rIN", u"stC:riN"}, // stem ends in re
      {u"taller", u"tall", u"tC:l", u"tC:lE", u"tC:lE"},
      {u"farther", u"far", u"fB:", u"fB:rE", u"fB:rE"},
      {u"tallest", u"tall", u"tC:l", u"tC:lIst", u"tC:list"},
      {u"prettiest", u"pretty", u"prItI", u"prItIst", u"prItIst"},
      {u"quickly", u"quick", u"kwIk", u"kwIklI", u"kwIkli"},
      {u"rental", u"rent", u"rent", u"", u""},                 // no spoken ending known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8(inflectPhonetic(c.base, c.word, c.stem, true)), toUtf8(c.newStyle)) << toUtf8(c.word);
    EXPECT_EQ(toUtf8(inflectPhonetic(c.base, c.word, c.stem, false)), toUtf8(c.oldStyle)) << toUtf8(c.word);
  }
}

// Every variant of every alternative takes its own ending.
TEST(LookupRules, EndingOnEveryVariant) {
  struct Case {
    const char16_t* word;
    const char16_t* stem;
    const char16_t* base;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"routes", u"route", u"ru:t,raJt;raJt", u"ru:ts,raJts;raJts"},
      {u"tomatoes", u"tomato", u"tE5mB:tEJ;tE5meItEJ", u"tE5mB:tEJz;tE5meItEJz"},
      // each variant judged by its own last sound
      {u"houses", u"house", u"haJs,haJz", u"haJsIz,haJzIz"},
      {u"roofs", u"roof", u"ru:f,rJf;ru:v", u"ru:fs,rJfs;ru:vz"},
      {u"happiest", u"happy", u"5hApI,5hApi:", u"5hApIst,5hApi:Ist"},
      // spaces around a variant stay outside the ending
      {u"routes", u"route", u"ru:t, raJt ;raJt", u"ru:ts, raJts ;raJts"},
      // an empty variant gets nothing, an empty transcription the bare ending
      {u"cats", u"cat", u"kAt,,", u"kAts,,"},
      {u"cats", u"cat", u"", u"s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toUtf8(inflectPhonetic(c.base, c.word, c.stem, true)), toUtf8(c.expected)) << toUtf8(c.base);
}

}  // namespace
}  // namespace sonavel::lexicon
