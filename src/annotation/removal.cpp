#include "annotation/removal.h"

#include "host/eq_field.h"

namespace sonavel::annotation {

namespace {

using View = std::u16string_view;

bool asciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Letters of a word: ASCII and the Latin letters with accents.
bool latinLetter(char16_t c) {
  return asciiLetter(c) || (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7);
}

// What may end the word an annotation follows: a letter, an apostrophe, a
// hyphen, or the underscores of a cloze gap that took the word's place.
bool wordChar(char16_t c) { return latinLetter(c) || c == u'\'' || c == u'\u2019' || c == u'-' || c == u'_'; }

// Marks an annotation never crosses: paragraph, cell and row ends, line and
// page breaks, tabs, field marks, footnote marks and objects.
bool boundary(char16_t c) {
  switch (c) {
    case u'\r': case u'\n': case 0x0007: case 0x000B: case 0x000C: case u'\t':
    case 0x0013: case 0x0014: case 0x0015: case 0x0002: case 0xFFFC:
      return true;
    default:
      return false;
  }
}

// Unicode IPA as the conversion writes it (standard and the table's old
// characters).
bool ipaChar(char16_t c) {
  return (c >= 0x0250 && c <= 0x02FF) || c == 0x00E6 || c == 0x00F0 || c == 0x014B || c == 0x0131 ||
         c == 0x03B8 || c == 0x0375;
}

// One word of a phonetic: VUD letters and marks, or IPA.
bool phoneticWord(View w) {
  bool letter = false;
  for (char16_t c : w) {
    if (asciiLetter(c) || ipaChar(c)) {
      letter = true;
      continue;
    }
    switch (c) {
      case u'5': case u'7': case u':': case u'^': case u'[': case u'\\': case u',': case u';': case u'\'':
        continue;
      default:
        return false;
    }
  }
  return letter;
}

// Characters before a word that show it is part of an address, a path, a
// file name or a number rather than a word of the text.
bool addressChar(char16_t c) {
  return c == u'/' || c == u'.' || c == u':' || c == u'@' || c == u'\\' || c == u'=' || c == u'?' || c == u'&' ||
         c == u'#' || c == u'%' || c == u'~' || c == u'+' || digit(c);
}

}  // namespace

std::vector<BracketPair> removalBrackets(View left, View right) {
  std::vector<BracketPair> out{{u"/", u"/"}, {u"[", u"]"}};
  if (!left.empty() && !right.empty()) {
    bool known = false;
    for (const BracketPair& b : out) known = known || (b.open == left && b.close == right);
    if (!known) out.push_back({std::u16string(left), std::u16string(right)});
  }
  return out;
}

bool isPhoneticContent(View content) {
  if (content.empty()) return false;
  if (content.front() != u' ') return phoneticWord(content);
  // A group: " w1 w2 …", a word not listed written "待查", a word that is
  // not English left empty (two spaces).
  bool any = false;
  std::size_t pos = 0;
  while (pos <= content.size()) {
    std::size_t sp = content.find(u' ', pos);
    View w = content.substr(pos, sp == View::npos ? View::npos : sp - pos);
    if (!w.empty()) {
      if (w == kUnknownInGroup) any = true;
      else if (phoneticWord(w)) any = true;
      else return false;
    }
    if (sp == View::npos) break;
    pos = sp + 1;
  }
  return any;
}

std::vector<Span> inlineAnnotations(View text, const std::vector<BracketPair>& brackets) {
  std::vector<Span> out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const BracketPair* pair = nullptr;
    for (const BracketPair& b : brackets)
      if (text.substr(i, b.open.size()) == b.open) {
        pair = &b;
        break;
      }
    if (!pair) {
      ++i;
      continue;
    }
    auto next = [&] { ++i; };
    // Right after a word: a run of word characters (or a dashed gap "_ _ ")
    // that nothing address-like comes before.
    std::size_t ws = i;
    while (ws > 0 && (wordChar(text[ws - 1]) || (text[ws - 1] == u' ' && ws >= 2 && text[ws - 2] == u'_'))) --ws;
    bool hasLetterOrGap = false;
    for (std::size_t k = ws; k < i; ++k) hasLetterOrGap = hasLetterOrGap || latinLetter(text[k]) || text[k] == u'_';
    if (ws == i || !hasLetterOrGap || (ws > 0 && addressChar(text[ws - 1]))) {
      next();
      continue;
    }
    const std::size_t cs = i + pair->open.size();
    std::size_t ce = text.find(pair->close, cs);
    // Within one paragraph or cell.
    std::size_t stop = cs;
    while (stop < n && !boundary(text[stop])) ++stop;
    if (ce == View::npos || ce > stop || !isPhoneticContent(text.substr(cs, ce - cs))) {
      next();
      continue;
    }
    std::size_t end = ce + pair->close.size();
    // The explanation the lookup appends: "(" … ")" right after the bracket.
    if (end < n && text[end] == u'(') {
      std::size_t close = text.find(u')', end + 1);
      if (close != View::npos && close < stop) end = close + 1;
    }
    // The text must not go on as a path or a word ("a/b/c", "he/she/it").
    if (end < n) {
      const char16_t after = text[end];
      const bool goesOn = latinLetter(after) || digit(after) || after == u'/' || after == u'_' || after == u'@' ||
                          (after == u'.' && end + 1 < n && (latinLetter(text[end + 1]) || digit(text[end + 1])));
      if (goesOn) {
        next();
        continue;
      }
    }
    out.push_back({static_cast<long>(i), static_cast<long>(end)});
    i = end;
  }
  return out;
}

std::vector<Span> explanationAnnotations(View text) {
  std::vector<Span> out;
  const std::size_t n = text.size();
  for (std::size_t i = text.find(u'('); i != View::npos; i = text.find(u'(', i + 1)) {
    std::size_t ws = i;
    while (ws > 0 && wordChar(text[ws - 1])) --ws;
    bool letter = false;
    for (std::size_t k = ws; k < i; ++k) letter = letter || latinLetter(text[k]);
    if (!letter || (ws > 0 && addressChar(text[ws - 1]))) continue;
    bool chinese = false;
    std::size_t k = i + 1;
    for (; k < n && text[k] != u')' && !boundary(text[k]); ++k)
      chinese = chinese || (text[k] >= 0x3400 && text[k] <= 0x9FFF);
    // An entry without an explanation gives an empty pair.
    if (k == n || text[k] != u')' || !(chinese || k == i + 1)) continue;
    out.push_back({static_cast<long>(i), static_cast<long>(k + 1)});
    i = k;
  }
  return out;
}

namespace {

// An element of the field that is the annotation: a bracketed phonetic
// ("\" written "M") with an optional explanation, or the explanation alone.
bool annotationElement(View e) {
  if (e.size() >= 2 && e.front() == u'(' && e.back() == u')') return true;
  for (const BracketPair& b : removalBrackets({}, {})) {
    if (e.substr(0, b.open.size()) != b.open) continue;
    const std::size_t ce = e.find(b.close, b.open.size());
    if (ce == View::npos) continue;
    View rest = e.substr(ce + b.close.size());
    if (!rest.empty() && !(rest.front() == u'(' && rest.back() == u')')) continue;
    if (isPhoneticContent(e.substr(b.open.size(), ce - b.open.size()))) return true;
  }
  return false;
}

constexpr View kLayoutPrefix = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(";

}  // namespace

std::optional<std::u16string> annotatedFieldWord(View code) {
  View c = code;
  while (!c.empty() && c.front() == u' ') c.remove_prefix(1);
  if (c.substr(0, kLayoutPrefix.size()) != kLayoutPrefix) return std::nullopt;
  const std::optional<host::EqArray> eq = host::parseEqArray(c);
  if (!eq || eq->elements.size() != 2) return std::nullopt;
  const bool firstIs = annotationElement(eq->elements[0]);
  const bool secondIs = annotationElement(eq->elements[1]);
  // Above: the annotation on top; below: the word on top.
  if (firstIs && !secondIs) return eq->elements[1];
  if (secondIs && !firstIs) return eq->elements[0];
  if (firstIs && secondIs) return eq->elements[1];
  return std::nullopt;
}

}  // namespace sonavel::annotation
