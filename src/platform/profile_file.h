// Profile (INI) files in the data files' code page, with the rules the
// dictionaries and record files rely on:
//   "[" section "]" header lines, then key "=" value lines; lines end in CR LF.
//   Keys and section names compare without regard to letter case.
//   A write replaces the value of an existing key of that section, else
//   appends the entry at the end of the section; a missing file or section
//   is created. Every other line (other sections, comments, odd lines) keeps
//   its bytes.
//
// Every write holds the file's advisory lock (FileLock, files.h) and reads the
// file under it, so writers in several processes lose nothing; a caller that
// makes several writes one change holds the lock around them itself (it is
// re-entrant within a thread). A rewrite is atomic (temporary file in the
// same folder, then rename). A write that only adds a key to the file's last
// section appends one line instead of rewriting the file, so a batch run that
// records one word after another stays linear; the parsed index of each file
// is kept between writes and trusted only while the file is the one the last
// access left (device, inode, size, modification and change time).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavel::platform {

// The value of key in section, or nothing when the file, the section or the
// key is missing. The value is the text after the first "=" of the line, up
// to the line end, with surrounding spaces removed (as the Windows reader).
std::optional<std::u16string> readProfileString(const std::filesystem::path& file,
                                                std::u16string_view section,
                                                std::u16string_view key);

// Writes key=value into section. Returns false (and leaves the file as it
// was) when the file cannot be read or written or the text cannot be
// represented in the code page, with the reason in Chinese in `error` when
// given; callers decide whether that matters.
bool writeProfileString(const std::filesystem::path& file, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value, std::string* error = nullptr);

// The profile value as the add-in's callers read it: at most 126 bytes in the
// code page, cut before a double-byte character that would not fit whole.
// The empty text when missing.
std::u16string GetPrivateStringValue(std::u16string_view section, std::u16string_view key,
                                     const std::filesystem::path& file);

}  // namespace sonavel::platform

namespace sonavel::platform {

// One key and its value, for writeProfileStrings.
struct ProfileEntry {
  std::u16string key;
  std::u16string value;
  // A key the section does not hold yet goes to the end of the file (after
  // `appendLines`) instead of into the section, as a dictionary's new lines do.
  bool atEnd = false;
};

// Several changes of one profile file in one atomic rewrite, for bulk saves
// that must reach the file completely or not at all. Each entry is set in
// `section` by writeProfileString's rules (a key given twice keeps its last
// value); then each of `appendLines` is added at the end of the file. With
// `leadingLinesInSection`, the entry lines before the file's first section
// header count as entries of `section`, so a dictionary whose bare lines
// precede its section gets a listed word's line replaced where readers find
// it first. Returns nothing on success, else the reason (Chinese, naming
// the file), and the file is then as it was.
std::optional<std::string> writeProfileStrings(const std::filesystem::path& file, std::u16string_view section,
                                               const std::vector<ProfileEntry>& entries,
                                               const std::vector<std::u16string>& appendLines = {},
                                               bool leadingLinesInSection = false);

}  // namespace sonavel::platform
