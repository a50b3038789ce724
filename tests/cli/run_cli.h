// Runs the built `sonavel` with arguments and captures what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sonavel::testing {

// The default -1 marks a run that gave no normal exit status, so it matches neither success nor an
// error code.
struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Arguments are quoted; `env` is a prefix of VAR=value words.
inline CliResult runCli(const std::vector<std::string>& args, const std::string& env = "") {
  namespace fs = std::filesystem;
  // Together with the process id in the directory name, this gives each call its own pair of
  // files, even when test processes run side by side.
  static int counter = 0;
  fs::path dir = fs::temp_directory_path() / ("sonavel-cli-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path out = dir / ("out" + std::to_string(counter));
  fs::path err = dir / ("err" + std::to_string(counter++));
  // The prefix stays unquoted, because the shell reads VAR=value as an assignment only when it is
  // not quoted.
  std::string cmd = env + " " + shellQuote(SONAVEL_CLI);
  for (const std::string& a : args) cmd += " " + shellQuote(a);
  // With empty standard input the program can't hang waiting for a terminal.
  cmd += " >" + shellQuote(out.string()) + " 2>" + shellQuote(err.string()) + " </dev/null";
  int status = std::system(cmd.c_str());
  CliResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace sonavel::testing
