#include "settings/frm_setting.h"

#include <algorithm>
#include <system_error>

#include "lexicon/lexicon_store.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "settings/allowed.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "ui/dialogs.h"

namespace sonavel::settings {

namespace fs = std::filesystem;
using std::u16string;

namespace {

constexpr std::u16string_view kTitle = u"设置";

// The colour boxes, in the order of txtColor's indexes.
constexpr const Key* kColorKeys[] = {&keys::PhoneticColor, &keys::ExplanationColor, &keys::VariantColor,
                                     &keys::NotFoundColor};

// "保留空格" as the dialog shows it when missing (annotation reads another default).
constexpr Key kKeepSpaceShown{keys::KeepSpace.name, keys::KeepSpaceDialogDefault, keys::KeepSpace.min, keys::KeepSpace.max};

template <std::size_t N>
void fill(ui::ListControl& list, const std::u16string_view (&items)[N]) {
  list.clear();
  for (std::u16string_view item : items) list.addItem(item);
}

long long defaultOf(const Key& key) {
  long long n = 0;
  text::parseInt(key.fallback, n);
  return n;
}

// Chooses the stored position; a position the list does not have (a value
// edited by hand) chooses the key's default instead.
void choose(ui::ListControl& list, const platform::SettingsStore& settings, const Key& key) {
  long long n = settings.number(key);
  if (n < 0 || n >= list.listCount()) n = defaultOf(key);
  if (n >= 0 && n < list.listCount()) list.setListIndex(static_cast<int>(n));
}

// A check box shows 1 for any stored value but 0 (never the grey state).
void check(ui::CheckBox& box, long long stored) { box.setChecked(stored != 0); }

u16string position(const ui::ListControl& list) { return text::number(list.listIndex()); }
u16string value(const ui::CheckBox& box) { return box.checked() ? u"1" : u"0"; }

// Names of the "*.usd" files of the folder (the extension in any case), in
// alphabetical order ignoring case: the order of a directory listing on the
// word processor's platform, and stable while the folder is, which a stored
// position needs.
std::vector<u16string> userDictionaries(const fs::path& folder) {
  std::vector<u16string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    u16string name = text::fromUtf8(it->path().filename().string());
    if (name.size() > 4 && text::lower(name.substr(name.size() - 4)) == u".usd") names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const u16string& a, const u16string& b) {
    u16string la = text::lower(a), lb = text::lower(b);
    return la != lb ? la < lb : a < b;
  });
  return names;
}

}  // namespace

u16string voiceNumberOf(std::u16string_view entry) {
  std::size_t at = entry.rfind(kVoiceSeparator);
  if (at == std::u16string_view::npos) return {};
  return text::trim(entry.substr(at + kVoiceSeparator.size()));
}

FrmSetting::FrmSetting(SettingServices services) : Form(u"frmSetting", kTitle), services_(std::move(services)) {
  layOut();
  chkRemoveDict.setToolTipText(u"使用排除词典，其中的单词批量标注中将被跳过。");
  for (int i = 0; i < 4; ++i) {
    txtColor[i].setText(kColorKeys[i]->name);
    txtColor[i].setLocked(true);  // a click opens the colour chooser
    txtColor[i].setAlignment(ui::Alignment::Center);
  }
  chkSpace.setEnabled(false);
  cmbUnLineType.setEnabled(false);
  txtUnlineLong.setEnabled(false);
  chkShowFirstC.setEnabled(false);
  OKButton.setDefault(true);
  CancelButton.setCancel(true);
  connectReactions();
}

void FrmSetting::layOut() {
  setSize(7980, 5520);
  // Left column: dictionaries, speech, colours.
  fraDict.move(120, 120, 3780, 1560);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&chkRemoveDict, &cmdOpenRemove, &chkUserDict, &cmbUserDict,
                                                            &cmdOpenUse, &lblDictOnlineModel, &cmbDictOnlineModel})
    c->setContainer(&fraDict);
  chkRemoveDict.move(180, 300, 1500, 300);
  cmdOpenRemove.move(3240, 285, 360, 315);
  chkUserDict.move(180, 720, 1140, 300);
  cmbUserDict.move(1380, 705, 1800, 315);
  cmdOpenUse.move(3240, 705, 360, 315);
  lblDictOnlineModel.move(180, 1170, 1140, 255);
  cmbDictOnlineModel.move(1380, 1125, 2220, 315);

  fraSpeech.move(120, 1800, 3780, 1980);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&lblSpV, &cmbSpV, &lblVolume, &VolumeSldr, &lblRate,
                                                            &RateSldr, &lblHighLightD, &cmbHighLightD})
    c->setContainer(&fraSpeech);
  lblSpV.move(180, 345, 1140, 255);
  cmbSpV.move(1380, 300, 2220, 315);
  lblVolume.move(180, 780, 1140, 255);
  VolumeSldr.move(1380, 720, 2220, 390);
  lblRate.move(180, 1215, 1140, 255);
  RateSldr.move(1380, 1155, 2220, 390);
  lblHighLightD.move(180, 1635, 1140, 255);
  cmbHighLightD.move(1380, 1590, 2220, 315);

  fraColor.move(120, 3900, 3780, 1140);
  for (int i = 0; i < 4; ++i) {
    txtColor[i].setContainer(&fraColor);
    txtColor[i].move(180 + (i % 2) * 1800, 300 + (i / 2) * 420, 1620, 315);
  }

  // Right column: what to keep, phonetics, then the buttons.
  fraKeep.move(4020, 120, 3840, 1560);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&chkEN, &chkSpace, &chkYB, &chkCN, &lblUnLineType,
                                                            &cmbUnLineType, &lblUnlineLong, &txtUnlineLong,
                                                            &chkShowFirstC})
    c->setContainer(&fraKeep);
  chkEN.move(180, 300, 840, 300);
  chkSpace.move(1080, 300, 840, 300);
  chkYB.move(1980, 300, 840, 300);
  chkCN.move(2880, 300, 840, 300);
  lblUnLineType.move(180, 765, 720, 255);
  cmbUnLineType.move(900, 720, 2760, 315);
  lblUnlineLong.move(180, 1185, 720, 255);
  txtUnlineLong.move(900, 1140, 900, 315);
  chkShowFirstC.move(2160, 1140, 1260, 300);

  fraSymbol.move(4020, 1800, 3840, 2640);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&lblSymbolStyle, &cmbSymbolStyle, &lblInserPos,
                                                            &cmbInserPos, &lblSelect, &cmbSelect, &lblLeftCharter,
                                                            &txtLeftCharter, &lblRightCharter, &txtRightCharter,
                                                            &chkUnicode})
    c->setContainer(&fraSymbol);
  lblSymbolStyle.move(180, 345, 1260, 255);
  cmbSymbolStyle.move(1440, 300, 2220, 315);
  lblInserPos.move(180, 765, 1260, 255);
  cmbInserPos.move(1440, 720, 2220, 315);
  lblSelect.move(180, 1185, 1260, 255);
  cmbSelect.move(1440, 1140, 2220, 315);
  lblLeftCharter.move(180, 1605, 1080, 255);
  txtLeftCharter.move(1260, 1560, 480, 315);
  lblRightCharter.move(1920, 1605, 1080, 255);
  txtRightCharter.move(3000, 1560, 480, 315);
  chkUnicode.move(180, 2040, 1800, 300);

  OKButton.move(4980, 4620, 1200, 375);
  CancelButton.move(6480, 4620, 1200, 375);
}

void FrmSetting::connectReactions() {
  // Explanation and phonetic are never both off.
  chkCN.Click.connect([this] {
    if (!chkCN.checked()) chkYB.setChecked(true);
  });
  chkYB.Click.connect([this] {
    if (!chkYB.checked()) chkCN.setChecked(true);
  });
  // A gap takes the word's place only when the word is not kept.
  chkEN.Click.connect([this] {
    chkSpace.setEnabled(!chkEN.checked());
    chkSpace.setChecked(!chkEN.checked());
  });
  chkSpace.Click.connect([this] {
    const bool on = chkSpace.checked();
    cmbUnLineType.setEnabled(on);
    chkShowFirstC.setEnabled(on);
    txtUnlineLong.setEnabled(on);
  });
  cmbUnLineType.Click.connect([this] {
    const bool custom = cmbUnLineType.listIndex() == 2;
    chkShowFirstC.setEnabled(custom);
    txtUnlineLong.setEnabled(custom);
  });
  chkUserDict.Click.connect([this] {
    if (cmbUserDict.listCount() == 0)
      chkUserDict.setChecked(false);
    else
      discardLexicon();
  });
  cmbUserDict.Click.connect([this] { discardLexicon(); });
  cmdOpenRemove.Click.connect([this] { openInEditor(kExclusionFile); });
  cmdOpenUse.Click.connect([this] { openInEditor(cmbUserDict.text()); });
  txtColor.connect(&ui::TextBox::Click, [this](int i) {
    if (std::optional<ui::Color> c = ui::showColorDialog(this)) txtColor[i].setForeColor(*c);
  });
  for (ui::TextBox* box : {&txtLeftCharter, &txtRightCharter}) {
    box->Click.connect([box] { box->setText(u""); });
    box->LostFocus.connect([box] {
      if (box->text().empty()) box->setText(u"/");
    });
  }
  OKButton.Click.connect([this] {
    if (!valuesValid()) return;
    try {
      store();
    } catch (const std::exception& e) {
      // The store's message names the file and the reason.
      ui::MsgBox(text::fromUtf8(e.what()), ui::vbCritical, kTitle);
      return;
    }
    stored_ = true;
    unload();
  });
  CancelButton.Click.connect([this] { unload(); });
}

void FrmSetting::Load() {
  const platform::SettingsStore& s = services_.settings;
  fill(cmbDictOnlineModel, kOnlineModes);
  choose(cmbDictOnlineModel, s, keys::OnlineMode);
  VolumeSldr.setValue(static_cast<int>(std::clamp(s.number(keys::Volume), 0LL, 100LL)));
  RateSldr.setValue(static_cast<int>(std::clamp(s.number(keys::Rate), -10LL, 10LL)));
  fill(cmbHighLightD, kHighlightModes);
  choose(cmbHighLightD, s, keys::Highlight);
  check(chkRemoveDict, s.number(keys::UseExclusion));
  check(chkUserDict, s.number(keys::UseUserDictionary));
  check(chkUnicode, s.number(keys::ToUnicode));
  txtLeftCharter.setText(s.text(keys::LeftBracket));
  txtRightCharter.setText(s.text(keys::RightBracket));
  check(chkCN, s.number(keys::KeepChinese));
  check(chkEN, s.number(keys::KeepEnglish));
  check(chkYB, s.number(keys::KeepPhonetic));
  check(chkSpace, s.number(kKeepSpaceShown));
  fillUserDictionaries();
  fill(cmbSelect, kPhoneticChoices);
  choose(cmbSelect, s, keys::PhoneticChoice);
  fill(cmbUnLineType, kUnderlineTypes);
  choose(cmbUnLineType, s, keys::UnderlineType);
  txtUnlineLong.setText(s.text(keys::UnderlineLength));
  check(chkShowFirstC, s.number(keys::HintFirstLetter));
  fill(cmbSymbolStyle, kPhoneticStyles);
  choose(cmbSymbolStyle, s, keys::PhoneticStyle);
  fill(cmbInserPos, kPhoneticPositions);
  choose(cmbInserPos, s, keys::PhoneticPosition);
  for (int i = 0; i < 4; ++i) {
    long long c = s.number(*kColorKeys[i]);
    if (c < 0 || c > 0xFFFFFF) c = defaultOf(*kColorKeys[i]);
    txtColor[i].setForeColor(static_cast<ui::Color>(c));
  }
  if (services_.fillVoices) {
    try {
      services_.fillVoices(cmbSpV);
    } catch (...) {
      // The voice list is filled with errors ignored: an empty list is shown.
    }
  }
}

void FrmSetting::fillUserDictionaries() {
  std::vector<u16string> names = userDictionaries(services_.folder.path());
  for (const u16string& name : names) cmbUserDict.addItem(name);
  if (names.empty()) return;
  // The stored name wins over the stored position: dictionaries added since
  // the last time move positions, and the name is what the lexicon loads.
  // A position of -1 was stored while the folder had no dictionary; it
  // chooses the first one like a missing key, so that ticking "用户词典"
  // always has a dictionary to use.
  int at = cmbUserDict.findItem(services_.settings.text(keys::UserDictionaryName));
  if (at < 0) {
    long long index = services_.settings.number(keys::UserDictionaryIndex);
    at = index >= 0 && index < cmbUserDict.listCount() ? static_cast<int>(index) : 0;
  }
  cmbUserDict.setListIndex(at);
}

void FrmSetting::discardLexicon() {
  if (services_.lexicon && services_.lexicon->size() > 0) services_.lexicon->discard();
}

void FrmSetting::openInEditor(std::u16string_view fileName) {
  std::optional<fs::path> file = services_.folder.userFile(fileName);
  std::error_code ec;
  if (!file || !fs::is_regular_file(*file, ec)) return;
  if (!platform::openInTextEditor(*file, services_.startProgram)) {
    std::string editor;
    for (const std::string& word : platform::textEditorCommand()) editor += (editor.empty() ? "" : " ") + word;
    ui::MsgBox(u"无法启动文本编辑器“" + text::fromUtf8(editor) + u"”（由环境变量 VISUAL 或 EDITOR 指定）。",
               ui::vbExclamation, kTitle);
  }
}

bool FrmSetting::valuesValid() {
  // A length read from the store is stored back as it was; one the user
  // typed must be a length the gap can have.
  const u16string& typed = txtUnlineLong.text();
  if (typed == services_.settings.text(keys::UnderlineLength)) return true;
  std::optional<u16string> why = refusal(keys::UnderlineLength, typed);
  if (!why) return true;
  ui::MsgBox(*why, ui::vbExclamation, kTitle);
  txtUnlineLong.setFocus();
  return false;
}

void FrmSetting::store() {
  // One write for all of them: the keys that belong together ("保留英文" and
  // "保留空格") are never stored apart, and a failing write stores nothing.
  std::vector<std::pair<u16string, u16string>> values;
  auto put = [&values](const Key& key, std::u16string_view v) { values.emplace_back(key.name, v); };
  put(keys::Highlight, position(cmbHighLightD));
  put(keys::Volume, text::number(VolumeSldr.value()));
  put(keys::Rate, text::number(RateSldr.value()));
  put(keys::OnlineMode, position(cmbDictOnlineModel));
  put(keys::UserDictionaryIndex, position(cmbUserDict));
  put(keys::UserDictionaryName, cmbUserDict.text());
  put(keys::UseUserDictionary, value(chkUserDict));
  put(keys::UseExclusion, value(chkRemoveDict));
  u16string voice = cmbSpV.listIndex() >= 0 ? voiceNumberOf(cmbSpV.text()) : u16string();
  if (!voice.empty()) {
    put(keys::Voice, voice);
    put(keys::VoiceIndex, position(cmbSpV));
  }
  put(keys::ToUnicode, value(chkUnicode));
  put(keys::KeepChinese, value(chkCN));
  put(keys::KeepEnglish, value(chkEN));
  put(keys::KeepPhonetic, value(chkYB));
  put(keys::KeepSpace, value(chkSpace));
  put(keys::UnderlineType, position(cmbUnLineType));
  put(keys::UnderlineLength, txtUnlineLong.text());
  put(keys::HintFirstLetter, value(chkShowFirstC));
  put(keys::LeftBracket, txtLeftCharter.text());
  put(keys::RightBracket, txtRightCharter.text());
  put(keys::PhoneticStyle, position(cmbSymbolStyle));
  put(keys::PhoneticPosition, position(cmbInserPos));
  put(keys::PhoneticChoice, position(cmbSelect));
  for (int i = 0; i < 4; ++i) put(*kColorKeys[i], text::number(txtColor[i].foreColor()));
  services_.settings.setAll(values);
  // Without a voice to choose, the voice last saved (or the default voice)
  // and its position stay.
  if (voice.empty())
    ui::MsgBox(u"没有可选的朗读语音，“朗读语音”没有保存。", ui::vbInformation, kTitle);
}

}  // namespace sonavel::settings
