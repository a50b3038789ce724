#include "addin_session.h"

#include "addin/connect.h"
#include "host/memory_host.h"
#include "platform/data_install.h"

namespace sonavel::desktop {

AddinSession::AddinSession(host::MemoryApplication& app, platform::SettingsStore& settings,
                           platform::AddinFolder& folder) {
  platform::installDefaultData(folder);
  connect_ = std::make_unique<addin::Connect>(app, settings, folder);
}

AddinSession::~AddinSession() = default;

void AddinSession::pump() { connect_->deliverSpeechEvents(); }

}  // namespace sonavel::desktop
