// The context menu "Custom" built at every right-click, and the
// double-click that stops speech.
#include "addin/connect.h"

#include "annotation/annotator.h"

#include "text/ustring.h"

namespace sonavel::addin {

namespace {

// The trailing * accepts anything after one leading character of the range; the pattern below
// accepts exactly one such character.
constexpr std::u16string_view kChineseText = u"[一-﨩]*";
constexpr std::u16string_view kChineseCharacter = u"[一-﨩]";
// Compared with the lookup's result text, so it must equal the service layer's marker exactly. The
// menu's own caption has no brackets.
constexpr std::u16string_view kNotFound = u"(Not Found)";

}  // namespace

host::ControlPtr Connect::addEntry(host::CommandBar& popup, const MenuEntry& entry, std::u16string_view caption) {
  host::ControlPtr c = popup.controls().add(host::kControlButton, std::nullopt, std::nullopt, std::nullopt, true);
  c->setCaption(std::u16string(caption));
  c->setTag(std::u16string(entry.tag));
  c->setFaceId(entry.face);
  c->setBeginGroup(entry.beginGroup);
  c->setVisible(true);
  // Bound once the tag is set, because onClick reads the tag from the control.
  bindButton(entry.ref, c);
  return c;
}

// No error handling: a failing step ends the handler with the host's own
// menu suppressed and no popup shown (the host boundary catches).
void Connect::wdApp_WindowBeforeRightClick(host::Selection& Sel, bool& Cancel) {
  // In Word's numbering 1 is an insertion point and 2 a normal text selection. Higher types return
  // with Cancel untouched.
  if (Sel.type() > 2) return;
  if (!blnRightMenu && !blnOnline) {
    Cancel = false;
    return;
  }
  Cancel = true;
  host::BarPtr popup = app_.commandBars().add(std::u16string(kPopupName), host::kBarPopup, false, false);
  const std::u16string first = Sel.words()->first()->text();
  const bool latin = text::like(first, annotation::kWordPattern);

  if (blnRightMenu && latin) {
    addEntry(*popup, menu::Biaozhu, menu::Biaozhu.caption);
    // One selected word gets all of Biaozhu, AsGroup, DelSymb, Replace and DelWords; nine words
    // get the first three; ten lose AsGroup as well.
    const long words = Sel.words()->count();
    if (Sel.type() == 2) {
      if (words < 10) addEntry(*popup, menu::AsGroup, menu::AsGroup.caption);
      addEntry(*popup, menu::DelSymb, menu::DelSymb.caption);
    } else if (Sel.type() == 1) {
      addEntry(*popup, menu::FootRote, menu::FootRote.caption);
      addEntry(*popup, menu::AddtoRMD, menu::AddtoRMD.caption);
    }
    if (words < 2) {
      addEntry(*popup, menu::Replace, menu::Replace.caption);
      addEntry(*popup, menu::DelWords, menu::DelWords.caption);
    }
  }
  // Needs only a matching first word, so it appears with either switch on.
  if (latin) addEntry(*popup, menu::Sound, menu::Sound.caption);
  if (blnOnline) onlineEntries(*popup, Sel, first);

  // With the online switch off and a first word that does not match, nothing was added and no
  // popup is shown.
  if (popup->controls().count() >= 1) popup->showPopup();
}

void Connect::onlineEntries(host::CommandBar& popup, host::Selection& Sel, const std::u16string& first) {
  online::OnlineLookupState& s = onlineState_;
  // Only an insertion point takes this branch; selected Chinese text does not.
  if (Sel.type() == 1 && text::like(Sel.words()->item(1)->text(), kChineseText)) {
    s.strOnlineWord = text::trim(Sel.words()->item(1)->text());
    // The text, then (when the service does not know it) its first
    // character, once.
    for (bool fallback = false;; fallback = true) {
      // Results already held for the same key are reused without another request. Otherwise the
      // old ones are cleared first, since any left over would be listed below as belonging to this
      // text.
      if (s.strOnlineWord != s.varOnlineKey) {
        s.strOnlineRel.clear();
        s.varOnlineTrans.clear();
        s.varOnlinePinyin.clear();
        GetOnlineInfo(false);
      }
      // A heading with the text looked up: it gets no tag and no binding. After a fallback the
      // popup has two, the whole text and its first character.
      host::ControlPtr shown =
          popup.controls().add(host::kControlButton, std::nullopt, std::nullopt, std::nullopt, true);
      shown->setCaption(s.strOnlineWord);
      shown->setVisible(true);
      if (s.varOnlineTrans != kNotFound) break;
      // An unknown two-character word is shown, then replaced by its first character for the
      // second pass; if that is unknown too, fallback is true and the function returns.
      s.strOnlineWord = Sel.characters()->first()->text();
      if (fallback || !text::like(s.strOnlineWord, kChineseCharacter)) return;  // no results, no search entry
    }
    if (!s.varOnlineTrans.empty()) addEntry(popup, menu::English, std::u16string(menu::English.caption) + s.varOnlineTrans);
    if (!s.strOnlineRel.empty())
      addEntry(popup, menu::RelEnglish, std::u16string(menu::RelEnglish.caption) + s.strOnlineRel);
    if (!s.varOnlinePinyin.empty()) addEntry(popup, menu::Pinyin, std::u16string(menu::Pinyin.caption) + s.varOnlinePinyin);
  } else if (text::like(first, annotation::kWordPattern)) {
    s.strOnlineWord = text::trim(first);
    if (s.strOnlineWord != s.varOnlineKey) GetOnlineInfo(true);
    if (s.strOnlineDef == kNotFound) {
      addEntry(popup, menu::NotFound, menu::NotFound.caption);
    } else {
      if (!s.strOnlineDef.empty()) addEntry(popup, menu::Meaning, s.strOnlineDef);
      if (!s.strOnlinePron.empty()) addEntry(popup, menu::Phonetic, s.strOnlinePron);
    }
  } else {
    // Nothing is looked up here, but the search entry below still needs the word.
    s.strOnlineWord = text::trim(first);
  }
  // After a fallback that succeeded, the caption names the single character, not the whole text.
  addEntry(popup, menu::Search, std::u16string(kServiceName) + std::u16string(menu::Search.caption) + s.strOnlineWord);
}

void Connect::wdApp_WindowBeforeDoubleClick(host::Selection&, bool&) {
  // Tests the pointer instead of calling speaker(), which would start the engine just to stop it.
  if (speaker_) speaker_->stopOnDoubleClick();
}

}  // namespace sonavel::addin
