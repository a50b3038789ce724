#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sonavel-profile-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file(const char* name = "p.txt") const { return dir_ / name; }
  std::string bytes(const fs::path& f) const { return readFile(f).value_or("<missing>"); }
  void put(const fs::path& f, const std::string& b) const { writeFileAtomic(f, b); }
  fs::path dir_;
};

TEST_F(ProfileFileTest, WriteCreatesFileAndSectionInCodePageWithCrLf) {
  // 待处理 in GBK.
  ASSERT_TRUE(writeProfileString(file(), u"待处理", u"apples", u"1"));
  EXPECT_EQ(bytes(file()), "[\xb4\xfd\xb4\xa6\xc0\xed]\r\napples=1\r\n");
}

TEST_F(ProfileFileTest, WriteRules) {
  struct Case {
    const char* name;
    std::string before;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
    std::string after;
  };
  const Case cases[] = {
      {"replace, key case ignored", "[S]\r\nApple=1\r\n", u"s", u"APPLE", u"2", "[S]\r\nApple=2\r\n"},
      {"append to the section, not to the file's end", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", u"A", u"z", u"3",
       "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"new section at the end, final line without line end", "; note\n[A]\nx=1", u"B", u"k", u"v",
       "; note\n[A]\nx=1\r\n[B]\r\nk=v\r\n"},
      {"odd lines and LF ends of other lines kept", "junk line\n[W]\nold=1\n", u"W", u"new", u"1",
       "junk line\n[W]\nold=1\nnew=1\r\n"},
      {"empty section gets its first entry after the header", "[E]\r\n[F]\r\n", u"E", u"a", u"1",
       "[E]\r\na=1\r\n[F]\r\n"},
      {"the first of two equal sections is written", "[D]\r\na=1\r\n[X]\r\n[D]\r\nb=1\r\n", u"D", u"c", u"1",
       "[D]\r\na=1\r\nc=1\r\n[X]\r\n[D]\r\nb=1\r\n"},
  };
  for (const Case& c : cases) {
    put(file(), c.before);
    ASSERT_TRUE(writeProfileString(file(), c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(bytes(file()), c.after) << c.name;
  }
}

TEST_F(ProfileFileTest, AppendFastPathNoticesChangesByOthers) {
  ASSERT_TRUE(writeProfileString(file(), u"R", u"a", u"1"));
  ASSERT_TRUE(writeProfileString(file(), u"R", u"b", u"1"));  // appended
  // Someone else rewrites the file meanwhile (different size).
  put(file(), "[R]\r\nb=1\r\n[Later]\r\n");
  ASSERT_TRUE(writeProfileString(file(), u"R", u"c", u"1"));
  EXPECT_EQ(bytes(file()), "[R]\r\nb=1\r\nc=1\r\n[Later]\r\n");
  ASSERT_TRUE(writeProfileString(file(), u"R", u"B", u"2"));  // existing key: replaced, not appended
  EXPECT_EQ(bytes(file()), "[R]\r\nb=2\r\nc=1\r\n[Later]\r\n");
}

// A file replaced by another of the same size and modification time (or
// rewritten in place and its time set back) is not the file the index knows:
// the entry must go under its section, not after whatever section now ends
// the file.
TEST_F(ProfileFileTest, AppendFastPathNoticesAFileOfTheSameSizeAndTime) {
  const std::string ours = "[A]\r\nk=1\r\n[B]\r\nx=1\r\ny=1\r\n";
  const std::string theirs = "[B]\r\nx=1\r\ny=1\r\n[A]\r\nk=1\r\n";
  ASSERT_EQ(ours.size(), theirs.size());
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced by rename");
    put(file(), "[A]\r\nk=1\r\n[B]\r\nx=1\r\n");
    ASSERT_TRUE(writeProfileString(file(), u"B", u"y", u"1"));  // indexed: the file ends in [B]
    ASSERT_EQ(bytes(file()), ours);
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    if (inPlace) {
      std::FILE* f = std::fopen(file().c_str(), "r+b");
      std::fwrite(theirs.data(), 1, theirs.size(), f);
      std::fclose(f);
    } else {
      put(file(), theirs);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
    ASSERT_TRUE(writeProfileString(file(), u"B", u"z", u"1"));
    EXPECT_EQ(bytes(file()), "[B]\r\nx=1\r\ny=1\r\nz=1\r\n[A]\r\nk=1\r\n");
  }
}

TEST_F(ProfileFileTest, FailedWritesChangeNothing) {
  put(file(), "[S]\r\na=1\r\n");
  EXPECT_FALSE(writeProfileString(file(), u"S", u"b", u"\u0259"));  // ə is not in GBK
  EXPECT_FALSE(writeProfileString(file(), u"S", u"b", u"x\r\ny=2"));
  // What the reader could not find again: an empty key, one that reads as a
  // section header or a comment, a section name with "]".
  std::string why;
  for (const char16_t* key : {u"", u"  ", u"[b]", u";b"}) EXPECT_FALSE(writeProfileString(file(), u"S", key, u"1"));
  EXPECT_FALSE(writeProfileString(file(), u"S]x", u"b", u"1", &why));
  EXPECT_EQ(why, "节名不能包含“]”");
  EXPECT_EQ(bytes(file()), "[S]\r\na=1\r\n");
  fs::create_directories(dir_ / "ro");
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) EXPECT_FALSE(writeProfileString(dir_ / "ro" / "f.txt", u"S", u"a", u"1"));
  fs::permissions(dir_ / "ro", fs::perms::owner_all);
}

TEST_F(ProfileFileTest, ReadAndPrivateStringValue) {
  std::string longValue(200, 'x');
  // 中 is two bytes in GBK: 125 ASCII + 中 would need 127 bytes.
  put(file(), "[Sec]\r\nKey = spaced value \r\nlong=" + longValue + "\r\ncjk=" + std::string(125, 'a') +
                  "\xd6\xd0\r\n[Other]\r\nkey=other\r\n");
  EXPECT_EQ(readProfileString(file(), u"SEC", u"key"), u"spaced value");
  EXPECT_EQ(readProfileString(file(), u"Sec", u"missing"), std::nullopt);
  EXPECT_EQ(readProfileString(file(), u"None", u"key"), std::nullopt);
  EXPECT_EQ(readProfileString(dir_ / "absent.txt", u"Sec", u"key"), std::nullopt);
  EXPECT_EQ(GetPrivateStringValue(u"Sec", u"long", file()), std::u16string(126, u'x'));
  EXPECT_EQ(GetPrivateStringValue(u"Sec", u"cjk", file()), std::u16string(125, u'a'));
  EXPECT_EQ(GetPrivateStringValue(u"Sec", u"nokey", file()), u"");
  EXPECT_EQ(GetPrivateStringValue(u"Other", u"key", file()), u"other");
}

}  // namespace
}  // namespace sonavel::platform

namespace sonavel::platform {
namespace {

TEST(ProfileFileRewrite, TheSameValueAgainWritesNothing) {
  namespace fs = std::filesystem;
  fs::path f = fs::temp_directory_path() / ("sonavel-profile-same-" + std::to_string(::getpid()) + ".txt");
  writeFileAtomic(f, "[A]\r\nk=1\r\n[B]\r\nx=1\r\n");
  auto before = fs::last_write_time(f);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(writeProfileString(f, u"A", u"K", u"1"));  // not the last section: full read, no write
  ASSERT_TRUE(writeProfileString(f, u"B", u"x", u"1"));  // the last section, from the index
  EXPECT_EQ(fs::last_write_time(f), before);
  ASSERT_TRUE(writeProfileString(f, u"B", u"x", u"2"));
  EXPECT_EQ(readFile(f).value(), "[A]\r\nk=1\r\n[B]\r\nx=2\r\n");
  fs::remove(f);
}

}  // namespace
}  // namespace sonavel::platform
