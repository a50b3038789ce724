// The add-in object: the host drives it through the four lifecycle events;
// it owns the lexicon, the lookup state, the annotation commands, the batch
// window, the online window and the speech voice, puts its toolbar into the
// host, builds its own context menu, and dispatches every command by its tag.
// Subsystems get what they need from it by injection, so each of them is
// tested on its own.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addin/commands.h"
#include "addin/event_ref.h"
#include "addin/windows.h"
#include "annotation/annotator.h"
#include "annotation/batch.h"
#include "host/application.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/phonetic_lookup.h"
#include "online/dict_online_window.h"
#include "online/online_lookup.h"
#include "online/update_check.h"
#include "platform/internet.h"
#include "platform/speech_engine.h"
#include "speech/speaker.h"

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform

namespace sonavel::addin {

class Connect {
 public:
  // Everything given must outlive the object. The object is created, not
  // yet connected: the host calls the lifecycle events next.
  Connect(host::Application& app, const platform::SettingsStore& settings, const platform::AddinFolder& folder);
  ~Connect();
  Connect(const Connect&) = delete;
  Connect& operator=(const Connect&) = delete;

  // ---- Lifecycle, in the order the host calls them ----
  // Connection and start-up complete end at the first failing step (the
  // error goes back to the host); shutdown and disconnection go on past
  // every failure.
  // The update check, the host's window events bound, the windows made, the
  // phonetic font registered for the process.
  void AddinInstance_OnConnection(host::Application& Application);
  // The default voice chosen, the toolbar "Sonavel" built.
  void AddinInstance_OnStartupComplete();
  // Every command bar named "Sonavel" deleted.
  void AddinInstance_OnBeginShutdown();
  // Every reference released, ending every event subscription; the speech
  // voice last.
  void AddinInstance_OnDisconnection();

  // ---- The public interface, in slot order ----
  host::BarPtr BarSymbol() const { return BarSymbol_; }
  void setBarSymbol(host::BarPtr bar) { BarSymbol_ = std::move(bar); }
  bool& blnBZ() { return batch_.blnBZ; }
  host::Application& wdApp() { return app_; }
  void SetOrGetSpv(bool& setSpv, ui::ComboBox* cmbSpV = nullptr) { speaker().SetOrGetSpv(setSpv, cmbSpV); }
  void DelaySymbol() { annotator_.DelaySymbol(); }
  // The dictionary manager's look-up of one word (its window's owner does it).
  void ReadInfo(std::u16string& strW);
  std::u16string GetPrivateStringValue(std::u16string_view section, std::u16string_view Key,
                                       std::u16string_view File);
  void Fast() { batch_.Fast(); }
  std::u16string GetYinbiao(std::u16string_view strW, bool OnlySymb, int Sel = 1);
  bool IStheendofQFY(std::u16string_view strS);
  void DelSymbols() { annotator_.DelSymbols(); }
  void ReplaceUnlineChater() { annotator_.ReplaceUnlineChater(); }
  void SpeeK(std::u16string& strW, bool& blnInWord) { speaker().SpeeK(strW, blnInWord); }
  // A result entry of the context menu: writes the chosen result of the last
  // online lookup after the first selected word, or speaks it.
  void OutPut(std::u16string_view iTag, bool forEC);
  // The dispatcher: the update reminder when a newer version is known, then
  // the command of the tag (an unknown tag does nothing). Never throws.
  void myBarbottunClik(std::u16string_view iTag);
  void myAddtoRMD() { lookup_.myAddtoRMD(); }
  void FootRote(std::u16string_view strW) { annotator_.FootRote(strW); }
  std::u16string KPPtoUnicode(std::u16string_view strKphonic);
  std::u16string UnicodetoVUD(std::u16string_view strKUnicode);

  // ---- Host events (bound through wdApp) ----
  void wdApp_WindowBeforeRightClick(host::Selection& Sel, bool& Cancel);
  void wdApp_WindowBeforeDoubleClick(host::Selection& Sel, bool& Cancel);
  void wdApp_WindowSelectionChange(host::Selection& Sel);

  // ---- Click handlers of the button references ----
  void btnRightMenuOnOFF_Click(host::CommandBarControl& Ctrl, bool& CancelDefault);
  void btnOnline_Click(host::CommandBarControl& Ctrl, bool& CancelDefault);
  void btnDictSearch_Click(host::CommandBarControl& Ctrl, bool& CancelDefault);

  // ---- Commands ----
  void AnnotateSelection(bool blnAsGroup) { annotator_.AnnotateSelection(blnAsGroup); }
  void ShowBatchDialog() { batch_.ShowBatchDialog(); }
  void cmdBATSymbol_Click() { batch_.cmdBATSymbol_Click(); }
  void ReplaceYinhao() { annotator_.ReplaceYinhao(); }
  // The dispatcher's own command of "wdSymbol_DelWords": the first selected
  // word becomes a gap of underlines.
  void DelWords() { annotator_.DelWords(); }
  void RecordNewWord(std::u16string_view word) { lookup_.RecordNewWord(word); }
  // Runs an annotation command of the dispatcher without the update
  // reminder; false for a tag that is not one.
  bool runAnnotationCommand(std::u16string_view tag);
  // "wdSymbol_symb": binds ifrmInserSymbol to the symbol chart and shows it modeless.
  void showSymbolChart();
  // The text of the selection's first word item (empty when it cannot be read).
  std::u16string currentWord();

  // ---- Online dictionary and speech ----
  // Looks strOnlineWord up (English or Chinese) into the online members.
  void GetOnlineInfo(bool blnEnglish) { online_.GetOnlineInfo(onlineState_, blnEnglish); }
  online::OnlineLookupState& onlineState() { return onlineState_; }
  online::OnlineDictionary& onlineDictionary() { return online_; }
  platform::Internet& internet() { return internet_; }
  // IsOnline for the configured service (a loopback service is always reachable).
  bool IsOnline() const;
  online::OnlineWindow& onlineWindow() { return onlineWindow_; }
  // The voice SpV is started on first use (starting the engine costs time
  // that a command which never speaks should not pay).
  speech::Speaker& speaker();
  // The speech engine's queued word and sentence events, delivered on the
  // calling (user-interface) thread; the program's message loop calls it.
  void deliverSpeechEvents() {
    if (speaker_) speaker_->deliverEvents();
  }
  // Uses this engine for SpV instead of espeak-ng (tests, a desktop with its
  // own audio). Must come before the first use of speaker().
  void useSpeechEngine(std::unique_ptr<platform::SpeechEngine> engine) { engine_ = std::move(engine); }

  // ---- What a program provides ----
  // The windows of other layers (default: none, requests recorded).
  void useWindows(std::unique_ptr<AddinWindows> windows) { windows_ = std::move(windows); }
  AddinWindows& windows() { return *windows_; }
  // Opens the update reminder's download address (default: the system's
  // opener, only for http and https addresses).
  void useOpener(std::function<void(const std::u16string& url)> open) { open_ = std::move(open); }
  // Registers the phonetic font on a thread of its own at connection, for a
  // program that shows no text while it starts (the command line): the
  // start does not wait for fontconfig, and a look-up of the font waits
  // for the registration. Must come before the connection.
  void registerFontInBackground() { fontInBackground_ = true; }

  // ---- Members ----
  bool blnNewVersion = false;
  online::UpdateInfo& updateInfo() { return update_; }
  bool blnRightMenu = false;
  bool blnOnline = false;
  // Whether the host's window events reach the object (connected, not yet disconnected).
  bool connected() const { return wdAppEvents_.connected(); }
  const ButtonRef& ref(Ref r) const { return refs_[static_cast<std::size_t>(r)]; }
  lexicon::LexiconStore& lexicon() { return lexicon_; }
  lexicon::LookupState& lookupState() { return lookupState_; }
  lexicon::PhoneticLookup& lookup() { return lookup_; }
  annotation::Annotator& annotator() { return annotator_; }
  annotation::BatchAnnotation& batch() { return batch_; }
  ui::FormSlot<annotation::FrmPY>& frmPY() { return batch_.frmPY(); }
  // The symbol chart while it is bound (open), else null.
  ui::Form* ifrmInserSymbol() const { return ifrmInserSymbol_; }

 private:
  class AppSink;

  // Binds reference `r` to `ctrl`, with the click handler of its kind.
  void bindButton(Ref r, const host::ControlPtr& ctrl);
  void onClick(Ref r, host::CommandBarControl& ctrl, bool& cancelDefault);
  void updateReminder();
  void runCommand(std::u16string_view tag, const std::u16string& word);
  void releaseSymbolChart();
  host::ControlPtr addEntry(host::CommandBar& popup, const MenuEntry& entry, std::u16string_view caption);
  void onlineEntries(host::CommandBar& popup, host::Selection& sel, const std::u16string& firstWord);

  host::Application& app_;
  const platform::SettingsStore& settings_;
  const platform::AddinFolder& folder_;
  lexicon::LexiconStore lexicon_;
  lexicon::LookupState lookupState_;
  lexicon::PhoneticLookup lookup_;
  annotation::Annotator annotator_;
  annotation::BatchAnnotation batch_;
  platform::Internet internet_;
  online::OnlineLookupState onlineState_;
  online::OnlineDictionary online_;
  online::UpdateInfo update_;
  online::OnlineWindow onlineWindow_;
  std::unique_ptr<platform::SpeechEngine> engine_;
  std::unique_ptr<speech::Speaker> speaker_;
  bool chooseVoiceAtStart_ = false;
  bool fontInBackground_ = false;
  std::unique_ptr<AddinWindows> windows_;
  std::function<void(const std::u16string&)> open_;

  // Event-bound references.
  std::unique_ptr<AppSink> sink_;
  host::Connection wdAppEvents_;
  host::BarPtr BarSymbol_;
  std::array<ButtonRef, kRefCount> refs_;
  ui::Form* ifrmInserSymbol_ = nullptr;
  ui::Connection symbolChartLoad_ = 0, symbolChartQueryUnload_ = 0;
};

// The command tags of the annotation commands, in the dispatcher's order.
inline constexpr std::u16string_view kAnnotationTags[] = {
    u"wdSymbol_ReplaceYH", u"wdSymbol_one",      u"wdSymbol_FootRote",   u"wdSymbol_AddtoRMD",
    u"wdSymbol_Delsymb",   u"wdSymbol_DelWords", u"wdSymbol_Delaysymb",  u"wdSymbol_btnReplace",
    u"wdSymbol_AsGroupsymb", u"wdSymbol_Bat",    u"wdSymbol_Biaozhu",
};

}  // namespace sonavel::addin
