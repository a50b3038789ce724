// What every verb of the command line shares: the global options and the
// services built from them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/addin_folder.h"
#include "platform/settings_store.h"

namespace sonavel::cli {

struct AppContext {
  std::string home;                 // --home
  std::string config;               // --config
  std::vector<std::string> sets;    // --set KEY=VALUE (this run only)

  // Built once the options are parsed.
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<platform::AddinFolder> folder;
};

}  // namespace sonavel::cli
