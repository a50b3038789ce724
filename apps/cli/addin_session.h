// What the verbs that drive the add-in on a document share (run, menu): the
// add-in loaded into the document's host as the word processor loads it,
// with the command line's answers to what would be windows, and the report
// of what a command showed.
#pragma once

#include <memory>
#include <string>

#include "addin/loaded_addin.h"
#include "editing.h"
#include "ui/headless.h"

namespace sonavel::cli {

// Seeds the add-in folder and loads the add-in into `app` as the word
// processor loads it (connection, then start-up complete; begin shutdown and
// disconnection when it goes), with the command line's answers: the update
// reminder's address printed, a failed lifecycle event a warning. Every verb
// that drives the add-in loads it this way. The window backend must be in
// place first.
std::unique_ptr<addin::LoadedAddin> loadAddin(AppContext& ctx, host::Application& app);

struct AddinSession {
  ui::HeadlessBackend ui;
  std::unique_ptr<addin::LoadedAddin> addin;

  // Seeds the add-in folder and loads the add-in into `edited`'s host.
  AddinSession(AppContext& ctx, EditedDocument& edited);
  addin::Connect& connect() { return **addin; }

  // Before a command: the batch window, when the command opens it, runs as
  // a user would (start, then close).
  void prepareBatchWindow();
  // After a command: its message boxes, the windows it asked for and the
  // pages the online window loaded, on stderr.
  void report();

 private:
  std::size_t pagesReported_ = 0;
};

// "START" or "START:END", both within 0..length.
std::pair<long, long> parseSelection(const std::string& option, const std::string& s, long length);
// The selection of --select or --find (the first occurrence, case as given).
void applySelection(host::MemoryApplication& app, const std::string& select, const std::string& find);

}  // namespace sonavel::cli
