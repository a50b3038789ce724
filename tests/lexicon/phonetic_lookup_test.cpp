/*
 * Checks the pronunciation lookup from the bottom up: first the pure string rules, then GetYinbiao
 * on a small in-memory lexicon, the record files, the effects on an open document and finally the
 * command line. LookupTest gives a test its own temporary folder, settings and lexicon, and hands
 * the lookup a LookupState that the test also holds. A lookup therefore shows its work in three
 * places: the returned text, the fields of state_, and the files under the folder's home
 * directory. LookupOnDocumentTest adds an in-memory application and replaces the lookup with one
 * bound to it, so colouring and ending ranges can be checked too.
 */
#include "lexicon/phonetic_lookup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/memory_host.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/lookup_rules.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/profile_file.h"
#include "platform/settings_store.h"
#include "text/codepage.h"
#include "text/ustring.h"
#include "../cli/run_cli.h"

namespace sonavel::lexicon {
namespace {

namespace fs = std::filesystem;
using text::toUtf8;

// ---------------------------------------------------------------------------
// Pure rules

TEST(LookupRules, VoicelessEnding) {
  // The last letter decides. The empty string counts as voiceless, which is why an empty
  // transcription of "cats" becomes the bare "s" further down and not "z".
  for (std::u16string_view s : {u"kAt", u"stCp", u"bUk", u"lAf", u"bVs", u"bBW", u"fIF", u""})
    EXPECT_TRUE(IStheendofQFY(s)) << toUtf8(s);
  // Case carries meaning in this notation: "t" is voiceless but "T" stands for ð, so "kAt" and
  // "kAT" must give different answers. Folding case here would break that.
  for (std::u16string_view s : {u"dRg", u"bed", u"sT", u"w", u"kAT", u"kAS", u"bI"})
    EXPECT_FALSE(IStheendofQFY(s)) << toUtf8(s);
}

TEST(LookupRules, FieldsAndDefaultTranscription) {
  // The leading bar makes field 0 empty, so the explanation is field 1, the old notation field 2
  // and the new notation field 3. The closing bar leaves one more empty field, 4. Fields come back
  // with their spaces, and trimming is a separate step.
  constexpr std::u16string_view v = u"|苹果| 5Apl | 5Ap(E)l |";
  EXPECT_EQ(valueField(v, 0), u"");
  EXPECT_EQ(valueField(v, 1), u"苹果");
  EXPECT_EQ(valueField(v, 2), u" 5Apl ");
  EXPECT_EQ(valueField(v, 4), u"");
  EXPECT_EQ(valueField(v, 7), u"");   // beyond the end
  // The field number is the style plus 2: style 0 reads field 2, style 1 field 3, and -3 gives -1,
  // which has to yield an empty text like an index past the end.
  EXPECT_EQ(valueField(v, -1), u"");  // a hand-edited style of -3
  EXPECT_EQ(valueField(u"|only", 3), u"");
  EXPECT_EQ(trimSpaces(u"  a b  "), u"a b");
  // The cut falls at whichever of comma and semicolon comes first, so both orders are tried.
  EXPECT_EQ(defaultPhonetic(u"ru:t,raJt;raJt"), u"ru:t");
  EXPECT_EQ(defaultPhonetic(u"Ab;c,d"), u"Ab");
  EXPECT_EQ(defaultPhonetic(u"plain"), u"plain");
  EXPECT_EQ(stripApostrophes(u"'cats'"), u"cats");
  // One apostrophe goes from each end, not a whole run of them. A lone apostrophe is both first
  // and last character and must leave an empty text.
  EXPECT_EQ(stripApostrophes(u"''x''"), u"'x'");
  EXPECT_EQ(stripApostrophes(u"'"), u"");
}

TEST(LookupRules, KindAndDoublingLetter) {
  // The kind is read from the spelling alone, in either case, without asking whether a stem
  // exists; finding one is up to the lookup.
  EXPECT_EQ(inflectionOf(u"cats"), Inflection::Plural);
  EXPECT_EQ(inflectionOf(u"WALKED"), Inflection::Past);
  EXPECT_EQ(inflectionOf(u"singing"), Inflection::Progressive);
  EXPECT_EQ(inflectionOf(u"taller"), Inflection::Comparative);
  EXPECT_EQ(inflectionOf(u"tallest"), Inflection::Superlative);
  EXPECT_EQ(inflectionOf(u"quickly"), Inflection::Adverb);
  EXPECT_EQ(inflectionOf(u"rental"), Inflection::None);
  EXPECT_EQ(inflectionOf(u""), Inflection::None);
  // This is the consonant that is heard again before an ending starting with a vowel: "store"
  // gives "r" past its final e, so "storing" becomes stC: + r + IN. "tall" gives nothing, because
  // its l is already in the transcription.
  EXPECT_EQ(doublingLetter(u"star"), u"r");
  EXPECT_EQ(doublingLetter(u"store"), u"r");
  EXPECT_EQ(doublingLetter(u"sing"), u"g");
  EXPECT_EQ(doublingLetter(u"tall"), u"");
}

// Runs one base transcription through both styles. The base is the same for both, so a difference
// between the two expected columns comes from the ending alone: "Iz" against "iz", "IN" against
// "iN".
TEST(LookupRules, SpokenEndingByKind) {
  struct Case {
    const char16_t* word;
    const char16_t* stem;
    const char16_t* base;
    const char16_t* newStyle;  // "音标样式" 1
    const char16_t* oldStyle;  // "音标样式" 0
  };
  // Where the base already ends in I, the ending's own vowel is not added a second time: prItI
  // becomes prItIst, not prItIIst, and this holds in both styles. The spelling of word and stem
  // picks the kind of ending, and the sound of the base then settles its form, as with s after kAt
  // but z after dRg.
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
      // The sibilant is heard, not spelt: tʃ, dʒ, s after any spelling.
      {u"churches", u"church", u"tF\\:tF", u"tF\\:tFIz", u"tF\\:tFiz"},
      {u"church's", u"church", u"tF\\:tF", u"tF\\:tFIz", u"tF\\:tFiz"},
      {u"judges", u"judge", u"dVQdV", u"dVQdVIz", u"dVQdViz"},
      {u"boss's", u"boss", u"bDs", u"bDsIz", u"bDsiz"},
      {u"aches", u"ache", u"eIk", u"eIks", u"eIks"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8(inflectPhonetic(c.base, c.word, c.stem, true)), toUtf8(c.newStyle)) << toUtf8(c.word);
    EXPECT_EQ(toUtf8(inflectPhonetic(c.base, c.word, c.stem, false)), toUtf8(c.oldStyle)) << toUtf8(c.word);
  }
}

// Every variant of every alternative takes its own ending.
TEST(LookupRules, EndingOnEveryVariant) {
  // The separators must come through exactly as they stood, since later steps cut the text at
  // them. Each piece between them is inflected separately, so ru:f takes s while ru:v in the same
  // entry takes z.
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

// ---------------------------------------------------------------------------
// GetYinbiao on a small lexicon

// A lexicon in memory, a settings file and an add-in folder of its own.
class LookupTest : public ::testing::Test {
 protected:
  // The process id and the test name keep tests that run side by side out of each other's folders.
  // Clearing the folder first also lets a test call SetUp again to start over, but state_ is not
  // reset by that and carries over.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sonavel-lookup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    settings_ = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
    folder_ = std::make_unique<platform::AddinFolder>(dir_ / "home");
    lexicon_ = std::make_unique<LexiconStore>(*folder_, *settings_);
    // headword, explanation, old notation, new notation
    const char16_t* entries[][4] = {
        {u"apple", u"苹果", u"5Apl", u"5Ap(E)l"},
        {u"route", u"路线", u"ru:t,raut;raut", u"ru:t,raJt;raJt"},
        {u"cat", u"猫", u"kAt", u"kAt"},
        {u"box", u"盒子", u"bCks", u"bDks"},
        {u"sing", u"唱", u"siN", u"sIN"},
        {u"either", u"任一", u"5aiTE,5i:TE;5i:T\\:", u"5aIT[,5i:TE;5i:T\\:"},
    };
    // Builds the value in the order the lookup reads it: bar, explanation, old notation, new
    // notation, bar. Swapping e[2] and e[3] would exchange the two styles throughout the tests.
    for (auto& e : entries)
      lexicon_->addEntry(e[0], std::u16string(u"|") + e[1] + u"|" + e[2] + u"|" + e[3] + u"|");
    lexicon_->addEntry(u"ghost", u"");  // listed without a value
    // A contraction, and entries with one notation missing or both.
    lexicon_->addEntry(u"don't", u"|不要|dEunt|dEJnt|");
    // Listed as typed, with its apostrophe, so "it's" has to be found as a word of its own before
    // any ending is taken off.
    lexicon_->addEntry(u"it's", u"|它是|its|Its|");
    lexicon_->addEntry(u"church", u"|教堂|tFE:tF|tF\\:tF|");
    lexicon_->addEntry(u"judge", u"|法官|dVQdV|dVQdV|");
    lexicon_->addEntry(u"student", u"|学生|stju:dEnt|stju:dEnt|");
    lexicon_->addEntry(u"pear", u"|梨|pZE||");
    lexicon_->addEntry(u"plum", u"|李子||plQm|");
    lexicon_->addEntry(u"void", u"|空|||");
    lexicon_->addEntry(u"followup", u"|后续|fClEuQp|fDlEJQp|");
    lexicon_->addEntry(u"x-ray", u"|X光|5eksrei|5eksreI|");
    // The null application means there is no document: lookups still answer and record, but
    // nothing can be coloured and no spelling can be checked.
    lookup_ = std::make_unique<PhoneticLookup>(*lexicon_, *settings_, *folder_, nullptr, state_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void set(std::u16string_view key, std::u16string_view value) { settings_->set(key, value); }
  std::string full(std::u16string_view w) { return toUtf8(lookup_->GetYinbiao(w, false)); }
  std::string bare(std::u16string_view w) { return toUtf8(lookup_->GetYinbiao(w, true)); }
  // Reads the file back from disk, so it sees only what has really been written. It gives no value
  // for a word that is not recorded.
  std::optional<std::u16string> variantRecord(std::u16string_view key) {
    return platform::readProfileString(dir_ / "home" / "变体单词.txt", u"变体单词", key);
  }

  // Members are destroyed in reverse order, so the lookup goes first, while the state, lexicon,
  // folder and settings it was built on still exist. Keep lookup_ last.
  fs::path dir_;
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::AddinFolder> folder_;
  std::unique_ptr<LexiconStore> lexicon_;
  LookupState state_;
  std::unique_ptr<PhoneticLookup> lookup_;
};

TEST_F(LookupTest, ListedWordWithTheSettings) {
  struct Case {
    std::vector<std::pair<std::u16string_view, std::u16string_view>> settings;
    const char16_t* word;
    const char* expected;
  };
  // The rows with no settings show the defaults: new notation, first alternative, slashes as
  // brackets, transcription kept and explanation dropped. A bracket set to the empty text is taken
  // as given and does not fall back to the slash, and with both parts switched off the result is
  // empty, without brackets.
  const Case cases[] = {
      {{}, u"apple", "/5Ap(E)l/"},
      {{}, u"  Apple ", "/5Ap(E)l/"},
      {{}, u"'APPLE'", "/5Ap(E)l/"},
      {{}, u"either", "/5aIT[/"},
      {{{u"音标选择", u"0"}}, u"either", "/5aIT[,5i:TE;5i:T\\:/"},
      {{{u"音标样式", u"0"}}, u"apple", "/5Apl/"},
      {{{u"保留中文", u"1"}}, u"apple", "/5Ap(E)l/(苹果)"},
      {{{u"保留中文", u"1"}, {u"保留音标", u"0"}}, u"apple", "(苹果)"},
      {{{u"保留音标", u"0"}}, u"apple", ""},
      {{{u"左括号", u"["}, {u"右括号", u"]"}}, u"apple", "[5Ap(E)l]"},
      {{{u"左括号", u""}, {u"右括号", u""}}, u"apple", "5Ap(E)l"},
      {{{u"音标样式", u"7"}}, u"apple", "/5Ap(E)l/"},  // hand-edited, out of range: the default
  };
  for (const Case& c : cases) {
    SetUp();  // fresh settings for every row
    for (auto [k, v] : c.settings) set(k, v);
    EXPECT_EQ(full(c.word), c.expected) << toUtf8(c.word);
  }
}

TEST_F(LookupTest, ListedWordLeavesStateBehind) {
  // A marker value, to prove that the lookup of a listed word leaves the stem field untouched and
  // does not clear it.
  state_.strStem = u"earlier";
  set(u"保留中文", u"1");
  set(u"左括号", u"<");
  // Only the left bracket was set, so the right one is still the default slash. The explanation
  // follows after the closing bracket, in parentheses of its own.
  EXPECT_EQ(full(u"apple"), "<5Ap(E)l/(苹果)");
  EXPECT_EQ(state_.strStem, u"earlier");  // a listed word does not stem
  EXPECT_EQ(state_.varKeepChinese, u"1");
  EXPECT_EQ(state_.varKeepPhonetic, u"1");
  EXPECT_EQ(state_.varLeftBracket, u"<");
  EXPECT_EQ(state_.strRightBracket, u"/");
  EXPECT_FALSE(variantRecord(u"apple"));
}

TEST_F(LookupTest, BareModeGivesTheOldNotationOnly) {
  set(u"保留中文", u"1");
  set(u"音标选择", u"0");
  set(u"左括号", u"[");
  // The settings above would give every alternative in square brackets with the explanation. Bare
  // mode passes them by: it takes field 2, "5aiTE,5i:TE;5i:T\:", and cuts it at the first comma.
  EXPECT_EQ(bare(u"either"), "5aiTE");
  EXPECT_EQ(bare(u"Apple"), "5Apl");
  // A stemmed word keeps every alternative in bare mode.
  EXPECT_EQ(bare(u"routes"), "ru:ts,rauts;rauts");
  // The base is the old "bCks", yet the ending is "Iz" and not "iz", because the style setting
  // still has its default of 1.
  EXPECT_EQ(bare(u"boxes"), "bCksIz");  // ending letter follows "音标样式"
  // Bare lookups do not fill in the bracket field. It is empty here because no full lookup has run
  // in this test.
  EXPECT_TRUE(state_.varLeftBracket.empty());
}

TEST_F(LookupTest, InflectedWordThroughItsStem) {
  struct Case {
    const char16_t* word;
    const char* expected;
    const char16_t* stem;
  };
  // For "Boxes" the lookup finds the stem "box", takes "bDks" from the new notation, adds "Iz" for
  // the sibilant and puts slashes around it. The stem is left in state_ in lower case.
  const Case cases[] = {
      {u"cats", "/kAts/", u"cat"},
      {u"Boxes", "/bDksIz/", u"box"},
      {u"singing", "/sINgIN/", u"sing"},
      {u"routes", "/ru:ts/", u"route"},
      {u"cats'", "/kAts/", u"cat"},  // possessive plural: apostrophes are not the ending
      {u"'cats", "/kAts/", u"cat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(full(c.word), c.expected) << toUtf8(c.word);
    EXPECT_EQ(state_.strStem, c.stem);
  }
  set(u"音标选择", u"0");
  set(u"保留中文", u"1");  // no explanation of its own for a stemmed form
  EXPECT_EQ(full(u"routes"), "/ru:ts,raJts;raJts/");
  // These records were made by the lookups in the loop above. Outside a batch a record reaches the
  // file at once, so it can be read while the lookup is still alive.
  EXPECT_EQ(variantRecord(u"routes"), u"1");
  EXPECT_EQ(variantRecord(u"cats'"), u"1");  // recorded as typed, lower case
  EXPECT_EQ(variantRecord(u"boxes"), u"1");
}

TEST_F(LookupTest, WordsAsTeachersWriteThem) {
  struct Case {
    const char16_t* word;
    const char* expected;
  };
  // Curly apostrophes, U+2018 and U+2019, count as straight ones. "pear" has only the old "pZE",
  // which the new style converts to "peE". "follow-ups" loses its hyphen, then its ending, and is
  // built from "followup" as fDlEJQp + s.
  const Case cases[] = {
      {u"it\u2019s", "/Its/"},       {u"It's", "/Its/"},           {u"don't", "/dEJnt/"},
      {u"Don\u2019t", "/dEJnt/"},    {u"church's", "/tF\\:tFIz/"}, {u"churches", "/tF\\:tFIz/"},
      {u"judges", "/dVQdVIz/"},      {u"students\u2019", "/stju:dEnts/"}, {u"\u2018church\u2019", "/tF\\:tF/"},
      // One notation missing: the other one (old to new); both: not found.
      {u"pear", "/peE/"},            {u"plum", "/plQm/"},          {u"void", ""},
      {u"plums", "/plQmz/"},         {u"voids", ""},
      // Hyphenated: as written first, then without the hyphens.
      {u"x-ray", "/5eksreI/"},       {u"follow-up", "/fDlEJQp/"},  {u"follow-ups", "/fDlEJQps/"},
  };
  for (const Case& c : cases) EXPECT_EQ(full(c.word), c.expected) << toUtf8(c.word);
  set(u"音标样式", u"0");
  // The fallback converts in one direction only: with the old style chosen, "plum" has nothing but
  // its new notation and that is given unchanged, while "pear" now shows its old form as listed.
  EXPECT_EQ(full(u"plum"), "/plQm/");
  EXPECT_EQ(full(u"pear"), "/pZE/");
  EXPECT_EQ(bare(u"plum"), "plQm");
  EXPECT_EQ(bare(u"void"), "");
}

TEST(LookupRules, WhatIsNoWord) {
  // Digits without letters, web and mail addresses and bare dashes are turned away before any
  // lookup makes sense.
  for (const char16_t* t : {u"12", u"2024", u"4.50", u"1/2", u"me@example.com", u"https://www.example.com/a",
                            u"www.example.com", u"WWW.Example", u"example.com", u"--"})
    EXPECT_TRUE(notAWord(t)) << toUtf8(t);
  // Near misses that must stay words: a digit with letters after it, a slash between letters,
  // "www" with no dot after it, and a colon that does not begin an address.
  for (const char16_t* t : {u"cat", u"don't", u"follow-up", u"2nd", u"and/or", u"it\u2019s", u"www", u"a:/", u"b:"})
    EXPECT_FALSE(notAWord(t)) << toUtf8(t);
}

TEST_F(LookupTest, WordsThatAreNotFound) {
  state_.strStem = u"old";
  // No stem of "xylophones" is listed, so the stem left from earlier is cleared. With "ghosts"
  // below the stem is found and stays in state_, although its entry has no value to build on.
  EXPECT_EQ(full(u"xylophones"), "");
  EXPECT_EQ(state_.strStem, u"");
  EXPECT_EQ(full(u"ghosts"), "");  // the stem is listed without a value
  EXPECT_EQ(state_.strStem, u"ghost");
  EXPECT_EQ(bare(u"ab"), "");
  EXPECT_EQ(full(u""), "");
  EXPECT_EQ(full(u"'"), "");
  // A word that gets no transcription is not recorded, even when its stem was found, so the file
  // is never created.
  EXPECT_FALSE(fs::exists(dir_ / "home" / "变体单词.txt"));
}

// ---------------------------------------------------------------------------
// Record files

TEST_F(LookupTest, RecorderWritesEachWordOnceWhileTheFileIsUnchanged) {
  // With an interval of zero, a change made to the file behind the recorder's back is noticed at
  // the next call, which the removal and the rewrite below depend on.
  Recorder r(*folder_, std::chrono::milliseconds(0));  // looks at the file every time
  const fs::path file = dir_ / "home" / "变体单词.txt";
  EXPECT_TRUE(r.record(records::VariantWords, u"cats"));
  EXPECT_TRUE(r.record(records::VariantWords, u"Cats"));
  EXPECT_TRUE(r.record(records::VariantWords, u"dogs"));
  // Three calls but two writes: "Cats" is the same record as "cats". record() returns true for a
  // word that is already there, so the result says "is recorded", not "was written now".
  EXPECT_EQ(r.writes(), 2u);
  fs::remove(file);  // removed by the user: written again
  EXPECT_TRUE(r.record(records::VariantWords, u"cats"));
  EXPECT_EQ(r.writes(), 3u);
  // Only "cats" is in the new file. "dogs" went with the deleted one, and the recorder does not
  // put back what it remembers from before.
  EXPECT_EQ(platform::readFile(file).value_or(""), "[\xb1\xe4\xcc\xe5\xb5\xa5\xb4\xca]\r\ncats=1\r\n");
  // What an earlier session recorded is not written again; another value is.
  platform::writeFileAtomic(file, text::encodeCodePage(u"[其他]\r\nold=1\r\n[变体单词]\r\nOld=1\r\nzero=0\r\n"));
  // "Old=1" in the right section matches without regard to case, so the count stays at 3. "zero"
  // is there with the value 0 and is set to 1, and "new" is added, which makes 5.
  EXPECT_TRUE(r.record(records::VariantWords, u"old"));
  EXPECT_EQ(r.writes(), 3u);
  EXPECT_TRUE(r.record(records::VariantWords, u"zero"));
  EXPECT_TRUE(r.record(records::VariantWords, u"new"));
  EXPECT_EQ(r.writes(), 5u);
  EXPECT_EQ(platform::readProfileString(file, u"变体单词", u"zero"), u"1");
  // None of these can be a key in a profile file: an equals sign would split it, a line break
  // would end it and a leading bracket would read as a section header. They are refused without
  // touching the file.
  for (std::u16string_view bad : {u"", u"a=b", u"a\rb", u"\r", u"[x]", u"tab\tbed"})
    EXPECT_FALSE(r.record(records::VariantWords, bad)) << toUtf8(bad);
  EXPECT_EQ(r.writes(), 5u);
}

TEST_F(LookupTest, RecorderHoldsABatchsWordsBackAndWritesThemAllWhenItEnds) {
  Recorder r(*folder_, std::chrono::milliseconds(0));
  const fs::path variants = dir_ / "home" / "变体单词.txt";
  const fs::path pending = dir_ / "home" / "待处理生词.txt";
  // The comment line and the existing record are there to show that a batch adds to the file and
  // does not replace it.
  platform::writeFileAtomic(variants, text::encodeCodePage(u"; kept\r\n[变体单词]\r\nold=1\r\n"));
  {
    Recorder::Batch outer(r);
    {
      Recorder::Batch inner(r);  // nested: only the outermost end writes
      // Inside a batch, true means the word was accepted for writing later. That is why even the
      // word that cannot be encoded returns true here, while the same call after the batch returns
      // false.
      EXPECT_TRUE(r.record(records::VariantWords, u"cats"));
      EXPECT_TRUE(r.record(records::VariantWords, u"Cats"));
      EXPECT_TRUE(r.record(records::VariantWords, u"old"));
      EXPECT_TRUE(r.record(records::VariantWords, u"สวัสดี"));  // not in GBK: dropped alone
      EXPECT_TRUE(r.record(records::PendingWords, u"zorb"));
    }
    EXPECT_EQ(r.writes(), 0u);
    EXPECT_EQ(platform::readProfileString(variants, u"变体单词", u"cats"), std::nullopt);
    // A full batch of one file is written without waiting for the end.
    for (std::size_t i = 0; i < Recorder::kBatchKeys; ++i)
      r.record(records::PendingWords, u"w" + text::number(static_cast<long long>(i)));
    EXPECT_EQ(r.writes(), 1u);
    EXPECT_EQ(platform::readProfileString(pending, u"待处理", u"zorb"), u"1");
  }
  EXPECT_EQ(r.writes(), 3u);  // the variants, and the pending word the full batch left
  // "cats" appears once though it was recorded twice, "old" is not repeated, and the word outside
  // the code page is missing without having cost the others their place.
  EXPECT_EQ(platform::readFile(variants).value_or(""),
            text::encodeCodePage(u"; kept\r\n[变体单词]\r\nold=1\r\ncats=1\r\n"));
  EXPECT_FALSE(r.record(records::VariantWords, u"สวัสดี"));  // not taken for recorded
}

TEST_F(LookupTest, ABatchLeftByAnExceptionOrTheLookupsEndWritesItsRecords) {
  PhoneticLookup lookup(*lexicon_, *settings_, *folder_, nullptr, state_);
  {
    Recorder::Batch run(lookup.recorder());
    lookup.recorder().record(records::VariantWords, u"cats");
    lookup.recorder().record(records::VariantWords, u"dogs");
  }
  const fs::path variants = dir_ / "home" / "变体单词.txt";
  EXPECT_EQ(platform::readProfileString(variants, u"变体单词", u"dogs"), u"1");
  {
    // An exception leaving the run writes them too.
    try {
      // The batch's destructor runs while the exception unwinds the block, so the write is done
      // before the handler is entered.
      Recorder::Batch run(lookup.recorder());
      lookup.recorder().record(records::VariantWords, u"birds");
      throw std::runtime_error("stopped");
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(platform::readProfileString(variants, u"变体单词", u"birds"), u"1");
  {
    // Kept back by a batch that is still open when the lookup goes away.
    auto gone = std::make_unique<PhoneticLookup>(*lexicon_, *settings_, *folder_, nullptr, state_);
    // Never ended (built in storage that is never freed, so the leak
    // checker has nothing to report): the recorder's own end writes.
    alignas(Recorder::Batch) static unsigned char storage[sizeof(Recorder::Batch)];
    // This batch must not be destroyed later: it was opened on the recorder of a lookup that is
    // gone after the reset below.
    new (storage) Recorder::Batch(gone->recorder());
    gone->recorder().record(records::VariantWords, u"fish");
    gone.reset();
  }
  EXPECT_EQ(platform::readProfileString(variants, u"变体单词", u"fish"), u"1");
}

TEST_F(LookupTest, UnwritableRecordFileDoesNotStopTheLookup) {
  platform::writeFileAtomic(dir_ / "plain-file", "x");
  // The parent of this folder is an ordinary file, so creating the directory fails whatever the
  // user's rights are. The lookup must still answer, and only record() reports the failure.
  platform::AddinFolder blocked(dir_ / "plain-file" / "home");  // cannot be created
  PhoneticLookup lookup(*lexicon_, *settings_, blocked, nullptr, state_);
  EXPECT_EQ(toUtf8(lookup.GetYinbiao(u"cats", false)), "/kAts/");
  EXPECT_FALSE(lookup.recorder().record(records::VariantWords, u"dogs"));
}

TEST_F(LookupTest, RecordNewWordNeedsAHostToCheckTheSpelling) {
  // With no application there is no spelling check, so the word is not taken as correct and
  // nothing is recorded. myAddtoRMD has no selection to read and returns quietly.
  lookup_->RecordNewWord(u"hello");
  lookup_->myAddtoRMD();
  EXPECT_EQ(lookup_->recorder().writes(), 0u);
}

// ---------------------------------------------------------------------------
// On a document

class LookupOnDocumentTest : public LookupTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the application and the new lookup are built on
    // the settings and lexicon it creates.
    LookupTest::SetUp();
    lexicon_->addEntry(u"rent", u"|租金|rent|rent|");
    app_ = host::createMemoryApplication(settings_.get());
    lookup_ = std::make_unique<PhoneticLookup>(*lexicon_, *settings_, *folder_, app_.get(), state_);
  }
  // Opens the text and makes rngWord cover [start, end).
  void open(std::u16string_view text, long start, long end) {
    app_->openText(text);
    // The range is taken after the text is opened, since it belongs to the document that is active
    // at that moment.
    state_.rngWord = app_->activeDocument().range(start, end);
  }
  long colourAt(long pos) { return app_->activeModel()->formatAt(host::kMainStory, pos).color; }

  std::unique_ptr<host::MemoryApplication> app_;
};

TEST_F(LookupOnDocumentTest, StemmedWordIsColouredAndItsEndingMarked) {
  // Positions count from 0 with the end excluded: "cats" is 4 to 7 and its ending "s" is 7 to 8,
  // so position 8, the space, must keep the automatic colour.
  open(u"The cats sat.", 4, 8);
  EXPECT_EQ(full(u"cats"), "/kAts/");
  EXPECT_EQ(colourAt(4), 16744448);
  EXPECT_EQ(colourAt(7), 16744448);
  EXPECT_EQ(colourAt(8), host::kColorAutomatic);
  ASSERT_TRUE(state_.rngEnding);
  EXPECT_EQ(state_.rngEnding->start(), 7);
  EXPECT_EQ(state_.rngEnding->text(), u"s");

  // No spoken ending known: not found (never "//"), the whole word left as
  // one without a stem.
  set(u"变体单词颜色", u"255");
  open(u"rental", 0, 6);
  EXPECT_EQ(full(u"rental"), "");
  EXPECT_EQ(colourAt(0), host::kColorAutomatic);
  EXPECT_TRUE(state_.strStem.empty());
  EXPECT_EQ(state_.rngEnding->text(), u"rental");
}

// A run over many words takes the settings as they stood at its start and
// gives a listed word's text again with the same state left behind; a word
// found through its stem is coloured and its ending marked every time.
TEST_F(LookupOnDocumentTest, ARunReadsItsSettingsOnceAndRepeatsListedWords) {
  set(u"保留中文", u"1");
  set(u"左括号", u"<");
  {
    // The settings are taken here, so the change to "[" on the next line has no effect until the
    // run goes out of scope.
    const PhoneticLookup::Run run(*lookup_);
    set(u"左括号", u"[");
    EXPECT_EQ(full(u"apple"), "<5Ap(E)l/(苹果)");
    // Spoils the state between two lookups of the same word: the repeated answer has to put these
    // fields back, not just return the same text.
    state_.varLeftBracket = state_.varKeepChinese = u"x";
    EXPECT_EQ(full(u"apple"), "<5Ap(E)l/(苹果)");
    EXPECT_EQ(state_.varLeftBracket, u"<");
    EXPECT_EQ(state_.varKeepChinese, u"1");
    // The second pass could be answered from what the first one found, yet the newly opened text
    // still needs its colour and its ending range.
    for (int i = 0; i < 2; ++i) {
      open(u"cats", 0, 4);
      state_.rngEnding.reset();
      EXPECT_EQ(full(u"cats"), "<kAts/");
      EXPECT_EQ(colourAt(0), 16744448) << i;
      ASSERT_TRUE(state_.rngEnding) << i;
      EXPECT_EQ(state_.rngEnding->text(), u"s");
    }
  }
  // The run is over, so the settings are read afresh and the new bracket appears.
  EXPECT_EQ(full(u"apple"), "[5Ap(E)l/(苹果)");
}

TEST_F(LookupOnDocumentTest, UnknownWordLeavesTheWholeWordAsEnding) {
  open(u"a xylophone", 2, 11);
  EXPECT_EQ(full(u"xylophone"), "");
  ASSERT_TRUE(state_.rngEnding);
  EXPECT_EQ(state_.rngEnding->text(), u"xylophone");
  EXPECT_EQ(colourAt(2), host::kColorAutomatic);
}

TEST_F(LookupOnDocumentTest, ListedWordAndBareModeLeaveTheDocumentAlone) {
  open(u"apple cats", 0, 5);
  // Emptied first so that a range set by the lookup of a listed word would be noticed.
  state_.rngEnding = nullptr;
  EXPECT_EQ(full(u"apple"), "/5Ap(E)l/");
  EXPECT_FALSE(state_.rngEnding);
  state_.rngWord = app_->activeDocument().range(6, 10);
  EXPECT_EQ(bare(u"cats"), "kAts");
  EXPECT_FALSE(state_.rngEnding);
  EXPECT_EQ(colourAt(6), host::kColorAutomatic);
  EXPECT_EQ(variantRecord(u"cats"), u"1");  // recorded in both modes
}

TEST_F(LookupOnDocumentTest, RecordNewWordKeepsCorrectLetterWords) {
  if (!fs::exists("/usr/share/hunspell/en_US.dic")) GTEST_SKIP() << "no en_US spelling dictionary";
  open(u"x", 0, 1);
  // Two of the seven are kept, with their capitals as typed. The others fall out as a single
  // letter, for an apostrophe or hyphen, as a misspelling, or for a letter outside plain a to z.
  for (std::u16string_view w : {u"Hello", u"garden", u"a", u"don't", u"well-known", u"qzxvbn", u"naïve"})
    lookup_->RecordNewWord(w);
  const fs::path file = dir_ / "home" / "待处理生词.txt";
  EXPECT_EQ(platform::readFile(file).value_or(""),
            "[\xb4\xfd\xb4\xa6\xc0\xed]\r\nHello=1\r\ngarden=1\r\n");
}

TEST_F(LookupOnDocumentTest, AddToExclusionTakesTheFirstSelectedWord) {
  open(u"Apple pie is good", 0, 0);
  // The selection runs from inside "Apple" to the end of "pie". The first word is taken whole
  // although its first letter is not selected, and "pie" is left out.
  app_->selection().setRange(1, 9);
  lookup_->myAddtoRMD();
  // The exclusion is written to a file, and the lexicon knows of it after loading that file. The
  // key keeps its capital there, while excluded() finds it in lower case.
  lexicon_->LoadRemoveDict();
  EXPECT_TRUE(lexicon_->excluded(u"apple"));
  EXPECT_FALSE(lexicon_->excluded(u"pie"));
  EXPECT_EQ(platform::readProfileString(dir_ / "home" / "排除词典.txt", u"排除词典", u"Apple"), u"1");
}

// ---------------------------------------------------------------------------
// sonavel lookup

TEST_F(LookupTest, CommandLinePrintsOneLinePerWord) {
  if (!fs::exists(SONAVEL_CLI)) GTEST_SKIP() << "sonavel is not built";
  const fs::path home = dir_ / "home";
  platform::writeFileAtomic(home / "dictionary.txt",
                            text::encodeCodePage(u"Apple=|苹果|5Apl|5Ap(E)l|\r\n"
                                                 u"route=|路线|ru:t,raut;raut|ru:t,raJt;raJt|\r\n"));
  // Passes a home folder and a settings file of the test's own on each call, so the results do not
  // depend on the settings of the user running the tests.
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"--home", home.string(), "--config", (dir_ / "cli.ini").string()};
    all.insert(all.end(), args.begin(), args.end());
    return sonavel::testing::runCli(all);
  };
  auto r = run({"lookup", "apple", "Routes", "xyzzy"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A word that is not found still prints its empty line, so output lines match the arguments one
  // to one, and it does not make the command fail.
  EXPECT_EQ(r.out, "/5Ap(E)l/\n/ru:ts/\n\n");
  r = run({"--set", "音标选择=0", "lookup", "routes"});
  EXPECT_EQ(r.out, "/ru:ts,raJts;raJts/\n");
  // Bare mode takes the old "5Apl" without brackets, and the Unicode option then turns it into
  // ˈæpl.
  r = run({"lookup", "--bare", "--unicode", "apple"});
  EXPECT_EQ(r.out, "ˈæpl\n");
  fs::remove(home / "dictionary.txt");
  // No dictionary and no shipped one to install: an error.
  r = sonavel::testing::runCli({"--home", home.string(), "--config", (dir_ / "cli.ini").string(), "lookup", "apple"},
                               "SONAVEL_DATA_DIR=" + (dir_ / "no-data").string());
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("词典"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace sonavel::lexicon
