#include "dictman/dict_manager.h"

#include "annotation/steps.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/lookup_rules.h"
#include "lexicon/notation.h"
#include "lexicon/phonetic_lookup.h"
#include "online/online_lookup.h"
#include "text/ustring.h"

namespace sonavel::dictman {

using std::u16string;

namespace {

// Errors are ignored step by step: a failing step is skipped and the next
// one runs.
using annotation::step;

bool blank(const u16string& s) { return text::trim(s).empty(); }

}  // namespace

DictManager::DictManager(DictServices services)
    : services_(std::move(services)), frmDict_([this] {
        auto form = std::make_unique<FrmDict>(services_);
        form->cmdBatD.Click.connect([this] { cmdbatDict_Click(); });
        form->cmdRead.Click.connect([this] { cmdReadSymbol_Click(); });
        form->lstReady.Click.connect([this] { lstNewWordAdd_Click(); });
        form->cmdSpeek.Click.connect([this] { cmdSpeeker_Click(); });
        return form;
      }) {}

void DictManager::ReadInfo(u16string& strW) {
  FrmDict& f = *frmDict_;
  lexicon::LexiconStore& lexicon = services_.lexicon;
  step([&] { lexicon.LoadDict(); });

  step([&] {
    const ui::ListItem* row = f.lstVUserAdd.selectedItem();
    if (row && row->text == strW) return;  // the row's fields stay as its click put them
    // The online meaning of the previous word goes too: it would stand
    // beside a word it does not belong to.
    for (auto& t : f.txtReference) t.setText(u"");
    for (auto& t : f.txtInfo) t.setText(u"");
  });

  // Typographic apostrophes are read as "'", as every lookup reads them.
  strW = text::replaceAll(lexicon::straightApostrophes(text::lower(text::trim(strW))), u"-", u" ");
  u16string v;
  step([&] { v = u16string(lexicon.lookup(strW)); });
  if (!strW.empty() && !v.empty()) {
    step([&] {
      const auto fields = text::split(v, u"|");
      for (int i = 0; i < 3; ++i)
        f.txtInfo[i].setText(static_cast<std::size_t>(i + 1) < fields.size() ? fields[i + 1] : u16string());
    });
  }

  bool online = false;
  step([&] { online = services_.IsOnline && services_.GetOnlineInfo && services_.IsOnline(); });
  if (online) {
    online::OnlineLookupState& st = services_.online;
    step([&] {
      st.strOnlineWord = strW;
      services_.GetOnlineInfo(true);
    });
    step([&] {
      if (st.strOnlineDef.empty()) return;
      if (st.strOnlineDef == u"Not Found") st.strOnlineDef.clear();
      if (blank(f.txtInfo[0].text())) f.txtInfo[0].setText(st.strOnlineDef);
      else f.txtReference[2].setText(st.strOnlineDef);
    });
    step([&] {
      if (st.strOnlinePron.empty()) return;
      // The service's brackets come off, in the member too.
      st.strOnlinePron = st.strOnlinePron.size() >= 2 ? st.strOnlinePron.substr(1, st.strOnlinePron.size() - 2)
                                                      : u16string();
      const u16string vud = lexicon::UnicodetoVUD(st.strOnlinePron);
      f.txtReference[0].setText(vud);
      if (blank(f.txtInfo[1].text())) f.txtInfo[1].setText(vud);
    });
  }

  if (!v.empty()) return;
  strW = text::replaceAll(text::replaceAll(strW, u"=", u" "), u".", u"");
  lexicon::PhoneticLookup& lookup = services_.lookup;
  if (strW.find(u' ', 1) != u16string::npos) {
    // Several words: the phonetic of each, in order, separated by spaces.
    u16string p;
    for (const u16string& part : text::split(strW, u" ")) {
      step([&] { p += lookup.GetYinbiao(part, true, 1); });
      p += u" ";
    }
    step([&] { f.txtInfo[1].setText(text::trim(p)); });
  } else {
    u16string p;
    step([&] { p = lookup.GetYinbiao(strW, true, 1); });
    step([&] {
      f.txtReference[1].setText(p);
      if (f.txtInfo[1].text().empty()) f.txtInfo[1].setText(p);
    });
  }
}

void DictManager::cmdbatDict_Click() {
  FrmDict& f = *frmDict_;
  const long long n = f.lstReady.listCount();
  if (n == 0) return;
  // The bar lies over the progress text, whose width is the bar's full width.
  const long long fullWidth = f.lblBack.width();
  f.lblprogress.setWidth(0);
  f.lblprogress.setVisible(true);
  step([&] { f.lstVUserAdd.clear(); });
  step([&] { services_.lexicon.LoadDict(); });
  long long found = 0;
  for (long long i = 0; i < n; ++i) {
    // A handler that ran while an online lookup yielded may have shortened the list.
    if (i >= f.lstReady.listCount() || f.unloaded()) break;
    const int at = static_cast<int>(i);
    const u16string w = text::trim(f.lstReady.list(at));
    // Selecting runs the list's click handlers: txtWord gets the entry and
    // ReadInfo fills the fields. An entry already selected is clicked again.
    step([&] {
      if (f.lstReady.listIndex() == at) f.lstReady.Click.raise();
      else f.lstReady.setListIndex(at);
    });
    step([&] {
      ui::ListItem& row = f.lstVUserAdd.addItem(w);
      const long long c = f.lstVUserAdd.count();
      f.lblprogress.setWidth(static_cast<int>(c * fullWidth / n));
      f.lblBack.setCaption(text::number(100 * c / n) + u" %");
      row.setSubItem(ColNumber, rowNumber(c));
      for (int k = 0; k < 3; ++k) row.setSubItem(ColExplanation + k, f.txtInfo[k].text());
      const bool listed = !services_.lexicon.lookup(lexicon::straightApostrophes(text::lower(w))).empty();
      if (listed) {
        row.foreColor = ui::kRed;
        ++found;
      }
      row.setSubItem(ColListed, listed ? kListed : kNotListed);
      f.lstVUserAdd.itemChanged(row);
    });
  }
  step([&] { f.lblBack.setCaption(totalsCaption(f.lstVUserAdd.count(), found)); });
}

void DictManager::cmdReadSymbol_Click() {
  u16string w = frmDict_->txtWord.text();
  ReadInfo(w);
}

void DictManager::lstNewWordAdd_Click() {
  FrmDict& f = *frmDict_;
  if (f.lstReady.listIndex() < 0) return;
  u16string w = f.lstReady.text();
  ReadInfo(w);
}

void DictManager::cmdSpeeker_Click() {
  if (!services_.SpeeK) return;
  u16string w = frmDict_->txtWord.text();
  step([&] { services_.SpeeK(w); });
}

}  // namespace sonavel::dictman
