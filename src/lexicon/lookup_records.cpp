#include "lexicon/lookup_records.h"

#include <sys/stat.h>

#include "platform/addin_folder.h"
#include "platform/profile_file.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::lexicon {

bool isRecordableKey(std::u16string_view key) {
  if (key.empty() || key.front() == u'[') return false;
  for (char16_t c : key)
    if (c < 0x20 || c == 0x7f || c == u'=' || c == 0x2028 || c == 0x2029) return false;
  return true;
}

namespace {

std::u16string_view trimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

// The keys (lower case) with the value "1" in the first section of that name,
// the one a profile write goes to.
std::unordered_set<std::u16string> recordedKeys(const std::filesystem::path& file, std::u16string_view section) {
  std::unordered_set<std::u16string> keys;
  std::optional<std::string> bytes = platform::readFile(file);
  if (!bytes) return keys;
  const std::u16string all = text::decodeCodePage(*bytes);
  const std::u16string wanted = text::lower(section);
  bool inSection = false, seen = false;
  for (std::u16string_view line : text::splitViews(all, u"\n")) {
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    line = trimBlanks(line);
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      if (seen) break;
      inSection = seen = text::lower(trimBlanks(line.substr(1, line.size() - 2))) == wanted;
      continue;
    }
    std::size_t eq = line.find(u'=');
    if (!inSection || eq == std::u16string_view::npos) continue;
    if (trimBlanks(line.substr(eq + 1)) == u"1") keys.insert(text::lower(trimBlanks(line.substr(0, eq))));
  }
  return keys;
}

}  // namespace

Recorder::Recorder(const platform::AddinFolder& folder, std::chrono::milliseconds recheck)
    : folder_(folder), recheck_(recheck) {}

Recorder::Stamp Recorder::stampOf(const std::filesystem::path& file) {
  Stamp s;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uintmax_t>(st.st_size);
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  }
  return s;
}

Recorder::Known& Recorder::known(std::u16string_view name) {
  for (Known& k : known_)
    if (k.name == name) return k;
  Known& k = known_.emplace_back();
  k.name = name;
  k.path = folder_.file(name);
  return k;
}

bool Recorder::record(const RecordFile& file, std::u16string_view key) {
  if (!isRecordableKey(key)) return false;
  // A record that cannot be written is skipped, whatever the reason (the
  // folder cannot be created, the disk is full): lookup goes on.
  try {
    return recordKey(file, key);
  } catch (const std::exception&) {
    return false;
  }
}

bool Recorder::recordKey(const RecordFile& file, std::u16string_view key) {
  Known& known = this->known(file.name);
  const auto now = std::chrono::steady_clock::now();
  if (now - known.checked >= recheck_) {
    known.checked = now;
    if (const Stamp stamp = stampOf(known.path); stamp != known.stamp) {
      // New to us, changed by someone else, or gone: learn what it holds, so
      // that a word recorded in an earlier session costs no rewrite.
      known.keys = recordedKeys(known.path, file.section);
      known.stamp = stamp;
    }
  }
  std::u16string lowered = text::lower(key);
  if (known.keys.contains(lowered)) return true;
  // A key the profile writer refuses (";" first) is left to the single
  // write, which reports it as not recorded.
  if (batches_ > 0 && trimBlanks(key).substr(0, 1) != u";") {
    known.section = file.section;
    known.keys.insert(std::move(lowered));
    known.kept.emplace_back(key);
    if (known.kept.size() >= kBatchKeys) flush(known);
    return true;
  }
  ++writes_;
  const bool written = platform::writeProfileString(known.path, file.section, key, u"1");
  known.stamp = stampOf(known.path);
  known.checked = now;
  if (written) known.keys.insert(std::move(lowered));
  return written;
}

void Recorder::flush() {
  for (Known& k : known_) flush(k);
}

void Recorder::flush(Known& known) {
  if (known.kept.empty()) return;
  std::vector<platform::ProfileEntry> entries;
  entries.reserve(known.kept.size());
  for (std::u16string& key : known.kept) {
    // A word the code page cannot hold is not recorded, and must not take
    // the others of the batch with it.
    try {
      (void)text::encodeCodePage(key);
    } catch (const std::exception&) {
      known.keys.erase(text::lower(key));
      continue;
    }
    entries.push_back(platform::ProfileEntry{std::move(key), u"1"});
  }
  known.kept.clear();
  if (entries.empty()) return;
  ++writes_;
  // One locked write for all of them; a file that cannot be written loses
  // them as a single record would be lost (lookup goes on), and they are no
  // longer taken for recorded.
  std::optional<std::string> failed;
  try {
    failed = platform::writeProfileStrings(known.path, known.section, entries);
  } catch (const std::exception& e) {
    failed = e.what();
  }
  if (failed)
    for (const platform::ProfileEntry& e : entries) known.keys.erase(text::lower(e.key));
  known.stamp = stampOf(known.path);
  known.checked = std::chrono::steady_clock::now();
}

}  // namespace sonavel::lexicon
