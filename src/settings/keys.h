// Every key of the per-user settings store with its default, so that no
// reader repeats a key string or a default. Section "Options" of the
// application "Sonavel".
#pragma once

#include <limits>
#include <string_view>

namespace sonavel::settings {

inline constexpr long long kNoMinimum = std::numeric_limits<long long>::min();
inline constexpr long long kNoMaximum = std::numeric_limits<long long>::max();

struct Key {
  std::u16string_view name;
  std::u16string_view fallback;  // the reader's default
  // The range of a number: a stored value outside it (a file edited by
  // hand) reads as the default. Texts have no range.
  long long min = kNoMinimum;
  long long max = kNoMaximum;
};

// The largest colour number: 0x00BBGGRR.
inline constexpr long long kMaxColour = 0xFFFFFF;

namespace keys {
// Lookup and annotation.
inline constexpr Key PhoneticStyle{u"音标样式", u"1", 0, 1};        // 0 old (IPA13), 1 new (IPA14)
inline constexpr Key PhoneticPosition{u"音标位置", u"0", 0, 2};     // 0 right, 1 above, 2 below
inline constexpr Key PhoneticChoice{u"音标选择", u"1", 0, 1};       // 0 all, 1 first only
inline constexpr Key LeftBracket{u"左括号", u"/"};
inline constexpr Key RightBracket{u"右括号", u"/"};
inline constexpr Key KeepPhonetic{u"保留音标", u"1", 0, 1};
inline constexpr Key KeepChinese{u"保留中文", u"0", 0, 1};
inline constexpr Key KeepEnglish{u"保留英文", u"1", 0, 1};
// "保留空格": the dialog shows 0 when the key is missing, annotation reads 1.
inline constexpr Key KeepSpace{u"保留空格", u"1", 0, 1};
inline constexpr std::u16string_view KeepSpaceDialogDefault = u"0";
inline constexpr Key UnderlineType{u"下划线类型", u"0", 0, 2};       // 0 solid, 1 dashed, 2 custom
inline constexpr Key UnderlineLength{u"固定下划线长度", u"10", 0, 255};
inline constexpr Key HintFirstLetter{u"提示首字母", u"1", 0, 1};
inline constexpr Key ToUnicode{u"转换成Unicode", u"0", 0, 1};
inline constexpr Key PhoneticColor{u"音标颜色", u"16711680", 0, kMaxColour};
inline constexpr Key ExplanationColor{u"解释颜色", u"32768", 0, kMaxColour};
inline constexpr Key VariantColor{u"变体单词颜色", u"16744448", 0, kMaxColour};
inline constexpr Key NotFoundColor{u"没有查到单词颜色", u"255", 0, kMaxColour};
inline constexpr Key UseUserDictionary{u"使用用户词典", u"0", 0, 1};
inline constexpr Key UserDictionaryName{u"用户词典名称", u""};
inline constexpr Key UserDictionaryIndex{u"用户词典索引", u"0", -1, 9999};
inline constexpr Key UseExclusion{u"使用排除词典", u"0", 0, 1};
// Online window and speech.
inline constexpr Key OnlineMode{u"在线词典模式", u"0", 0, 1};        // 0 compact, 1 full
inline constexpr Key Voice{u"朗读语音", u"", 0, 255};                  // default chosen by the speech module
inline constexpr Key VoiceIndex{u"朗读语音索引", u"0", 0, 255};
inline constexpr Key Volume{u"音量", u"80", 0, 100};
inline constexpr Key Rate{u"语速", u"0", -10, 10};
inline constexpr Key Highlight{u"高亮显示", u"0", 0, 2};             // 0 word, 1 sentence, 2 none
// Toolbar, read at start-up.
inline constexpr Key ShowRestoreButton{u"恢复音标按钮", u"true"};
inline constexpr Key ShowQuotesButton{u"弯引号替换", u"true"};

// Settings of this platform that the original kept in code.
inline constexpr Key ServiceUrl{u"在线词典服务地址", u""};     // empty: not configured (offline)
inline constexpr Key UpdateUrl{u"更新信息地址", u""};          // empty: not configured
inline constexpr Key ConnectTimeout{u"连接超时秒数", u"10", 1, 600};
inline constexpr Key TotalTimeout{u"请求超时秒数", u"30", 1, 3600};
inline constexpr Key NetworkMode{u"网络状态", u"0", 0, 2};           // 0 detect, 1 always online, 2 offline
inline constexpr Key AudioOutput{u"音频输出", u"pulse,alsa"};  // out123 module list
inline constexpr Key SpellDictionary{u"拼写词典", u"/usr/share/hunspell/en_US"};
inline constexpr Key RubyOutput{u"注音标记输出", u"0", 0, 1};        // 1: write ruby instead of fields
inline constexpr Key ForumUrl{u"论坛地址", u""};               // the About box's forum link; empty hides it
}  // namespace keys

// Every key, in the order `sonavel settings list` shows them.
inline constexpr Key AllKeys[] = {
    keys::PhoneticStyle,   keys::PhoneticPosition,  keys::PhoneticChoice,     keys::LeftBracket,
    keys::RightBracket,    keys::KeepPhonetic,      keys::KeepChinese,        keys::KeepEnglish,
    keys::KeepSpace,       keys::UnderlineType,     keys::UnderlineLength,    keys::HintFirstLetter,
    keys::ToUnicode,       keys::PhoneticColor,     keys::ExplanationColor,   keys::VariantColor,
    keys::NotFoundColor,   keys::UseUserDictionary, keys::UserDictionaryName, keys::UserDictionaryIndex,
    keys::UseExclusion,    keys::OnlineMode,        keys::Voice,              keys::VoiceIndex,
    keys::Volume,          keys::Rate,              keys::Highlight,          keys::ShowRestoreButton,
    keys::ShowQuotesButton, keys::ServiceUrl,       keys::UpdateUrl,          keys::ConnectTimeout,
    keys::TotalTimeout,    keys::NetworkMode,       keys::AudioOutput,        keys::SpellDictionary,
    keys::RubyOutput,      keys::ForumUrl,
};

}  // namespace sonavel::settings
