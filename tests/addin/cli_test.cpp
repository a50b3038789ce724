// The annotate and run verbs end to end on small documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../cli/run_cli.h"

namespace sonavel {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using testing::slurp;

class CliTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("sonavel-annotate-cli-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string env;
  void SetUp() override {
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "dictionary.txt", std::ios::binary) << "word=|w|w3:d|w3:d|\r\nthe=|t|Ti:|Ti:|\r\n";
    env = "SONAVEL_HOME=" + testing::shellQuote((dir / "home").string()) +
          " SONAVEL_CONFIG=" + testing::shellQuote((dir / "settings.ini").string());
    std::ofstream(dir / "in.txt") << "the word\nword\n";
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(CliTest, AnnotateWritesNextToTheInputAndReportsTheTime) {
  auto r = runCli({"annotate", (dir / "in.txt").string()}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("用时 "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("100 %"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir / "in.annotated.txt"), "the/Ti:/ word/w3:d/\nword/w3:d/\n");
  EXPECT_EQ(slurp(dir / "in.txt"), "the word\nword\n");
}

TEST_F(CliTest, AnnotateRangeAndFieldsInTheDump) {
  auto r = runCli({"--set", "音标位置=1", "annotate", (dir / "in.txt").string(), "--from", "4", "--to", "8",
                   "-o", (dir / "out.json").string()},
                  env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string json = slurp(dir / "out.json");
  EXPECT_NE(json.find(R"(eq \\a \\ac \\co 1\\vs 0\\hs 0(/w3:d/,word))"), std::string::npos) << json;
  EXPECT_EQ(json.find("Ti:"), std::string::npos);
}

TEST_F(CliTest, AnnotateRefusesToOverwriteItsInputAndAnEmptyRange) {
  auto same = runCli({"annotate", (dir / "in.txt").string(), "-o", (dir / "in.txt").string()}, env);
  EXPECT_NE(same.exitCode, 0);
  EXPECT_EQ(slurp(dir / "in.txt"), "the word\nword\n");
  auto empty = runCli({"annotate", (dir / "in.txt").string(), "--from", "3", "--to", "3"}, env);
  EXPECT_NE(empty.exitCode, 0);
  EXPECT_NE(empty.err.find("请先选定标注区域"), std::string::npos) << empty.err;
}

TEST_F(CliTest, RunTagsInTurn) {
  auto r = runCli({"run", (dir / "in.txt").string(), "--select", "4", "wdSymbol_one", "wdSymbol_DelWords", "-o",
                   (dir / "out.txt").string()},
                  env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The word annotated, then the caret (now in the next line's word) blanks that word out.
  EXPECT_EQ(slurp(dir / "out.txt"), "the word/w3:d/\nw__________ \n");
  auto bad = runCli({"run", (dir / "in.txt").string(), "--select", "0:3", "wdSymbol_nothing"}, env);
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("wdSymbol_nothing"), std::string::npos);
}

}  // namespace
}  // namespace sonavel
