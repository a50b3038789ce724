// The add-in's own windows of the settings and auxiliary-window layers,
// given to the add-in object: the settings dialog (its voice list filled by
// SetOrGetSpv, the lexicon discarded when the user dictionary changes), the
// symbol chart the add-in binds to, and the About box with its own update
// check.
//
//   auto forms = std::make_unique<addin::AddinForms>(settings, folder);
//   LoadedAddin addin(app, settings, folder, [&](Connect& c) { c.useWindows(std::move(forms)); });
#pragma once

#include <memory>

#include "addin/windows.h"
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
  ui::Form* symbolChart(Connect& c) override;
  void showAbout(Connect& c) override;
  void disconnected(Connect& c) override;

  ui::FormSlot<settings::FrmSetting>& frmSetting() { return frmSetting_; }
  ui::FormSlot<windows::FrmInserSymbol>& frmInserSymbol() { return frmInserSymbol_; }
  ui::FormSlot<windows::FrmAbout>& frmAbout() { return frmAbout_; }

 private:
  platform::SettingsStore& settings_;
  const platform::AddinFolder& folder_;
  Connect* connect_ = nullptr;
  std::unique_ptr<online::UpdateChecker> checker_;  // the About box's, made with it
  ui::FormSlot<settings::FrmSetting> frmSetting_;
  ui::FormSlot<windows::FrmInserSymbol> frmInserSymbol_;
  ui::FormSlot<windows::FrmAbout> frmAbout_;
};

}  // namespace sonavel::addin
