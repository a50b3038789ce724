// sonavel dict import, lookup-list and add, run as a user runs them; and a
// bulk add killed at any moment leaves the main dictionary whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../cli/run_cli.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "text/ustring.h"

extern char** environ;

namespace sonavel::dictman {
namespace {

namespace fs = std::filesystem;
using sonavel::testing::runCli;

struct CliFixture {
  CliFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("sonavel-dictman-cli-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    env = "SONAVEL_HOME=" + sonavel::testing::shellQuote((dir / "home").string()) +
          " SONAVEL_CONFIG=" + sonavel::testing::shellQuote((dir / "settings.ini").string());
  }
  ~CliFixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path put(const std::string& name, std::u16string_view text) const {
    fs::path p = dir / name;
    platform::writeFileAtomic(p, text::encodeCodePage(text));
    return p;
  }
  fs::path dictionary() const { return dir / "home" / "dictionary.txt"; }
  fs::path dir;
  std::string env;
};

TEST(DictCli, LookupListShowsItsProgressAndSavesTheRows) {
  CliFixture t;
  t.put("home/dictionary.txt", u"apple=|苹果|5Apl|5Apl|\r\ncat=|猫|kAt|kAt|\r\n");
  const fs::path vocab = t.put("list.txt", u"apple\t一\r\ncats\t二\r\nno tab here\r\nqqqz\t三\r\n");
  const fs::path out = t.dir / "out.usd";
  auto r = runCli({"dict", "lookup-list", vocab.string(), "--separator", "T", "-o", out.string()}, t.env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "33 %\n66 %\n100 %\n共：3条，已有：1条\n");
  EXPECT_EQ(text::decodeCodePage(platform::readFile(out).value_or("")),
            u"apple=|苹果|5Apl|5Apl|\r\ncats=||kAts|kAts|\r\nqqqz=||||\r\n");
  // The settings file is left alone: the old notation was pinned for the run only.
  EXPECT_FALSE(fs::exists(t.dir / "settings.ini"));

  // The saved dictionary imports to the same rows.
  r = runCli({"dict", "import", out.string()}, t.env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "\"apple\",\"苹果\",\"5Apl\",\"5Apl\",\"有\",\"00001\"\n"
            "\"cats\",\"\",\"kAts\",\"kAts\",\"无\",\"00002\"\n"
            "\"qqqz\",\"\",\"\",\"\",\"无\",\"00003\"\n");
  EXPECT_EQ(r.err, "共：3条，已有：1条\n");

  r = runCli({"dict", "lookup-list", vocab.string(), "-o", (t.dir / "out.doc").string()}, t.env);
  EXPECT_EQ(r.exitCode, 2);
  r = runCli({"dict", "import", (t.dir / "missing.usd").string()}, t.env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("找不到文件"), std::string::npos) << r.err;
}

TEST(DictCli, AddReplacesListedWordsAndAppendsTheOthers) {
  CliFixture t;
  t.put("home/dictionary.txt", u"apple=|苹果|5Apl|5Apl|\r\n");
  const fs::path in = t.put("in.csv", u"\"apple\",\"大苹果\",\"5Apl\",\"5Apl\"\r\n\"zebra\",\"斑马\",\"5zi:brE\",\"5zi:brE\"\r\n"
                                     u"yak,牦牛,jAk\r\n");
  auto r = runCli({"dict", "add", in.string()}, t.env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "共：3条，已有：1条\n存入 2 条，跳过 1 条（缺少旧版或新版音标）\n保存完成！\n");
  EXPECT_EQ(text::decodeCodePage(platform::readFile(t.dictionary()).value_or("")),
            u"apple=|大苹果|5Apl|5Apl|\r\nzebra=|斑马|5zi:brE|5zi:brE|\r\n");
  r = runCli({"dict", "show", "zebra"}, t.env);
  EXPECT_EQ(r.out, "|斑马|5zi:brE|5zi:brE|\n");
}

// Starts `sonavel dict add FILE` with the fixture's folders.
pid_t startAdd(const CliFixture& t, const fs::path& file) {
  const std::string home = "SONAVEL_HOME=" + (t.dir / "home").string();
  const std::string config = "SONAVEL_CONFIG=" + (t.dir / "settings.ini").string();
  std::vector<std::string> args{SONAVEL_CLI, "dict", "add", file.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs{home, config};
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("SONAVEL_", 0) != 0) envs.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, SONAVEL_CLI, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(DictCli, ABulkAddKilledAtAnyMomentLeavesTheDictionaryAsItWasOrComplete) {
  CliFixture t;
  // A main dictionary large enough that its rewrite takes a while, and rows
  // that both replace entries and add new ones.
  std::u16string dict, rows;
  for (int i = 0; i < 60000; ++i) dict += u"w" + text::number(i) + u"=|解释|wE5d|wE5d|\r\n";
  for (int i = 0; i < 4000; ++i) rows += u"w" + text::number(i * 30) + u"=|新的|nju:|nju:|\r\n";
  for (int i = 0; i < 4000; ++i) rows += u"new" + text::number(i) + u"=|新词|nju:|nju:|\r\n";
  const std::string before = text::encodeCodePage(dict);
  const fs::path in = t.put("rows.usd", rows);

  // The complete result, from a run left to finish.
  platform::writeFileAtomic(t.dictionary(), before);
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(startAdd(t, in), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto runTime = std::chrono::steady_clock::now() - started;
  const std::string complete = platform::readFile(t.dictionary()).value_or("");
  ASSERT_NE(complete, before);

  int asWas = 0, whole = 0;
  for (int k = 0; k < 6; ++k) {
    platform::writeFileAtomic(t.dictionary(), before);
    const pid_t pid = startAdd(t, in);
    // Kills spread over the run, the last ones near its end, where it writes.
    std::this_thread::sleep_for(runTime * (k + 1) / 7);
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    const std::string after = platform::readFile(t.dictionary()).value_or("<missing>");
    ASSERT_TRUE(after == before || after == complete) << "kill " << k << ": " << after.size() << " bytes";
    (after == before ? asWas : whole)++;
  }
  // And kills in the middle of the rewrite itself: as soon as its temporary
  // file shows in the folder.
  int caught = 0;
  for (int k = 0; k < 5; ++k) {
    for (const auto& e : fs::directory_iterator(t.dir / "home"))
      if (e.path().filename() != "dictionary.txt") fs::remove(e.path());
    platform::writeFileAtomic(t.dictionary(), before);
    const pid_t pid = startAdd(t, in);
    bool writing = false;
    while (!writing && waitpid(pid, &status, WNOHANG) == 0) {
      for (const auto& e : fs::directory_iterator(t.dir / "home"))
        writing = writing || e.path().filename().string().rfind("dictionary.txt.tmp", 0) == 0;
    }
    if (writing) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ++caught;
    }
    const std::string after = platform::readFile(t.dictionary()).value_or("<missing>");
    ASSERT_TRUE(after == before || after == complete) << "kill while writing: " << after.size() << " bytes";
  }
  EXPECT_GT(caught, 0) << "no kill came while the dictionary was being written";
  // Which states the timed kills left depends on the machine's speed; each was whole.
  RecordProperty("killed_as_it_was", asWas);
  RecordProperty("killed_complete", whole);
  RecordProperty("killed_while_writing", caught);
}

}  // namespace
}  // namespace sonavel::dictman
