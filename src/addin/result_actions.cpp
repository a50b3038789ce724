// The result entries of the context menu: the last online lookup's results
// written after the first selected word, coloured, or the word spoken.
#include "addin/connect.h"

#include "annotation/layout.h"
#include "annotation/steps.h"
#include "lexicon/notation.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "speech/spoken_text.h"
#include "text/ustring.h"

namespace sonavel::addin {

using annotation::step;

namespace {

constexpr long kGreen = 32768;
constexpr long kBlue = 16711680;

enum class Colouring { None, Whole, Inner };

// Inserts `result` right after the word (which, as the host delimits words,
// includes its following spaces) and colours it. The result keeps the
// spacing of English text: after a word with its space, one space follows
// the result too, so it does not run into the next word; after an English
// word without one ("sleeping."), a space comes first, so it does not run
// into the word. Chinese text gets no spaces.
void insertResult(const host::RangePtr& word, const std::u16string& result, Colouring how, long colour,
                  bool phoneticFont = false) {
  if (!word || result.empty()) return;
  long E = 0;
  std::u16string before, after;
  step([&] {
    const std::u16string w = word->text();
    E = word->end();
    if (text::endsWith(w, u" "))
      after = u" ";
    else if (text::like(w, u"*[A-Za-z0-9]"))
      before = u" ";
  });
  if (!step([&] { word->insertAfter(before + result + after); })) return;
  E += static_cast<long>(before.size());
  const long len = static_cast<long>(result.size());
  if (how == Colouring::None) return;
  const long from = how == Colouring::Inner ? E + 1 : E;
  const long to = how == Colouring::Inner ? E + len - 1 : E + len;
  if (to <= from) return;
  host::RangePtr part;
  step([&] {
    part = word->duplicate();
    part->setRange(from, to);
  });
  if (!part) return;
  step([&] { part->font().setColor(colour); });
  if (phoneticFont) step([&] { part->font().setName(std::u16string(annotation::kPhoneticFont)); });
}

}  // namespace

void Connect::OutPut(std::u16string_view iTag, bool forEC) {
  host::RangePtr first;
  step([&] { first = app_.selection().words()->first(); });
  const online::OnlineLookupState& s = onlineState_;
  if (forEC) {
    if (iTag == u"wdOnline_Sound") {
      // The text as it stands in the document, field codes blanked, and
      // the offset it starts at: the highlight selects the document by the
      // spoken text's offsets, so both must begin at the same place (a
      // selection may begin in the middle of a word item, or hold a field).
      std::u16string said;
      long start = 0;
      step([&] {
        if (app_.selection().type() == 1) {
          said = speech::spokenText(first->textWithFieldCodes());
          start = first->start();
        } else {
          said = speech::spokenText(app_.selection().textWithFieldCodes());
          start = app_.selection().start();
        }
      });
      step([&] {
        speaker().lngSpeakStart = start;
        bool inWord = true;
        SpeeK(said, inWord);
      });
    } else if (iTag == u"wdOnline_Ch") {
      insertResult(first, s.strOnlineDef, Colouring::Whole, kGreen);
    } else if (iTag == u"wdOnline_Sym") {
      const long long u = settings_.number(settings::keys::ToUnicode);
      std::u16string phonetic = s.strOnlinePron;
      if (u != 1) {
        phonetic = lexicon::UnicodetoVUD(phonetic);
        if (settings_.number(settings::keys::PhoneticStyle) == 1) phonetic = lexicon::OldToNewSymbol(phonetic);
      }
      insertResult(first, phonetic, Colouring::Inner, kBlue, u == 0);
    }
  } else {
    if (iTag == u"wdOnline_En")
      insertResult(first, s.varOnlineTrans, Colouring::Inner, kGreen);
    else if (iTag == u"wdOnline_RelEn")
      insertResult(first, s.strOnlineRel, Colouring::None, 0);
    else if (iTag == u"wdOnline_py")
      insertResult(first, s.varOnlinePinyin, Colouring::Inner, kBlue);
  }
}

void Connect::wdApp_WindowSelectionChange(host::Selection& Sel) {
  // While the symbol chart is open, every insertion point gets the phonetic font.
  if (ifrmInserSymbol_)
    step([&] {
      if (Sel.type() == 1) Sel.font().setName(std::u16string(annotation::kPhoneticFont));
    });
  std::u16string w;
  if (!step([&] { w = Sel.words()->first()->text(); })) return;
  step([&] { onlineWindow_.followSelection(w); });
}

}  // namespace sonavel::addin
