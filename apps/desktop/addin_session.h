// Loads the add-in into the desktop's host as the word processor loads it
// at start-up (create, connect, start-up complete) and unloads it on exit
// (begin shutdown, disconnect).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sonavel::host {
class MemoryApplication;
}
namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform
namespace sonavel::addin {
class AddinForms;
class Connect;
class LoadedAddin;
}  // namespace sonavel::addin

namespace sonavel::desktop {

class AddinSession {
 public:
  // Told when a lifecycle event failed (the window goes on without it).
  using Report = std::function<void(const std::string& what)>;
  // `webEngine`: the online window's browser is a web view (when the build
  // has one), else the page's address as a link.
  AddinSession(host::MemoryApplication& app, platform::SettingsStore& settings, platform::AddinFolder& folder,
               Report report = {}, bool webEngine = true);
  ~AddinSession();  // begin shutdown, then disconnect
  addin::Connect& connect();
  // Delivers the speech engine's queued events (the window's timer calls it).
  void pump();
  // Opens one of the add-in's windows by its form name (frmSetting, frmPY,
  // frmDict, frmInserSymbol, frmAbout, frmDictOnline) as its command opens
  // it; a modal one returns when it closes. False for an unknown name.
  bool showForm(std::u16string_view name);
  // The windows given to the add-in object.
  addin::AddinForms& windows() { return *windows_; }

 private:
  addin::AddinForms* windows_ = nullptr;  // owned by the add-in object
  std::unique_ptr<addin::LoadedAddin> addin_;
};

}  // namespace sonavel::desktop
