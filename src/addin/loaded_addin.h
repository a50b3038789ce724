// The host's side of the add-in: a program loads the add-in object as the
// word processor does at its start (create, connect, start-up complete) and
// unloads it on exit (begin shutdown, disconnect).
//
//   addin::LoadedAddin addin(*app, settings, folder);   // toolbar in place
//   addin->myBarbottunClik(u"wdSymbol_one");
//   // leaving the scope: the toolbar is deleted, every reference released
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "addin/connect.h"

namespace sonavel::addin {

class LoadedAddin {
 public:
  // Called before the connection (to give the object a speech engine,
  // windows, an opener ...).
  using Prepare = std::function<void(Connect&)>;
  // Told when a lifecycle event failed; the host goes on, as the word
  // processor does with an add-in that fails to load.
  using Report = std::function<void(const std::string& what)>;

  LoadedAddin(host::Application& app, const platform::SettingsStore& settings, const platform::AddinFolder& folder,
              const Prepare& prepare = {}, Report report = {});
  ~LoadedAddin();
  LoadedAddin(const LoadedAddin&) = delete;
  LoadedAddin& operator=(const LoadedAddin&) = delete;

  Connect& operator*() { return *connect_; }
  Connect* operator->() { return connect_.get(); }

  // Ends the add-in now (begin shutdown, disconnect); the destructor then
  // does nothing more.
  void unload();

 private:
  std::unique_ptr<Connect> connect_;
  Report report_;
  bool loaded_ = false;
};

}  // namespace sonavel::addin
