// The add-in's own windows of the settings, dictionary-manager and
// auxiliary-window layers, given to the add-in object: the settings dialog
// (its voice list filled by SetOrGetSpv, the lexicon discarded when the user
// dictionary changes), the dictionary manager (its lookups run on the add-in
// object's lexicon, online dictionary and voice), the symbol chart the add-in
// binds to, and the About box with its own update check.
//
//   auto forms = std::make_unique<addin::AddinForms>(settings, folder);
//   LoadedAddin addin(app, settings, folder, [&](Connect& c) { c.useWindows(std::move(forms)); });
#pragma once

#include <memory>

#include "addin/windows.h"
#include "dictman/dict_manager.h"
#include "online/update_check.h"
#include "settings/frm_setting.h"
#include "ui/form.h"
#include "windows/frm_about.h"
#include "windows/frm_inser_symbol.h"

namespace sonavel::addin {

class AddinForms : public AddinWindows {
 public:
  // `settings` is the store the add-in reads, which the dialog writes.
  AddinForms(platform::SettingsStore& settings, const platform::AddinFolder& folder);

  void connected(Connect& c) override;
  void showSettings(Connect& c) override;
  void showDictionaryManager(Connect& c, const std::optional<std::u16string>& word) override;
  void ReadInfo(Connect& c, std::u16string& strW) override;
  ui::Form* symbolChart(Connect& c) override;
  void showAbout(Connect& c) override;
  void disconnected(Connect& c) override;

  ui::FormSlot<settings::FrmSetting>& frmSetting() { return frmSetting_; }
  ui::FormSlot<windows::FrmInserSymbol>& frmInserSymbol() { return frmInserSymbol_; }
  ui::FormSlot<windows::FrmAbout>& frmAbout() { return frmAbout_; }
  // The dictionary manager, from the connection on (null before).
  dictman::DictManager* dictManager() { return dict_.get(); }

 private:
  platform::SettingsStore& settings_;
  const platform::AddinFolder& folder_;
  Connect* connect_ = nullptr;
  std::unique_ptr<online::UpdateChecker> checker_;  // the About box's, made with it
  ui::FormSlot<settings::FrmSetting> frmSetting_;
  ui::FormSlot<windows::FrmInserSymbol> frmInserSymbol_;
  ui::FormSlot<windows::FrmAbout> frmAbout_;
  std::unique_ptr<dictman::DictManager> dict_;
};

}  // namespace sonavel::addin
