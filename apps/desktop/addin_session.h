// Loads the add-in into the desktop's host as the word processor loads it
// at start-up (create, connect, start-up complete) and unloads it on exit
// (begin shutdown, disconnect).
#pragma once

#include <memory>

namespace sonavel::host {
class MemoryApplication;
}
namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform
namespace sonavel::addin {
class Connect;
}

namespace sonavel::desktop {

class AddinSession {
 public:
  AddinSession(host::MemoryApplication& app, platform::SettingsStore& settings, platform::AddinFolder& folder);
  ~AddinSession();  // begin shutdown, then disconnect
  addin::Connect& connect() { return *connect_; }
  // Delivers the speech engine's queued events (the window's timer calls it).
  void pump();

 private:
  std::unique_ptr<addin::Connect> connect_;
};

}  // namespace sonavel::desktop
