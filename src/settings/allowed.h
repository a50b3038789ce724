// What each setting may hold and what its values mean: the choices of the
// settings that pick one of a few (with the names the settings dialog shows),
// the ranges of numbers, colours, true/false switches and free texts. Used
// to refuse a bad value before it is stored, and to say what a stored value
// means.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/keys.h"

namespace sonavel::settings {

// Selects the check in refusal and the wording in the other functions. Number and Colour share the
// range check against the key's min and max; TrueFalse and Text do not use the range.
enum class ValueKind { Number, Colour, TrueFalse, Text };

// One value of a choice and its meaning.
struct Choice {
  long long value;
  std::u16string_view meaning;
};

// Ties a key, by its name, to the kind of value it takes. Without choices a Number may be anything
// in the key's range; with choices it must be in the range and also in the list. The choices are
// not owned: they point to the constant arrays below.
struct Allowed {
  std::u16string_view name;
  ValueKind kind;
  const Choice* choices = nullptr;  // for a choice among a few numbers
  std::size_t choiceCount = 0;
};

namespace allowed_detail {
// For switches stored as the numbers 0 and 1. Settings of kind TrueFalse hold the words true and
// false instead and have no choices.
inline constexpr Choice kOffOn[] = {{0, u"否"}, {1, u"是"}};
inline constexpr Choice kStyle[] = {{0, u"旧版国际音标(IPA13)"}, {1, u"新版国际音标(IPA14)"}};
inline constexpr Choice kPosition[] = {{0, u"单词右面"}, {1, u"单词上面"}, {2, u"单词下面"}};
inline constexpr Choice kChoice[] = {{0, u"全部音标"}, {1, u"默认音标"}};
inline constexpr Choice kUnderline[] = {{0, u"与单词等长实线"}, {1, u"单词字母数虚线"}, {2, u"自定义长度实线"}};
inline constexpr Choice kOnlineMode[] = {{0, u"简洁模式"}, {1, u"完整模式"}};
inline constexpr Choice kHighlight[] = {{0, u"单词"}, {1, u"句子"}, {2, u"无高亮"}};
inline constexpr Choice kNetwork[] = {{0, u"自动检测"}, {1, u"总是在线"}, {2, u"离线"}};
inline constexpr Choice kRuby[] = {{0, u"公式域"}, {1, u"注音标记(ruby)"}};

// The length is deduced from the array, so pointer and count cannot disagree.
template <std::size_t N>
constexpr Allowed choice(const Key& k, const Choice (&c)[N]) {
  return {k.name, ValueKind::Number, c, N};
}
// Leaves choices null and the count 0, which the functions below read as "no list".
constexpr Allowed plain(const Key& k, ValueKind kind) { return {k.name, kind}; }

// Decimal number: optional sign, digits, surrounding spaces allowed.
inline bool parse(std::u16string_view s, long long& out) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  bool neg = false;
  // One sign at most, and it must touch the digits: "- 5" fails because the space is not a digit.
  if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
    neg = s.front() == u'-';
    s.remove_prefix(1);
  }
  // Refuses an empty text or a lone sign. Eighteen digits stay below 10^18, which a long long
  // holds, so the loop cannot overflow; leading zeros count towards the limit.
  if (s.empty() || s.size() > 18) return false;
  long long v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  // Written only on success. " -42 " is trimmed, the sign noted, v goes 4, 42, and out becomes
  // -42.
  out = neg ? -v : v;
  return true;
}

inline std::u16string decimal(long long n) {
  const std::string s = std::to_string(n);
  // std::to_string yields only ASCII digits and a minus sign, so widening each char gives correct
  // UTF-16.
  return std::u16string(s.begin(), s.end());
}
}  // namespace allowed_detail

// One entry per key of AllKeys.
inline constexpr Allowed kAllowed[] = {
    allowed_detail::choice(keys::PhoneticStyle, allowed_detail::kStyle),
    allowed_detail::choice(keys::PhoneticPosition, allowed_detail::kPosition),
    allowed_detail::choice(keys::PhoneticChoice, allowed_detail::kChoice),
    allowed_detail::plain(keys::LeftBracket, ValueKind::Text),
    allowed_detail::plain(keys::RightBracket, ValueKind::Text),
    allowed_detail::choice(keys::KeepPhonetic, allowed_detail::kOffOn),
    allowed_detail::choice(keys::KeepChinese, allowed_detail::kOffOn),
    allowed_detail::choice(keys::KeepEnglish, allowed_detail::kOffOn),
    allowed_detail::choice(keys::KeepSpace, allowed_detail::kOffOn),
    allowed_detail::choice(keys::UnderlineType, allowed_detail::kUnderline),
    allowed_detail::plain(keys::UnderlineLength, ValueKind::Number),
    allowed_detail::choice(keys::HintFirstLetter, allowed_detail::kOffOn),
    allowed_detail::choice(keys::ToUnicode, allowed_detail::kOffOn),
    allowed_detail::plain(keys::PhoneticColor, ValueKind::Colour),
    allowed_detail::plain(keys::ExplanationColor, ValueKind::Colour),
    allowed_detail::plain(keys::VariantColor, ValueKind::Colour),
    allowed_detail::plain(keys::NotFoundColor, ValueKind::Colour),
    allowed_detail::choice(keys::UseUserDictionary, allowed_detail::kOffOn),
    allowed_detail::plain(keys::UserDictionaryName, ValueKind::Text),
    allowed_detail::plain(keys::UserDictionaryIndex, ValueKind::Number),
    allowed_detail::choice(keys::UseExclusion, allowed_detail::kOffOn),
    allowed_detail::choice(keys::OnlineMode, allowed_detail::kOnlineMode),
    allowed_detail::plain(keys::Voice, ValueKind::Number),
    allowed_detail::plain(keys::VoiceIndex, ValueKind::Number),
    allowed_detail::plain(keys::Volume, ValueKind::Number),
    allowed_detail::plain(keys::Rate, ValueKind::Number),
    allowed_detail::choice(keys::Highlight, allowed_detail::kHighlight),
    allowed_detail::plain(keys::ShowRestoreButton, ValueKind::TrueFalse),
    allowed_detail::plain(keys::ShowQuotesButton, ValueKind::TrueFalse),
    allowed_detail::plain(keys::ServiceUrl, ValueKind::Text),
    allowed_detail::plain(keys::UpdateUrl, ValueKind::Text),
    allowed_detail::plain(keys::ConnectTimeout, ValueKind::Number),
    allowed_detail::plain(keys::TotalTimeout, ValueKind::Number),
    allowed_detail::choice(keys::NetworkMode, allowed_detail::kNetwork),
    allowed_detail::plain(keys::AudioOutput, ValueKind::Text),
    allowed_detail::plain(keys::SpellDictionary, ValueKind::Text),
    allowed_detail::choice(keys::RubyOutput, allowed_detail::kRuby),
    allowed_detail::plain(keys::ForumUrl, ValueKind::Text),
};
// Compares the counts, not the names. A new key needs its own row above, because allowedFor treats
// a key without one as free text.
static_assert(std::size(kAllowed) == std::size(AllKeys), "every key has its allowed values");

// The key of that name, or null.
inline const Key* findKey(std::u16string_view name) {
  // The name must match exactly, including case. The result points into AllKeys, so the caller
  // frees nothing.
  for (const Key& k : AllKeys)
    if (k.name == name) return &k;
  return nullptr;
}

inline const Allowed& allowedFor(const Key& key) {
  for (const Allowed& a : kAllowed)
    if (a.name == key.name) return a;
  // Static, so that the returned reference stays valid after the call. This fallback accepts any
  // single line.
  static constexpr Allowed text{u"", ValueKind::Text};
  return text;
}

// The allowed values in words: "0（单词右面）、1（单词上面）、2（单词下面）",
// "0 到 100 之间的整数", …
inline std::u16string describeAllowed(const Key& key) {
  using allowed_detail::decimal;
  const Allowed& a = allowedFor(key);
  std::u16string out;
  switch (a.kind) {
    case ValueKind::Number:
      // With choices the list itself is shown and the key's min and max are not mentioned, though
      // refusal tests both.
      if (a.choiceCount > 0) {
        for (std::size_t i = 0; i < a.choiceCount; ++i) {
          if (i > 0) out += u"、";
          out += decimal(a.choices[i].value) + u"（" + std::u16string(a.choices[i].meaning) + u"）";
        }
      } else {
        out = decimal(key.min) + u" 到 " + decimal(key.max) + u" 之间的整数";
      }
      break;
    case ValueKind::Colour:
      // Red is the low byte: 255 is 0x0000FF and 16711680 is 0xFF0000. The limits are fixed text
      // here while refusal tests the key's min and max, so a colour key needs 0 and 16777215 there
      // for the two to agree.
      out = u"0 到 16777215 之间的颜色数（0x00BBGGRR，如 255 红、32768 绿、16711680 蓝）";
      break;
    case ValueKind::TrueFalse:
      out = u"true 或 false";
      break;
    case ValueKind::Text:
      out = u"一行文字";
      break;
  }
  return out;
}

// Why `value` may not be stored under `key`, or nothing when it may.
inline std::optional<std::u16string> refusal(const Key& key, std::u16string_view value) {
  const Allowed& a = allowedFor(key);
  // The common start of each message, naming the key and the refused value; every return below
  // adds its own reason.
  const std::u16string what = u"“" + std::u16string(key.name) + u"”不能设为“" + std::u16string(value) + u"”：";
  long long n = 0;
  switch (a.kind) {
    case ValueKind::Number:
    case ValueKind::Colour: {
      // The range is tested only after parse has succeeded, since n has no meaning otherwise. Both
      // ends of the range are allowed.
      bool ok = allowed_detail::parse(value, n) && n >= key.min && n <= key.max;
      if (ok && a.choiceCount > 0) {
        // Starts again from false: being in range is not enough, the number must equal one of the
        // choices. With kPosition, 2 passes and 3 is refused whatever the key's max is.
        ok = false;
        for (std::size_t i = 0; i < a.choiceCount; ++i) ok = ok || a.choices[i].value == n;
      }
      if (!ok) return what + u"可用的值为 " + describeAllowed(key);
      return std::nullopt;
    }
    case ValueKind::TrueFalse: {
      std::u16string l;
      // Lowers ASCII letters only, so "True" and "TRUE" pass. Spaces are not trimmed as they are
      // for numbers, and an empty value is refused.
      for (char16_t c : value) l += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      if (l != u"true" && l != u"false") return what + u"可用的值为 true 或 false";
      return std::nullopt;
    }
    case ValueKind::Text:
      // Only line breaks are refused; an empty text is accepted.
      for (char16_t c : value)
        if (c == u'\r' || c == u'\n') return what + u"只能是一行文字";
      return std::nullopt;
  }
  // Each case above returns, so this is reached only by a kind outside the enum.
  return std::nullopt;
}

// What a value means, for showing it: the name of a choice, the colour as
// RGB, "是"/"否"; empty for numbers and texts.
inline std::u16string meaningOf(const Key& key, std::u16string_view value) {
  const Allowed& a = allowedFor(key);
  long long n = 0;
  // Computed for every kind but used only by Number and Colour. A number out of range counts as
  // invalid just like text that is no number.
  const bool number = allowed_detail::parse(value, n) && n >= key.min && n <= key.max;
  // Must come before the switch, where an empty Number or Colour would be reported as invalid with
  // an empty default. An empty value whose key has a default still gets that message.
  if (value.empty() && key.fallback.empty()) return {};  // a default chosen elsewhere
  switch (a.kind) {
    case ValueKind::Number:
      if (!number) return u"无效，按默认值 " + std::u16string(key.fallback);
      // A number in range that matches no choice, or a key without choices, falls through to the
      // empty result.
      for (std::size_t i = 0; i < a.choiceCount; ++i)
        if (a.choices[i].value == n) return std::u16string(a.choices[i].meaning);
      return {};
    case ValueKind::Colour: {
      if (!number) return u"无效，按默认值 " + std::u16string(key.fallback);
      static constexpr char16_t hex[] = u"0123456789ABCDEF";
      // Swaps the outer bytes and keeps green in the middle: 255 (0x0000FF) becomes 0xFF0000 and
      // is shown as "RGB #FF0000", while 32768 stays 0x008000.
      const long long rgb = ((n & 0xFF) << 16) | (n & 0xFF00) | ((n >> 16) & 0xFF);
      std::u16string out = u"RGB #";
      // Takes six hex digits from the highest down, so leading zeros are kept.
      for (int shift = 20; shift >= 0; shift -= 4) out += hex[(rgb >> shift) & 0xF];
      return out;
    }
    // The words 是 and 否 come only from the choices of kOffOn; a true/false value speaks for itself
    // and gives an empty text.
    case ValueKind::TrueFalse:
    case ValueKind::Text:
      return {};
  }
  return {};
}

}  // namespace sonavel::settings
