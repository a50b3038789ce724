// Starting other programs for the user: the text editor for a data file, the
// desktop's opener for a help file. Programs are started directly
// (posix_spawnp), never through a shell, and a file goes to them as one
// argument, so no file name and no setting can become a command.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sonavel::platform {

// Starts argv[0] (looked up in PATH) with the rest of argv; true when it
// started. Tests and programs with their own launcher replace it.
using ProgramStarter = std::function<bool(const std::vector<std::string>& argv)>;

// Starts the program with standard input and output on /dev/null and does
// not wait for it (a thread reaps it when it ends).
bool startDetached(const std::vector<std::string>& argv);

// Starts the program on this process's terminal and waits until it ends.
bool runOnTerminal(const std::vector<std::string>& argv);

// The user's text editor: the words of $VISUAL, else of $EDITOR (split at
// blanks; quotes and other shell syntax have no meaning there), else
// xdg-open, which hands the file to the desktop's editor for text.
std::vector<std::string> textEditorCommand();

// Opens a file in the user's text editor, the file's absolute path as the
// last argument. Without `start`, an editor named by $VISUAL or $EDITOR runs
// on the terminal and is waited for when standard input is one (a terminal
// editor started from the command line); otherwise it is started detached.
bool openInTextEditor(const std::filesystem::path& file, const ProgramStarter& start = {});

// Opens a file with the desktop's default handler for its type (xdg-open).
bool openWithDefaultHandler(const std::filesystem::path& file, const ProgramStarter& start = {});

}  // namespace sonavel::platform
