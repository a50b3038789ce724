/*
 * Supplies the add-in's windows and joins them to the Connect object's lexicon, lookups, voice and
 * internet access. The settings and About factories read connect_ when they run, so connected()
 * has to store it before it makes the settings dialog. The dictionary manager exists only between
 * connected() and disconnected(); outside that span, requests for it do nothing.
 */
#include "addin/forms.h"

#include "addin/connect.h"
#include "online/update_check.h"

namespace sonavel::addin {

AddinForms::AddinForms(platform::SettingsStore& settings, const platform::AddinFolder& folder)
    : settings_(settings),
      folder_(folder),
      frmSetting_([this] {
        settings::SettingServices s{settings_, folder_, connect_ ? &connect_->lexicon() : nullptr, {}, {}};
        if (Connect* c = connect_)
          s.fillVoices = [c](ui::ComboBox& cmbSpV) {
            bool fill = false;  // SetOrGetSpv(False): the list, not the default voice
            c->SetOrGetSpv(fill, &cmbSpV);
          };
        return std::make_unique<settings::FrmSetting>(std::move(s));
      }),
      frmAbout_([this]() -> std::unique_ptr<windows::FrmAbout> {
        windows::AboutServices s{settings_, folder_};
        // The box gets a plain pointer while this object owns the checker, so checker_ must
        // outlive the box's use of it.
        if (connect_) checker_ = std::make_unique<online::UpdateChecker>(connect_->internet(), settings_);
        s.checker = checker_.get();
        return std::make_unique<windows::FrmAbout>(std::move(s));
      }) {}

void AddinForms::connected(Connect& c) {
  connect_ = &c;
  // The settings dialog and the dictionary manager are made at connection,
  // as the original makes them.
  frmSetting_.instance();
  Connect* cp = &c;
  // These callbacks keep a plain Connect pointer, so the manager must be gone before that object
  // is; disconnected() resets it.
  dict_ = std::make_unique<dictman::DictManager>(dictman::DictServices{
      settings_, folder_, c.lexicon(), c.lookup(), c.onlineState(), [cp] { return cp->IsOnline(); },
      [cp](bool english) { cp->GetOnlineInfo(english); },
      [cp](std::u16string& w) {
        bool inWord = false;
        cp->SpeeK(w, inWord);
      },
      [cp] { cp->showSymbolChart(); }});
  dict_->frmDict().instance();
}

void AddinForms::showDictionaryManager(Connect&, const std::optional<std::u16string>& word) {
  if (!dict_) return;
  dict_->frmDict().show(ui::Modeless);
  if (word) dict_->frmDict()->txtWord.setText(*word);
}

void AddinForms::ReadInfo(Connect&, std::u16string& strW) {
  if (dict_) dict_->ReadInfo(strW);
}

void AddinForms::showSettings(Connect&) { frmSetting_.show(ui::Modal); }

ui::Form* AddinForms::symbolChart(Connect&) { return &frmInserSymbol_.instance(); }

void AddinForms::showAbout(Connect&) { frmAbout_.show(ui::Modal); }

void AddinForms::disconnected(Connect&) {
  frmSetting_.unload();
  frmInserSymbol_.unload();
  frmAbout_.unload();
  if (dict_) dict_->frmDict().unload();
  dict_.reset();
  // Cleared last, so code that runs while the windows unload still finds the connection.
  connect_ = nullptr;
}

}  // namespace sonavel::addin
