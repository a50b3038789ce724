// writeProfileStrings: many keys and appended lines in one atomic rewrite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/profile_file.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;

class ProfileBulkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sonavel-profile-bulk-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file() const { return dir_ / "d.txt"; }
  std::string bytes() const { return readFile(file()).value_or("<missing>"); }
  fs::path dir_;
};

// After a write, the next batch of new keys of the file's last section is
// appended; everything else is still a rewrite by the same rules.
TEST_F(ProfileBulkTest, BatchesAfterTheFirstGoOnAtTheEndWithTheSameResult) {
  writeFileAtomic(file(), "[other]\r\nx=1\r\n[word]");
  ASSERT_EQ(writeProfileStrings(file(), u"word", {{u"a", u"1"}}), std::nullopt);
  struct Step {
    const char* name;
    std::vector<ProfileEntry> entries;
    std::string after;
  } steps[] = {
      {"new keys, and one there with its value", {{u"b", u"1"}, {u"A", u"1"}, {u"c", u"1"}},
       "[other]\r\nx=1\r\n[word]\r\na=1\r\nb=1\r\nc=1\r\n"},
      {"a key there with another value", {{u"d", u"1"}, {u"b", u"2"}},
       "[other]\r\nx=1\r\n[word]\r\na=1\r\nb=2\r\nc=1\r\nd=1\r\n"},
      {"a key given twice", {{u"e", u"1"}, {u"E", u"2"}},
       "[other]\r\nx=1\r\n[word]\r\na=1\r\nb=2\r\nc=1\r\nd=1\r\ne=2\r\n"},
  };
  for (const Step& st : steps) {
    EXPECT_EQ(writeProfileStrings(file(), u"word", st.entries), std::nullopt) << st.name;
    EXPECT_EQ(bytes(), st.after) << st.name;
  }
  // Written meanwhile by someone else: read again, their line kept.
  writeFileAtomic(file(), "[word]\r\nmine=1\r\n");
  EXPECT_EQ(writeProfileStrings(file(), u"word", {{u"f", u"1"}}), std::nullopt);
  EXPECT_EQ(bytes(), "[word]\r\nmine=1\r\nf=1\r\n");
  // A file that now ends in another section gets the key in its own.
  writeFileAtomic(file(), "[word]\r\ng=1\r\n[other]\r\n");
  EXPECT_EQ(writeProfileStrings(file(), u"word", {{u"h", u"1"}}), std::nullopt);
  EXPECT_EQ(writeProfileStrings(file(), u"word", {{u"i", u"1"}}), std::nullopt);
  EXPECT_EQ(bytes(), "[word]\r\ng=1\r\nh=1\r\ni=1\r\n[other]\r\n");
}

TEST_F(ProfileBulkTest, RulesOfOneRewrite) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<ProfileEntry> entries;
    std::vector<std::u16string> lines;
    bool leading;
    std::string after;
  };
  const Case cases[] = {
      {"replace in the section, add to it, append lines at the end",
       "[word]\r\nApple=|a|\r\n[other]\r\nx=1\r\n", {{u"apple", u"|b|"}, {u"pear", u"|p|"}}, {u"fig=|f|"}, false,
       "[word]\r\nApple=|b|\r\npear=|p|\r\n[other]\r\nx=1\r\nfig=|f|\r\n"},
      {"a key given twice keeps its last value", "", {{u"k", u"1"}, {u"K", u"2"}}, {}, false, "[word]\r\nk=2\r\n"},
      {"bare leading lines count as the section's when asked", "apple=|old|x|y|\r\nbe=|b|\r\n",
       {{u"APPLE", u"|new|p|q|"}, {u"zed", u"|z|"}}, {u"cat=|c|"}, true,
       "apple=|new|p|q|\r\nbe=|b|\r\ncat=|c|\r\n[word]\r\nzed=|z|\r\n"},
      {"without being asked they do not", "apple=|old|\r\n", {{u"apple", u"|new|"}}, {}, false,
       "apple=|old|\r\n[word]\r\napple=|new|\r\n"},
      {"the first line of a word is the one replaced", "a=|1|\r\n[word]\r\na=|2|\r\n", {{u"a", u"|3|"}}, {}, true,
       "a=|3|\r\n[word]\r\na=|2|\r\n"},
      {"a final line without line end gets one first", "x=1", {}, {u"y=2"}, true, "x=1\r\ny=2\r\n"},
      {"entries for the end replace a line the file has, else go to its end", "Apple=|a|\r\n[word]\r\nb=|b|\r\n",
       {{u"apple", u"|A|", true}, {u"new", u"|n|", true}, {u"b", u"|B|", true}, {u"c", u"|c|"}}, {u"raw=|r|"}, true,
       "Apple=|A|\r\n[word]\r\nb=|B|\r\nc=|c|\r\nraw=|r|\r\nnew=|n|\r\n"},
      {"nothing to add changes nothing", "x=1", {}, {}, true, "x=1"},
  };
  for (const Case& c : cases) {
    writeFileAtomic(file(), c.before);
    EXPECT_EQ(writeProfileStrings(file(), u"word", c.entries, c.lines, c.leading), std::nullopt) << c.name;
    EXPECT_EQ(bytes(), c.after) << c.name;
  }
}

TEST_F(ProfileBulkTest, AFailureNamesTheFileAndLeavesItAsItWas) {
  const std::string before = "apple=|a|\r\n";
  writeFileAtomic(file(), before);
  // Most IPA symbols are not in the code page: nothing of the batch is written.
  auto failed = writeProfileStrings(file(), u"word", {{u"pear", u"|p|"}}, {u"apple=|\u026A|"}, true);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find(file().string()), std::string::npos) << *failed;
  EXPECT_EQ(bytes(), before);

  failed = writeProfileStrings(file(), u"word", {{u"a\r\nb", u"1"}}, {}, true);
  ASSERT_TRUE(failed);
  EXPECT_EQ(bytes(), before);

  // A file that cannot be read is never overwritten.
  const fs::path folder = dir_ / "folder.txt";
  fs::create_directories(folder);
  failed = writeProfileStrings(folder, u"word", {{u"a", u"1"}}, {}, true);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find(folder.string()), std::string::npos) << *failed;
}

TEST_F(ProfileBulkTest, KeepsTheReadersCacheTrue) {
  // The single-key writer trusts its index of a file only while the file is
  // as it left it; a bulk rewrite in between must not make it append blindly.
  ASSERT_TRUE(writeProfileString(file(), u"word", u"a", u"1"));
  ASSERT_EQ(writeProfileStrings(file(), u"word", {{u"b", u"2"}}, {u"c=3"}), std::nullopt);
  ASSERT_TRUE(writeProfileString(file(), u"word", u"b", u"4"));
  EXPECT_EQ(bytes(), "[word]\r\na=1\r\nb=4\r\nc=3\r\n");
}

}  // namespace
}  // namespace sonavel::platform
