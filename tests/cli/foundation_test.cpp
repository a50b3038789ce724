// The first verbs: settings and dict, and the command line's error rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "run_cli.h"

namespace sonavel {
namespace {

namespace fs = std::filesystem;
using testing::runCli;

class CliFoundation : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sonavel-clif-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    config_ = (root_ / "settings.ini").string();
  }
  void TearDown() override { fs::remove_all(root_); }
  testing::CliResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", (root_ / "home").string(), "--config", config_});
    return runCli(args);
  }
  fs::path root_;
  std::string config_;
};

TEST_F(CliFoundation, DictShowFirstLineWinsAndLowerCases) {
  // 苹果 and 单词 in GBK.
  platform::writeFileAtomic(root_ / "home" / "dictionary.txt",
                            "apple=|\xc6\xbb\xb9\xfb|5Apl|5Apl|\r\nApple=|second|\r\nword=|\xb5\xa5\xb4\xca|w\\:d|w\\:d|\r\n");
  auto r = run({"dict", "show", "Apple", "WORD", "nothing"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "|苹果|5Apl|5Apl|\n|单词|w\\:d|w\\:d|\n\n");
}

// A lookup starts with the few libraries it uses: those for documents,
// sound, speech, the internet, the service and fonts open only when used.
TEST_F(CliFoundation, LookupLoadsNoOptionalLibrary) {
#ifndef SONAVEL_LAZY_LIBRARIES
  GTEST_SKIP() << "the optional libraries are linked as usual in this build";
#endif
  platform::writeFileAtomic(root_ / "home" / "dictionary.txt", "hello=|x|h\\E5lEu|h\\E5lEu|\r\n");
  std::vector<std::string> args = {"--home", (root_ / "home").string(), "--config", config_, "lookup", "--bare", "hello"};
  auto r = runCli(args, "LD_DEBUG=files");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "h\\E5lEu\n");
  ASSERT_NE(r.err.find("libicuuc"), std::string::npos) << "the loader's report is missing";
  std::vector<const char*> optional = {"libcurl", "libespeak", "libmpg123", "libout123", "libfontconfig",
                                       "libmicrohttpd", "libmp3lame", "libzip", "libz.so"};
#if !defined(__SANITIZE_ADDRESS__)
  // The C++ libraries are linked as usual in a sanitizer's build.
  optional.insert(optional.end(), {"libhunspell", "libpugixml", "libicui18n"});
#endif
  for (const char* lib : optional) EXPECT_EQ(r.err.find(lib), std::string::npos) << lib << " was loaded";
}

TEST_F(CliFoundation, TextsAreTakenLiterally) {
  platform::writeFileAtomic(root_ / "home" / "dictionary.txt", "[word]\r\nword=|w|\r\nabc=|x|\r\n");
  // "[word]" is a section header, not an entry; "[abc,word]" is one text.
  EXPECT_EQ(run({"dict", "show", "[word]", "[abc,word]", "word"}).out, "\n\n|w|\n");
  EXPECT_EQ(run({"convert", "--old-to-new", "[wE:d]"}).out, "[w\\:d]\n");
}

TEST_F(CliFoundation, SettingsGetSetList) {
  auto r = run({"settings", "get", "左括号"});
  EXPECT_EQ(r.out, "/\n");
  EXPECT_FALSE(fs::exists(config_));  // reading writes nothing
  EXPECT_EQ(run({"settings", "set", "音标位置", "2"}).exitCode, 0);
  EXPECT_EQ(run({"settings", "get", "音标位置"}).out, "2\n");
  r = run({"settings", "list"});
  // Each value with its meaning.
  EXPECT_NE(r.out.find("音标位置=2（单词下面）\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("右括号=/\t（默认）\n"), std::string::npos);
  EXPECT_NE(r.out.find("音标颜色=16711680（RGB #0000FF）\t（默认）\n"), std::string::npos);
  // --set wins for one run and is never stored.
  EXPECT_EQ(run({"--set", "音标位置=1", "settings", "get", "音标位置"}).out, "1\n");
  EXPECT_EQ(run({"settings", "get", "音标位置"}).out, "2\n");
}

TEST_F(CliFoundation, ErrorsAreOneLineAndNonZero) {
  const std::vector<std::vector<std::string>> cases = {
      {"no-such-verb"}, {"settings", "get", "没有这个设置"}, {"settings", "set", "没有这个设置", "1"}, {"--set", "novalue", "settings", "list"}, {"settings", "get", "左括号", "extra"},
      {"dict", "show", "--bogus", "x"},
  };
  for (const auto& args : cases) {
    auto r = run(args);
    EXPECT_NE(r.exitCode, 0) << args[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("sonavel: ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(fs::exists(config_));
}

TEST_F(CliFoundation, VersionAndHelp) {
  EXPECT_EQ(run({"--version"}).out.rfind("sonavel ", 0), 0u);
  auto r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("settings"), std::string::npos);
}

}  // namespace
}  // namespace sonavel
