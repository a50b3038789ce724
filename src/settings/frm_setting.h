// The settings dialog frmSetting: every user preference of the settings
// store, grouped in five frames, stored all together when the user presses
// "确定" and not at all on "取消".
//
// The dialog is made afresh for every opening (a FormSlot), and its Load
// reads every value again. Setting a control in Load raises the same
// reaction as the user's change would, and only when the value changes, so
// the controls' enabled states follow the values read.
//
//   ui::FormSlot<FrmSetting> frmSetting([&] {
//     return std::make_unique<FrmSetting>(SettingServices{settings, folder, &lexicon, fillVoices});
//   });
//   frmSetting.show(ui::Modal);
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/launch.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform
namespace sonavel::lexicon {
class LexiconStore;
}

namespace sonavel::settings {

// What the dialog works with; everything given outlives the dialog.
struct SettingServices {
  platform::SettingsStore& settings;
  const platform::AddinFolder& folder;
  // Discarded when the user dictionary choice changes (null: none loaded).
  lexicon::LexiconStore* lexicon = nullptr;
  // Fills the voice list and chooses the saved entry, after the form's own
  // Load (the add-in object's SetOrGetSpv(False)). Empty: the list stays empty.
  std::function<void(ui::ComboBox& cmbSpV)> fillVoices;
  // Starts the text editor (tests); empty: the real one.
  platform::ProgramStarter startProgram;
};

// The items of the dialog's lists, in the order of their stored positions.
inline constexpr std::u16string_view kOnlineModes[] = {u"简洁模式", u"完整模式"};
inline constexpr std::u16string_view kHighlightModes[] = {u"单词", u"句子", u"无高亮"};
inline constexpr std::u16string_view kUnderlineTypes[] = {u"与单词等长实线", u"单词字母数虚线", u"自定义长度实线"};
inline constexpr std::u16string_view kPhoneticStyles[] = {u"旧版国际音标(IPA13)", u"新版国际音标(IPA14)"};
inline constexpr std::u16string_view kPhoneticPositions[] = {u"单词右面", u"单词上面", u"单词下面"};
inline constexpr std::u16string_view kPhoneticChoices[] = {u"全部音标", u"默认音标"};

// The exclusion dictionary's file name in the add-in folder.
inline constexpr std::u16string_view kExclusionFile = u"排除词典.txt";
// What the voice list's entries carry between the description and the voice number.
inline constexpr std::u16string_view kVoiceSeparator = u"                    ";  // 20 spaces

class FrmSetting : public ui::Form {
 public:
  explicit FrmSetting(SettingServices services);

  // "词典设置"
  ui::Frame fraDict{*this, u"fraDict", u"词典设置"};
  ui::CheckBox chkRemoveDict{*this, u"chkRemoveDict", u"过滤词典", ui::CheckBox::vbChecked};
  ui::Button cmdOpenRemove{*this, u"cmdOpenRemove", u"…"};
  ui::CheckBox chkUserDict{*this, u"chkUserDict", u"用户词典", ui::CheckBox::vbChecked};
  ui::ComboBox cmbUserDict{*this, u"cmbUserDict"};
  ui::Button cmdOpenUse{*this, u"cmdOpenUse", u"…"};
  ui::Label lblDictOnlineModel{*this, u"lblDictOnlineModel", u"在线词典："};
  ui::ComboBox cmbDictOnlineModel{*this, u"cmbDictOnlineModel"};

  // "语音设置"
  ui::Frame fraSpeech{*this, u"fraSpeech", u"语音设置"};
  ui::Label lblSpV{*this, u"lblSpV", u"朗读语音："};
  ui::ComboBox cmbSpV{*this, u"cmbSpV"};
  ui::Label lblVolume{*this, u"lblVolume", u"朗读音量："};
  ui::Slider VolumeSldr{*this, u"VolumeSldr", 0, 100};
  ui::Label lblRate{*this, u"lblRate", u"朗读语速："};
  ui::Slider RateSldr{*this, u"RateSldr", -10, 10};
  ui::Label lblHighLightD{*this, u"lblHighLightD", u"高亮内容："};
  ui::ComboBox cmbHighLightD{*this, u"cmbHighLightD"};

  // "颜色设置": each box shows its key's name in its colour.
  ui::Frame fraColor{*this, u"fraColor", u"颜色设置"};
  ui::ControlArray<ui::TextBox> txtColor{*this, u"txtColor", 4};

  // "保留内容"
  ui::Frame fraKeep{*this, u"fraKeep", u"保留内容"};
  ui::CheckBox chkEN{*this, u"chkEN", u"单词", ui::CheckBox::vbChecked};
  ui::CheckBox chkSpace{*this, u"chkSpace", u"空格"};
  ui::CheckBox chkYB{*this, u"chkYB", u"音标", ui::CheckBox::vbChecked};
  ui::CheckBox chkCN{*this, u"chkCN", u"解释"};
  ui::Label lblUnLineType{*this, u"lblUnLineType", u"样式："};
  ui::ComboBox cmbUnLineType{*this, u"cmbUnLineType"};
  ui::Label lblUnlineLong{*this, u"lblUnlineLong", u"长度："};
  ui::TextBox txtUnlineLong{*this, u"txtUnlineLong", u"10"};
  ui::CheckBox chkShowFirstC{*this, u"chkShowFirstC", u"首字母"};

  // "音标设置"
  ui::Frame fraSymbol{*this, u"fraSymbol", u"音标设置"};
  ui::Label lblSymbolStyle{*this, u"lblSymbolStyle", u"版本："};
  ui::ComboBox cmbSymbolStyle{*this, u"cmbSymbolStyle"};
  ui::Label lblInserPos{*this, u"lblInserPos", u"位置："};
  ui::ComboBox cmbInserPos{*this, u"cmbInserPos"};
  ui::Label lblSelect{*this, u"lblSelect", u"多音标选择："};
  ui::ComboBox cmbSelect{*this, u"cmbSelect"};
  ui::Label lblLeftCharter{*this, u"lblLeftCharter", u"左边符号："};
  ui::TextBox txtLeftCharter{*this, u"txtLeftCharter", u"/"};
  ui::Label lblRightCharter{*this, u"lblRightCharter", u"右边符号："};
  ui::TextBox txtRightCharter{*this, u"txtRightCharter", u"/"};
  ui::CheckBox chkUnicode{*this, u"chkUnicode", u"免字体支持"};

  ui::Button OKButton{*this, u"OKButton", u"确定"};
  ui::Button CancelButton{*this, u"CancelButton", u"取消"};

  // Whether the last "确定" stored the values (false after "取消" or a
  // refused value).
  bool stored() const { return stored_; }

 protected:
  void Load() override;

 private:
  void layOut();
  void connectReactions();
  void fillUserDictionaries();
  void discardLexicon();
  void openInEditor(std::u16string_view fileName);
  // Checks what the user typed; false (after saying why) when it cannot be stored.
  bool valuesValid();
  void store();

  SettingServices services_;
  bool stored_ = false;
};

// The voice number an entry of the voice list carries: the text after its
// 20 spaces (the last such run). Empty when there is none.
std::u16string voiceNumberOf(std::u16string_view entry);

}  // namespace sonavel::settings
