/*
 * Keeps one loaded add-in for the desktop and passes calls on to it. The constructor installs the
 * default data, then loads the add-in with a preparation step that hands it its windows and a
 * browser factory. Later calls reach the add-in through the one owned object.
 */
#include "addin_session.h"

#include "addin/connect.h"
#include "addin/forms.h"
#include "addin/loaded_addin.h"
#include "host/memory_host.h"
#include "ui/form.h"
#include "platform/data_install.h"
#include "screen_browser.h"

namespace sonavel::desktop {

AddinSession::AddinSession(host::MemoryApplication& app, platform::SettingsStore& settings,
                           platform::AddinFolder& folder, Report report, bool webEngine) {
  platform::installDefaultData(folder);
  auto prepare = [&](addin::Connect& c) {
    auto windows = std::make_unique<addin::AddinForms>(settings, folder);
    // The plain pointer is taken before ownership moves to the add-in, so it is valid only as long
    // as the add-in object is.
    windows_ = windows.get();
    c.useWindows(std::move(windows));
    c.onlineWindow().useBrowser([webEngine] { return makeScreenBrowser(webEngine); });
  };
  addin_ = std::make_unique<addin::LoadedAddin>(app, settings, folder, prepare, std::move(report));
}

// Defined here because the header only forward-declares LoadedAddin, and unique_ptr needs the
// complete type to delete it.
AddinSession::~AddinSession() = default;

addin::Connect& AddinSession::connect() { return **addin_; }

bool AddinSession::showForm(std::u16string_view name) {
  addin::Connect& c = **addin_;
  if (name == u"frmSetting") {
    c.windows().showSettings(c);
  } else if (name == u"frmPY") {
    c.frmPY().show(ui::Modal);
  } else if (name == u"frmDict") {
    c.windows().showDictionaryManager(c, std::nullopt);
  } else if (name == u"frmInserSymbol") {
    c.myBarbottunClik(u"wdSymbol_symb");
  } else if (name == u"frmAbout") {
    c.windows().showAbout(c);
  } else if (name == u"frmDictOnline") {
    c.onlineWindow().open(u"hello");
  } else {
    return false;
  }
  return true;
}

void AddinSession::pump() { (*addin_)->deliverSpeechEvents(); }

}  // namespace sonavel::desktop
