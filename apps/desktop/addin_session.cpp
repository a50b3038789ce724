#include "addin_session.h"

#include "addin/connect.h"
#include "addin/loaded_addin.h"
#include "host/memory_host.h"
#include "platform/data_install.h"

namespace sonavel::desktop {

AddinSession::AddinSession(host::MemoryApplication& app, platform::SettingsStore& settings,
                           platform::AddinFolder& folder, Report report) {
  platform::installDefaultData(folder);
  addin_ = std::make_unique<addin::LoadedAddin>(app, settings, folder, addin::LoadedAddin::Prepare{},
                                                std::move(report));
}

AddinSession::~AddinSession() = default;

addin::Connect& AddinSession::connect() { return **addin_; }

void AddinSession::pump() { (*addin_)->deliverSpeechEvents(); }

}  // namespace sonavel::desktop
