// Several processes writing the same record file, dictionary or settings
// file at once: every entry each of them wrote is there afterwards. Real
// processes (forked children, and the built `sonavel`), as the desktop and
// the command line run side by side.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/profile_file.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;
constexpr int kWriters = 8;

fs::path scratch(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("sonavel-concurrent-" + std::to_string(::getpid())) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Runs body(i) in kWriters forked children at once; true when all exited 0.
template <typename F>
bool inChildren(F body) {
  std::vector<pid_t> pids;
  for (int i = 0; i < kWriters; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 1;
      try {
        rc = body(i) ? 0 : 1;
      } catch (...) {
      }
      ::_exit(rc);
    }
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// Runs each shell command at once, in its own process; the exit codes.
std::vector<int> runTogether(const std::vector<std::string>& commands) {
  std::vector<pid_t> pids;
  for (const std::string& c : commands) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", c.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pids.push_back(pid);
  }
  std::vector<int> codes;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::set<std::string> keysOf(const fs::path& file) {
  std::set<std::string> keys;
  std::string all = readFile(file).value_or("");
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t nl = all.find('\n', pos);
    std::string line = all.substr(pos, (nl == std::string::npos ? all.size() : nl) - pos);
    pos = nl == std::string::npos ? all.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::size_t eq = line.find('='); eq != std::string::npos) keys.insert(line.substr(0, eq));
  }
  return keys;
}

TEST(ConcurrentWriters, RecordFilesLoseNoEntry) {
  // Appends to the last section (the fast path) mixed with rewrites (a key
  // of the first section, an existing key replaced): both must re-read.
  fs::path file = scratch("records") / "待处理生词.txt";
  writeFileAtomic(file, "[First]\r\nseed=1\r\n[待处理]\r\nold=1\r\n");
  constexpr int kEach = 60;
  ASSERT_TRUE(inChildren([&](int i) {
    for (int k = 0; k < kEach; ++k) {
      std::u16string key = text::fromUtf8("w" + std::to_string(i) + "_" + std::to_string(k));
      if (!writeProfileString(file, u"待处理", key, u"1")) return false;
      if (k % 10 == 0 && !writeProfileString(file, u"First", key, u"2")) return false;
    }
    return true;
  }));
  std::set<std::string> keys = keysOf(file);
  for (int i = 0; i < kWriters; ++i)
    for (int k = 0; k < kEach; ++k) EXPECT_TRUE(keys.count("w" + std::to_string(i) + "_" + std::to_string(k)));
  EXPECT_EQ(keys.size(), 2u + kWriters * kEach);  // seed, old, and every word once
  for (int i = 0; i < kWriters; ++i)
    EXPECT_EQ(readProfileString(file, u"First", text::fromUtf8("w" + std::to_string(i) + "_10")), u"2");
}

TEST(ConcurrentWriters, DictionaryEntriesAndAppendedLinesLoseNothing) {
  // A dictionary: bare lines, then the profile section "word" with single
  // entries; some writers set entries while others append lines.
  fs::path file = scratch("dict") / "dictionary.txt";
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "base" + std::to_string(i) + "=|x|a|b|\r\n";
  writeFileAtomic(file, body + "[word]\r\n");
  ASSERT_TRUE(inChildren([&](int i) {
    for (int k = 0; k < 25; ++k) {
      std::string w = "d" + std::to_string(i) + "_" + std::to_string(k);
      if (i % 2) {
        appendFile(file, w + "=|appended|a|b|\r\n");
      } else if (!writeProfileString(file, u"word", text::fromUtf8(w), u"|set|a|b|")) {
        return false;
      }
    }
    return true;
  }));
  std::set<std::string> keys = keysOf(file);
  EXPECT_EQ(keys.size(), 2000u + kWriters * 25);
  EXPECT_TRUE(keys.count("base0") && keys.count("base1999"));
}

TEST(ConcurrentWriters, SettingsOfDifferentKeysAreAllKept) {
  fs::path file = scratch("settings") / "settings.ini";
  writeFileAtomic(file, "[Other]\nkeep=1\n[Options]\n左括号= [\n");
  constexpr int kEach = 20;
  ASSERT_TRUE(inChildren([&](int i) {
    SettingsStore store(file);
    for (int k = 0; k < kEach; ++k)
      store.set(text::fromUtf8("键" + std::to_string(i) + "_" + std::to_string(k)), text::number(k));
    return true;
  }));
  SettingsStore after(file);
  for (int i = 0; i < kWriters; ++i)
    for (int k = 0; k < kEach; ++k)
      EXPECT_EQ(after.get(text::fromUtf8("键" + std::to_string(i) + "_" + std::to_string(k)), u"missing"),
                text::number(k));
  EXPECT_EQ(after.text(settings::keys::LeftBracket), u" [");
  EXPECT_NE(readFile(file).value().find("[Other]\nkeep=1\n"), std::string::npos);
}

TEST(ConcurrentWriters, SonavelSettingsSetOfDifferentKeysInParallel) {
  fs::path dir = scratch("cli-settings");
  fs::path config = dir / "settings.ini";
  const std::string env = "SONAVEL_CONFIG=" + quote(config.string()) + " SONAVEL_HOME=" + quote((dir / "home").string());
  // Eight known keys, each process sets its own, three rounds; 1, 0, 1 is
  // a valid value of each of them.
  std::vector<std::u16string_view> names;
  for (const settings::Key& k : settings::AllKeys)
    if (names.size() < kWriters && k.fallback.find_first_not_of(u"0123456789") == std::u16string_view::npos &&
        !k.fallback.empty())
      names.push_back(k.name);
  ASSERT_EQ(names.size(), std::size_t(kWriters));
  for (int round = 1; round <= 3; ++round) {
    std::vector<std::string> commands;
    for (std::u16string_view n : names)
      commands.push_back(env + " " + quote(SONAVEL_CLI) + " settings set " + quote(text::toUtf8(n)) + " " +
                         std::to_string(round % 2) + " >/dev/null 2>&1");
    for (int code : runTogether(commands)) ASSERT_EQ(code, 0);
    SettingsStore store(config);
    for (std::u16string_view n : names) EXPECT_EQ(store.get(n, u"missing"), text::number(round % 2)) << text::toUtf8(n);
  }
}

TEST(ConcurrentWriters, SonavelLookupsRecordEveryVariantWord) {
  // Inflected forms of dictionary words: a lookup finds them through their
  // stem and records each in the variant-word file.
  std::vector<std::string> words;
  {
    std::ifstream in(fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data" / "dictionary.txt");
    std::string line;
    while (words.size() < 8 * 60 && std::getline(in, line)) {
      std::string w = line.substr(0, line.find('='));
      if (w.size() < 4 || w.size() > 9 || w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        continue;
      words.push_back(w + (words.size() % 2 ? "ing" : "s"));
    }
  }
  ASSERT_EQ(words.size(), 8u * 60);
  auto commandsFor = [&](const fs::path& home, int processes) {
    const std::string env = "SONAVEL_CONFIG=" + quote((home / "settings.ini").string()) + " SONAVEL_HOME=" +
                            quote(home.string()) + " SONAVEL_DATA_DIR=" +
                            quote((fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data").string());
    std::vector<std::string> commands(processes, env + " " + quote(SONAVEL_CLI) + " lookup");
    for (std::size_t i = 0; i < words.size(); ++i) commands[i % processes] += " " + words[i];
    for (std::string& c : commands) c += " >/dev/null 2>&1";
    return commands;
  };
  // One process alone gives the full record; eight at once must give the same.
  fs::path alone = scratch("lookup-alone");
  ASSERT_EQ(runTogether(commandsFor(alone, 1)), std::vector<int>{0});
  std::set<std::string> expected = keysOf(alone / "变体单词.txt");
  ASSERT_GT(expected.size(), 100u);
  fs::path together = scratch("lookup-together");
  for (int code : runTogether(commandsFor(together, kWriters))) ASSERT_EQ(code, 0);
  EXPECT_EQ(keysOf(together / "变体单词.txt"), expected);
}

TEST(ConcurrentWriters, SonavelAnnotateRunsRecordWhatTheyWouldAlone) {
  // Eight lessons of inflected and made-up words, annotated one after the
  // other and then all at once: the record files come out the same.
  const fs::path data = fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data";
  std::vector<std::string> lessons(kWriters);
  {
    std::ifstream in(data / "dictionary.txt");
    std::string line;
    for (int n = 0; n < kWriters * 40 && std::getline(in, line);) {
      std::string w = line.substr(0, line.find('='));
      if (w.size() < 4 || w.size() > 9 || w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        continue;
      // An inflected form (a variant word) and a made-up one (not found).
      lessons[n % kWriters] += w + (n % 2 ? "ing " : "s ") + "qz" + w + " ";
      if (++n % 8 == 0) lessons[(n - 1) % kWriters] += "\n";
    }
  }
  auto run = [&](const fs::path& home, bool together) {
    const std::string env = "SONAVEL_CONFIG=" + quote((home / "settings.ini").string()) + " SONAVEL_HOME=" +
                            quote(home.string()) + " SONAVEL_DATA_DIR=" + quote(data.string());
    std::vector<std::string> commands;
    for (int i = 0; i < kWriters; ++i) {
      fs::path in = home.parent_path() / (home.filename().string() + "-lesson" + std::to_string(i) + ".txt");
      writeFileAtomic(in, lessons[i]);
      commands.push_back(env + " " + quote(SONAVEL_CLI) + " annotate " + quote(in.string()) + " -o " +
                         quote(in.string() + ".out.txt") + " >/dev/null 2>&1");
    }
    if (together) return runTogether(commands);
    std::vector<int> codes;
    for (const std::string& c : commands) codes.push_back(runTogether({c})[0]);
    return codes;
  };
  fs::path alone = scratch("annotate-alone"), together = scratch("annotate-together");
  for (int code : run(alone, false)) ASSERT_EQ(code, 0);
  for (int code : run(together, true)) ASSERT_EQ(code, 0);
  // (Pending words are recorded only when the spelling checker knows them,
  // which the made-up ones it is not; they are there for the not-found path.)
  std::set<std::string> expected = keysOf(alone / "变体单词.txt");
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(keysOf(together / "变体单词.txt"), expected);
}

TEST(FileLock, NestsInOneThreadAndExcludesOtherProcesses) {
  fs::path file = scratch("lock") / "f.txt";
  {
    FileLock outer(file);
    FileLock inner(file);  // the same thread: granted at once
    EXPECT_TRUE(fs::exists(lockPathOf(file)));
    // Another process cannot take it meanwhile.
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(lockPathOf(file).c_str(), O_RDWR);
      ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Released: now it can.
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(lockPathOf(file).c_str(), O_RDWR);
    ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace sonavel::platform
