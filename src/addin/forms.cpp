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
        if (connect_) checker_ = std::make_unique<online::UpdateChecker>(connect_->internet(), settings_);
        s.checker = checker_.get();
        return std::make_unique<windows::FrmAbout>(std::move(s));
      }) {}

void AddinForms::connected(Connect& c) {
  connect_ = &c;
  // The settings dialog is made at connection, as the original makes it.
  frmSetting_.instance();
}

void AddinForms::showSettings(Connect&) { frmSetting_.show(ui::Modal); }

ui::Form* AddinForms::symbolChart(Connect&) { return &frmInserSymbol_.instance(); }

void AddinForms::showAbout(Connect&) { frmAbout_.show(ui::Modal); }

void AddinForms::disconnected(Connect&) {
  frmSetting_.unload();
  frmInserSymbol_.unload();
  frmAbout_.unload();
  connect_ = nullptr;
}

}  // namespace sonavel::addin
