/*
 * Reads an equation field's code into the elements of its array. A first pass walks the switches
 * up to the opening parenthesis, noting the array switch and the column count; a second splits the
 * parenthesized text at its top-level commas. A result comes back only when the array switch and
 * both parentheses are found.
 */
#include "host/eq_field.h"

#include <algorithm>

namespace sonavel::host {

namespace {

bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// More columns than any array can show; larger counts are read as this.
constexpr int kMaxColumns = 1 << 20;

}  // namespace

std::optional<EqArray> parseEqArray(std::u16string_view code) {
  std::size_t i = 0;
  while (i < code.size() && isSpace(code[i])) ++i;
  if (code.substr(i, 2) != u"eq" && code.substr(i, 2) != u"EQ") return std::nullopt;
  i += 2;
  EqArray out;
  bool array = false;
  // Switches up to the opening parenthesis.
  while (i < code.size() && code[i] != u'(') {
    if (code[i] == u'\\') {
      // The name runs to the next backslash, parenthesis or blank, so "\ac" is compared whole and
      // not taken for "\a".
      std::size_t j = i + 1;
      while (j < code.size() && code[j] != u'\\' && code[j] != u'(' && !isSpace(code[j])) ++j;
      std::u16string_view sw = code.substr(i + 1, j - i - 1);
      if (!sw.empty() && (sw[0] == u'a' || sw[0] == u'A') && sw.size() == 1) array = true;
      if (sw.size() >= 2 && (sw.substr(0, 2) == u"co" || sw.substr(0, 2) == u"CO")) {
        std::size_t k = j;
        while (k < code.size() && isSpace(code[k])) ++k;
        int n = 0;
        bool any = false;
        // A column count saturates: a long run of digits must not overflow.
        auto add = [&](char16_t d) {
          n = n > kMaxColumns / 10 ? kMaxColumns : std::min(kMaxColumns, n * 10 + (d - u'0'));
          any = true;
        };
        // The count may be attached, as in "\co2", or follow after blanks, as in "\co 2".
        std::u16string_view digits = sw.substr(2);
        if (digits.empty()) {
          while (k < code.size() && code[k] >= u'0' && code[k] <= u'9') add(code[k++]);
          j = k;
        } else {
          for (char16_t d : digits)
            if (d >= u'0' && d <= u'9') add(d);
        }
        // A zero or missing count leaves the value as it was, at first 1.
        if (any && n > 0) out.columns = n;
      }
      i = j;
    } else {
      ++i;
    }
  }
  if (!array || i >= code.size()) return std::nullopt;
  ++i;  // past "("
  std::u16string cur;
  int depth = 0;
  for (; i < code.size(); ++i) {
    char16_t c = code[i];
    // Tested before the parentheses and commas, so an escaped one does not close or split:
    // "a\,b,c" gives "a,b" and "c".
    if (c == u'\\' && i + 1 < code.size() && (code[i + 1] == u',' || code[i + 1] == u'(' ||
                                              code[i + 1] == u')' || code[i + 1] == u'\\')) {
      cur.push_back(code[++i]);
    } else if (c == u'(') {
      ++depth;
      cur.push_back(c);
    } else if (c == u')') {
      if (depth == 0) {
        // The last element has no comma after it, so it is added here, even when empty.
        out.elements.push_back(cur);
        return out;
      }
      --depth;
      cur.push_back(c);
    } else if (c == u',' && depth == 0) {
      out.elements.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  return std::nullopt;  // no closing parenthesis
}

}  // namespace sonavel::host
