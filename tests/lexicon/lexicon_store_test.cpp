#include "lexicon/lexicon_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::lexicon {
namespace {

namespace fs = std::filesystem;
namespace keys = settings::keys;

class LexiconStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("sonavel-lexicon-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    folder_ = std::make_unique<platform::AddinFolder>(root_ / "home");
    settings_ = std::make_unique<platform::SettingsStore>(root_ / "settings.ini");
  }
  void TearDown() override { fs::remove_all(root_); }
  void file(const char* name, const std::string& bytes) {
    platform::writeFileAtomic(folder_->path() / fs::u8path(name), bytes);
  }
  fs::path root_;
  std::unique_ptr<platform::AddinFolder> folder_;
  std::unique_ptr<platform::SettingsStore> settings_;
};

TEST_F(LexiconStoreTest, LineRules) {
  // GBK: 苹果 = c6 bb b9 fb.
  file("dictionary.txt",
       "[word]\r\n"
       "Apple=|\xc6\xbb\xb9\xfb|5Apl|5Apl|\r\n"
       "apple=|second|x|x|\r\n"
       "abc=|x|y=z|w|\n"
       "no equals sign\r"
       "spaced =|s|\r\n"
       "empty=\r\n"
       "bad=|\x81\r\n"
       "last=|final line|");
  LexiconStore store(*folder_, *settings_);
  store.LoadDict();
  const struct { const char16_t* word; const char16_t* value; } cases[] = {
      {u"apple", u"|苹果|5Apl|5Apl|"}, {u"abc", u"|x|y"}, {u"spaced", u""},
      {u"spaced ", u"|s|"},  {u"no equals sign", u""},   {u"[word]", u""},
      {u"bad", u"|\uFFFD"}, {u"last", u"|final line|"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.lookup(c.word), std::u16string_view(c.value)) << text::toUtf8(c.word);
  EXPECT_TRUE(store.listed(u"empty"));
  EXPECT_FALSE(store.listed(u"missing"));
  EXPECT_EQ(store.size(), 6u);
}

// A long text of short lines: the table grows while lines still wait for
// their insert, a headword comes again 1 to 40 lines later (in another
// case; the first line wins), and the marks fall at every place of the
// eight-unit steps of the scan.
TEST(ViewMap, ManyShortLinesFirstLineWinsThroughGrowth) {
  std::u16string text;
  std::vector<std::pair<std::u16string, std::u16string>> firsts;
  for (int i = 0; i < 20000; ++i) {
    const int again = i % 41;
    if (again > 0 && i >= again && i % 3 == 0) {  // an earlier headword, upper-cased
      std::u16string key = firsts[static_cast<std::size_t>(i - again)].first;
      for (char16_t& c : key) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
      text += key + u"=later\n";
      firsts.emplace_back(u"", u"");
      continue;
    }
    std::u16string key = u"k" + std::u16string(static_cast<std::size_t>(i % 19), u'x') + text::number(i);
    std::u16string value = u"v" + text::number(i) + (i % 2 ? u"=tail" : u"");
    text += key + u"=" + value + (i % 5 == 0 ? u"\r\n" : i % 5 == 1 ? u"\r" : u"\n");
    firsts.emplace_back(key, u"v" + text::number(i));
  }
  // The last lines, still waiting when the text ends.
  text += u"dup=first\nother=o\nDup=second\nDUP=third";
  firsts.emplace_back(u"dup", u"first");
  firsts.emplace_back(u"other", u"o");
  ViewMap map;
  map.addLines(text);
  std::size_t distinct = 0;
  for (const auto& [key, value] : firsts) {
    if (key.empty()) continue;
    ++distinct;
    auto found = map.find(key);
    ASSERT_TRUE(found) << text::toUtf8(key);
    EXPECT_EQ(*found, value) << text::toUtf8(key);
  }
  EXPECT_EQ(map.size(), distinct);
  EXPECT_FALSE(map.find(u"later"));
}

// A large dictionary decoded in pieces gives the text of one decoding:
// bad and unmapped bytes next to the line ends where it may be cut, line
// ends of every kind, a last line without an end. Loaded, its entries are
// those of the whole text, in the same order.
TEST_F(LexiconStoreTest, ALargeDictionaryDecodedInPiecesIsTheWholeText) {
  std::string bytes;
  const char* tails[] = {"\r\n", "\n", "\r", "\x81\n", "\xc6\n", "\xc6\xbb\n", "\x80\r\n", "\xff\n"};
  for (int i = 0; bytes.size() < (3u << 20); ++i)
    bytes += "w" + std::to_string(i % 70000) + "=|\xc6\xbb\xb9\xfb " + std::string(static_cast<std::size_t>(i % 23), 'x') +
             tails[i % 8];
  bytes += "last=|end|";
  std::u16string first;
  std::vector<std::future<std::u16string>> rest = decodeDictionaryInPieces(bytes, first);
  EXPECT_FALSE(rest.empty());
  std::u16string joined = first;
  for (auto& piece : rest) joined += piece.get();
  const std::u16string whole = decodeDictionary(bytes);
  ASSERT_EQ(joined, whole);

  file("dictionary.txt", bytes);
  LexiconStore store(*folder_, *settings_);
  store.LoadDict();
  ViewMap one;
  one.addLines(whole);
  std::vector<std::pair<std::u16string, std::u16string>> a, b;
  store.dictLexicon().forEach([&](auto k, auto v) { a.emplace_back(k, v); });
  one.forEach([&](auto k, auto v) { b.emplace_back(k, v); });
  EXPECT_EQ(a.size(), 70000u + 1);
  EXPECT_EQ(a, b);
}

TEST_F(LexiconStoreTest, UserDictionaryFirstOnlyWhenSwitchedOnAndPlain) {
  file("dictionary.txt", "word=|main|\r\nonly=|main|\r\n");
  file("mine.usd", "Word=|user|\r\n");
  const struct { const char16_t* use; const char16_t* name; const char16_t* expect; } cases[] = {
      {u"1", u"mine.usd", u"|user|"}, {u"0", u"mine.usd", u"|main|"},
      {u"1", u"", u"|main|"},         {u"1", u"../home/mine.usd", u"|main|"},
      {u"1", u"absent.usd", u"|main|"},
  };
  for (const auto& c : cases) {
    settings_->set(keys::UseUserDictionary.name, c.use);
    settings_->set(keys::UserDictionaryName.name, c.name);
    LexiconStore store(*folder_, *settings_);
    store.LoadDict();
    EXPECT_EQ(store.lookup(u"word"), std::u16string_view(c.expect)) << text::toUtf8(c.name);
    EXPECT_EQ(store.lookup(u"only"), u"|main|");
  }
}

TEST_F(LexiconStoreTest, LoadsOnceUntilDiscarded) {
  file("dictionary.txt", "a=|1|\r\n");
  LexiconStore store(*folder_, *settings_);
  store.LoadDict();
  file("dictionary.txt", "a=|2|\r\n");
  store.LoadDict();
  EXPECT_EQ(store.filesRead(), 1u);
  EXPECT_EQ(store.lookup(u"a"), u"|1|");
  store.discard();
  store.LoadDict();
  EXPECT_EQ(store.lookup(u"a"), u"|2|");
}

TEST_F(LexiconStoreTest, ExclusionIsReadAgainAndOnlyGrows) {
  LexiconStore store(*folder_, *settings_);
  store.LoadRemoveDict();  // no file: nothing
  file("排除词典.txt", "[排除词典]\r\nThe=1\r\n");
  store.LoadRemoveDict();
  EXPECT_TRUE(store.excluded(u"the"));
  file("排除词典.txt", "[排除词典]\r\nan=1\r\n");
  store.LoadRemoveDict();
  EXPECT_TRUE(store.excluded(u"the"));
  EXPECT_TRUE(store.excluded(u"an"));
}

TEST_F(LexiconStoreTest, MissingMainDictionaryFindsNothing) {
  LexiconStore store(*folder_, *settings_);
  store.LoadDict();
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.lookup(u"apple"), u"");
}

// A dictionary an editor saved as Unicode reads as its text, not as zero
// entries; a file that is no dictionary at all says so.
TEST_F(LexiconStoreTest, UnicodeDictionariesAreDecodedAndOddFilesRefused) {
  auto utf16 = [](std::u16string_view t, bool bigEndian) {
    std::string b;
    for (char16_t c : t) {
      char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xff);
      b += bigEndian ? hi : lo;
      b += bigEndian ? lo : hi;
    }
    return b;
  };
  const std::u16string lines = u"Cat=|猫|kAt|kAt|\r\ndog=|狗|dCg|dCg|\r\n";
  const struct { const char* name; std::string bytes; } cases[] = {
      {"UTF-16 LE with mark", "\xFF\xFE" + utf16(lines, false)},
      {"UTF-16 BE with mark", "\xFE\xFF" + utf16(lines, true)},
      {"UTF-16 LE without mark", utf16(lines, false)},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + text::toUtf8(lines)},
      {"the code page", "Cat=|\xc3\xa8|kAt|kAt|\r\ndog=|\xb9\xb7|dCg|dCg|\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file("dictionary.txt", c.bytes);
    LexiconStore store(*folder_, *settings_);
    store.LoadDict();
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(store.lookup(u"cat"), u"|猫|kAt|kAt|");
    EXPECT_EQ(store.lookup(u"dog"), u"|狗|dCg|dCg|");
  }
  // A FIFO in the dictionary's place is refused at once, with the reason.
  fs::remove(folder_->file(u"dictionary.txt"));
  ASSERT_EQ(::mkfifo(folder_->file(u"dictionary.txt").c_str(), 0644), 0);
  LexiconStore store(*folder_, *settings_);
  try {
    store.LoadDict();
    ADD_FAILURE() << "a FIFO was read";
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.reason(), "不是普通文件");
  }
}

TEST(CountSeparators, Cases) {
  EXPECT_EQ(CountSeparators(u"a b c", u" "), 2u);
  EXPECT_EQ(CountSeparators(u"abc", u" "), 0u);
  EXPECT_EQ(CountSeparators(u"aXbxc", u"x"), 1u);  // found ignoring case, counted exactly
}

}  // namespace
}  // namespace sonavel::lexicon
