// The generator's phone model: espeak-ng mnemonics with the British fix-ups,
// and the rendering in the two notations.
#include <gtest/gtest.h>

#include "lexicon/notation.h"
#include "phonetics.h"
#include "text/ustring.h"

namespace sonavel::dictdata {
namespace {

struct EspeakCase {
  const char* mnemonics;
  const char* ipa;
};

TEST(Phonetics, EspeakReadingsGetBritishStressAndVowels) {
  const EspeakCase cases[] = {
      // No mark on one syllable.
      {"w|'3:|d", "wɜːd"},
      // The mark moves to the longest legal onset: v, st, skr, z (not ɡz), l (not tl).
      {"j|,u:|n|I|v|'3:|s|I2|t|i", "ˌjuːnɪˈvɜːsəti"},
      {"I|n|s|t|'E|d", "ɪnˈsted"},
      {"d|I|s|k|r|'aI|b", "dɪˈskraɪb"},
      {"I|g|z|'a|k|t|l|i", "ɪɡˈzæktli"},
      {"a#|t|l|'a|n|t|I|k", "ətˈlæntɪk"},
      // A secondary stress after the primary is dropped.
      {"f|'oU|t|@|g|r|,aa|f", "ˈfəʊtəɡrɑːf"},
      // Only a secondary: it becomes the primary. Of several primaries the
      // last is the main stress, the earlier ones secondary.
      {"k|,a|r|i", "ˈkæri"},
      {"k|@|N|g|r|'a|tS|U|l|'eI|S|@|n|z", "kənˌɡrætʃʊˈleɪʃənz"},
      {"a|n|t|'I|s|I|p|'eI|S|@|n", "ænˌtɪsɪˈpeɪʃən"},
      // Syllabic l after a consonant; before a vowel it begins the syllable;
      // after a vowel it is əl.
      {"l|'I|t|@L", "ˈlɪtl"},
      {"g|'a|t|@L|I2|N", "ˈɡætlɪŋ"},
      {"'E|T|@L", "ˈeθl"},
      {"r|'i:|@L", "ˈriːəl"},
      // -ible; linking r before a vowel only; reduced vowels.
      {"p|'0|s|I2|b|@L", "ˈpɒsəbl"},
      {"w|'E|D|3|r-|I|N", "ˈweðərɪŋ"},
      {"f|'A@|r-|t|a#", "ˈfɑːtə"},
      // Unstressed long vowels before a vowel are short; aɪə is aɪ + ə.
      {"j|'u:|Z|u:|@L|i", "ˈjuːʒuəli"},
      {"k|r|i:|'eI|t", "kriˈeɪt"},
      {"f|'aI@", "ˈfaɪə"},
      // The ŋ of a prefix before a stressed k is n; elsewhere it stays.
      {"I|N|k|l|'u:|d", "ɪnˈkluːd"},
      {"h|V|N|g|'e@|r|i|@|n", "hʌŋˈɡeəriən"},
      // An unstressed first e of a word stressed later is ɪ.
      {"E|k|s|p|l|'eI|n", "ɪkˈspleɪn"},
      {"h|E|d|m|'aa|s|t|3", "hedˈmɑːstə"},
  };
  for (const auto& c : cases) EXPECT_EQ(toIpa(fromEspeak(c.mnemonics)), c.ipa) << c.mnemonics;
}

TEST(Phonetics, AnRTheSpellingLacksIsDropped) {
  // espeak-ng sounds an r after ɔː in drawing; overall and boring keep theirs.
  EXPECT_EQ(toIpa(fromEspeak("d|r|'O:|r|I|N", "drawing")), "ˈdrɔːɪŋ");
  EXPECT_EQ(toIpa(fromEspeak("w|I|D|d|r|'O:|r|I|N", "withdrawing")), "wɪðˈdrɔːɪŋ");
  EXPECT_EQ(toIpa(fromEspeak("b|'O:|r|I|N", "boring")), "ˈbɔːrɪŋ");
  EXPECT_EQ(toIpa(fromEspeak(",oU|v|3|r-|'O:|l", "overall")), "ˌəʊvəˈrɔːl");
}

TEST(Phonetics, UnknownMnemonicIsReported) {
  EXPECT_THROW(fromEspeak("k|'Q7|t"), UnknownSymbol);
  EXPECT_THROW(fromIpa("kæt£"), UnknownSymbol);
}

struct RenderCase {
  const char* ipa;
  const char* oldVud;
  const char* newVud;
};

TEST(Phonetics, RendersBothNotationsAndConversionAgrees) {
  const RenderCase cases[] = {
      {"ˈwɔːtə", "5wC:tE", "5wC:tE"},
      {"hɒt", "hCt", "hDt"},
      {"bɜːd", "bE:d", "b\\:d"},
      {"heə", "hZE", "heE"},
      {"ʃʊə", "FuE", "FJE"},
      {"ˈθɔːtfl", "5WC:tfl", "5WC:tfl"},
      {"ˈtʃaɪnə", "5tFainE", "5tFaInE"},
      {"ˈdʒɔɪ", "5dVCi", "5dVCI"},
      {"ˈrekɔːd;rɪˈkɔːd", "5rekC:d;ri5kC:d", "5rekC:d;rI5kC:d"},
      {"ðə,ði,ðiː", "TE,Ti,Ti:", "TE,TI,Ti:"},
      // A short o after ɔː or ɔɪ is written R, which the conversion reaches.
      {"ˈwɔːlɒk", "5wC:lRk", "5wC:lDk"},
      {"ˈbɔɪkɒt", "5bCikRt", "5bCIkDt"},
      {"ˈɒktəʊpɒs", "5CktEupCs", "5DktEJpDs"},
  };
  for (const auto& c : cases) {
    Phones p = fromIpa(c.ipa);
    EXPECT_EQ(toOldVud(p), c.oldVud) << c.ipa;
    EXPECT_EQ(toNewVud(p), c.newVud) << c.ipa;
    EXPECT_EQ(text::toUtf8(lexicon::OldToNewSymbol(text::fromUtf8(toOldVud(p)))), c.newVud) << c.ipa;
  }
}

TEST(Phonetics, LegalOnsets) {
  EXPECT_TRUE(legalOnset({"s", "t", "r"}));
  EXPECT_TRUE(legalOnset({"p", "j"}));
  EXPECT_TRUE(legalOnset({}));
  EXPECT_FALSE(legalOnset({"ŋ"}));
  EXPECT_FALSE(legalOnset({"t", "l"}));
  EXPECT_FALSE(legalOnset({"ɡ", "z"}));
}

}  // namespace
}  // namespace sonavel::dictdata
