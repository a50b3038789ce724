// The committed default dictionary: it is exactly the generator's output from
// the committed tables and Debian's word list, and every line is sound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "builder.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/notation.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::dictdata {
namespace {

namespace fs = std::filesystem;
const fs::path kData = SONAVEL_DATA;
const fs::path kWordList = "/usr/share/dict/british-english";

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& committed() {
  static const std::string bytes = readBytes(kData / "dictionary.txt");
  return bytes;
}

TEST(Dictionary, IsTheGeneratorsOutput) {
  ASSERT_TRUE(fs::exists(kWordList)) << "the word list comes from Debian's wbritish (scripts/setup)";
  BuildResult r = buildDictionary({kWordList, kData / "tables"});
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  ASSERT_FALSE(committed().empty());
  if (r.bytes != committed()) {
    // Name the first line that differs rather than two megabytes.
    std::istringstream a(r.bytes), b(committed());
    std::string la, lb;
    int n = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++n;
    FAIL() << "data/dictionary.txt is not the generator's output (run data/build-dictionary); first difference at line "
           << n << ":\n  built:     " << la << "\n  committed: " << lb;
  }
}

// Syllable nuclei of one VUD transcription (either notation): vowel letters,
// a diphthong counted once, a syllabic l after a consonant.
int syllables(std::u16string_view t) {
  static const std::u16string_view diphthongs[] = {u"ai", u"aI", u"ei", u"eI", u"Ci", u"CI", u"au", u"aJ", u"Eu",
                                                   u"EJ", u"iE", u"IE", u"ZE", u"eE", u"uE", u"JE"};
  auto vowel = [](char16_t c) { return std::u16string_view(u"aeiuAQECRBZDIJ\\").find(c) != std::u16string_view::npos; };
  int n = 0;
  for (std::size_t i = 0; i < t.size();) {
    char16_t c = t[i];
    if (vowel(c)) {
      ++n;
      std::size_t len = 1;
      for (auto d : diphthongs)
        if (t.substr(i, 2) == d) len = 2;
      i += len;
      continue;
    }
    if (c == u'l' && i > 0 && !vowel(t[i - 1]) && t[i - 1] != u':' && t[i - 1] != u'5' && t[i - 1] != u'7' &&
        (i + 1 == t.size() || !vowel(t[i + 1])))
      ++n;
    ++i;
  }
  return n;
}

TEST(Dictionary, EveryLineIsSound) {
  const std::string& bytes = committed();
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(bytes.ends_with("\r\n"));
  std::u16string text = text::decodeCodePage(bytes, "windows-936");
  ASSERT_EQ(text.find(u'\uFFFD'), std::u16string::npos) << "not valid GBK";

  const std::u16string_view vudLetters = u"abdefhijklmnprstuvwzAQECRBZDIJNTWFV^\\:57";
  std::size_t lines = 0, problems = 0;
  std::u16string previous;
  for (std::u16string_view line : text::splitViews(text, u"\r\n")) {
    if (line.empty()) continue;  // after the last line end
    ++lines;
    auto fail = [&](const std::string& why) {
      if (++problems <= 20) ADD_FAILURE() << why << ": " << text::toUtf8(line);
    };
    ASSERT_EQ(line.find(u'\n'), std::u16string_view::npos) << "a bare LF";
    auto eq = line.find(u'=');
    if (eq == std::u16string_view::npos || line.find(u'=', eq + 1) != std::u16string_view::npos) { fail("not one ="); continue; }
    std::u16string head(line.substr(0, eq));
    // Lower-case letters; an apostrophe (don't) or hyphen (well-known) only
    // between letters.
    if (head.empty() || head.find_first_not_of(u"abcdefghijklmnopqrstuvwxyz'-") != std::u16string::npos ||
        head.find_first_of(u"'-") == 0 || head.find_last_of(u"'-") == head.size() - 1)
      fail("headword");
    if (!(previous < head)) fail("not sorted or repeated");
    previous = head;
    auto fields = text::split(line.substr(eq + 1), u"|");
    if (fields.size() != 5 || !fields[0].empty() || !fields[4].empty()) { fail("not |gloss|old|new|"); continue; }
    const std::u16string& oldVud = fields[2];
    const std::u16string& newVud = fields[3];
    if (oldVud.empty()) fail("no phonetic");
    for (const auto* field : {&oldVud, &newVud})
      for (auto alternative : text::split(*field, u";"))
        for (auto variant : text::split(alternative, u",")) {
          if (variant.empty()) fail("empty alternative");
          if (variant.find_first_not_of(vudLetters) != std::u16string::npos) fail("not VUD letters");
          auto primaries = std::count(variant.begin(), variant.end(), u'5');
          if (syllables(variant) > 1 && primaries != 1) fail("not exactly one primary stress");
        }
    if (lexicon::OldToNewSymbol(oldVud) != newVud) fail("new notation is not the old one converted");
  }
  EXPECT_EQ(problems, 0u);
  EXPECT_GT(lines, 50000u);

  // The lexicon's own reader takes every line.
  lexicon::ViewMap map;
  map.addLines(text);
  EXPECT_EQ(map.size(), lines);
  auto apple = map.find(u"apple");
  ASSERT_TRUE(apple);
  EXPECT_EQ(*apple, u"|苹果|5Apl|5Apl|");
}

// Every derived form of a word of the fix-up and heteronym tables (columns,
// advanced, observed, recorded) begins with one of its base's readings: the
// regular ending is added to the table's reading, not to espeak-ng's own.
// (Function words are left out: their -s, -ed, -ing spellings are mostly
// other words, such as things and themes.)
TEST(Dictionary, DerivedFormsOfTableWordsStartWithTheirBase) {
  std::u16string text = text::decodeCodePage(committed(), "windows-936");
  lexicon::ViewMap map;
  map.addLines(text);
  std::map<std::string, std::string> tables;
  for (const char* name : {"heteronyms.tsv", "fixups.tsv"})
    for (auto& [w, ipa] : readTable(kData / "tables" / name)) tables[w] = ipa;
  auto unstressed = [](std::u16string_view t) {
    std::u16string s;
    for (char16_t c : t)
      if (c != u'5' && c != u'7') s += c;
    return s;
  };
  auto readings = [&](std::u16string_view value) {
    std::vector<std::u16string> out;
    auto fields = text::split(value, u"|");
    if (fields.size() < 3) return out;
    for (auto alternative : text::split(fields[2], u";"))
      for (auto variant : text::split(alternative, u",")) out.push_back(unstressed(variant));
    return out;
  };
  std::size_t checked = 0;
  for (const auto& [base, ipa] : tables) {
    auto value = map.find(text::fromUtf8(base));
    if (!value || base.size() < 3) continue;
    std::vector<std::u16string> bases = readings(*value);
    for (std::string suffix : {"s", "es", "ed", "d", "ing", "er", "ly"}) {
      std::string derived = base + suffix;
      if (suffix == "ing" && base.ends_with('e')) derived = base.substr(0, base.size() - 1) + "ing";
      if (tables.count(derived)) continue;
      auto d = map.find(text::fromUtf8(derived));
      if (!d) continue;
      std::u16string first = readings(*d).front();
      bool ok = false;
      for (const auto& b : bases) {
        // A final syllabic l or ə that the ending joins: bottling, -ally.
        std::u16string stem = b;
        if (!stem.empty() && (stem.back() == u'l' || stem.back() == u'E')) stem.pop_back();
        if (first.starts_with(stem)) ok = true;
      }
      ++checked;
      EXPECT_TRUE(ok) << derived << " " << text::toUtf8(first) << " does not start with a reading of " << base;
    }
  }
  EXPECT_GT(checked, 150u);
}

// The build's rules on a small word list and tables.
TEST(Dictionary, BuildRulesOnASmallList) {
  const fs::path mini = fs::path(SONAVEL_FIXTURES) / "data" / "mini";
  BuildResult r = buildDictionary({mini / "words.txt", mini / "tables"});
  EXPECT_TRUE(r.problems.empty());
  std::u16string text = text::decodeCodePage(r.bytes, "windows-936");
  // Possessives, acronyms, mixed case, unlisted capitalised words and
  // accented spellings are left out; a listed capitalised word and a word of
  // the reviewed table that the list lacks come in, lower case and sorted.
  std::vector<std::string> heads;
  for (auto line : text::split(text, u"\r\n"))
    if (!line.empty()) heads.push_back(text::toUtf8(line.substr(0, line.find(u'='))));
  // Roman numerals and vowelless abbreviations go; the list's contractions
  // stay; a compound of the tables comes in.
  EXPECT_EQ(heads, (std::vector<std::string>{"absurd", "absurder", "absurdest", "apple", "apples", "big", "bigger", "book", "booked", "color", "don't",
                                             "english", "go", "going", "i'm", "known", "record", "recorded", "rewrite",
                                             "saw", "sawing", "the", "well", "well-known", "work", "works", "write"}));
  auto line = [&](std::u16string_view head) {
    for (auto l : text::split(text, u"\r\n"))
      if (l.starts_with(std::u16string(head) + u"=")) return text::toUtf8(l);
    return std::string();
  };
  // A gloss loses what GBK lacks and the field separators, never its line.
  EXPECT_EQ(line(u"apple"), "apple=|苹果；abc|5Apl|5Apl|");
  // An inflected form takes its base's gloss; the reviewed table wins over
  // CC-CEDICT; the tables' transcriptions win over espeak-ng.
  EXPECT_EQ(line(u"apples"), "apples=|苹果；abc|5Aplz|5Aplz|");
  EXPECT_EQ(line(u"booked"), "booked=|书；书籍|bukt|bJkt|");
  EXPECT_EQ(line(u"english"), "english=|英语|5iN^liF|5IN^lIF|");
  EXPECT_EQ(line(u"record"), "record=||5rekC:d;ri5kC:d|5rekC:d;rI5kC:d|");
  EXPECT_EQ(line(u"the"), "the=||TE,Ti:|TE,Ti:|");
  // Derived forms of a table word follow its reading (the heteronym's verb
  // for -ed); no r the spelling lacks; compounds join their parts.
  EXPECT_EQ(line(u"recorded"), "recorded=||ri5kC:did|rI5kC:dId|");
  EXPECT_EQ(line(u"sawing"), "sawing=|锯子|5sC:iN|5sC:IN|");
  EXPECT_EQ(line(u"well-known"), "well-known=||7wel5nEun|7wel5nEJn|");
  // re- "again": no gloss of its own, read as r + a vowel + a core word.
  EXPECT_EQ(line(u"rewrite"), "rewrite=||7ri:5rait|7ri:5raIt|");
  // Glosses: a sense naming another word's past never passes (sawing); a
  // regular plural glosses as its base first; -er of an adjective is 更…; a
  // two-letter base counts for -ing.
  EXPECT_EQ(line(u"works"), "works=|工作；书籍|wE:ks|w\\:ks|");
  EXPECT_EQ(line(u"bigger"), "bigger=|更大的|5bi^E|5bI^E|");
  EXPECT_EQ(line(u"going"), "going=|去|5^EuiN|5^EJIN|");
  // A superlative whose base is glossed otherwise names its base.
  EXPECT_TRUE(line(u"absurdest").starts_with("absurdest=|absurd的最高级|")) << line(u"absurdest");
  EXPECT_TRUE(r.bytes.ends_with("|\r\n"));
  EXPECT_EQ(r.stats.headwords, 27u);
  EXPECT_EQ(r.stats.withGloss, 17u);
}

}  // namespace
}  // namespace sonavel::dictdata
