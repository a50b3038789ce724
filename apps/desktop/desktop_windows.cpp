/*
 * Ties the dictionary manager to the add-in's life: connecting builds it with callbacks into the
 * add-in, disconnecting unloads its form. Requests that arrive before connection find no manager
 * and do nothing.
 */
#include "desktop_windows.h"

#include "addin/connect.h"
#include "dictman/dict_manager.h"

namespace sonavel::desktop {

DesktopWindows::DesktopWindows(platform::SettingsStore& settings, const platform::AddinFolder& folder)
    : settings_(settings), folder_(folder) {}

DesktopWindows::~DesktopWindows() = default;

void DesktopWindows::connected(addin::Connect& c) {
  addin::AddinWindows::connected(c);
  // The callbacks below keep this plain pointer, so the add-in object must outlive their use.
  addin::Connect* owner = &c;
  dict_ = std::make_unique<dictman::DictManager>(dictman::DictServices{
      settings_, folder_, c.lexicon(), c.lookup(), c.onlineState(),
      [owner] { return owner->IsOnline(); },
      [owner](bool english) { owner->GetOnlineInfo(english); },
      [owner](std::u16string& w) {
        bool inWord = false;
        owner->SpeeK(w, inWord);
      },
      [owner] { owner->myBarbottunClik(u"wdSymbol_symb"); }});
  // Made at connection, as the add-in makes it; shown when asked for.
  dict_->frmDict().instance();
}

void DesktopWindows::showDictionaryManager(addin::Connect&, const std::optional<std::u16string>& word) {
  if (!dict_) return;
  dict_->frmDict().show(ui::Modeless);
  // Set after the form is shown; without a word the text box keeps what it held.
  if (word) dict_->frmDict()->txtWord.setText(*word);
}

void DesktopWindows::ReadInfo(addin::Connect&, std::u16string& strW) {
  if (dict_) dict_->ReadInfo(strW);
}

void DesktopWindows::disconnected(addin::Connect& c) {
  // The form goes before the base class handles the disconnection. The manager itself stays, so
  // dictManager() is not null afterwards.
  if (dict_) dict_->frmDict().unload();
  addin::AddinWindows::disconnected(c);
}

}  // namespace sonavel::desktop
