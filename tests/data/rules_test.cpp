// The generator's rules that look at the spelling or at other words.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "phonetics.h"
#include "rules.h"

namespace sonavel::dictdata {
namespace {

const std::set<std::string, std::less<>> kWords{"able", "honest", "all", "act", "ability", "usual", "cover",
                                                "comfort", "build", "normal", "human", "sent"};
const WordTest kIsWord = [](std::string_view w) { return kWords.count(w) > 0; };

struct Case {
  const char* spelling;
  const char* before;
  const char* after;  // nullptr: unchanged
};

TEST(Rules, PrefixConsonantStaysWithThePrefix) {
  const Case cases[] = {
      {"unable", "ʌˈneɪbl", "ʌnˈeɪbl"},
      {"dishonest", "dɪˈsɒnɪst", "dɪsˈɒnɪst"},
      {"translation", "trænˈsleɪʃən", "trænsˈleɪʃən"},
      {"unusual", "ʌˈnjuːʒuəl", "ʌnˈjuːʒuəl"},
      // The linking r stays with over-; a base beginning with r keeps its own.
      {"overall", "ˌəʊvəˈrɔːl", "ˌəʊvərˈɔːl"},
      {"interrupt", "ˌɪntəˈrʌpt", nullptr},
      // Compounds of the list.
      {"whatever", "wɒˈtevə", "wɒtˈevə"},
      {"weekend", "ˌwiːˈkend", "ˌwiːkˈend"},
      // dis-, mis-, in- only before a free base; s before p, t, k begins the
      // stressed syllable; a doubled letter is one sound of the base.
      {"initial", "ɪˈnɪʃəl", nullptr},
      {"inability", "ˌɪnəˈbɪləti", nullptr},
      {"discover", "dɪˈskʌvə", nullptr},
      {"dissent", "dɪˈsent", nullptr},
      // Without a free base a vowel after the prefix keeps the onset.
      {"unite", "juˈnaɪt", nullptr},
  };
  for (const auto& c : cases) {
    Phones p = fromIpa(c.before);
    bool changed = keepPrefixConsonant(p, c.spelling, kIsWord);
    EXPECT_EQ(toIpa(p), c.after ? c.after : c.before) << c.spelling;
    EXPECT_EQ(changed, c.after != nullptr) << c.spelling;
  }
}

TEST(Rules, UnstressedPrefixVowelIsReduced) {
  const Case cases[] = {
      {"observe", "ɒbˈzɜːv", "əbˈzɜːv"},
      {"submit", "sʌbˈmɪt", "səbˈmɪt"},
      {"accept", "ækˈsept", "əkˈsept"},
      {"atomic", "æˈtɒmɪk", "əˈtɒmɪk"},
      // A secondary stress, a free base of the core vocabulary, a- before two
      // consonants, and a primary not on the second syllable keep the vowel.
      {"obligation", "ˌɒblɪˈɡeɪʃən", nullptr},
      {"abnormal", "æbˈnɔːml", nullptr},
      {"ambition", "æmˈbɪʃən", nullptr},
      {"activity", "ækˈtɪvəti", nullptr},
  };
  const WordTest core = [](std::string_view w) { return w == "normal"; };
  for (const auto& c : cases) {
    Phones p = fromIpa(c.before);
    EXPECT_EQ(reducePrefixVowel(p, c.spelling, core), c.after != nullptr) << c.spelling;
    EXPECT_EQ(toIpa(p), c.after ? c.after : c.before) << c.spelling;
  }
}

TEST(Rules, TeenNumbersAndSecondaryStresses) {
  Phones thirteen = fromIpa("ˈθɜːtiːn");
  EXPECT_TRUE(stressTeen(thirteen, "thirteen"));
  EXPECT_EQ(toIpa(thirteen), "ˌθɜːˈtiːn");
  Phones sixteenth = fromIpa("ˈsɪkstiːnθ");
  EXPECT_TRUE(stressTeen(sixteenth, "sixteenth"));
  EXPECT_EQ(toIpa(sixteenth), "ˌsɪksˈtiːnθ");
  Phones canteen = fromIpa("kænˈtiːn");
  EXPECT_FALSE(stressTeen(canteen, "canteen"));

  // CMUdict's pattern: a secondary where it stresses a long vowel or a
  // diphthong before the main stress and the syllables agree; not on a
  // reduced or short vowel (instead: IH2 N S T EH1 D).
  Phones outside = fromIpa("aʊtˈsaɪd");
  EXPECT_TRUE(addSecondaryBeforePrimary(outside, "11"));
  EXPECT_EQ(toIpa(outside), "ˌaʊtˈsaɪd");
  Phones about = fromIpa("əˈbaʊt");
  EXPECT_FALSE(addSecondaryBeforePrimary(about, "21"));
  Phones instead = fromIpa("ɪnˈsted");
  EXPECT_FALSE(addSecondaryBeforePrimary(instead, "21"));
  Phones okay = fromIpa("əʊˈkeɪ");
  EXPECT_FALSE(addSecondaryBeforePrimary(okay, "201")) << "syllable counts differ";
  Phones record = fromIpa("ˈrekɔːd");
  EXPECT_FALSE(addSecondaryBeforePrimary(record, "21")) << "the main stress differs";
}

TEST(Rules, DerivedFormsAddTheRegularEnding) {
  struct EndingCase {
    const char* base;
    Ending ending;
    bool withR;
    const char* ipa;
  };
  const EndingCase cases[] = {
      {"ˈkɒləm", Ending::Plural, false, "ˈkɒləmz"},
      {"ədˈvɑːns", Ending::Plural, false, "ədˈvɑːnsɪz"},
      {"ˈrekɔːd", Ending::Plural, false, "ˈrekɔːdz"},
      {"ˈɪndəstri", Ending::Plural, false, "ˈɪndəstriz"},
      {"ədˈvɑːns", Ending::Past, false, "ədˈvɑːnst"},
      {"əbˈzɜːv", Ending::Past, false, "əbˈzɜːvd"},
      {"rɪˈkɔːd", Ending::Past, false, "rɪˈkɔːdɪd"},
      {"hæv", Ending::Ing, false, "ˈhævɪŋ"},
      {"əbˈskjʊə", Ending::Ing, true, "əbˈskjʊərɪŋ"},
      {"ˈvɪəkl", Ending::Plural, false, "ˈvɪəklz"},
      {"ˌsuːpəˈfɪʃl", Ending::Ly, false, "ˌsuːpəˈfɪʃəli"},
      {"juˈniːk", Ending::Ly, false, "juˈniːkli"},
      {"əbˈzɜːv", Ending::Er, false, "əbˈzɜːvə"},
  };
  for (const auto& c : cases) EXPECT_EQ(toIpa(withEnding(fromIpa(c.base), c.ending, c.withR)), c.ipa) << c.base;
}

TEST(Rules, AgainPrefixAndCompounds) {
  EXPECT_EQ(toIpa(againPrefixed(fromIpa("bɪld"))), "ˌriːˈbɪld");
  EXPECT_EQ(toIpa(againPrefixed(fromIpa("ˈəʊpən"))), "ˌriːˈəʊpən");
  EXPECT_EQ(toIpa(joinCompound(fromIpa("wel"), fromIpa("nəʊn"), false)), "ˌwelˈnəʊn");
  EXPECT_EQ(toIpa(joinCompound(fromIpa("ˈfɒləʊ"), fromIpa("ʌp"), true)), "ˈfɒləʊʌp");
  EXPECT_EQ(toIpa(joinCompound(fromIpa("self"), fromIpa("kənˈtrəʊl"), false)), "ˌselfkənˈtrəʊl");
  EXPECT_EQ(toIpa(joinCompound(fromIpa("ˈtwenti"), fromIpa("wʌn"), false)), "ˌtwentiˈwʌn");
  EXPECT_EQ(toIpa(defaultReading(fromIpa("ðæt,ðət"))), "ðæt");
  EXPECT_EQ(toIpa(defaultReading(fromIpa("ˈrekɔːd;rɪˈkɔːd"))), "ˈrekɔːd");
}

}  // namespace
}  // namespace sonavel::dictdata
