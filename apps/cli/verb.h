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

}  // namespace sonavel::cli
