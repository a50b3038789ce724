#include "lexicon/porter_stemmer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lexicon/lexicon_store.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "text/ustring.h"

namespace sonavel::lexicon {
namespace {

namespace fs = std::filesystem;
using text::fromUtf8;
using text::toUtf8;

struct Lexicon {
  fs::path dir = fs::path(testing::TempDir()) / "stemmer-lexicon";
  platform::AddinFolder folder{dir};
  platform::SettingsStore settings{dir / "settings.ini"};
  LexiconStore store{folder, settings};

  explicit Lexicon(const std::vector<std::string>& headwords) {
    for (const std::string& h : headwords) store.addEntry(fromUtf8(h), u"|释义|p|p|");
  }
  std::string stem(const std::string& word) const { return toUtf8(porterAlgo(store).porterAlgorithm(fromUtf8(word))); }
};

struct Case {
  const char* word;
  std::vector<std::string> listed;
  const char* expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.word << " -> " << c.expected; }

class PorterStemmerTable : public testing::TestWithParam<Case> {};

TEST_P(PorterStemmerTable, ReducesToTheFirstListedForm) {
  const Case& c = GetParam();
  EXPECT_EQ(Lexicon(c.listed).stem(c.word), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PorterStemmerTable,
    testing::Values(
        // Step 1: the inflection table, each result tried against the lexicon.
        Case{"cats", {"cat"}, "cat"}, Case{"boxes", {"box"}, "box"}, Case{"studies", {"study"}, "study"},
        Case{"studied", {"study"}, "study"}, Case{"quickly", {"quick"}, "quick"},
        Case{"john's", {"john"}, "john"}, Case{"classes", {"class"}, "class"},
        Case{"makes", {"make"}, "make"},                 // "es" removed, then "e" tried back
        Case{"makes", {"mak", "make"}, "mak"},           // the bare form is tried first
        Case{"relates", {"rel"}, "rel"},                 // goes on with "relate": step 4 drops "ate"
        Case{"kindness", {"kind"}, ""},                  // no row keeps "ss": "kindnes" leads nowhere
        Case{"kindnesses", {"kind"}, "kind"},            // "sses" -> "ss", then step 3 drops "ness"
        Case{"markedly", {"mark"}, "mark"},              // "ly" removed, then "ed"
        Case{"repeated", {"repeat"}, ""},                // the fix-up makes "repeate", step 4 "repe"
        // Step 1, second part, and its fix-up.
        Case{"walked", {"walk"}, "walk"}, Case{"hopping", {"hop"}, "hop"}, Case{"hoping", {"hope"}, "hope"},
        Case{"agreed", {"agree"}, "agree"}, Case{"taller", {"tall"}, "tall"}, Case{"biggest", {"big"}, "big"},
        Case{"fizzed", {"fizz"}, "fizz"}, Case{"conflated", {"conflate"}, "conflate"},
        Case{"troubled", {"trouble"}, "trouble"}, Case{"sized", {"size"}, "size"},
        Case{"crying", {"cry"}, "cry"},                  // "y" after a consonant counts as a vowel
        Case{"feed", {"fee"}, ""},                       // "eed" kept: nothing before it has m > 0
        Case{"bled", {"bl"}, ""},                        // no vowel before "ed": nothing removed
        // Steps 2 to 5.
        Case{"relational", {"relate"}, "relate"}, Case{"rational", {"ration"}, "ration"},
        Case{"hopeful", {"hope"}, "hope"}, Case{"formalize", {"formal"}, "formal"},
        Case{"rental", {"rent"}, "rent"},                // step 4 also when m of "rent" is 1
        Case{"adoption", {"adopt"}, "adopt"},            // "ion" after "t"
        Case{"opinion", {"opin"}, ""},                   // "ion" kept: m > 1 and no "s"/"t" before it
        Case{"union", {"un"}, "un"},                     // "ion" removed when m <= 1
        Case{"cease", {"ceas"}, "ceas"},                 // step 5 drops "e" (m = 1, no cvc)
        Case{"probe", {"prob"}, ""},                     // ... but keeps it after cvc
        Case{"controlling", {"control"}, "control"},     // step 5 drops one "l"
        // Nothing listed along the way.
        Case{"walk", {"walk"}, "walk"},                  // a listed word no step changes
        Case{"walked", {"talk", "walke"}, ""}, Case{"cats", {}, ""},
        // Too short to reduce, even when listed.
        Case{"is", {"i", "is"}, ""}, Case{"a", {"a"}, ""}, Case{"", {""}, ""}));

TEST(PorterStemmer, WordLengthLimitIs255) {
  std::string stem(254, 'k');
  Lexicon lex({stem});
  EXPECT_EQ(lex.stem(stem + "s"), stem) << "255 characters are reduced";
  EXPECT_EQ(lex.stem(stem + "ss"), "") << "256 characters are not";
  EXPECT_EQ(lex.stem("  cats  "), "") << "no listed form for an unlisted lexicon";
  EXPECT_EQ(Lexicon({"cat"}).stem("  cats  "), "cat") << "surrounding spaces are ignored";
}

TEST(PorterStemmer, ListedWordWithEmptyValueCounts) {
  fs::path dir = fs::path(testing::TempDir()) / "stemmer-empty-value";
  platform::AddinFolder folder{dir};
  platform::SettingsStore settings{dir / "settings.ini"};
  LexiconStore store{folder, settings};
  store.addEntry(u"walk", u"");
  EXPECT_EQ(porterAlgo(store).porterAlgorithm(u"walking"), u"walk");
}

// The command line passes the lookup form: trimmed, lower-case, without one
// surrounding pair of apostrophes; an unreduced word gives an empty line.
TEST(PorterStemmer, CommandLine) {
  fs::path home = fs::path(testing::TempDir()) / "stemmer-cli";
  fs::create_directories(home);
  std::ofstream(home / "dictionary.txt", std::ios::binary) << "walk=|x|w|w|\r\ncat=|y|k|k|\r\n";
  if (!fs::exists(SONAVEL_CLI)) GTEST_SKIP() << "the command line is not built";
  std::string cmd = std::string("'") + SONAVEL_CLI + "' --home '" + home.string() + "' --config '" +
                    (home / "s.ini").string() + "' stem ' Walked' \"'Cats'\" xyzzy";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "walk\ncat\n\n");

  fs::remove(home / "dictionary.txt");
  EXPECT_NE(pclose(popen((cmd + " 2>/dev/null").c_str(), "r")), 0) << "no dictionary is an error";
}

}  // namespace
}  // namespace sonavel::lexicon
