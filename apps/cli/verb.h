// The command line's verbs: one file per verb under verbs/, each registering
// itself with the table below. A verb adds its subcommand to the CLI11 app
// and returns the function to run when the subcommand was given.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app_context.h"

namespace sonavel::cli {

using VerbRun = std::function<int(AppContext&)>;

struct Verb {
  std::string name;
  // Adds the subcommand and its options; returns the runner (which sees the
  // parsed values through captured state).
  std::function<VerbRun(CLI::App& app)> setup;
};

std::vector<Verb>& verbTable();

struct RegisterVerb {
  RegisterVerb(std::string name, std::function<VerbRun(CLI::App& app)> setup) {
    verbTable().push_back({std::move(name), std::move(setup)});
  }
};

// A failure that ends the run with a one-line message on stderr.
struct CliError : std::runtime_error {
  explicit CliError(const std::string& m, int code = 1) : std::runtime_error(m), exitCode(code) {}
  int exitCode;
};

// Texts given to a verb after its options, each taken literally. CLI11 reads
// an argument written "[a,b]" as a list, and phonetic letters may begin with
// "[" (ə), so these texts bypass its positional parsing: the verb's options
// still parse, the rest arrives here untouched.
inline void acceptTexts(CLI::App& app, const std::string& name, const std::string& help) {
  app.allow_extras();
  app.footer(name + "...\n    " + help + "（可以给出多个）");
}

inline std::vector<std::string> givenTexts(const CLI::App& app, const std::string& name) {
  // Global options may follow the verb, so the verb's extras reach the
  // root program, which keeps them for the verb that accepts texts.
  const CLI::App* root = &app;
  while (root->get_parent()) root = root->get_parent();
  std::vector<std::string> given = app.remaining();
  if (root != &app)
    for (const std::string& t : root->remaining()) given.push_back(t);
  std::vector<std::string> texts;
  for (const std::string& t : given) {
    if (t.size() > 1 && t[0] == '-') throw CliError("无法识别的选项: " + t + "（用 --help 查看用法）", 2);
    texts.push_back(t);
  }
  if (texts.empty()) throw CliError("缺少必需的参数: " + name + "（用 --help 查看用法）", 2);
  return texts;
}

}  // namespace sonavel::cli
