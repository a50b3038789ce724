/*
 * Blanks what a reader does not see in a passage without changing its length. spokenText marks
 * each outermost field as hidden, then restores its result or, when it has no separator, the
 * element that lastElement finds in its code. A final pass turns everything still hidden into
 * spaces.
 */
#include "speech/spoken_text.h"

#include <vector>

namespace sonavel::speech {

namespace {

constexpr char16_t kFieldBegin = 0x13, kFieldSeparator = 0x14, kFieldEnd = 0x15;

// In an equation field's code, the span of the last element of its array:
// after the last top-level "," (or the "(") up to the closing ")".
bool lastElement(const std::u16string& t, std::size_t codeStart, std::size_t codeEnd, std::size_t& from,
                 std::size_t& to) {
  std::size_t i = codeStart;
  while (i < codeEnd && t[i] == u' ') ++i;
  if (codeEnd - i < 2 || (t[i] != u'e' && t[i] != u'E') || (t[i + 1] != u'q' && t[i + 1] != u'Q')) return false;
  std::size_t open = std::u16string::npos;
  // A backslash hides the character after it, so an escaped "\(" does not count as the array's
  // opening bracket.
  for (std::size_t k = i; k < codeEnd; ++k)
    if (t[k] == u'\\' && k + 1 < codeEnd) ++k;
    else if (t[k] == u'(') { open = k; break; }
  if (open == std::u16string::npos) return false;
  int depth = 0;
  std::size_t start = open + 1;
  // Starting on the "(" itself brings depth to 1, so commas inside nested brackets do not split.
  // In "eq \a(x,cat)" start moves from "x" to "c", and the span is "cat".
  for (std::size_t k = open; k < codeEnd; ++k) {
    char16_t c = t[k];
    if (c == u'\\' && k + 1 < codeEnd) {
      ++k;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (--depth == 0) {
        from = start;
        to = k;
        return true;
      }
    } else if (c == u',' && depth == 1) {
      start = k + 1;
    }
  }
  // Unbalanced brackets leave from and to unset, and the caller keeps the whole field blank.
  return false;
}

}  // namespace

std::u16string spokenText(const std::u16string& passage) {
  std::u16string t = passage;
  std::vector<bool> keep(t.size(), true);
  // Outermost fields: blank all of them, then give back what they show.
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] != kFieldBegin) {
      ++i;
      continue;
    }
    std::size_t begin = i, separator = std::u16string::npos, end = t.size();
    int depth = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
      // Only a separator at depth 1 belongs to this field; those of nested fields are passed over.
      if (t[k] == kFieldBegin) ++depth;
      else if (t[k] == kFieldSeparator && depth == 1 && separator == std::u16string::npos) separator = k;
      else if (t[k] == kFieldEnd && --depth == 0) {
        end = k;
        break;
      }
    }
    // The end mark is blanked too, if there is one; an unclosed field runs to the end of the text,
    // where one more step would overrun keep.
    for (std::size_t k = begin; k < end + (end < t.size() ? 1 : 0); ++k) keep[k] = false;
    if (separator != std::u16string::npos) {
      for (std::size_t k = separator + 1; k < end; ++k) keep[k] = true;
    } else {
      std::size_t from, to;
      if (lastElement(t, begin + 1, end, from, to))
        for (std::size_t k = from; k < to; ++k) keep[k] = true;
    }
    i = end + 1;
  }
  // Marks are blanked even inside a restored result or outside any field.
  for (std::size_t k = 0; k < t.size(); ++k)
    if (!keep[k] || t[k] == kFieldBegin || t[k] == kFieldSeparator || t[k] == kFieldEnd) t[k] = u' ';
  return t;
}

}  // namespace sonavel::speech
