/*
 * Runs `touch` for real to see what a launched program receives, then swaps in a recording
 * ProgramStarter so editor choice can be checked by its argument list without opening anything.
 */
#include "platform/launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace sonavel::platform {
namespace {

namespace fs = std::filesystem;

TEST(Launch, AFileNameReachesTheProgramAsOneArgumentUntouched) {
  fs::path dir = fs::temp_directory_path() / ("sonavel-launch-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Split at its first blank, this name would leave a file called "a" in dir instead.
  const fs::path odd = dir / "a b; touch x $(touch y) `touch z` 'q'.txt";
  ASSERT_TRUE(runOnTerminal({"touch", odd.string()}));
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // nothing else ran
  EXPECT_FALSE(runOnTerminal({"sonavel-no-such-program"}));
  // A detached start must still report that the program could not be started.
  EXPECT_FALSE(startDetached({"sonavel-no-such-program", "x"}));
  EXPECT_FALSE(startDetached({}));
  fs::remove_all(dir);
}

TEST(Launch, TheEditorComesFromTheEnvironmentAndGetsAnAbsolutePath) {
  const char* visual = std::getenv("VISUAL");
  const char* editor = std::getenv("EDITOR");
  // Copied because setenv and unsetenv may invalidate getenv's pointers, which afterwards only
  // tell whether each variable was set.
  const std::string keepVisual = visual ? visual : "", keepEditor = editor ? editor : "";
  std::vector<std::string> got;
  ProgramStarter start = [&](const std::vector<std::string>& argv) {
    got = argv;
    return true;
  };
  ::unsetenv("VISUAL");
  ::setenv("EDITOR", " ", 1);  // blank: as if unset
  // Made absolute, the name no longer begins with a dash that a program could read as an option.
  EXPECT_TRUE(openInTextEditor("-notes.txt", start));
  EXPECT_EQ(got, (std::vector<std::string>{"xdg-open", (fs::current_path() / "-notes.txt").string()}));
  ::setenv("EDITOR", "emacsclient -c", 1);
  openInTextEditor("/tmp/a.txt", start);
  EXPECT_EQ(got, (std::vector<std::string>{"emacsclient", "-c", "/tmp/a.txt"}));
  ::setenv("VISUAL", "gedit", 1);
  // EDITOR is still set here, so VISUAL takes precedence.
  openInTextEditor("/tmp/a.txt", start);
  EXPECT_EQ(got, (std::vector<std::string>{"gedit", "/tmp/a.txt"}));
  // Both variables are still set, yet neither affects this call.
  openWithDefaultHandler("/tmp/guide.html", start);
  EXPECT_EQ(got, (std::vector<std::string>{"xdg-open", "/tmp/guide.html"}));
  if (visual) ::setenv("VISUAL", keepVisual.c_str(), 1); else ::unsetenv("VISUAL");
  if (editor) ::setenv("EDITOR", keepEditor.c_str(), 1); else ::unsetenv("EDITOR");
}

}  // namespace
}  // namespace sonavel::platform
