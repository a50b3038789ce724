/*
 * Turns lines of vocabulary files, external dictionaries and CSV files into words or entries, and
 * entries back into output lines. Text comes in through decodeInputFile, which settles the
 * encoding; the line readers then strip double quotes before they look for separators, and return
 * nothing for a line that yields no word. The writers join the fields as they stand. No state is
 * kept between calls, so the functions may be called in any order.
 */
#include "dictman/records.h"

#include <cstdio>

#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::dictman {

namespace {

std::u16string withoutQuotes(std::u16string_view line) {
  std::u16string out;
  out.reserve(line.size());
  for (char16_t c : line)
    if (c != u'"') out += c;
  return out;
}

// Position i (0-based) of the pieces of `s` split at `sep`, empty when missing.
std::u16string piece(const std::vector<std::u16string_view>& pieces, std::size_t i) {
  return i < pieces.size() ? std::u16string(pieces[i]) : std::u16string();
}

// The lead byte gives the sequence length n; 0 marks a stray continuation byte or an impossible
// lead.
bool validUtf8(std::string_view b) {
  std::size_t i = 0;
  while (i < b.size()) {
    const auto c = static_cast<unsigned char>(b[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // C0 and C1 could only start overlong forms. The length test must come before the loop, which
    // reads up to b[i + n - 1].
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > b.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(b[i + k]) & 0xC0) != 0x80) return false;
    if (n == 3) {
      const auto d = static_cast<unsigned char>(b[i + 1]);
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return false;  // overlong, surrogate
    } else if (n == 4) {
      const auto d = static_cast<unsigned char>(b[i + 1]);
      // Below F0 90 the form is overlong; from F4 90 on it passes U+10FFFF.
      if ((c == 0xF0 && d < 0x90) || c > 0xF4 || (c == 0xF4 && d >= 0x90)) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

std::u16string separatorFromBox(std::u16string_view typed) {
  const std::u16string up = text::upper(typed);
  if (up.empty()) return {};
  if (up == u"T") return u"\t";
  return std::u16string(typed);
}

std::optional<std::u16string> vocabularyWord(std::u16string_view line, std::u16string_view separator) {
  const std::u16string l = withoutQuotes(line);
  std::u16string word;
  if (separator.empty()) {
    word = l;
  } else {
    const std::size_t at = l.find(separator);
    if (at == std::u16string::npos) return std::nullopt;
    word = text::trim(std::u16string_view(l).substr(0, at));
  }
  // Trimmed only for the test: without a separator the word keeps its outer spaces.
  if (text::trim(word).empty()) return std::nullopt;
  return word;
}

bool isCsvName(std::u16string_view fileName) { return text::endsWith(text::lower(fileName), u"csv"); }

std::optional<Entry> importLine(std::u16string_view line, bool csv) {
  const std::u16string l = withoutQuotes(line);
  Entry e;
  std::u16string_view rest;
  std::u16string_view sep;
  if (csv) {
    const std::size_t comma = l.find(u',');
    e.word = l.substr(0, comma);
    // The rest keeps its leading comma, so piece 0 is the empty text before it and the fields
    // start at 1, as in the dictionary form.
    rest = comma == std::u16string::npos ? std::u16string_view() : std::u16string_view(l).substr(comma);
    sep = u",";
  } else {
    const std::size_t at = l.find(u"=|");
    if (at == std::u16string::npos) return std::nullopt;
    e.word = l.substr(0, at);
    // For "cat=|x|y|z|" at is 3 and the rest is "|x|y|z|", so pieces 1 to 3 are x, y and z.
    rest = std::u16string_view(l).substr(at + 1);  // after the word and "="
    sep = u"|";
  }
  if (e.word.empty()) return std::nullopt;
  // The pieces are views into l; piece() copies them into the entry before l goes away.
  const auto fields = text::splitViews(rest, sep);
  e.explanation = piece(fields, 1);
  e.oldPhonetic = piece(fields, 2);
  e.newPhonetic = piece(fields, 3);
  return e;
}

std::u16string dictionaryValue(const Entry& e) {
  return u"|" + e.explanation + u"|" + e.oldPhonetic + u"|" + e.newPhonetic + u"|";
}

std::u16string dictionaryLine(const Entry& e) { return e.word + u"=" + dictionaryValue(e); }

std::u16string csvLine(const Entry& e, std::u16string_view listed, std::u16string_view number) {
  std::u16string out = u"\"";
  const std::u16string_view values[] = {e.word, e.explanation, e.oldPhonetic, e.newPhonetic, listed, number};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    if (i > 0) out += u"\",\"";
    out += values[i];
  }
  return out + u"\"";
}

std::u16string vocabularyLine(std::u16string_view entry) { return std::u16string(entry) + u"=1"; }

std::u16string rowNumber(long long n) {
  char buf[32];
  // The width counts a minus sign: 42 gives "00042", -42 gives "-0042".
  std::snprintf(buf, sizeof buf, "%05lld", n);
  return text::fromUtf8(buf);
}

std::u16string decodeInputFile(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return text::fromUtf8(bytes.substr(3));
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) return text::fromUtf16Bytes(bytes.substr(2), bytes[0] == '\xFE');
  if (!validUtf8(bytes)) return text::decodeCodePage(bytes);
  std::u16string utf8 = text::fromUtf8(bytes);
  // Code-page Chinese is valid UTF-8 only by chance, and only for a
  // character or two: with so little to go on, a text the code page reads
  // without fault is taken as the code page's (the manager's own files are).
  std::size_t nonAscii = 0;
  // Counts UTF-16 units, so a character outside the BMP counts as two.
  for (char16_t c : utf8) nonAscii += c >= 0x80 ? 1 : 0;
  if (nonAscii > 0 && nonAscii < 3) {
    std::u16string local = text::decodeCodePage(bytes);
    // U+FFFD stands for bytes the code page could not read; finding one keeps the UTF-8 reading.
    if (local.find(u'\uFFFD') == std::u16string::npos) return local;
  }
  return utf8;
}


}  // namespace sonavel::dictman
