// The dictionary manager's window, frmDict ("词典管理"): a vocabulary list
// read from a text file, a list view of entries (imported from a dictionary
// or CSV file, or gathered by the batch lookup), and the fields of the entry
// being edited; saving entries into the main dictionary and exporting lists.
//
// The window's own handlers live here. The lookups that need the online
// dictionary and the stemming fallback (ReadInfo, the batch lookup, speech)
// are bound to its controls by DictManager (dict_manager.h), which owns the
// window; both run on the same event, the window's handler first.
//
// While the window is loaded "音标样式" is "0", so every phonetic lookup
// yields the old notation; unloading restores it and discards the lexicon,
// so the next lookup sees what was saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "dictman/records.h"
#include "dictman/services.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::dictman {

// Texts of the window.
inline constexpr std::u16string_view kCaption = u"词典管理";
inline constexpr std::u16string_view kSaved = u"保存完成！";
inline constexpr std::u16string_view kSaveFailedTitle = u"保存失败";
inline constexpr std::u16string_view kListed = u"有";
inline constexpr std::u16string_view kNotListed = u"无";
inline constexpr std::u16string_view kMainSection = u"word";
inline constexpr std::u16string_view kChangeLogFile = u"用户添加修改记录.txt";
inline constexpr std::u16string_view kChangeLogSection = u"用户添加修改记录";
inline constexpr std::u16string_view kVocabularyFilter = u"文本文件(*.txt)|*.txt";
inline constexpr std::u16string_view kImportFilter =
    u"词典文件(*.txt;*.usd;*.csv)|*.txt;*.usd;*.csv|文本文件(*.txt)|*.txt|用户词典(*.usd)|*.usd|"
    u"Excel CSV(逗号分隔符)(*.csv)|;*.csv";
inline constexpr std::u16string_view kSaveAsFilter =
    u"文本文件(*.txt)|*.txt|用户词典(*.usd)|*.usd|Excel CSV(逗号分隔符)(*.csv)|;*.csv";

// Columns of the list view: a row's text is column 1, sub-items 1 to 5 the others.
enum Column { ColWord = 0, ColExplanation = 1, ColOld = 2, ColNew = 3, ColListed = 4, ColNumber = 5 };

// "共：" rows "条，已有：" found "条".
std::u16string totalsCaption(long long rows, long long found);

class FrmDict : public ui::Form {
 public:
  explicit FrmDict(DictServices& services);

  // "外部词典文件管理"
  ui::Frame fraDict{*this, u"fraDict", u"外部词典文件管理"};
  ui::ListView lstVUserAdd{*this, u"lstVUserAdd"};
  ui::Button cmdImportAdd{*this, u"cmdImportAdd", u"导入外部词典"};
  ui::Button cmdBatD{*this, u"cmdBatD", u"标注生词本"};
  ui::Button cmdSaveItem{*this, u"cmdSaveItem", u"保存当前词条修改"};
  ui::Button cmdSaveas{*this, u"cmdSaveas", u"另存为"};
  ui::Button cmdUerAdd{*this, u"cmdUerAdd", u"存入主词典"};
  ui::CheckBox chkSelectOnly{*this, u"chkSelectOnly", u"只处理选定条目"};
  ui::Label lblBack{*this, u"lblBack"};
  ui::Label lblprogress{*this, u"lblprogress"};
  // "生词本管理"
  ui::Frame fraReady{*this, u"fraReady", u"生词本管理"};
  ui::ListBox lstReady{*this, u"lstReady"};
  ui::TextBox txtDe{*this, u"txtDe"};
  ui::Button cmdBatImport{*this, u"cmdBatImport", u"读取"};
  ui::Button cmdSaveas1{*this, u"cmdSaveas1", u"另存为"};
  ui::Label lblInfo{*this, u"lblInfo"};
  // "词条修改"
  ui::Frame fraEntry{*this, u"fraEntry", u"词条修改"};
  ui::Label lblWord{*this, u"lblWord", u"单词："};
  ui::TextBox txtWord{*this, u"txtWord"};
  ui::Label lblExplanation{*this, u"lblExplanation", u"解释："};
  ui::Label lblPhonetic{*this, u"lblPhonetic", u"实际音标："};
  ui::Label lblNewPhonetic{*this, u"lblNewPhonetic", u"新版音标："};
  ui::Label lblReference{*this, u"lblReference", u"参考："};
  // 0 explanation, 1 old-notation phonetic, 2 new-notation phonetic.
  ui::ControlArray<ui::TextBox> txtInfo{*this, u"txtInfo", 3};
  // 0 phonetic read online, 1 phonetic derived through the stem, 2 meaning read online.
  ui::ControlArray<ui::TextBox> txtReference{*this, u"txtReference", 3};
  ui::ControlArray<ui::Button> cmdgetDown{*this, u"cmdgetDown", 2, std::u16string_view(u"采用")};
  ui::Button cmdRead{*this, u"cmdRead", u"获取"};
  ui::Button cmdSpeek{*this, u"cmdSpeek", u"朗读"};
  ui::Button cmdShowSym{*this, u"cmdShowSym", u"参考符号"};
  ui::Button cmdSave{*this, u"cmdSave", u"保存"};
  ui::CommonDialog CommonDialog1{*this, u"CommonDialog1"};

  // ---- Members ----
  std::filesystem::path strMainDictPath;  // the add-in folder's "dictionary.txt"
  bool blnFileLoaded = false;             // a file has been read into the window
  std::u16string varListFile;             // the vocabulary file last chosen
  std::u16string strSeparator;            // separator used to read it
  std::uint8_t bytSavedStyle = 1;         // "音标样式" when the window loaded
  std::unordered_set<std::u16string> dicSeen;  // words read by the running import

  // ---- Handlers ----
  void cmdBatImport_Click();
  void cmdImportAdd_Click();
  void cmdRead_Click();
  void cmdgetDown_Click(int index);
  void txtInfo_Change(int index);
  void lstReady_Click();
  void txtDe_Click();
  void lstVUserAdd_ItemClick(ui::ListItem& item);
  void lstVUserAdd_ColumnClick(ui::ColumnHeader& header);
  void lstVUserAdd_KeyDown(int& keyCode, int shift);
  void cmdSave_Click();
  void cmdSaveItem_Click();
  void cmdSaveas_Click();
  void cmdSaveas1_Click();
  void cmdUerAdd_Click();

  // ---- The files' work, without dialogs (the command line uses them too) ----
  // Reads a vocabulary file into lstReady; false when it does not exist.
  bool readVocabulary(const std::filesystem::path& file);
  // Imports a dictionary or CSV file into the list view; false when it does
  // not exist.
  bool importDictionary(const std::filesystem::path& file);
  // The rows a bulk operation takes: all, or the selected ones when
  // chkSelectOnly is ticked.
  std::vector<int> rowsTaken() const;
  // The entry of a row (its text and sub-items 1 to 3).
  Entry rowEntry(int row) const;
  // Appends the rows taken to a dictionary or CSV file (by its name).
  // Nothing on success, else the reason.
  std::optional<std::string> appendRows(const std::filesystem::path& file) const;
  // Writes the vocabulary list, replacing the file.
  std::optional<std::string> writeVocabulary(const std::filesystem::path& file) const;
  // Adds the rows taken to the main dictionary in one atomic rewrite; rows
  // without both phonetics (or without a word a dictionary can hold) are
  // skipped, and `written`/`skipped` (when given) count them.
  std::optional<std::string> addRowsToMainDictionary(long long* written = nullptr, long long* skipped = nullptr);

  DictServices& services() { return services_; }

 protected:
  void Load() override;
  void Unload(bool& cancel) override;

 private:
  void layout();
  void showFailure(const std::string& reason);
  DictServices& services_;
  std::u16string savedStyle_;
  bool importing_ = false;
};

}  // namespace sonavel::dictman
