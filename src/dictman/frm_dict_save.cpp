// What the window writes: one entry into the main dictionary and the change
// log, the fields back into a row, the rows as a dictionary or CSV file or
// into the main dictionary in bulk, and the vocabulary list.
//
// Every write to the main dictionary is one atomic rewrite through the
// profile writer, so a failure or a kill leaves the file as it was or
// complete. A failed write is shown with the file and the reason.
#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include "dictman/frm_dict.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/lookup_rules.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/profile_file.h"
#include "text/codepage.h"
#include "text/ustring.h"
#include "ui/dialogs.h"

namespace sonavel::dictman {

namespace fs = std::filesystem;
using std::u16string;

namespace {

fs::path pathOf(std::u16string_view name) { return fs::path(text::toUtf8(name)); }

// The key a word is saved under: with straight apostrophes, as lookups read
// words ("it’s" pasted from a document is the entry "it's").
u16string headword(std::u16string_view word) { return lexicon::straightApostrophes(word); }

// Whether a file exists and its last byte is not a line end (so appended
// lines must start on a line of their own).
bool endsWithoutLineEnd(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char last = '\n';
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const bool got = size > 0 && ::pread(fd, &last, 1, size - 1) == 1;
  ::close(fd);
  return got && last != '\n' && last != '\r';
}

// Encodes the lines for a data file (code page, CR LF after each).
std::string encodeLines(const std::vector<u16string>& lines, const fs::path& file) {
  u16string all;
  for (const u16string& l : lines) all += l + u"\r\n";
  try {
    return text::encodeCodePage(all);
  } catch (const std::exception& e) {
    throw std::runtime_error("无法写入 " + platform::displayPath(file) + "：" + e.what());
  }
}

}  // namespace

void FrmDict::showFailure(const std::string& reason) {
  ui::MsgBox(text::fromUtf8(reason), ui::vbCritical, kSaveFailedTitle);
}

std::vector<int> FrmDict::rowsTaken() const {
  std::vector<int> rows;
  const bool selectedOnly = chkSelectOnly.value() == ui::CheckBox::vbChecked;
  for (int i = 0; i < lstVUserAdd.count(); ++i)
    if (!selectedOnly || lstVUserAdd.item(i).selected) rows.push_back(i);
  return rows;
}

Entry FrmDict::rowEntry(int row) const {
  const ui::ListItem& it = lstVUserAdd.item(row);
  return {it.text, it.subItem(ColExplanation), it.subItem(ColOld), it.subItem(ColNew)};
}

// ---- One entry -----------------------------------------------------------------------

void FrmDict::cmdSave_Click() {
  const int p = lstReady.listIndex();
  const Entry e{text::trim(txtWord.text()), txtInfo[0].text(), txtInfo[1].text(), txtInfo[2].text()};
  if (!e.explanation.empty() && !e.oldPhonetic.empty() && !e.newPhonetic.empty()) {
    const std::vector<platform::ProfileEntry> entry{{headword(e.word), dictionaryValue(e)}};
    if (auto failed = platform::writeProfileStrings(strMainDictPath, kMainSection, entry, {}, true)) {
      showFailure(*failed);
      return;  // nothing moves on: the entry is still there to be saved again
    }
    // The change log keeps the latest saved value per word.
    if (auto failed = platform::writeProfileStrings(services_.folder.file(kChangeLogFile), kChangeLogSection, entry)) {
      showFailure(*failed);
      return;
    }
    if (lstReady.listIndex() >= 0) lstReady.removeItem(lstReady.listIndex());
  }
  lblInfo.setCaption(text::number(lstReady.listCount()));
  // Selecting the same position again brings the next word in and looks it up.
  if (p < lstReady.listCount()) lstReady.setListIndex(p);
}

void FrmDict::cmdSaveItem_Click() {
  try {
    ui::ListItem* row = lstVUserAdd.selectedItem();
    if (!row) return;
    for (int i = 0; i < 3; ++i) row->setSubItem(ColExplanation + i, txtInfo[i].text());
    row->text = txtWord.text();
    lstVUserAdd.itemChanged(*row);
  } catch (...) {
  }
}

// ---- Rows as files -----------------------------------------------------------------

std::optional<std::string> FrmDict::appendRows(const fs::path& file) const {
  const bool csv = isCsvName(text::fromUtf8(file.filename().string()));
  std::vector<u16string> lines;
  for (int r : rowsTaken()) {
    const ui::ListItem& it = lstVUserAdd.item(r);
    lines.push_back(csv ? csvLine(rowEntry(r), it.subItem(ColListed), it.subItem(ColNumber))
                        : dictionaryLine(rowEntry(r)));
  }
  try {
    std::string bytes = encodeLines(lines, file);  // all of it, before the file is touched
    if (endsWithoutLineEnd(file)) bytes.insert(0, "\r\n");
    platform::appendFile(file, bytes);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

void FrmDict::cmdSaveas_Click() {
  if (lstVUserAdd.count() == 0) return;
  CommonDialog1.filter = kSaveAsFilter;
  CommonDialog1.fileName.clear();
  if (!CommonDialog1.showSave() || CommonDialog1.fileName.empty()) return;
  if (auto failed = appendRows(pathOf(CommonDialog1.fileName))) {
    showFailure(*failed);
    return;
  }
  ui::MsgBox(kSaved);
}

std::optional<std::string> FrmDict::writeVocabulary(const fs::path& file) const {
  std::vector<u16string> lines;
  for (const u16string& entry : lstReady.items()) lines.push_back(vocabularyLine(entry));
  try {
    platform::writeFileAtomic(file, encodeLines(lines, file));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

void FrmDict::cmdSaveas1_Click() {
  if (lstReady.listCount() == 0) return;
  CommonDialog1.filter = kVocabularyFilter;
  CommonDialog1.fileName.clear();
  if (!CommonDialog1.showSave() || CommonDialog1.fileName.empty()) return;
  if (auto failed = writeVocabulary(pathOf(CommonDialog1.fileName))) {
    showFailure(*failed);
    return;
  }
  ui::MsgBox(kSaved);
}

// ---- The main dictionary in bulk ---------------------------------------------------

std::optional<std::string> FrmDict::addRowsToMainDictionary(long long* written, long long* skipped) {
  // A listed word's entry is set in the section "word", every other word's
  // line goes to the end of the file. Either way a word the file has a line
  // for already (the import marks rows by the word as read, so "Apple" is
  // not listed while "apple" is) gets that line replaced: a second line
  // would never be read, and the saved entry would be lost to the lexicon.
  std::vector<platform::ProfileEntry> entries;
  const std::vector<int> rows = rowsTaken();
  for (int r : rows) {
    const Entry e = rowEntry(r);
    if (e.oldPhonetic.empty() || e.newPhonetic.empty()) continue;
    // No headword can hold "=" (readers end it there), and a blank one is none.
    if (text::trim(e.word).empty() || e.word.find(u'=') != u16string::npos) continue;
    const bool listed = lstVUserAdd.item(r).subItem(ColListed) == kListed;
    entries.push_back({headword(e.word), dictionaryValue(e), !listed});
  }
  if (written) *written = static_cast<long long>(entries.size());
  if (skipped) *skipped = static_cast<long long>(rows.size() - entries.size());
  if (auto failed = platform::writeProfileStrings(strMainDictPath, kMainSection, entries, {}, true))
    return failed;
  if (services_.lexicon.size() > 0) services_.lexicon.discard();
  return std::nullopt;
}

void FrmDict::cmdUerAdd_Click() {
  if (lstVUserAdd.count() == 0) return;
  if (auto failed = addRowsToMainDictionary()) {
    showFailure(*failed);
    return;
  }
  ui::MsgBox(kSaved);
}

}  // namespace sonavel::dictman
