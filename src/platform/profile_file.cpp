#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::platform {

namespace fs = std::filesystem;

namespace {

// One line of the file as raw bytes (without its line end) and what it is.
struct Line {
  std::string_view bytes;
  std::size_t end = 0;  // offset just past the line end in the file
  enum Kind { Other, Section, Entry } kind = Other;
  std::u16string name;  // section name or key, lower case
};

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimBlanks(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at CR LF, LF or CR. Byte-level splitting is safe in the code pages
// in use: their trail bytes never take the values of CR or LF.
std::vector<Line> splitLines(std::string_view file) {
  std::vector<Line> lines;
  lines.reserve(file.size() / 16 + 1);
  std::size_t i = 0;
  while (i < file.size()) {
    std::size_t j = i;
    while (j < file.size() && file[j] != '\r' && file[j] != '\n') ++j;
    Line line;
    line.bytes = file.substr(i, j - i);
    if (j < file.size()) j += (file[j] == '\r' && j + 1 < file.size() && file[j + 1] == '\n') ? 2 : 1;
    line.end = j;
    lines.push_back(std::move(line));
    i = j;
  }
  return lines;
}


void classify(Line& line, std::u16string_view text) {
  std::u16string_view t = trimBlanks(text);
  if (t.size() >= 2 && t.front() == u'[') {
    std::size_t close = t.find(u']');
    if (close != std::u16string_view::npos) {
      line.kind = Line::Section;
      line.name = text::lower(trimBlanks(t.substr(1, close - 1)));
      return;
    }
  }
  std::size_t eq = t.find(u'=');
  if (eq != std::u16string_view::npos && !t.empty() && t.front() != u';') {
    line.kind = Line::Entry;
    line.name = text::lower(trimBlanks(t.substr(0, eq)));
  }
}

struct Parsed {
  std::string bytes;
  std::vector<Line> lines;
};

// Decodes the whole file once; lines are paired with their decoded text.
// Should an invalid byte sequence ever swallow a line end (the counts then
// differ), each line is decoded on its own instead.
Parsed parse(std::string bytes) {
  Parsed p;
  p.bytes = std::move(bytes);
  p.lines = splitLines(std::string_view(p.bytes));
  std::u16string decoded = text::decodeCodePage(p.bytes);
  std::vector<std::u16string_view> texts = text::splitLines(decoded);
  if (texts.size() == p.lines.size()) {
    for (std::size_t i = 0; i < p.lines.size(); ++i) classify(p.lines[i], texts[i]);
  } else {
    for (Line& l : p.lines) classify(l, text::decodeCodePage(l.bytes));
  }
  return p;
}

// The identity and state of a file as stat gives them: a file replaced by
// another (new inode), rewritten in place (new change time) or grown is
// told apart even when its size and modification time came out the same.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uintmax_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  static Stamp of(const struct stat& st) {
    return Stamp{st.st_dev, st.st_ino, static_cast<std::uintmax_t>(st.st_size), st.st_mtim, st.st_ctim};
  }
  bool operator==(const Stamp& o) const {
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) && same(ctime, o.ctime);
  }
};

// What the append fast path needs to know of a file, valid while the file
// has the stamp recorded here.
struct Index {
  Stamp stamp;
  std::u16string lastSection;  // lower case; the section the file ends in
  bool hasLastSection = false;
  std::unordered_set<std::u16string> sectionsSeen;  // lower case
  // Keys of the last section (lower case) -> the bytes of their values.
  std::unordered_map<std::u16string, std::string> lastSectionKeys;
  bool endsWithLineEnd = true;
};

std::mutex cacheMutex;
std::unordered_map<std::string, Index>& cache() {
  static std::unordered_map<std::string, Index> c;
  return c;
}

bool statFile(const fs::path& file, Stamp& stamp) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  stamp = Stamp::of(st);
  return true;
}

Index buildIndex(const Parsed& p) {
  Index ix;
  for (const Line& l : p.lines) {
    if (l.kind == Line::Section) {
      // A section name seen before: writes go to its first occurrence, so
      // appending at the end would be wrong.
      ix.hasLastSection = ix.sectionsSeen.insert(l.name).second;
      ix.lastSection = l.name;
      ix.lastSectionKeys.clear();
    } else if (l.kind == Line::Entry && ix.hasLastSection) {
      std::size_t eq = l.bytes.find('=');
      std::string_view v = l.bytes.substr(eq + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      ix.lastSectionKeys.emplace(l.name, std::string(v));
    }
  }
  ix.endsWithLineEnd = p.bytes.empty() || p.bytes.back() == '\n' || p.bytes.back() == '\r';
  return ix;
}

void remember(const fs::path& file, Index ix) {
  if (!statFile(file, ix.stamp)) return;
  std::lock_guard lock(cacheMutex);
  cache()[file.string()] = std::move(ix);
}

void forget(const fs::path& file) {
  std::lock_guard lock(cacheMutex);
  cache().erase(file.string());
}

// Appends key=value when the file is known (unchanged since we last saw it)
// to end in `section` without that key, and does nothing when that key
// already holds the value. Returns false when the fast path does not apply
// or failed; the caller then rewrites.
bool tryAppend(const fs::path& file, const std::u16string& lowerSection, const std::u16string& lowerKey,
               std::string_view valueBytes, std::string_view entryLine) {
  std::lock_guard lock(cacheMutex);
  auto it = cache().find(file.string());
  if (it == cache().end()) return false;
  Index& ix = it->second;
  if (!ix.hasLastSection || ix.lastSection != lowerSection) return false;
  // One open, and the checks on the open file: a record file grows by one
  // line per word of a long run, so every path lookup counts.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(Stamp::of(st) == ix.stamp)) {
    ::close(fd);
    return false;
  }
  if (auto known = ix.lastSectionKeys.find(lowerKey); known != ix.lastSectionKeys.end()) {
    ::close(fd);
    return known->second == valueBytes;  // the same value again: nothing to write
  }
  std::string bytes;
  if (!ix.endsWithLineEnd) bytes += "\r\n";
  bytes += entryLine;
  const bool ok = writeAll(fd, bytes);
  if (!ok) {
    // A full disk may have taken part of the line: cut it off again, so the
    // file is as it was, and let the rewrite report the reason.
    (void)::ftruncate(fd, static_cast<off_t>(ix.stamp.size));
    ::close(fd);
    cache().erase(it);
    return false;
  }
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!known) {
    cache().erase(it);
    return true;
  }
  ix.lastSectionKeys.emplace(lowerKey, std::string(valueBytes));
  ix.endsWithLineEnd = true;
  ix.stamp = Stamp::of(st);
  return true;
}

}  // namespace

std::optional<std::u16string> readProfileString(const fs::path& file, std::u16string_view section,
                                                std::u16string_view key) {
  std::optional<std::string> bytes;
  try {
    bytes = readFile(file);
  } catch (const FileError&) {
    return std::nullopt;  // not a readable file: as if missing
  }
  if (!bytes) return std::nullopt;
  const std::u16string wantSection = text::lower(trimBlanks(section));
  const std::u16string wantKey = text::lower(trimBlanks(key));
  bool inSection = false;
  Parsed p = parse(std::move(*bytes));
  for (const Line& l : p.lines) {
    if (l.kind == Line::Section) {
      if (inSection) return std::nullopt;  // the first matching section decides
      inSection = l.name == wantSection;
    } else if (inSection && l.kind == Line::Entry && l.name == wantKey) {
      std::u16string t = text::decodeCodePage(l.bytes);
      std::size_t eq = t.find(u'=');
      return std::u16string(trimBlanks(std::u16string_view(t).substr(eq + 1)));
    }
  }
  return std::nullopt;
}

namespace {

// The write itself, under the file's lock. Throws FileError when the file
// cannot be read or written.
bool writeLocked(const fs::path& file, const std::string& sectionBytes, const std::string& keyBytes,
                 const std::string& valueBytes, std::u16string_view section, std::u16string_view key) {
  const std::u16string lowerSection = text::lower(trimBlanks(section));
  const std::u16string lowerKey = text::lower(trimBlanks(key));
  const std::string entryLine = keyBytes + "=" + valueBytes + "\r\n";

  if (tryAppend(file, lowerSection, lowerKey, valueBytes, entryLine)) return true;

  // Missing: created. There but not readable: readFile throws, and the
  // file is never overwritten.
  std::optional<std::string> existing = readFile(file);
  Parsed p = parse(existing.value_or(std::string()));

  // Locate the first section of that name, its last entry, and the key.
  std::size_t sectionLine = SIZE_MAX, insertAfter = SIZE_MAX, keyLine = SIZE_MAX;
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    const Line& l = p.lines[i];
    if (l.kind == Line::Section) {
      if (sectionLine != SIZE_MAX) break;
      if (l.name == lowerSection) sectionLine = insertAfter = i;
    } else if (sectionLine != SIZE_MAX && l.kind == Line::Entry) {
      insertAfter = i;
      if (l.name == lowerKey) {
        keyLine = i;
        break;
      }
    }
  }

  if (keyLine != SIZE_MAX) {
    // Writing the value a key already holds changes nothing on disk.
    std::string_view v = p.lines[keyLine].bytes.substr(p.lines[keyLine].bytes.find('=') + 1);
    if (v == valueBytes) {
      remember(file, buildIndex(p));
      return true;
    }
  }
  std::string out;
  out.reserve(p.bytes.size() + entryLine.size() + sectionBytes.size() + 8);
  auto lineStart = [&](std::size_t i) { return i == 0 ? std::size_t(0) : p.lines[i - 1].end; };
  if (keyLine != SIZE_MAX) {
    const Line& l = p.lines[keyLine];
    // The key keeps its spelling; only the value after "=" changes. "=" is
    // below every trail byte of the double-byte code pages, so the byte
    // search cannot hit the middle of a character.
    std::size_t valueStart = lineStart(keyLine) + l.bytes.find('=') + 1;
    out.append(p.bytes, 0, valueStart);
    out += valueBytes;
    out.append(p.bytes, lineStart(keyLine) + l.bytes.size(), std::string::npos);
  } else if (sectionLine != SIZE_MAX) {
    const Line& l = p.lines[insertAfter];
    std::size_t at = l.end;
    out.append(p.bytes, 0, at);
    if (at == p.bytes.size() && !p.bytes.empty() && p.bytes.back() != '\n' && p.bytes.back() != '\r')
      out += "\r\n";
    out += entryLine;
    out.append(p.bytes, at, std::string::npos);
  } else {
    out = p.bytes;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
    out += "[" + sectionBytes + "]\r\n" + entryLine;
  }

  writeFileAtomic(file, out);
  remember(file, buildIndex(parse(std::move(out))));
  return true;
}


}  // namespace

bool writeProfileString(const fs::path& file, std::u16string_view section, std::u16string_view key,
                        std::u16string_view value, std::string* error) {
  auto failed = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::string sectionBytes, keyBytes, valueBytes;
  try {
    sectionBytes = text::encodeCodePage(section);
    keyBytes = text::encodeCodePage(key);
    valueBytes = text::encodeCodePage(value);
  } catch (const std::exception& e) {
    return failed(e.what());  // a character the code page lacks: nothing is written
  }
  // A line end inside a key or value would make a second entry.
  for (const std::string* s : {&sectionBytes, &keyBytes, &valueBytes})
    if (s->find_first_of("\r\n") != std::string::npos) return failed("节名、键和值都不能包含换行");
  if (keyBytes.find('=') != std::string::npos) return failed("键不能包含“=”");
  // What the reader could not find again is refused rather than written: an
  // empty key, a key the reader takes for a section header or a comment, a
  // section name the reader would cut at its "]".
  const std::u16string_view trimmedKey = trimBlanks(key);
  if (trimmedKey.empty()) return failed("键不能为空");
  if (trimmedKey.front() == u'[' || trimmedKey.front() == u';') return failed("键不能以“[”或“;”开头");
  if (section.find(u']') != std::u16string_view::npos) return failed("节名不能包含“]”");

  // The whole read-modify-write holds the file's lock, and the file is read
  // (or its stamp checked) under it: what another process wrote meanwhile
  // is kept.
  try {
    FileLock lock(file);
    return writeLocked(file, sectionBytes, keyBytes, valueBytes, section, key);
  } catch (const std::exception& e) {
    forget(file);
    return failed(e.what());
  }
}


std::u16string GetPrivateStringValue(std::u16string_view section, std::u16string_view key, const fs::path& file) {
  std::u16string value = readProfileString(file, section, key).value_or(std::u16string());
  // 126 bytes of the code page, never half of a double-byte character.
  value.resize(text::codePagePrefixFitting(value, 126));
  return value;
}

}  // namespace sonavel::platform

namespace sonavel::platform {

namespace {

// An entry of a bulk write, encoded and checked.
struct EncodedEntry {
  std::u16string lowerKey;
  std::string key, value;
  bool atEnd = false;
};

std::optional<std::string> writeManyLocked(const fs::path& file, const std::string& sectionBytes,
                                       const std::vector<EncodedEntry>& encoded,
                                       const std::vector<std::string>& appended, std::u16string_view section,
                                       bool leadingLinesInSection);

// tryAppend for several entries at once: one open and one write for all of
// them, when the file is known to end in `section` and none of the keys is
// there with another value (keys there with the same value are skipped).
// A key given twice, or any doubt, leaves it to the rewrite.
bool tryAppendMany(const fs::path& file, const std::u16string& lowerSection, const std::vector<EncodedEntry>& entries) {
  std::lock_guard lock(cacheMutex);
  auto it = cache().find(file.string());
  if (it == cache().end()) return false;
  Index& ix = it->second;
  if (!ix.hasLastSection || ix.lastSection != lowerSection) return false;
  std::unordered_set<std::u16string_view> given;
  std::string bytes;
  if (!ix.endsWithLineEnd) bytes += "\r\n";
  std::vector<const EncodedEntry*> added;
  for (const EncodedEntry& e : entries) {
    if (e.atEnd || !given.insert(e.lowerKey).second) return false;
    if (auto known = ix.lastSectionKeys.find(e.lowerKey); known != ix.lastSectionKeys.end()) {
      if (known->second != e.value) return false;
      continue;
    }
    bytes += e.key;
    bytes += '=';
    bytes += e.value;
    bytes += "\r\n";
    added.push_back(&e);
  }
  if (added.empty()) return true;
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(Stamp::of(st) == ix.stamp)) {
    ::close(fd);
    return false;
  }
  const bool ok = writeAll(fd, bytes);
  if (!ok) {
    // As in tryAppend: cut off what reached the file, let the rewrite try.
    (void)::ftruncate(fd, static_cast<off_t>(ix.stamp.size));
    ::close(fd);
    cache().erase(it);
    return false;
  }
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!known) {
    cache().erase(it);
    return true;
  }
  for (const EncodedEntry* e : added) ix.lastSectionKeys.emplace(e->lowerKey, e->value);
  ix.endsWithLineEnd = true;
  ix.stamp = Stamp::of(st);
  return true;
}

}  // namespace

std::optional<std::string> writeProfileStrings(const fs::path& file, std::u16string_view section,
                                               const std::vector<ProfileEntry>& entries,
                                               const std::vector<std::u16string>& appendLines,
                                               bool leadingLinesInSection) {
  const std::string where = "无法写入 " + displayPath(file) + "：";
  // Everything is encoded and checked before the file is touched.
  auto encode = [&](std::u16string_view t, std::string& out) -> std::optional<std::string> {
    try {
      out = text::encodeCodePage(t);
    } catch (const std::exception& e) {
      return where + e.what();
    }
    if (out.find_first_of("\r\n") != std::string::npos) return where + "内容中有换行符：" + text::toUtf8(t);
    return std::nullopt;
  };
  std::string sectionBytes;
  if (auto bad = encode(section, sectionBytes)) return bad;
  std::vector<EncodedEntry> encoded;
  encoded.reserve(entries.size());
  for (const ProfileEntry& e : entries) {
    EncodedEntry x;
    if (auto bad = encode(e.key, x.key)) return bad;
    if (auto bad = encode(e.value, x.value)) return bad;
    x.lowerKey = text::lower(trimBlanks(e.key));
    x.atEnd = e.atEnd;
    if (x.lowerKey.empty()) return where + "关键字为空";
    if (x.key.find('=') != std::string::npos) return where + "关键字中有“=”：" + text::toUtf8(e.key);
    encoded.push_back(std::move(x));
  }
  std::vector<std::string> appended(appendLines.size());
  for (std::size_t i = 0; i < appendLines.size(); ++i)
    if (auto bad = encode(appendLines[i], appended[i])) return bad;

  // The whole read-modify-write holds the file's lock, so what another
  // process wrote meanwhile is kept. A file that exists but cannot be read
  // makes readFile throw: it is never overwritten.
  try {
    FileLock lock(file);
    // New keys of the file's last section (a batch of records) go on at
    // the end of the file in one write, instead of a rewrite per batch.
    if (appended.empty() && !leadingLinesInSection && tryAppendMany(file, text::lower(trimBlanks(section)), encoded))
      return std::nullopt;
    return writeManyLocked(file, sectionBytes, encoded, appended, section, leadingLinesInSection);
  } catch (const std::exception& e) {
    forget(file);
    return std::string(e.what());
  }
}

namespace {

std::optional<std::string> writeManyLocked(const fs::path& file, const std::string& sectionBytes,
                                       const std::vector<EncodedEntry>& encoded,
                                       const std::vector<std::string>& appended, std::u16string_view section,
                                       bool leadingLinesInSection) {
  Parsed p = parse(readFile(file).value_or(std::string()));

  // The lines that count as the section's entries: the first occurrence of
  // each key wins, as for writeProfileString and for the dictionary loader.
  const std::u16string lowerSection = text::lower(trimBlanks(section));
  std::unordered_map<std::u16string, std::size_t> keyLines;
  std::size_t sectionLine = SIZE_MAX, insertAfter = SIZE_MAX;
  bool beforeFirstSection = true;
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    const Line& l = p.lines[i];
    if (l.kind == Line::Section) {
      beforeFirstSection = false;
      if (sectionLine != SIZE_MAX) break;
      if (l.name == lowerSection) sectionLine = insertAfter = i;
    } else if (l.kind == Line::Entry &&
               (sectionLine != SIZE_MAX || (beforeFirstSection && leadingLinesInSection))) {
      keyLines.emplace(l.name, i);
      if (sectionLine != SIZE_MAX) insertAfter = i;
    }
  }

  // New values of existing lines, and entries the section does not hold yet.
  std::unordered_map<std::size_t, const std::string*> replaced;
  // Added entries keep the key and the place of their first mention and
  // take the last value.
  struct Added {
    const std::string* key;
    const std::string* value;
    bool atEnd;
  };
  std::vector<Added> added;
  std::unordered_map<std::u16string, std::size_t> addedAt;
  bool toSection = false, toEnd = false;
  for (const EncodedEntry& e : encoded) {
    if (auto it = keyLines.find(e.lowerKey); it != keyLines.end()) {
      replaced[it->second] = &e.value;
    } else if (auto a = addedAt.find(e.lowerKey); a != addedAt.end()) {
      added[a->second].value = &e.value;
    } else {
      addedAt.emplace(e.lowerKey, added.size());
      added.push_back({&e.key, &e.value, e.atEnd});
      (e.atEnd ? toEnd : toSection) = true;
    }
  }

  std::string out;
  out.reserve(p.bytes.size() + 64 * (encoded.size() + appended.size()) + sectionBytes.size() + 8);
  auto endLine = [&out] {
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
  };
  auto addEntries = [&](bool atEnd) {
    for (const Added& a : added)
      if (a.atEnd == atEnd) out += *a.key + "=" + *a.value + "\r\n";
  };
  std::size_t at = 0;
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    const Line& l = p.lines[i];
    if (auto r = replaced.find(i); r != replaced.end()) {
      // The key keeps its spelling; only the value after "=" changes.
      const std::size_t valueStart = at + l.bytes.find('=') + 1;
      out.append(p.bytes, at, valueStart - at);
      out += *r->second;
      out.append(p.bytes, at + l.bytes.size(), l.end - at - l.bytes.size());
    } else {
      out.append(p.bytes, at, l.end - at);
    }
    at = l.end;
    if (i == insertAfter && toSection) {
      endLine();
      addEntries(false);
    }
  }
  for (const std::string& line : appended) {
    endLine();
    out += line + "\r\n";
  }
  if (toEnd) {
    endLine();
    addEntries(true);
  }
  if (sectionLine == SIZE_MAX && toSection) {
    endLine();
    out += "[" + sectionBytes + "]\r\n";
    addEntries(false);
  }

  if (out == p.bytes) {
    remember(file, buildIndex(p));
    return std::nullopt;
  }
  writeFileAtomic(file, out);
  remember(file, buildIndex(parse(std::move(out))));
  return std::nullopt;
}

}  // namespace

}  // namespace sonavel::platform
