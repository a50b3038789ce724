// The add-in's commands as data: the toolbar's twelve buttons, the entries
// the context menu can hold, the button references they bind, and every
// tag with what its command does (for `sonavel run --list`).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "online/dict_online_window.h"
#include "settings/keys.h"

namespace sonavel::addin {

// The service the online entries and the online window name.
using online::kServiceName;
inline constexpr std::u16string_view kToolbarName = u"Sonavel";
inline constexpr std::u16string_view kPopupName = u"Custom";

// The add-in object's event-bound button references. A menu entry's
// reference is rebound to the new entry on every right-click;
// btnInsertFootRote and btnDictSearch serve the toolbar and the menu.
enum class Ref : std::size_t {
  // Toolbar.
  btnInsertOne, btnInsertBat, btnInsertFootRote, btnRightMenuOnOFF, btnOnline, btnDictSearch,
  btnInsertSymB, btnDictMan, btnOptins, btnDelaySymbol, btnReplaceYinhao, btnAbout,
  // Context menu.
  btnInsertOneOnRight, btnAsGroup, btnDelSymbol, btnAddtoRMD, btnReplace, btnReplaceUnline,
  btnSound, btnChinese, btnSymbol, btnEnglish, btnRelEnglishs, btnPinyin,
  kCount
};
inline constexpr std::size_t kRefCount = static_cast<std::size_t>(Ref::kCount);

// What a click on a reference's button runs.
enum class ClickKind {
  Dispatch,        // myBarbottunClik(tag)
  RightMenuSwitch, // btnRightMenuOnOFF_Click
  OnlineSwitch,    // btnOnline_Click
  DictSearch,      // btnDictSearch_Click
  OutPutEnglish,   // OutPut(tag, True)
  OutPutChinese,   // OutPut(tag, False)
};
ClickKind clickKindOf(Ref ref);

// Face numbers the switches show.
inline constexpr int kFaceRightMenuOff = 501, kFaceRightMenuOn = 215;
inline constexpr int kFaceOnlineOff = 610, kFaceOnlineOn = 790;
inline constexpr std::u16string_view kRightMenuOffCaption = u"右键标注已关闭";
inline constexpr std::u16string_view kRightMenuOnCaption = u"右键标注已打开";
inline constexpr std::u16string_view kOnlineOffCaption = u"在线功能关闭";
inline constexpr std::u16string_view kOnlineOnCaption = u"在线功能打开";

struct ToolbarButton {
  std::u16string_view caption;  // empty for button 1 (tooltip only)
  std::u16string_view tooltip;
  std::u16string_view tag;
  int face;
  bool beginGroup;
  const settings::Key* visibleSetting;  // null: always visible
  Ref ref;
};

// The toolbar, left to right. Button 6's caption is the service's name.
inline constexpr std::array<ToolbarButton, 12> kToolbar{{
    {u"", u"单词标注", u"wdSymbol_one", 1812, false, nullptr, Ref::btnInsertOne},
    {u"批量标注", u"", u"wdSymbol_Bat", 2151, false, nullptr, Ref::btnInsertBat},
    {u"插入脚注", u"", u"wdSymbol_FootRote", 40, false, nullptr, Ref::btnInsertFootRote},
    {kRightMenuOffCaption, u"", u"wdSymbol_RightMenu", kFaceRightMenuOff, true, nullptr, Ref::btnRightMenuOnOFF},
    {kOnlineOffCaption, u"", u"wdSymbol_Online", kFaceOnlineOff, false, nullptr, Ref::btnOnline},
    {kServiceName, u"", u"wdOnline_Search", 1922, false, nullptr, Ref::btnDictSearch},
    {u"音标符号对照表", u"", u"wdSymbol_symb", 2810, true, nullptr, Ref::btnInsertSymB},
    {u"词典管理", u"", u"wdSymbol_Dict", 1980, false, nullptr, Ref::btnDictMan},
    {u"设置选项", u"", u"wdSymbol_setting", 2932, true, nullptr, Ref::btnOptins},
    {u"恢复音标显示", u"", u"wdSymbol_Delaysymb", 576, false, &settings::keys::ShowRestoreButton, Ref::btnDelaySymbol},
    {u"弯引号替换成直引号", u"", u"wdSymbol_ReplaceYH", 119, false, &settings::keys::ShowQuotesButton, Ref::btnReplaceYinhao},
    {u"关于工具", u"", u"wdSymbol_About", 2934, true, nullptr, Ref::btnAbout},
}};

// The fixed entries of the context menu (the result entries take their
// captions from the lookup).
struct MenuEntry {
  std::u16string_view caption;
  std::u16string_view tag;
  int face;
  bool beginGroup;
  Ref ref;
};
namespace menu {
inline constexpr MenuEntry Biaozhu{u"标注音标", u"wdSymbol_Biaozhu", 1812, false, Ref::btnInsertOneOnRight};
inline constexpr MenuEntry AsGroup{u"作词组标注", u"wdSymbol_AsGroupsymb", 1813, false, Ref::btnAsGroup};
inline constexpr MenuEntry DelSymb{u"删除音标", u"wdSymbol_Delsymb", 644, false, Ref::btnDelSymbol};
inline constexpr MenuEntry FootRote{u"插入脚注", u"wdSymbol_FootRote", 40, false, Ref::btnInsertFootRote};
inline constexpr MenuEntry AddtoRMD{u"排除词典", u"wdSymbol_AddtoRMD", 137, false, Ref::btnAddtoRMD};
inline constexpr MenuEntry Replace{u"挖去字符", u"wdSymbol_btnReplace", 2533, false, Ref::btnReplace};
inline constexpr MenuEntry DelWords{u"挖去单词", u"wdSymbol_DelWords", 459, false, Ref::btnReplaceUnline};
inline constexpr MenuEntry Sound{u"朗读", u"wdOnline_Sound", 68, true, Ref::btnSound};
inline constexpr MenuEntry English{u"汉英：", u"wdOnline_En", 610, true, Ref::btnEnglish};
inline constexpr MenuEntry RelEnglish{u"其他：", u"wdOnline_RelEn", 610, false, Ref::btnRelEnglishs};
inline constexpr MenuEntry Pinyin{u"拼音：", u"wdOnline_py", 610, false, Ref::btnPinyin};
inline constexpr MenuEntry NotFound{u"Not Found", u"wdOnline_Ch", 610, true, Ref::btnChinese};
inline constexpr MenuEntry Meaning{u"", u"wdOnline_Ch", 610, false, Ref::btnChinese};
inline constexpr MenuEntry Phonetic{u"", u"wdOnline_Sym", 610, false, Ref::btnSymbol};
inline constexpr MenuEntry Search{u"查：", u"wdOnline_Search", 1922, true, Ref::btnDictSearch};
}  // namespace menu

// Every command of the dispatcher, in its order, for listings: the caption it has on the
// toolbar or in the menu, its tag, and what it does.
struct CommandInfo {
  std::u16string_view caption;
  std::u16string_view tag;
  std::u16string_view what;
};
extern const std::array<CommandInfo, 16> kCommands;

// The tag of a toolbar or menu caption (or the tag itself); empty when it
// names no command.
std::u16string_view tagOf(std::u16string_view captionOrTag);

}  // namespace sonavel::addin
