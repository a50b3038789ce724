/*
 * Converts text between byte encodings and UTF-16, and gives the rest of the program its
 * searching, cutting, case-mapping, pattern and number routines on UTF-16 text. The functions keep
 * no state and report positions as offsets in 16-bit units, so a character outside the BMP counts
 * as two. Case-insensitive search builds on the length-preserving case mapping, and owned pieces
 * are copies of the view-based split. Functions that return views borrow the caller's text, which
 * must outlive them.
 */
#include "text/ustring.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace sonavel::text {

// The two index offsets swap with the byte order. Little-endian bytes 2D 4E give hi = 4E and lo =
// 2D, hence U+4E2D. Each byte goes through unsigned char because a negative char would spread its
// sign bits over the high half.
u16 fromUtf16Bytes(std::string_view b, bool bigEndian) {
  u16 out(b.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto hi = static_cast<unsigned char>(b[2 * i + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(b[2 * i + (bigEndian ? 1 : 0)]);
    out[i] = static_cast<char16_t>(hi << 8 | lo);
  }
  return out;
}

// Copies the units out before the ICU string that owns the buffer is destroyed.
u16 fromUtf8(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  return u16(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

std::string toUtf8(u16v text) {
  // The `false` constructor makes a read-only alias of the caller's units without needing a
  // terminating zero. The alias is used only inside this call, while `text` is still alive.
  icu::UnicodeString s(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  std::string out;
  s.toUTF8String(out);
  return out;
}

u16 trimLeft(u16v s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == u' ') ++b;
  return u16(s.substr(b));
}

u16 trimRight(u16v s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == u' ') --e;
  return u16(s.substr(0, e));
}

// CR LF is consumed as one line end, while two equal line ends in a row give an empty line:
// "a\r\n\nb" yields "a", "" and "b".
std::vector<u16v> splitLines(u16v text) {
  std::vector<u16v> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != u'\r' && text[j] != u'\n') ++j;
    lines.push_back(text.substr(i, j - i));
    if (j < text.size()) j += (text[j] == u'\r' && j + 1 < text.size() && text[j + 1] == u'\n') ? 2 : 1;
    i = j;
  }
  return lines;
}

// The second loop stops at `b`, so a text of spaces alone ends with b == e and gives an empty
// result.
u16 trim(u16v s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return u16(s.substr(b, e - b));
}

namespace {

// Maps each code point by `f`; a mapping that changes the number of UTF-16
// units (none does in the simple mapping between BMP and BMP, but a
// supplementary letter could) keeps the original character.
template <typename F>
u16 mapCase(u16v s, F f) {
  u16 out(s);
  for (std::size_t i = 0; i < out.size();) {
    UChar32 c;
    std::size_t start = i;
    U16_NEXT(out.data(), i, out.size(), c);
    UChar32 m = f(c);
    // Writing in place is possible only when the mapped character takes as many units as were
    // read; otherwise the following text would be overwritten. An unpaired surrogate is read as a
    // code point of its own and stays as it is.
    if (m != c && U16_LENGTH(m) == static_cast<int32_t>(i - start)) {
      std::size_t j = start;
      U16_APPEND_UNSAFE(out.data(), j, m);
    }
  }
  return out;
}

}  // namespace

u16 lower(u16v s) {
  // ASCII fast path: most words are plain Latin letters.
  u16 out(s);
  for (char16_t& c : out) {
    if (c < 0x80) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    } else {
      // The first non-ASCII unit drops the partly lowered copy and maps the whole of `s` again,
      // since a surrogate pair cannot be mapped one unit at a time.
      return mapCase(s, [](UChar32 c32) { return u_tolower(c32); });
    }
  }
  return out;
}

u16 upper(u16v s) {
  return mapCase(s, [](UChar32 c) { return u_toupper(c); });
}

char16_t lowerCharBeyondAscii(char16_t c) {
  // Half of a surrogate pair has no case by itself, so it is returned unchanged.
  if (U16_IS_SURROGATE(c)) return c;
  UChar32 m = u_tolower(c);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

// Lower-casing keeps every length, so a position found in the lowered copy is also valid in `s`.
// Both sides are copied on each case-insensitive call.
std::size_t find(u16v s, u16v what, std::size_t from, bool ignoreCase) {
  if (from > s.size()) return u16::npos;
  if (!ignoreCase) return s.find(what, from);
  if (what.empty()) return from;
  u16 ls = lower(s), lw = lower(what);
  return ls.find(lw, from);
}

bool contains(u16v s, u16v what, bool ignoreCase) { return find(s, what, 0, ignoreCase) != u16::npos; }

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool startsWith(u16v s, u16v prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(u16v s, u16v suffix) {
  // The size test must come first: the subtraction is unsigned and would wrap for a suffix longer
  // than the text.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The search resumes after the match in the source, so inserted text is not searched again.
// Replacing "aa" by "b" in "aaa" gives "ba".
u16 replaceAll(u16v s, u16v what, u16v with) {
  if (what.empty()) return u16(s);
  u16 out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = s.find(what, pos);
    if (hit == u16v::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(with);
    pos = hit + what.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Neighbouring separators and a separator at either end give empty pieces: "a,,b" split at "," is
// "a", "" and "b". An empty separator returns the text as one piece.
std::vector<u16v> splitViews(u16v s, u16v sep) {
  std::vector<u16v> parts;
  if (s.empty()) return parts;
  if (sep.empty()) {
    parts.push_back(s);
    return parts;
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = s.find(sep, pos);
    if (hit == u16v::npos) {
      parts.push_back(s.substr(pos));
      break;
    }
    parts.push_back(s.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
  return parts;
}

std::vector<u16> split(u16v s, u16v sep) {
  std::vector<u16> out;
  for (u16v v : splitViews(s, sep)) out.emplace_back(v);
  return out;
}

u16 left(u16v s, std::size_t n) { return u16(s.substr(0, n)); }

u16 right(u16v s, std::size_t n) { return n >= s.size() ? u16(s) : u16(s.substr(s.size() - n)); }

// Start 0 counts as 1, and a length past the end is cut by substr. With "abcde", start 2 and
// length 3, units 1 to 3 are taken: "bcd".
u16 mid(u16v s, std::size_t start1, std::size_t length) {
  if (start1 == 0) start1 = 1;
  if (start1 > s.size()) return u16();
  return u16(s.substr(start1 - 1, length));
}

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". This is the same stepping as
// in splitViews.
std::size_t count(u16v s, u16v sep) {
  if (sep.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t pos = s.find(sep); pos != u16v::npos; pos = s.find(sep, pos + sep.size())) ++n;
  return n;
}

namespace {

// Matches one character against a list "[...]" starting after "[".
// Returns the position after "]", or npos when the list is not closed.
std::size_t matchList(u16v p, std::size_t i, char16_t c, bool& matched) {
  bool negate = false;
  if (i < p.size() && p[i] == u'!') {
    negate = true;
    ++i;
  }
  bool any = false;
  bool first = true;
  while (i < p.size() && (p[i] != u']' || first)) {
    // "]" right after "[" is not allowed as a list member in the original;
    // treat "[]" as an empty list that matches nothing.
    if (p[i] == u']') break;
    first = false;
    char16_t lo = p[i];
    // A hyphen forms a range only between two members; in "[a-]" it stands for itself.
    if (i + 2 < p.size() && p[i + 1] == u'-' && p[i + 2] != u']') {
      char16_t hi = p[i + 2];
      if (lo <= c && c <= hi) any = true;
      i += 3;
    } else {
      if (c == lo) any = true;
      ++i;
    }
  }
  if (i >= p.size()) return u16v::npos;
  // With no members, `any` stays false, so "[]" fails for every character and "[!]" accepts any
  // one.
  matched = negate ? !any : any;
  return i + 1;
}

bool likeAt(u16v t, std::size_t ti, u16v p, std::size_t pi) {
  // Iterative with one backtrack point per "*" (classic glob matching).
  std::size_t starP = u16v::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      char16_t pc = p[pi];
      if (pc == u'*') {
        // Lets the star match nothing at first and remembers where to resume. A later star
        // replaces this point, as earlier stars need no further retries.
        starP = ++pi;
        starT = ti;
        continue;
      }
      bool ok = false;
      std::size_t next = pi + 1;
      if (pc == u'?') {
        ok = true;
      } else if (pc == u'#') {
        ok = t[ti] >= u'0' && t[ti] <= u'9';
      } else if (pc == u'[') {
        bool m = false;
        next = matchList(p, pi + 1, t[ti], m);
        if (next == u16v::npos) return false;
        ok = m;
      } else {
        ok = t[ti] == pc;
      }
      if (ok) {
        ++ti;
        pi = next;
        continue;
      }
    }
    if (starP == u16v::npos) return false;
    // After a mismatch the last star takes one more unit and the rest of the pattern starts over.
    // For "*ab" on "aab", the first try fails at the second "a"; with starT = 1 the remaining "ab"
    // matches.
    pi = starP;
    ti = ++starT;
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  // With the text used up, only trailing stars may be left, since they can match nothing.
  return pi == p.size();
}

}  // namespace

bool like(u16v textToTest, u16v pattern) { return likeAt(textToTest, 0, pattern, 0); }

bool parseInt(u16v s, long long& out) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  if (b == e) return false;
  bool neg = false;
  if (s[b] == u'-' || s[b] == u'+') {
    neg = s[b] == u'-';
    ++b;
  }
  if (b == e) return false;
  long long v = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    // Tested before multiplying, so v * 10 + 9 cannot overflow. The largest magnitude accepted is
    // 9223372036854775799.
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (s[i] - u'0');
  }
  out = neg ? -v : v;
  return true;
}

u16 number(long long n) {
  std::string s = std::to_string(n);
  // Digits and the minus sign are ASCII, so each char widens directly to its UTF-16 unit.
  return u16(s.begin(), s.end());
}

}  // namespace sonavel::text
