// UTF-16 text helpers with the exact semantics the add-in relies on.
//
// The add-in's text type is std::u16string: positions are UTF-16 offsets,
// as in the word processor. UTF-8 appears only at the program's edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonavel::text {

using u16 = std::u16string;
using u16v = std::u16string_view;

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; nothing is dropped.
u16 fromUtf8(std::string_view utf8);
std::string toUtf8(u16v text);
// UTF-16 bytes (no byte-order mark) in the given order; a last odd byte is
// left out (the caller decides what it stands for).
u16 fromUtf16Bytes(std::string_view bytes, bool bigEndian);

// Removes leading and trailing U+0020 only (tabs and other blanks stay).
u16 trim(u16v s);
// The lines of a text, split at CR LF, LF or CR (a final line end makes no
// empty last line); views into `text`.
std::vector<u16v> splitLines(u16v text);
u16 trimLeft(u16v s);
u16 trimRight(u16v s);

// Simple (one-to-one) case mapping of every code point: lengths never change.
u16 lower(u16v s);
u16 upper(u16v s);
char16_t lowerCharBeyondAscii(char16_t c);
// Inline for ASCII, the case of nearly every letter of a dictionary key.
inline char16_t lowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return lowerCharBeyondAscii(c);
}

// First position of `what` in `s` at or after `from`, or npos. An empty
// `what` is found at `from` (when from <= size). `ignoreCase` compares
// after simple lower-casing of both sides.
std::size_t find(u16v s, u16v what, std::size_t from = 0, bool ignoreCase = false);
bool contains(u16v s, u16v what, bool ignoreCase = false);
bool startsWith(u16v s, u16v prefix);
bool endsWith(u16v s, u16v suffix);

// Every occurrence of `what` (non-empty) replaced by `with`, left to right.
u16 replaceAll(u16v s, u16v what, u16v with);

// Splits at every `sep` (non-empty). Like the original's Split: an empty
// text gives no pieces; otherwise there are count(sep) + 1 pieces.
std::vector<u16> split(u16v s, u16v sep);
std::vector<u16v> splitViews(u16v s, u16v sep);

// Left(s, n), Right(s, n) and the 1-based Mid(s, start, length) of the
// original: out-of-range arguments are clamped, never an error.
u16 left(u16v s, std::size_t n);
u16 right(u16v s, std::size_t n);
u16 mid(u16v s, std::size_t start1, std::size_t length = u16::npos);

// The number of times `sep` occurs in `s`.
std::size_t count(u16v s, u16v sep);

// The Like operator of the original (binary comparison):
//   ?      any one character
//   *      any run of characters, also none
//   #      one digit 0-9
//   [abc]  one character of the list; ranges a-z; [!abc] one character not in it
// A malformed list (no closing "]") matches nothing.
bool like(u16v textToTest, u16v pattern);

// Decimal number parsing for values read from settings and forms. Returns
// false when the text (after trimming spaces) is not an optional sign
// followed by digits; `out` is untouched then.
bool parseInt(u16v s, long long& out);

// Decimal text of a number.
u16 number(long long n);

}  // namespace sonavel::text
