/*
 * Builds the dictionary manager's window, reads word files into it and moves what the user picks
 * into the edit fields. A chosen file is decoded, split into lines and parsed, and dicSeen drops
 * repeated words before they become items of lstReady or rows of lstVUserAdd. Clicking an item
 * puts its word into txtWord, clicking a row fills the txtInfo fields as well, and a change in
 * those fields converts the old notation into the new one again. Load and Unload act as a pair:
 * the first pins the phonetic style and keeps the former text, the second puts it back.
 */
#include "dictman/frm_dict.h"

#include <algorithm>
#include <exception>

#include "annotation/steps.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/notation.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "ui/dialogs.h"

namespace sonavel::dictman {

namespace fs = std::filesystem;
namespace keys = settings::keys;
using std::u16string;

namespace {

// Errors are ignored step by step: a failing step is skipped and the next
// one runs.
using annotation::step;

constexpr std::u16string_view kPhoneticFont = u"Vokalith";

// A file that cannot be read yields nullopt rather than empty text, so the two readers below can
// return before they clear the lists on screen.
std::optional<u16string> readText(const fs::path& file) {
  std::optional<std::string> bytes = platform::readFile(file);
  if (!bytes) return std::nullopt;
  return decodeInputFile(*bytes);
}

// Directories and missing paths yield false. The error_code overload also turns a failed status
// query into false, where the plain overload would throw.
bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

// The import and the batch lookup both end with this caption: 120 rows with 45 of them listed read
// "共：120条，已有：45条".
std::u16string totalsCaption(long long rows, long long found) {
  return u"共：" + text::number(rows) + u"条，已有：" + text::number(found) + u"条";
}

// The window keeps a reference to the services, not a copy, so they must outlive it.
FrmDict::FrmDict(DictServices& services) : Form(u"frmDict", kCaption), services_(services) {
  layout();
  cmdImportAdd.setToolTipText(u"导入外部的词库文件");
  cmdSaveas.setToolTipText(u"将下面列表条目另存为词典文件");
  cmdSaveas1.setToolTipText(u"将下面列表条目另存为词典文件");
  cmdUerAdd.setToolTipText(u"将下面列表条目批量添加到主词典文件");
  txtDe.setToolTipText(u"生词本分隔符，T表示tab，可以为空");
  txtReference[0].setToolTipText(u"读取自因特网");
  txtReference[1].setToolTipText(u"转换自基础词");
  txtReference[2].setToolTipText(u"读取自因特网");
  for (auto& b : cmdgetDown) b.setToolTipText(u"当作实际音标");
  cmdRead.setToolTipText(u"获取相关信息");
  cmdSave.setToolTipText(u"保存该条信息");
  // The phonetic fields hold the phonetic font's letters.
  for (int i : {1, 2}) txtInfo[i].setFontName(kPhoneticFont);
  for (int i : {0, 1}) txtReference[i].setFontName(kPhoneticFont);
  lstVUserAdd.setMultiSelect(true);
  lstVUserAdd.setFullRowSelect(true);
  lstVUserAdd.setGridLines(true);

  cmdBatImport.Click.connect([this] { cmdBatImport_Click(); });
  cmdImportAdd.Click.connect([this] { cmdImportAdd_Click(); });
  cmdRead.Click.connect([this] { cmdRead_Click(); });
  // A control array passes the index of the control that fired, so one handler serves both
  // buttons; button i belongs to txtReference[i].
  cmdgetDown.connect(&ui::Button::Click, [this](int i) { cmdgetDown_Click(i); });
  txtInfo.connect(&ui::TextBox::Change, [this](int i) { txtInfo_Change(i); });
  lstReady.Click.connect([this] { lstReady_Click(); });
  txtDe.Click.connect([this] { txtDe_Click(); });
  lstVUserAdd.ItemClick.connect([this](ui::ListItem& item) { lstVUserAdd_ItemClick(item); });
  lstVUserAdd.ColumnClick.connect([this](ui::ColumnHeader& h) { lstVUserAdd_ColumnClick(h); });
  lstVUserAdd.KeyDown.connect([this](int& key, int shift) { lstVUserAdd_KeyDown(key, shift); });
  // The symbol chart is an optional service: when none was given, the click does nothing.
  cmdShowSym.Click.connect([this] {
    if (services_.showSymbolChart) step([&] { services_.showSymbolChart(); });
  });
  cmdSave.Click.connect([this] { cmdSave_Click(); });
  cmdSaveItem.Click.connect([this] { cmdSaveItem_Click(); });
  cmdSaveas.Click.connect([this] { cmdSaveas_Click(); });
  cmdSaveas1.Click.connect([this] { cmdSaveas1_Click(); });
  cmdUerAdd.Click.connect([this] { cmdUerAdd_Click(); });
}

// Positions count from the container a control is given, so they start near 0 again in each frame.
// The two upper frames sit side by side: fraDict spans 120 to 7920, fraReady 8040 to 10800, which
// leaves a margin of 120 in the width of 10920. Widening one means moving the other.
void FrmDict::layout() {
  setSize(10920, 8520);
  fraDict.move(120, 120, 7800, 4800);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&lstVUserAdd, &cmdImportAdd, &cmdBatD, &cmdSaveItem,
                                                            &cmdSaveas, &cmdUerAdd, &chkSelectOnly, &lblBack,
                                                            &lblprogress})
    c->setContainer(&fraDict);
  lstVUserAdd.move(120, 300, 7560, 3480);
  cmdImportAdd.move(120, 3900, 1440, 375);
  cmdBatD.move(1640, 3900, 1200, 375);
  cmdSaveItem.move(2920, 3900, 1680, 375);
  cmdSaveas.move(4680, 3900, 960, 375);
  cmdUerAdd.move(5720, 3900, 1200, 375);
  chkSelectOnly.move(120, 4380, 1920, 300);
  lblBack.move(2160, 4380, 5520, 300);
  // Same rectangle as lblBack, because the batch lookup grows this bar from 0 to lblBack's width:
  // 50 of 200 rows give 50 * 5520 / 200 = 1380.
  lblprogress.move(2160, 4380, 5520, 300);
  lblprogress.setBackColor(ui::rgb(0, 120, 215));
  lblprogress.setVisible(false);  // until the first batch lookup draws it

  fraReady.move(8040, 120, 2760, 4800);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&lstReady, &txtDe, &cmdBatImport, &cmdSaveas1, &lblInfo})
    c->setContainer(&fraReady);
  lstReady.move(120, 300, 2520, 3480);
  txtDe.move(120, 3900, 600, 375);
  cmdBatImport.move(800, 3900, 880, 375);
  cmdSaveas1.move(1760, 3900, 880, 375);
  lblInfo.move(120, 4380, 2520, 300);

  fraEntry.move(120, 5040, 10680, 3000);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&lblWord, &txtWord, &lblExplanation, &lblPhonetic,
                                                            &lblNewPhonetic, &lblReference, &cmdRead, &cmdSpeek,
                                                            &cmdShowSym, &cmdSave})
    c->setContainer(&fraEntry);
  for (auto& t : txtInfo) t.setContainer(&fraEntry);
  for (auto& t : txtReference) t.setContainer(&fraEntry);
  for (auto& b : cmdgetDown) b.setContainer(&fraEntry);
  lblWord.move(120, 360, 960, 300);
  txtWord.move(1080, 300, 3000, 375);
  cmdRead.move(4200, 300, 960, 375);
  cmdSpeek.move(5280, 300, 960, 375);
  cmdShowSym.move(6360, 300, 1200, 375);
  cmdSave.move(9360, 300, 1200, 375);
  lblExplanation.move(120, 840, 960, 300);
  txtInfo[0].move(1080, 780, 9480, 375);
  lblPhonetic.move(120, 1320, 960, 300);
  txtInfo[1].move(1080, 1260, 3720, 375);
  lblNewPhonetic.move(4920, 1320, 1080, 300);
  txtInfo[2].move(6000, 1260, 4560, 375);
  lblReference.move(120, 1800, 960, 300);
  txtReference[0].move(1080, 1740, 3000, 375);
  cmdgetDown[0].move(4140, 1740, 660, 375);
  txtReference[1].move(6000, 1740, 3840, 375);
  cmdgetDown[1].move(9900, 1740, 660, 375);
  txtReference[2].move(1080, 2220, 9480, 375);
}

// The parts run in separate steps, so a lexicon that fails to load still leaves a window with its
// columns set up and the style pinned.
void FrmDict::Load() {
  step([&] { services_.lexicon.LoadDict(); });
  strMainDictPath = services_.folder.file(u"dictionary.txt");
  blnFileLoaded = false;
  step([&] {
    lstVUserAdd.clearColumns();
    for (std::u16string_view h : {u"单词", u"解释", u"旧版音标", u"新版音标", u"词库", u"序号"})
      lstVUserAdd.addColumn(h);
    lstVUserAdd.setColumnWidth(ColListed, width() / 15);
    lstVUserAdd.setColumnWidth(ColNumber, width() / 15);
  });
  step([&] { CommonDialog1.initDir = text::fromUtf8(services_.folder.path().string()); });
  step([&] {
    // The setting as it was, kept whole so that unloading restores it exactly.
    savedStyle_ = services_.settings.text(keys::PhoneticStyle);
    long long style = services_.settings.number(keys::PhoneticStyle);
    // Only this byte copy is clamped, for example 300 to 255 and -5 to 0. Unload writes back
    // savedStyle_, not this value.
    bytSavedStyle = static_cast<std::uint8_t>(std::clamp(style, 0LL, 255LL));
    // Unload must take the same branch as this one, or the "0" would stay behind where it was
    // written here. The old text has to be read before this point, since afterwards it could
    // already be "0".
    if (services_.stylePin == StylePin::ThisRun) services_.settings.overrideForRun(keys::PhoneticStyle.name, u"0");
    else services_.settings.set(keys::PhoneticStyle.name, u"0");
  });
}

// When the unload is already cancelled the window stays open, so the style must stay pinned and
// the lexicon is kept.
void FrmDict::Unload(bool& cancel) {
  if (cancel) return;
  step([&] {
    if (services_.stylePin == StylePin::ThisRun)
      services_.settings.overrideForRun(keys::PhoneticStyle.name, savedStyle_);
    else
      services_.settings.set(keys::PhoneticStyle.name, savedStyle_);
  });
  if (services_.lexicon.size() > 0) services_.lexicon.discard();
}

// ---- Reading files ---------------------------------------------------------------

void FrmDict::cmdBatImport_Click() {
  step([&] {
    CommonDialog1.filter = kVocabularyFilter;
    // The dialog object is shared with the other import and save handlers; clearing the name keeps
    // an earlier choice from being taken for this one.
    CommonDialog1.fileName.clear();
    if (!CommonDialog1.showOpen() || CommonDialog1.fileName.empty()) return;
    varListFile = CommonDialog1.fileName;
    // Must be set before readVocabulary runs, which takes the separator from this member and not
    // as an argument.
    strSeparator = separatorFromBox(txtDe.text());
    readVocabulary(fs::path(text::toUtf8(varListFile)));
  });
}

// The list is cleared only once the text has been read, so a missing or unreadable file leaves the
// old words in place. Callers set strSeparator first.
bool FrmDict::readVocabulary(const fs::path& file) {
  if (!isFile(file)) return false;
  std::optional<u16string> content = readText(file);
  if (!content) return false;
  lstReady.clear();
  blnFileLoaded = true;
  for (std::u16string_view line : text::splitLines(*content)) {
    std::optional<u16string> word = vocabularyWord(line, strSeparator);
    if (!word) continue;
    // Exact comparison: the first occurrence stays, case variants are kept.
    if (dicSeen.insert(*word).second) lstReady.addItem(*word);
    // The limit counts distinct words, not lines: repeats and lines without a word use up none of
    // it.
    if (dicSeen.size() >= kMaxImportWords) break;
  }
  lblInfo.setCaption(text::number(lstReady.listCount()));
  // A word left in the set would be dropped as a duplicate by the next read.
  dicSeen.clear();
  return true;
}

void FrmDict::cmdImportAdd_Click() {
  if (importing_) return;  // a second click while the import yields
  step([&] {
    services_.lexicon.LoadDict();
    lstVUserAdd.clear();
    CommonDialog1.filter = kImportFilter;
    CommonDialog1.fileName.clear();
    if (!CommonDialog1.showOpen() || CommonDialog1.fileName.empty()) return;
    importDictionary(fs::path(text::toUtf8(CommonDialog1.fileName)));
  });
}

// Each row is added with its word and number, then the window gets to handle events, then the
// other columns are filled. Code after DoEvents must expect that other handlers have run: rows may
// be gone, for example through Ctrl+X, or the window may be closed, which ends the loop at the
// next line.
bool FrmDict::importDictionary(const fs::path& file) {
  if (!isFile(file)) return false;
  std::optional<u16string> content = readText(file);
  if (!content) return false;
  step([&] { services_.lexicon.LoadDict(); });
  lstVUserAdd.clear();
  lstReady.clear();
  blnFileLoaded = true;
  importing_ = true;
  // The destructor runs on every exit from here on, exceptions included. Without it a throw would
  // leave importing_ true, and cmdImportAdd_Click would ignore later clicks.
  struct Done {
    FrmDict* f;
    ~Done() {
      f->importing_ = false;
      f->dicSeen.clear();
    }
  } done{this};
  // The name alone decides the format, once for the whole file.
  const bool csv = isCsvName(text::fromUtf8(file.filename().string()));
  long long found = 0;
  for (std::u16string_view line : text::splitLines(*content)) {
    if (unloaded()) break;  // the window was closed while the import yielded
    std::optional<Entry> e = importLine(line, csv);
    // The null test must come first, since the insert reads e->word. For a repeated word the first
    // line wins, with its explanation and phonetics; the comparison is exact, so "Apple" and
    // "apple" give two rows.
    if (!e || !dicSeen.insert(e->word).second) continue;
    ui::ListItem* row = &lstVUserAdd.addItem(e->word);
    // Counted after the row was added, so numbering starts at 1.
    const long long n = lstVUserAdd.count();
    row->setSubItem(ColNumber, rowNumber(n));
    lblBack.setCaption(u"已导入： " + text::number(n) + u" 条");
    step([] { ui::DoEvents(); });
    // The user may have removed rows meanwhile: the row is looked up again.
    if (lstVUserAdd.indexOf(*row) >= 0) {
      const bool listed = !services_.lexicon.lookup(e->word).empty();  // as read, no case folding
      if (listed) {
        row->foreColor = ui::kRed;
        ++found;
      }
      // This column is more than display: addRowsToMainDictionary reads it to decide whether an
      // entry is set in the section or goes to the end of the file.
      row->setSubItem(ColListed, listed ? kListed : kNotListed);
      row->setSubItem(ColExplanation, e->explanation);
      row->setSubItem(ColOld, e->oldPhonetic);
      row->setSubItem(ColNew, e->newPhonetic);
      lstVUserAdd.itemChanged(*row);
    }
    if (dicSeen.size() >= kMaxImportWords) break;
  }
  lblBack.setCaption(totalsCaption(lstVUserAdd.count(), found));
  return true;
}

// ---- Editing -----------------------------------------------------------------------

void FrmDict::cmdRead_Click() {
  // Builds the vocabulary list from typed words, but only until a file has been read. Trimming
  // serves the blank test alone; the word is added as typed.
  step([&] {
    if (blnFileLoaded) return;
    const u16string& w = txtWord.text();
    if (text::trim(w).empty()) return;
    if (lstReady.findItem(w, true) < 0) {
      lstReady.addItem(w);
      lblInfo.setCaption(text::number(lstReady.listCount()));
    }
  });
}

void FrmDict::cmdgetDown_Click(int index) {
  step([&] {
    const u16string& t = txtReference[index].text();
    // Texts of fewer than two characters are not taken over, so an empty reference cannot wipe the
    // phonetic already entered.
    if (t.size() > 1) txtInfo[1].setText(t);
  });
}

void FrmDict::txtInfo_Change(int /*index*/) {
  // The new notation shown is always the conversion of the old one.
  step([&] {
    // While the old notation is blank the new one is left alone, so it can be typed by hand.
    if (!text::trim(txtInfo[1].text()).empty()) txtInfo[2].setText(lexicon::OldToNewSymbol(txtInfo[1].text()));
  });
}

void FrmDict::lstReady_Click() {
  step([&] {
    if (lstReady.listIndex() >= 0) txtWord.setText(lstReady.text());
  });
}

void FrmDict::txtDe_Click() { txtDe.setText(u""); }

// The references belong to the word shown before and are cleared. ReadInfo skips its own clearing
// while the word it is given equals the selected row's text, so these fields remain as its
// starting point.
void FrmDict::lstVUserAdd_ItemClick(ui::ListItem& item) {
  step([&] {
    for (auto& t : txtReference) t.setText(u"");
    const Entry e{item.text, item.subItem(ColExplanation), item.subItem(ColOld), item.subItem(ColNew)};
    txtInfo[0].setText(e.explanation);
    txtInfo[1].setText(e.oldPhonetic);
    txtInfo[2].setText(e.newPhonetic);
    txtWord.setText(e.word);
  });
}

// Sorting moves rows, so a row index taken before the click may name another row afterwards.
void FrmDict::lstVUserAdd_ColumnClick(ui::ColumnHeader& header) {
  step([&] { lstVUserAdd.sortByHeader(header.index); });
}

void FrmDict::lstVUserAdd_KeyDown(int& keyCode, int shift) {
  // The modifier must be exactly Ctrl; Ctrl+Shift+X, for instance, does nothing.
  if (keyCode != ui::vbKeyX || shift != ui::vbCtrlMask) return;
  step([&] {
    if (ui::ListItem* row = lstVUserAdd.selectedItem()) lstVUserAdd.removeItem(lstVUserAdd.indexOf(*row));
  });
}

}  // namespace sonavel::dictman
