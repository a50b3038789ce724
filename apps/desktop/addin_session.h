// Loads the add-in into the desktop's host as the word processor loads it
// at start-up (create, connect, start-up complete) and unloads it on exit
// (begin shutdown, disconnect).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sonavel::host {
class MemoryApplication;
}
namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform
namespace sonavel::addin {
class Connect;
class LoadedAddin;
}  // namespace sonavel::addin

namespace sonavel::desktop {

class AddinSession {
 public:
  // Told when a lifecycle event failed (the window goes on without it).
  using Report = std::function<void(const std::string& what)>;
  AddinSession(host::MemoryApplication& app, platform::SettingsStore& settings, platform::AddinFolder& folder,
               Report report = {});
  ~AddinSession();  // begin shutdown, then disconnect
  addin::Connect& connect();
  // Delivers the speech engine's queued events (the window's timer calls it).
  void pump();

 private:
  std::unique_ptr<addin::LoadedAddin> addin_;
};

}  // namespace sonavel::desktop
