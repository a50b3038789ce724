// Bounded reads, what killed writers leave behind, and full disks during
// each kind of write.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../cli/run_cli.h"
#include "platform/addin_folder.h"
#include "platform/data_install.h"
#include "platform/profile_file.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "write_faults.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("sonavel-files-" + std::to_string(::getpid())) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string reasonOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FileError& e) {
    return e.reason();
  }
  return "<no error>";
}

// A pid that belonged to a process that has ended.
pid_t deadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ReadFile, RefusesWhatIsNotARegularFileAndCapsTheSize) {
  fs::path dir = scratch("read");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  writeFileAtomic(dir / "big.txt", std::string(4096, 'x'));
  EXPECT_EQ(readFile(dir / "missing.txt"), std::nullopt);
  EXPECT_EQ(readFile(dir / "no-folder" / "x.txt"), std::nullopt);
  EXPECT_EQ(readFile(dir / "big.txt", 4096)->size(), 4096u);
  // A FIFO with no writer would block for ever; /dev/zero never ends.
  EXPECT_EQ(reasonOf([&] { readFile(dir / "fifo"); }), "不是普通文件");
  EXPECT_EQ(reasonOf([&] { readFile("/dev/zero"); }), "不是普通文件");
  EXPECT_EQ(reasonOf([&] { readFile(dir); }), "这是一个文件夹");
  EXPECT_EQ(reasonOf([&] { readFile(dir / "big.txt", 4095); }), "文件过大（超过 4095 字节）");
  try {
    readFile(dir / "fifo");
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "无法读取文件 " + (dir / "fifo").string() + "：不是普通文件");
  }
  // The readers above it: a profile value reads as missing, a settings file
  // as empty, and a write refuses to replace what it cannot read.
  EXPECT_EQ(readProfileString(dir / "fifo", u"S", u"k"), std::nullopt);
  std::string why;
  EXPECT_FALSE(writeProfileString(dir / "fifo", u"S", u"k", u"1", &why));
  EXPECT_NE(why.find("不是普通文件"), std::string::npos) << why;
  SettingsStore settings(dir / "fifo");
  EXPECT_EQ(settings.text(settings::keys::LeftBracket), u"/");
  EXPECT_THROW(settings.set(settings::keys::LeftBracket.name, u"["), std::runtime_error);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ReadFile, ErrorReasonsAreChinese) {
  const struct { int err; const char* reason; } cases[] = {
      {ENOSPC, "磁盘已满"}, {EDQUOT, "超出磁盘配额"}, {EACCES, "没有权限"}, {EROFS, "文件系统只读"},
      {EIO, "设备读写错误"}, {ENAMETOOLONG, "文件名过长"},
  };
  for (const auto& c : cases) EXPECT_EQ(errnoReason(c.err), c.reason);
  EXPECT_EQ(errnoReason(EOWNERDEAD).rfind("系统错误 ", 0), 0u);
}

TEST(StaleTemporaries, OnlyThoseOfDeadProcessesGo) {
  fs::path dir = scratch("stale");
  const std::string dead = std::to_string(deadPid());
  const std::string live = std::to_string(::getppid());
  const struct { std::string name; bool removed; } cases[] = {
      {"dictionary.txt.tmp" + dead + "-123", true},
      {"待处理生词.txt.tmp" + dead + "-9", true},
      {"dictionary.txt.part" + dead, true},
      {"dictionary.txt.part" + dead + ".tmp" + dead + "-77", true},
      {"dictionary.txt.tmp" + live + "-123", false},  // its writer is still at work
      {"dictionary.txt.part" + live, false},
      {"notes.tmp", false},
      {"lesson.tmp" + dead + "-x", false},
      {"report.part2", false},  // pid 2 is the kernel's
      {".dictionary.txt.lock", false},
  };
  for (const auto& c : cases) writeFileAtomic(dir / fs::u8path(c.name), "x");
  fs::create_directories(dir / ("folder.tmp" + dead + "-1"));  // a folder is never removed
  EXPECT_EQ(removeStaleTemporaries(dir), 4u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / fs::u8path(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / ("folder.tmp" + dead + "-1")));
}

// A writer killed in the middle of a rewrite: the old file is intact, and
// the next program that writes the folder removes what the writer left.
TEST(StaleTemporaries, AKilledWriteLeavesTheOldFileAndTheNextRunCleansUp) {
  fs::path home = scratch("killed");
  const fs::path dict = home / "dictionary.txt";
  const std::string old = "cat=|猫|kAt|kAt|\r\n";
  writeFileAtomic(dict, old);
  bool killedMidWrite = false;
  for (int attempt = 0; attempt < 10 && !killedMidWrite; ++attempt) {
    pid_t pid = ::fork();
    if (pid == 0) {
      writeFileAtomic(dict, std::string(std::size_t(64) << 20, 'y'));
      ::_exit(0);
    }
    // Kill it as soon as its temporary file is there.
    const std::string prefix = "dictionary.txt.tmp" + std::to_string(pid) + "-";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool seen = false; !seen && std::chrono::steady_clock::now() < deadline;) {
      for (const auto& e : fs::directory_iterator(home)) seen = seen || e.path().filename().string().rfind(prefix, 0) == 0;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    killedMidWrite = WIFSIGNALED(status);
    if (!killedMidWrite) writeFileAtomic(dict, old);  // it finished first: again
  }
  ASSERT_TRUE(killedMidWrite);
  EXPECT_EQ(readFile(dict), old);
  std::size_t stray = 0;
  for (const auto& e : fs::directory_iterator(home)) stray += e.path().filename().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(stray, 1u);
  // The next run: a lookup that records a word writes the folder.
  const std::string env = "SONAVEL_HOME=" + testing::shellQuote(home.string()) +
                          " SONAVEL_CONFIG=" + testing::shellQuote((home / "settings.ini").string());
  ASSERT_EQ(testing::runCli({"lookup", "cats"}, env).exitCode, 0);
  EXPECT_EQ(readFile(dict), old);
  for (const auto& e : fs::directory_iterator(home))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  EXPECT_TRUE(fs::exists(home / "变体单词.txt"));
}

// Each kind of write on a full disk: it fails with "磁盘已满", the file keeps
// its old content and no temporary file stays.
TEST(FullDisk, EveryWriteFailsCleanlyAndSaysWhy) {
  testing::SmallDisk disk("full");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path dir = disk.path();
  const std::string records = "[\xb4\xfd\xb4\xa6\xc0\xed]\r\napples=1\r\n";  // [待处理] in GBK
  writeFileAtomic(dir / "records.txt", records);
  ASSERT_TRUE(writeProfileString(dir / "records.txt", u"待处理", u"pears", u"1"));  // indexed for appends
  const std::string recordsNow = readFile(dir / "records.txt").value();
  writeFileAtomic(dir / "settings.ini", "[Options]\n左括号=[\n");
  SettingsStore settings(dir / "settings.ini");
  EXPECT_EQ(settings.text(settings::keys::LeftBracket), u"[");
  disk.fill();

  std::string why;
  // The append fast path and the rewrite of a profile file (tmpfs gives
  // room by pages: the appended line is longer than one).
  EXPECT_FALSE(writeProfileString(dir / "records.txt", u"待处理", u"plums" + std::u16string(9000, u'x'), u"1", &why));
  EXPECT_NE(why.find("磁盘已满"), std::string::npos) << why;
  EXPECT_FALSE(writeProfileString(dir / "records.txt", u"待处理", u"apples", u"2", &why));
  EXPECT_NE(why.find("磁盘已满"), std::string::npos) << why;
  EXPECT_EQ(readFile(dir / "records.txt"), recordsNow);
  // The settings file: the old value stays, in the file and in memory.
  try {
    settings.set(settings::keys::LeftBracket.name, std::u16string(8000, u'{'));
    ADD_FAILURE() << "the settings write did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("磁盘已满"), std::string::npos) << e.what();
  }
  EXPECT_EQ(settings.text(settings::keys::LeftBracket), u"[");
  EXPECT_EQ(SettingsStore(dir / "settings.ini").text(settings::keys::LeftBracket), u"[");
  // Whole files and appended lines.
  EXPECT_EQ(reasonOf([&] { writeFileAtomic(dir / "records.txt", std::string(100000, 'z')); }), "磁盘已满");
  EXPECT_EQ(reasonOf([&] { appendFile(dir / "records.txt", std::string(100000, 'z')); }), "磁盘已满");
  EXPECT_EQ(readFile(dir / "records.txt"), recordsNow);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The first use on a full disk: the install says the disk is full, and so
// does the command, instead of calling the dictionary empty.
TEST(FullDisk, FirstUseInstallSaysTheDiskIsFull) {
  testing::SmallDisk disk("install", 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path data = fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data";
  AddinFolder folder(disk.path() / "home");
  folder.path();
  disk.fill();
  EXPECT_EQ(reasonOf([&] { installDefaultData(folder, data); }), "磁盘已满");
  for (const auto& e : fs::directory_iterator(folder.path()))
    ADD_FAILURE() << "left behind: " << e.path();
  const std::string env = "SONAVEL_HOME=" + testing::shellQuote(folder.path().string()) + " SONAVEL_CONFIG=" +
                          testing::shellQuote((disk.path() / "settings.ini").string()) +
                          " SONAVEL_DATA_DIR=" + testing::shellQuote(data.string());
  testing::CliResult r = testing::runCli({"lookup", "cats"}, env);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("磁盘已满"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("词典为空"), std::string::npos) << r.err;
}

// A UTF-16 text without a byte-order mark is read as UTF-16 (not as UTF-8
// with a NUL between the letters, which annotated every letter), and is
// written back the same way.
TEST(TextDocuments, Utf16WithoutAMarkIsReadAndWrittenAsSuch) {
  fs::path dir = scratch("utf16");
  auto le = [](std::string_view ascii) {
    std::string b;
    for (char c : ascii) b += std::string{c, '\0'};
    return b;
  };
  writeFileAtomic(dir / "lesson.txt", le("hello world\r\n"));
  const fs::path data = fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data";
  const std::string env = "SONAVEL_HOME=" + testing::shellQuote((dir / "home").string()) + " SONAVEL_CONFIG=" +
                          testing::shellQuote((dir / "s.ini").string()) + " SONAVEL_DATA_DIR=" +
                          testing::shellQuote(data.string());
  ASSERT_EQ(testing::runCli({"annotate", (dir / "lesson.txt").string(), "-o", (dir / "out.txt").string()}, env).exitCode, 0);
  const std::string out = readFile(dir / "out.txt").value();
  EXPECT_EQ(out.rfind(le("hello/"), 0), 0u) << "not annotated as one word";
  EXPECT_NE(out.find(le(" world/")), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 4), le("\r\n"));
}

}  // namespace
}  // namespace sonavel::platform
