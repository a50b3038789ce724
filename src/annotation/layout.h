// How one annotation text is laid out at its word: the arithmetic of the
// equation-field layout (phonetic above or below the word) and of the inline
// layout (phonetic right of the word), kept free of the host so that every
// offset can be checked on its own. The host-side application of these plans
// is in annotate_word.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sonavel::platform {
class SettingsStore;
}

namespace sonavel::annotation {

// "音标位置": 0 right of the word, 1 above, anything else below.
enum class Placement { Right, Above, Below };
Placement placementFrom(long long setting);

// The phonetic font: its letters draw the VUD encoding as IPA symbols.
inline constexpr std::u16string_view kPhoneticFont = u"Vokalith";
// Size of the phonetic inside an equation field, in points.
inline constexpr float kFieldPhoneticSize = 10.0f;

// What stands in a group's phonetic for a word no dictionary lists.
inline constexpr std::u16string_view kUnknownInGroup = u"待查";

// A half-open span [start, end) of positions or offsets.
struct Span {
  long start = 0;
  long end = 0;
  long length() const { return end > start ? end - start : 0; }
  bool empty() const { return end <= start; }
};

// The equation field that stacks the word and its annotation.
struct FieldPlan {
  std::u16string code;  // "eq \a \ac \co 1\vs 0\hs 0(first,second)"
  Span phonetic;        // offsets in the code text of the annotation without its brackets
  Span word;            // offsets in the code text of the word (as escaped)
};

// The field for word `word` (trimmed) and annotation `annotation`. Every "\"
// of the annotation becomes "M" (a backslash would start a field switch);
// a "," of the annotation and a ",", "(", ")" or "\" of the word are escaped
// with a backslash, so each stays one element of the array. The first
// element of the array is drawn on top.
FieldPlan planField(Placement placement, std::u16string_view word, std::u16string_view annotation);
// The same into `plan`, whose code's storage is used again (one plan kept
// for a run of words makes no string per word).
void planField(Placement placement, std::u16string_view word, std::u16string_view annotation, FieldPlan& plan);

// The inline layout of an annotation inserted at position `at` (the end of
// the word).
struct InlinePlan {
  std::u16string inserted;            // the annotation, converted to Unicode when asked
  bool phoneticFont = false;          // give `phonetic` the phonetic font (VUD letters only)
  Span phonetic;                      // coloured with "音标颜色"
  std::optional<Span> explanation;    // coloured with "解释颜色"
};

// `toUnicode`: "转换成Unicode" = 1; `keepChinese`: "保留中文" = 1. The brackets
// are the first and last characters of the phonetic part; an explanation
// follows in parentheses. An annotation without "(" has no explanation,
// whatever "保留中文" says (words found through their stem get none).
InlinePlan planInline(long at, std::u16string_view annotation, bool toUnicode, bool keepChinese);
// The same into `plan`, whose text's storage a caller planning word after
// word reuses.
void planInline(InlinePlan& plan, long at, std::u16string_view annotation, bool toUnicode, bool keepChinese);

// The annotation with its phonetic in Unicode IPA; its brackets (the first
// and last characters of the phonetic part) stay as they are. With "保留中文"
// = 1 the explanation (from the first "(") stays as written: its letters and
// digits are Chinese text, not VUD letters ("字母B", "I will的缩写").
std::u16string unicodeAnnotation(std::u16string_view annotation, bool keepChinese);

// What becomes of the word itself in the inline layout ("保留英文" = 0: a
// cloze item that keeps its phonetic hint). Nothing when the word stays;
// otherwise the text that replaces it (empty: the word is deleted).
// `letters`: how many letters the gap stands for, when not the length of
// `word` (a hyphenated word is looked up without its hyphens, but its gap
// counts them).
std::optional<std::u16string> blankOutText(const platform::SettingsStore& settings, std::u16string_view word,
                                           std::optional<std::size_t> letters = std::nullopt);

// The settings the blank-out reads, read once for many words.
struct BlankOut {
  long long keepEnglish = 1;       // "保留英文"
  long long keepSpace = 1;         // "保留空格"
  long long underlineType = 0;     // "下划线类型"
  long long hintFirstLetter = 1;   // "提示首字母"
  long long underlineLength = 10;  // "固定下划线长度"
  static BlankOut read(const platform::SettingsStore& settings);
};
std::optional<std::u16string> blankOutText(const BlankOut& settings, std::u16string_view word,
                                           std::optional<std::size_t> letters = std::nullopt);

// The dispatcher's whole-word blank-out: `word` is the first word item (with
// its trailing space), `firstChar` the selection's first character. The
// first letter stays as a hint when the word begins with that character.
std::u16string wordGapText(std::u16string_view word, std::u16string_view firstChar, std::u16string_view next = {});

}  // namespace sonavel::annotation
