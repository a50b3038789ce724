// The dictionary manager as its owner sees it: the window frmDict (created
// and loaded on first use, made afresh after an unload) and the lookups that
// the add-in object runs for it: ReadInfo, which gathers what the lexicon,
// the online dictionary and the stemming fallback know of one word, and the
// batch lookup of the whole vocabulary list. They are bound to the window's
// controls when the window is made (cmdBatD, cmdRead, lstReady, cmdSpeek),
// after the window's own handlers, so both run on the same event.
//
// The shell wires it with its services:
//
//   dictman::DictManager dict({settings, folder, lexicon, lookup, onlineState,
//                              [&] { return internet.IsOnline(); },
//                              [&](bool english) { GetOnlineInfo(english); },
//                              [&](std::u16string& w) { bool no = false; SpeeK(w, no); },
//                              [&] { frmInserSymbol.show(ui::Modeless); }});
//   dict.frmDict().show(ui::Modeless);
#pragma once

#include <string>

#include "dictman/frm_dict.h"
#include "dictman/services.h"
#include "ui/form.h"

namespace sonavel::dictman {

class DictManager {
 public:
  // The services must outlive the manager.
  explicit DictManager(DictServices services);
  DictManager(const DictManager&) = delete;
  DictManager& operator=(const DictManager&) = delete;

  ui::FormSlot<FrmDict>& frmDict() { return frmDict_; }

  // Fills the window's edit fields for one word: the lexicon's entry, the
  // online meaning and phonetic, and (for a word the lexicon lacks) the
  // phonetic built through its stem, or word by word for several words.
  // strW is changed in place: trimmed, lower-cased, "-" as spaces (and for
  // an unlisted word "=" as spaces and "." removed).
  void ReadInfo(std::u16string& strW);

  // The batch lookup of every entry of the vocabulary list into the list view.
  void cmdbatDict_Click();
  // The window's "获取": ReadInfo for txtWord.
  void cmdReadSymbol_Click();
  // A click on a vocabulary entry: ReadInfo for it.
  void lstNewWordAdd_Click();
  // The speak button: speaks txtWord.
  void cmdSpeeker_Click();

  DictServices& services() { return services_; }

 private:
  DictServices services_;
  ui::FormSlot<FrmDict> frmDict_;
};

}  // namespace sonavel::dictman
