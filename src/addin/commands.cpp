/*
 * Tables and two pure lookups behind the add-in's buttons and command listings. A click carries
 * its button reference to clickKindOf, and Connect::onClick branches on the kind returned.
 * Separately, kCommands pairs captions with dispatcher tags, and tagOf searches those rows.
 */
#include "addin/commands.h"

namespace sonavel::addin {

ClickKind clickKindOf(Ref ref) {
  switch (ref) {
    case Ref::btnRightMenuOnOFF: return ClickKind::RightMenuSwitch;
    case Ref::btnOnline: return ClickKind::OnlineSwitch;
    case Ref::btnDictSearch: return ClickKind::DictSearch;
    case Ref::btnSound:
    case Ref::btnChinese:
    case Ref::btnSymbol: return ClickKind::OutPutEnglish;
    case Ref::btnEnglish:
    case Ref::btnRelEnglishs:
    case Ref::btnPinyin: return ClickKind::OutPutChinese;
    // References without a handler of their own land here and run by the clicked control's tag.
    default: return ClickKind::Dispatch;
  }
}

// In the dispatcher's order.
const std::array<CommandInfo, 16> kCommands{{
    {u"弯引号替换成直引号", u"wdSymbol_ReplaceYH", u"把全文的弯引号换成直引号"},
    {kServiceName, u"wdOnline_Search", u"打开在线小词典，查当前单词"},
    {u"词典管理", u"wdSymbol_Dict", u"打开词典管理，并填入当前的英文单词"},
    {u"单词标注", u"wdSymbol_one", u"标注光标处（或选定的第一个）单词"},
    {u"批量标注", u"wdSymbol_Bat", u"打开批量标注窗口，标注选定段落的每个单词"},
    {u"插入脚注", u"wdSymbol_FootRote", u"把当前单词的音标和解释插入脚注"},
    {u"排除词典", u"wdSymbol_AddtoRMD", u"把当前单词加入排除词典，批量标注时跳过"},
    {u"删除音标", u"wdSymbol_Delsymb", u"删除选定区域里的音标"},
    {u"标注音标", u"wdSymbol_Biaozhu", u"一个单词时直接标注，多个单词时打开批量标注窗口"},
    {u"挖去单词", u"wdSymbol_DelWords", u"把当前单词换成下划线（光标在词首时保留首字母）"},
    {u"恢复音标显示", u"wdSymbol_Delaysymb", u"给音标重新设置音标字体"},
    {u"挖去字符", u"wdSymbol_btnReplace", u"把单词里的字母换成下划线，做填空练习"},
    {u"作词组标注", u"wdSymbol_AsGroupsymb", u"把选定的几个单词作为一个词组标注"},
    {u"音标符号对照表", u"wdSymbol_symb", u"打开音标符号对照表，光标处改用音标字体"},
    {u"设置选项", u"wdSymbol_setting", u"打开设置对话框"},
    {u"关于工具", u"wdSymbol_About", u"打开“关于”窗口"},
}};

// The first row whose tag or caption matches exactly wins: 单词标注 gives wdSymbol_one. The captions
// of the two on/off switches have no row, so they give an empty view.
std::u16string_view tagOf(std::u16string_view captionOrTag) {
  for (const CommandInfo& c : kCommands)
    if (c.tag == captionOrTag || c.caption == captionOrTag) return c.tag;
  return {};
}

}  // namespace sonavel::addin
