// The dictionary manager's records: what one line of a vocabulary file, an
// external dictionary or a CSV file gives, and the lines it writes back
// (dictionary lines, quoted CSV lines, vocabulary lines). Pure functions, so
// the window's readers and writers are tested without a window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavel::dictman {

// Imports stop at this many distinct words.
inline constexpr std::size_t kMaxImportWords = 9998;

// One entry as the window's list view holds it: the word and the three
// fields of a dictionary value.
struct Entry {
  std::u16string word;
  std::u16string explanation;
  std::u16string oldPhonetic;  // IPA13, VUD letters
  std::u16string newPhonetic;  // IPA14, VUD letters
  bool operator==(const Entry&) const = default;
};

// The separator typed into the separator box: empty stays empty, "T" (any
// case) is a tab, anything else is taken as typed.
std::u16string separatorFromBox(std::u16string_view typed);

// The word of a vocabulary line, or nothing when the line is not listed.
// Double quotes are removed first. Without a separator the whole line is
// the word; with one, the word is the text before its first occurrence,
// trimmed, and a line without the separator is not listed. An empty word
// is never listed.
std::optional<std::u16string> vocabularyWord(std::u16string_view line, std::u16string_view separator);

// Whether a file name chooses the comma-separated form (it ends in "csv",
// in any case).
bool isCsvName(std::u16string_view fileName);

// The entry of one line of an external dictionary, or nothing when the
// line gives none. Double quotes are removed first.
//   Dictionary form: the word is the text before the first "=|", the fields
//   are positions 1 to 3 of the rest (after the word and "=") split at "|".
//   A line without "=|" (a section header, a vocabulary line) gives none.
//   CSV form: the word is the text before the first ",", the fields are
//   positions 1 to 3 of the remainder, which starts with that comma, split
//   at ","; a line without a comma is a word without fields.
// An empty word gives none.
std::optional<Entry> importLine(std::u16string_view line, bool csv);

// "|" explanation "|" old "|" new "|", the fields as they stand.
std::u16string dictionaryValue(const Entry& e);
// word "=" dictionaryValue.
std::u16string dictionaryLine(const Entry& e);
// The six columns in double quotes joined by "," (nothing escaped):
// word, explanation, old, new, then the two given (the "词库" and "序号"
// columns of a row).
std::u16string csvLine(const Entry& e, std::u16string_view listed, std::u16string_view number);
// A vocabulary list's line: the entry + "=1".
std::u16string vocabularyLine(std::u16string_view entry);

// n zero-padded to five digits ("00001"); longer numbers keep all digits.
std::u16string rowNumber(long long n);

// A file's text for reading: UTF-16 or UTF-8 with a byte-order mark; UTF-8
// without one when the bytes are valid UTF-8 (except a text of only one or
// two non-ASCII characters that the code page reads as well); else the data
// files' code page.
std::u16string decodeInputFile(std::string_view bytes);

}  // namespace sonavel::dictman
