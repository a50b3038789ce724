/*
 * Drives a Connect object through its lifecycle: prepare, connect, start-up complete, then
 * shutdown and disconnection. Exceptions from the two start-up events are caught and passed to
 * report_, if one was given; those from prepare reach the caller.
 */
#include "addin/loaded_addin.h"

#include <exception>

namespace sonavel::addin {

LoadedAddin::LoadedAddin(host::Application& app, const platform::SettingsStore& settings,
                         const platform::AddinFolder& folder, const Prepare& prepare, Report report)
    : connect_(std::make_unique<Connect>(app, settings, folder)), report_(std::move(report)) {
  if (prepare) prepare(*connect_);
  auto run = [&](const char* what, auto&& event) {
    try {
      event();
      return true;
    } catch (const std::exception& e) {
      if (report_) report_(std::string(what) + "：" + e.what());
    } catch (...) {
      if (report_) report_(what);
    }
    return false;
  };
  // Set before the events run, so unload() still sends shutdown and disconnection after a
  // connection that failed.
  loaded_ = true;
  // Start-up complete follows only a connection that succeeded.
  if (run("加载项连接失败", [&] { connect_->AddinInstance_OnConnection(app); }))
    run("加载项启动失败", [&] { connect_->AddinInstance_OnStartupComplete(); });
}

LoadedAddin::~LoadedAddin() { unload(); }

void LoadedAddin::unload() {
  if (!std::exchange(loaded_, false)) return;
  connect_->AddinInstance_OnBeginShutdown();
  connect_->AddinInstance_OnDisconnection();
}

}  // namespace sonavel::addin
