// The command line's settings dialog and symbol chart, run as a user would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../cli/run_cli.h"

namespace sonavel::testing {
namespace {

namespace fs = std::filesystem;

TEST(SettingsCli, TheDialogRunsFromAScriptFile) {
  fs::path dir = fs::temp_directory_path() / ("sonavel-settings-cli-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string home = (dir / "home").string(), config = (dir / "s.ini").string();
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // the program reads it.
  std::ofstream(dir / "ok.txt") << "# 不改任何设置\n";
  CliResult r = runCli({"--home", home, "--config", config, "settings", "--dialog", (dir / "ok.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = runCli({"--home", home, "--config", config, "settings", "get", "保留空格"});
  EXPECT_EQ(r.out, "0\n");  // written by "确定" although nothing changed

  std::ofstream(dir / "change.txt") << "chkEN = 0\ncmbInserPos = 单词上面\n";
  r = runCli({"--home", home, "--config", config, "settings", "--dialog", (dir / "change.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = runCli({"--home", home, "--config", config, "settings", "list"});
  EXPECT_NE(r.out.find("音标位置=1（单词上面）\n"), std::string::npos);
  // The script never names this setting, and it was 0 before. Switching off chkEN made the dialog
  // turn it on.
  EXPECT_NE(r.out.find("保留空格=1（是）\n"), std::string::npos);

  // The first line is valid and makes the second one fail: chkSpace can be set only while chkEN is
  // off.
  std::ofstream(dir / "bad.txt") << "chkEN = 1\nchkSpace = 1\n";
  r = runCli({"--home", home, "--config", config, "settings", "--dialog", (dir / "bad.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("第 2 行"), std::string::npos) << r.err;
  r = runCli({"--home", home, "--config", config, "settings", "get", "保留英文"});
  // 0 is the value left by change.txt. Had the first line of bad.txt been stored, this would be 1.
  EXPECT_EQ(r.out, "0\n");  // the refused script stored nothing

  r = runCli({"--home", home, "--config", config, "settings", "--dialog", (dir / "missing.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("无法读取脚本文件"), std::string::npos);
  fs::remove_all(dir);
}

TEST(SettingsCli, TheChartListsLettersAndSymbols) {
  CliResult r = runCli({"chart"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Number, typed letter and symbol, separated by tabs. The two letters look alike but are
  // different characters.
  EXPECT_NE(r.out.find("4\tg\tɡ\n"), std::string::npos);
  EXPECT_NE(r.out.find("16\t\\\tɜ\n"), std::string::npos);
  // Counts every line of the output, so an added heading would break this as well as a missing
  // symbol.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20);
}

}  // namespace
}  // namespace sonavel::testing
