#include "annotation/layout.h"

#include <algorithm>

#include "lexicon/notation.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::annotation {

namespace keys = settings::keys;

Placement placementFrom(long long setting) {
  if (setting == 0) return Placement::Right;
  if (setting == 1) return Placement::Above;
  return Placement::Below;
}

namespace {
constexpr std::u16string_view kFieldPrefix = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(";
static_assert(kFieldPrefix.size() == 26);

long len(std::u16string_view s) { return static_cast<long>(s.size()); }
}  // namespace

// A comma would split the array into a third element and a bracket or a
// backslash would end or switch the argument: in the word (a group may hold
// them) they are escaped, so the field shows the text as it stands.
// The code is written in one pass: the word as an argument of the
// equation (its commas, brackets and backslashes escaped), the annotation
// with its backslashes (a VUD letter) made "M" and its commas escaped, so
// that alternatives ("全部音标") stay one element. The code's storage is
// sized once for the longest it can be and written through a pointer.
void planField(Placement placement, std::u16string_view wordText, std::u16string_view annotation, FieldPlan& plan) {
  std::u16string& code = plan.code;
  code.resize(kFieldPrefix.size() + 2 * wordText.size() + 2 * annotation.size() + 2);
  char16_t* const base = code.data();
  char16_t* out = std::copy(kFieldPrefix.begin(), kFieldPrefix.end(), base);
  const auto at = [&] { return static_cast<long>(out - base); };
  const auto putWord = [&] {
    const long from = at();
    for (char16_t c : wordText) {
      if (c == u',' || c == u'(' || c == u')' || c == u'\\') *out++ = u'\\';
      *out++ = c;
    }
    plan.word = {from, at()};
  };
  // Returns the length the annotation took.
  const auto putAnnotation = [&] {
    const long from = at();
    for (char16_t c : annotation) {
      if (c == u'\\') c = u'M';
      else if (c == u',') *out++ = u'\\';
      *out++ = c;
    }
    return at() - from;
  };
  long start, a;
  if (placement == Placement::Above) {
    a = putAnnotation();
    *out++ = u',';
    putWord();
    start = len(kFieldPrefix) + 1;
  } else {
    putWord();
    start = at() + 2;  // past the comma and the bracket
    *out++ = u',';
    a = putAnnotation();
  }
  *out++ = u')';
  code.resize(static_cast<std::size_t>(at()));
  plan.phonetic = {start, start + std::max(0L, a - 2)};
}

FieldPlan planField(Placement placement, std::u16string_view wordText, std::u16string_view annotation) {
  FieldPlan plan;
  planField(placement, wordText, annotation, plan);
  return plan;
}

std::u16string unicodeAnnotation(std::u16string_view annotation, bool keepChinese) {
  const std::size_t paren = keepChinese ? annotation.find(u'(') : std::u16string_view::npos;
  const std::u16string_view phonetic = annotation.substr(0, paren);
  const std::u16string_view rest = paren == std::u16string_view::npos ? std::u16string_view() : annotation.substr(paren);
  if (phonetic.size() < 2) return lexicon::KPPtoUnicode(phonetic) + std::u16string(rest);
  // The brackets stay as the teacher set them: "[" and "\" are VUD letters
  // too (ə and ɜ), and "[ˈæpl]" must not become "əˈæpl]".
  std::u16string out(1, phonetic.front());
  out += lexicon::KPPtoUnicode(phonetic.substr(1, phonetic.size() - 2));
  out += phonetic.back();
  out += rest;
  return out;
}

InlinePlan planInline(long at, std::u16string_view annotation, bool toUnicode, bool keepChinese) {
  InlinePlan plan;
  planInline(plan, at, annotation, toUnicode, keepChinese);
  return plan;
}

void planInline(InlinePlan& plan, long at, std::u16string_view annotation, bool toUnicode, bool keepChinese) {
  if (toUnicode) plan.inserted = unicodeAnnotation(annotation, keepChinese);
  else plan.inserted.assign(annotation);
  plan.explanation.reset();
  plan.phoneticFont = !toUnicode;
  // Positions follow the inserted text itself, so a conversion that changed
  // the length could never shift the colours onto the wrong characters.
  const long n = len(plan.inserted);
  const std::size_t paren = plan.inserted.find(u'(');
  if (keepChinese && paren != std::u16string::npos) {
    const long L = n + 1;
    const long Q = n - (static_cast<long>(paren) + 1);
    plan.phonetic = {at + 1, at + L - 3 - Q};
    plan.explanation = Span{at + L - Q - 1, at + L - 2};
  } else {
    plan.phonetic = {at + 1, at + n - 1};
  }
}

BlankOut BlankOut::read(const platform::SettingsStore& settings) {
  BlankOut b;
  b.keepEnglish = settings.number(keys::KeepEnglish);
  b.keepSpace = settings.number(keys::KeepSpace);
  b.underlineType = settings.number(keys::UnderlineType);
  b.hintFirstLetter = settings.number(keys::HintFirstLetter);
  b.underlineLength = settings.number(keys::UnderlineLength);
  return b;
}

std::optional<std::u16string> blankOutText(const platform::SettingsStore& settings, std::u16string_view word,
                                           std::optional<std::size_t> wordLength) {
  return blankOutText(BlankOut::read(settings), word, wordLength);
}

std::optional<std::u16string> blankOutText(const BlankOut& settings, std::u16string_view word,
                                           std::optional<std::size_t> wordLength) {
  if (settings.keepEnglish != 0) return std::nullopt;
  if (settings.keepSpace != 1) return std::u16string();
  const std::size_t letters = wordLength.value_or(word.size());
  switch (settings.underlineType) {
    case 1: {
      std::u16string s;
      s.reserve(letters * 2);
      for (std::size_t i = 0; i < letters; ++i) s += u"_ ";
      return s;
    }
    case 2: {
      std::u16string s;
      if (settings.hintFirstLetter == 1 && !word.empty()) s += word.front();
      const long long n = settings.underlineLength;
      if (n > 0) s.append(static_cast<std::size_t>(n), u'_');
      return s;
    }
    default:
      return std::u16string(letters, u'_');
  }
}

std::u16string wordGapText(std::u16string_view word, std::u16string_view firstChar, std::u16string_view next) {
  // The space keeps the gap apart from the next word; a word that a
  // punctuation mark follows directly ("hungry,") keeps the mark against it.
  const bool closeUp = !word.empty() && word.back() != u' ' && !next.empty() &&
                       next.find_first_of(u" \t\r\n\v\u0007\u00A0") == std::u16string_view::npos &&
                       !text::like(next, u"[A-Za-z0-9]");
  const std::u16string gap = closeUp ? u"__________" : u"__________ ";
  if (!word.empty() && text::find(word, firstChar, 0, true) == 0) return word.front() + gap;
  return gap;
}

}  // namespace sonavel::annotation
