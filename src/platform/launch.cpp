/*
 * Turns a request to open a file into an argument vector and spawns it, detached or on the
 * terminal. The open functions take the program from the environment or use xdg-open, put the file
 * last, and hand the vector to the caller's starter if there is one. Otherwise the spawn functions
 * copy it, since posix_spawnp wants mutable pointers, and reap the child through waitFor.
 */
#include "platform/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace sonavel::platform {

namespace fs = std::filesystem;

namespace {

// The pointers refer into args, which must stay alive and unchanged until the spawn returns.
std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

void waitFor(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait with EINTR; without the retry the child could be left
  // unreaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The editor the environment names, or nothing.
std::vector<std::string> environmentEditor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    std::vector<std::string> w = words(std::getenv(name));
    // An unset or all-blank variable yields no words, so a blank VISUAL falls through to EDITOR.
    if (!w.empty()) return w;
  }
  return {};
}

// An absolute path, so that a name beginning with "-" is never read as an option.
std::string argumentFor(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  return (ec ? file : abs).lexically_normal().string();
}

}  // namespace

bool startDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<std::string> args = argv;
  std::vector<char*> raw = argvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // pid is captured by value because the thread can outlive this call.
  std::thread([pid] { waitFor(pid); }).detach();
  return true;
}

bool runOnTerminal(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<std::string> args = argv;
  std::vector<char*> raw = argvOf(args);
  pid_t pid = 0;
  if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return false;
  // The exit status is dropped: true means the program started, not that it succeeded.
  waitFor(pid);
  return true;
}

std::vector<std::string> textEditorCommand() {
  std::vector<std::string> editor = environmentEditor();
  return editor.empty() ? std::vector<std::string>{"xdg-open"} : editor;
}

bool openInTextEditor(const fs::path& file, const ProgramStarter& start) {
  std::vector<std::string> argv = textEditorCommand();
  argv.push_back(argumentFor(file));
  if (start) return start(argv);
  // The environment is asked again because argv alone does not tell a chosen editor from the
  // xdg-open fallback, which goes detached even on a terminal.
  if (!environmentEditor().empty() && ::isatty(STDIN_FILENO)) return runOnTerminal(argv);
  return startDetached(argv);
}

bool openWithDefaultHandler(const fs::path& file, const ProgramStarter& start) {
  std::vector<std::string> argv{"xdg-open", argumentFor(file)};
  return start ? start(argv) : startDetached(argv);
}

}  // namespace sonavel::platform
