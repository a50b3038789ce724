#include "lexicon/lookup_records.h"

#include <sys/stat.h>

#include "platform/addin_folder.h"
#include "platform/profile_file.h"
#include "text/ustring.h"

namespace sonavel::lexicon {

bool isRecordableKey(std::u16string_view key) {
  if (key.empty() || key.front() == u'[') return false;
  for (char16_t c : key)
    if (c < 0x20 || c == 0x7f || c == u'=' || c == 0x2028 || c == 0x2029) return false;
  return true;
}

Recorder::Recorder(const platform::AddinFolder& folder) : folder_(folder) {}

namespace {

// Size and modification time of the file; mtime -1 when it does not exist.
template <typename Stamp>
Stamp stampOf(const std::filesystem::path& file) {
  Stamp s;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    s.size = static_cast<std::uintmax_t>(st.st_size);
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return s;
}

}  // namespace

bool Recorder::record(const RecordFile& file, std::u16string_view key) {
  if (!isRecordableKey(key)) return false;
  const std::filesystem::path path = folder_.file(file.name);
  Known& known = known_[std::u16string(file.name)];
  const Stamp now = stampOf<Stamp>(path);
  if (now != known.stamp) known.keys.clear();  // changed by someone else, or gone
  std::u16string lowered = text::lower(key);
  if (known.keys.contains(lowered)) return true;
  ++writes_;
  if (!platform::writeProfileString(path, file.section, key, u"1")) {
    known.stamp = stampOf<Stamp>(path);
    return false;
  }
  known.stamp = stampOf<Stamp>(path);
  known.keys.insert(std::move(lowered));
  return true;
}

}  // namespace sonavel::lexicon
