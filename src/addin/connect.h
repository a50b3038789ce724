// The add-in object: owns the lexicon, the lookup state, the annotation
// commands and the batch window, and holds the host application it works
// on. Subsystems get what they need from it by injection, so each of them is
// tested on its own; the command dispatcher and the toolbar grow here.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "annotation/annotator.h"
#include "annotation/batch.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/phonetic_lookup.h"
#include "online/online_lookup.h"
#include "platform/internet.h"
#include "platform/speech_engine.h"
#include "speech/speaker.h"

namespace sonavel::host {
class Application;
}
namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform

namespace sonavel::addin {

class Connect {
 public:
  // Everything given must outlive the object.
  Connect(host::Application& app, const platform::SettingsStore& settings, const platform::AddinFolder& folder);
  ~Connect();
  Connect(const Connect&) = delete;
  Connect& operator=(const Connect&) = delete;

  // ---- Lookup ----
  std::u16string GetYinbiao(std::u16string_view strW, bool OnlySymb, int Sel = 1);
  void RecordNewWord(std::u16string_view word) { lookup_.RecordNewWord(word); }
  void myAddtoRMD() { lookup_.myAddtoRMD(); }

  // ---- Annotation commands ----
  void AnnotateSelection(bool blnAsGroup) { annotator_.AnnotateSelection(blnAsGroup); }
  void ShowBatchDialog() { batch_.ShowBatchDialog(); }
  void cmdBATSymbol_Click() { batch_.cmdBATSymbol_Click(); }
  void Fast() { batch_.Fast(); }
  void FootRote(std::u16string_view strW) { annotator_.FootRote(strW); }
  void DelSymbols() { annotator_.DelSymbols(); }
  void DelaySymbol() { annotator_.DelaySymbol(); }
  void ReplaceUnlineChater() { annotator_.ReplaceUnlineChater(); }
  void ReplaceYinhao() { annotator_.ReplaceYinhao(); }
  // The dispatcher's own command of "wdSymbol_DelWords": the first selected
  // word becomes a gap of underlines.
  void DelWords() { annotator_.DelWords(); }

  // Runs the annotation command of a command tag on the selection, as a
  // click on its button would, with the dispatcher's handling: a failing
  // command is ended quietly. False for a tag that is not an annotation
  // command.
  bool runAnnotationCommand(std::u16string_view tag);

  // The text of the selection's first word item (empty when it cannot be read).
  std::u16string currentWord();

  // ---- Online dictionary and speech ----
  // Looks strOnlineWord up (English or Chinese) into the online members.
  void GetOnlineInfo(bool blnEnglish) { online_.GetOnlineInfo(onlineState_, blnEnglish); }
  online::OnlineLookupState& onlineState() { return onlineState_; }
  platform::Internet& internet() { return internet_; }

  // Speaks, or plays the recording the last online lookup named. The voice
  // SpV is started on first use (starting the engine costs time that a
  // command which never speaks should not pay).
  void SpeeK(std::u16string& strW, bool& blnInWord) { speaker().SpeeK(strW, blnInWord); }
  void SetOrGetSpv(bool& setSpv, ui::ComboBox* cmbSpV = nullptr) { speaker().SetOrGetSpv(setSpv, cmbSpV); }
  speech::Speaker& speaker();
  // The speech engine's queued word and sentence events, delivered on the
  // calling (user-interface) thread; the program's message loop calls it.
  void deliverSpeechEvents() {
    if (speaker_) speaker_->deliverEvents();
  }
  // Uses this engine for SpV instead of espeak-ng (tests, a desktop with its
  // own audio). Must come before the first use of speaker().
  void useSpeechEngine(std::unique_ptr<platform::SpeechEngine> engine) { engine_ = std::move(engine); }

  // ---- Members ----
  host::Application& wdApp() { return app_; }
  lexicon::LexiconStore& lexicon() { return lexicon_; }
  lexicon::LookupState& lookupState() { return lookupState_; }
  lexicon::PhoneticLookup& lookup() { return lookup_; }
  annotation::Annotator& annotator() { return annotator_; }
  annotation::BatchAnnotation& batch() { return batch_; }
  ui::FormSlot<annotation::FrmPY>& frmPY() { return batch_.frmPY(); }
  bool& blnBZ() { return batch_.blnBZ; }

 private:
  host::Application& app_;
  const platform::SettingsStore& settings_;
  lexicon::LexiconStore lexicon_;
  lexicon::LookupState lookupState_;
  lexicon::PhoneticLookup lookup_;
  annotation::Annotator annotator_;
  annotation::BatchAnnotation batch_;
  const platform::AddinFolder& folder_;
  platform::Internet internet_;
  online::OnlineLookupState onlineState_;
  online::OnlineDictionary online_;
  std::unique_ptr<platform::SpeechEngine> engine_;
  std::unique_ptr<speech::Speaker> speaker_;
};

// The command tags of the annotation commands, in the dispatcher's order.
inline constexpr std::u16string_view kAnnotationTags[] = {
    u"wdSymbol_ReplaceYH", u"wdSymbol_one",      u"wdSymbol_FootRote",   u"wdSymbol_AddtoRMD",
    u"wdSymbol_Delsymb",   u"wdSymbol_DelWords", u"wdSymbol_Delaysymb",  u"wdSymbol_btnReplace",
    u"wdSymbol_AsGroupsymb", u"wdSymbol_Bat",    u"wdSymbol_Biaozhu",
};

}  // namespace sonavel::addin
