// The windows the desktop gives the add-in object: the dictionary manager
// frmDict (made at connection, shown modeless), bound to the add-in's
// lexicon, lookups, online dictionary and speech. Every form is drawn by the
// form host through the Qt backend, whichever object shows it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "addin/windows.h"

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform
namespace sonavel::dictman {
class DictManager;
}

namespace sonavel::desktop {

class DesktopWindows : public addin::AddinWindows {
 public:
  DesktopWindows(platform::SettingsStore& settings, const platform::AddinFolder& folder);
  ~DesktopWindows() override;

  void connected(addin::Connect& c) override;
  void showDictionaryManager(addin::Connect& c, const std::optional<std::u16string>& word) override;
  void ReadInfo(addin::Connect& c, std::u16string& strW) override;
  void disconnected(addin::Connect& c) override;

  // The dictionary manager, null before the connection.
  dictman::DictManager* dictManager() { return dict_.get(); }

 private:
  platform::SettingsStore& settings_;
  const platform::AddinFolder& folder_;
  std::unique_ptr<dictman::DictManager> dict_;
};

}  // namespace sonavel::desktop
