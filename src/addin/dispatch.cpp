// The command dispatcher, the two toolbar switches and the symbol chart's
// binding.
#include "addin/connect.h"

#include "annotation/annotator.h"

#include "annotation/layout.h"
#include "annotation/steps.h"
#include "platform/fonts.h"
#include "text/ustring.h"
#include "ui/dialogs.h"

namespace sonavel::addin {

using annotation::step;

namespace {

constexpr std::u16string_view kReminderTitle = u"版本过期";

}  // namespace

// The word is read before the reminder shows, so the command gets the word that was current at the
// click.
void Connect::myBarbottunClik(std::u16string_view iTag) {
  const std::u16string tag(iTag);  // the tag may belong to a control a command deletes
  const std::u16string word = currentWord();
  step([&] { updateReminder(); });
  step([&] { runCommand(tag, word); });
}

void Connect::updateReminder() {
  // Nothing here clears the flag, so while it is set the question comes before each command sent
  // through myBarbottunClik.
  if (!blnNewVersion) return;
  const std::u16string prompt = u"Sonavel版本过期,最新版本为：\r\n" + update_.strNewVersion + u"\r\n" +
                                update_.varUpdateNote + u"\r\n是否下载新版本？";
  const int answer = ui::MsgBox(prompt, ui::vbYesNo + ui::vbInformation, kReminderTitle);
  const std::u16string address = online::GetMarkedText(update_.strUpdatePage, online::kDownloadMarker);
  if (answer != ui::vbYes || address.empty()) return;
  if (open_)
    open_(address);
  else
    platform::OpenWebAddress(address);
}

// Returns true once the tag is found in kAnnotationTags, even when the command's step fails, and
// runs it without the update reminder. False means nothing was run.
bool Connect::runAnnotationCommand(std::u16string_view tag) {
  for (std::u16string_view t : kAnnotationTags)
    if (t == tag) {
      step([&] { runCommand(tag, currentWord()); });
      return true;
    }
  return false;
}

// The tag table, compared in this order (the first match runs).
void Connect::runCommand(std::u16string_view tag, const std::u16string& word) {
  if (tag == u"wdSymbol_ReplaceYH") {
    ReplaceYinhao();
  } else if (tag == u"wdOnline_Search") {
    onlineWindow_.open(word);
  } else if (tag == u"wdSymbol_Dict") {
    std::optional<std::u16string> latin;
    // Only a word that fits the pattern is handed over; otherwise latin stays empty and the
    // manager's word box is left as it is.
    if (text::like(word, annotation::kWordPattern)) latin = word;
    windows_->showDictionaryManager(*this, latin);
  } else if (tag == u"wdSymbol_one") {
    AnnotateSelection(false);
  } else if (tag == u"wdSymbol_Bat") {
    ShowBatchDialog();
  } else if (tag == u"wdSymbol_FootRote") {
    FootRote(word);
  } else if (tag == u"wdSymbol_AddtoRMD") {
    myAddtoRMD();
  } else if (tag == u"wdSymbol_Delsymb") {
    DelSymbols();
  } else if (tag == u"wdSymbol_Biaozhu") {
    long words = 0;
    // A count that fails leaves words at 0, which takes the same path as one word: annotate at
    // once. A count of 2 or more opens the batch dialog.
    step([&] { words = app_.selection().words()->count(); });
    if (words < 2)
      AnnotateSelection(false);
    else
      ShowBatchDialog();
  } else if (tag == u"wdSymbol_DelWords") {
    DelWords();
  } else if (tag == u"wdSymbol_Delaysymb") {
    DelaySymbol();
  } else if (tag == u"wdSymbol_btnReplace") {
    ReplaceUnlineChater();
  } else if (tag == u"wdSymbol_AsGroupsymb") {
    AnnotateSelection(true);
  } else if (tag == u"wdSymbol_symb") {
    showSymbolChart();
  } else if (tag == u"wdSymbol_setting") {
    windows_->showSettings(*this);
  } else if (tag == u"wdSymbol_About") {
    windows_->showAbout(*this);
  }
}

// ---- The switches ----

void Connect::btnRightMenuOnOFF_Click(host::CommandBarControl& Ctrl, bool&) {
  // The face holds the switch's state: the off face turns on, any other turns off. Caption and
  // blnRightMenu follow the new face, so it must be set first.
  Ctrl.setFaceId(Ctrl.faceId() == kFaceRightMenuOff ? kFaceRightMenuOn : kFaceRightMenuOff);
  Ctrl.setCaption(std::u16string(Ctrl.faceId() == kFaceRightMenuOff ? kRightMenuOffCaption : kRightMenuOnCaption));
  blnRightMenu = Ctrl.faceId() == kFaceRightMenuOn;
}

void Connect::btnOnline_Click(host::CommandBarControl& Ctrl, bool&) {
  if (IsOnline()) {
    Ctrl.setFaceId(Ctrl.faceId() == kFaceOnlineOff ? kFaceOnlineOn : kFaceOnlineOff);
    // The caption flips by its own old text, not by the face, so the two must start as a matching
    // pair to stay matched.
    Ctrl.setCaption(std::u16string(Ctrl.caption() == kOnlineOffCaption ? kOnlineOnCaption : kOnlineOffCaption));
  } else {
    Ctrl.setFaceId(kFaceOnlineOff);
    Ctrl.setCaption(std::u16string(kOnlineOffCaption));
  }
  blnOnline = Ctrl.faceId() == kFaceOnlineOn;
}

void Connect::btnDictSearch_Click(host::CommandBarControl& Ctrl, bool&) {
  // Either the switch or a live connection lets the search through; with blnOnline set, IsOnline()
  // is not called.
  if (!blnOnline && !IsOnline()) return;
  myBarbottunClik(Ctrl.tag());
}

// ---- The symbol chart ----

void Connect::showSymbolChart() {
  ui::Form* chart = windows_->symbolChart(*this);
  if (!chart) return;
  // Showing the same chart again must not connect its handlers twice. For a different chart the
  // old handlers go first, while the pointer still names their form.
  if (chart != ifrmInserSymbol_) {
    releaseSymbolChart();
    ifrmInserSymbol_ = chart;
    // Bound before the chart loads, so its load reaches this object too.
    symbolChartLoad_ = chart->events.Load.connect([this] {
      step([&] {
        if (app_.selection().type() == 1) app_.selection().font().setName(std::u16string(annotation::kPhoneticFont));
      });
    });
    // Releasing nulls the pointer, so wdApp_WindowSelectionChange stops setting the phonetic font
    // and the next showSymbolChart binds afresh.
    symbolChartQueryUnload_ =
        chart->events.QueryUnload.connect([this](bool&, ui::UnloadMode) { releaseSymbolChart(); });
  }
  chart->show(ui::Modeless);
}

void Connect::releaseSymbolChart() {
  if (!ifrmInserSymbol_) return;
  ifrmInserSymbol_->events.Load.disconnect(symbolChartLoad_);
  ifrmInserSymbol_->events.QueryUnload.disconnect(symbolChartQueryUnload_);
  ifrmInserSymbol_ = nullptr;
}

}  // namespace sonavel::addin
