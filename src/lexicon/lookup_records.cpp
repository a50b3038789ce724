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

Recorder::Recorder(const platform::AddinFolder& folder, std::chrono::milliseconds recheck)
    : folder_(folder), recheck_(recheck) {}

Recorder::Stamp Recorder::stampOf(const std::filesystem::path& file) {
  Stamp s;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    s.size = static_cast<std::uintmax_t>(st.st_size);
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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
  Known& known = this->known(file.name);
  const auto now = std::chrono::steady_clock::now();
  if (now - known.checked >= recheck_) {
    known.checked = now;
    if (stampOf(known.path) != known.stamp) known.keys.clear();  // changed by someone else, or gone
  }
  std::u16string lowered = text::lower(key);
  if (known.keys.contains(lowered)) return true;
  ++writes_;
  const bool written = platform::writeProfileString(known.path, file.section, key, u"1");
  known.stamp = stampOf(known.path);
  known.checked = now;
  if (written) known.keys.insert(std::move(lowered));
  return written;
}

}  // namespace sonavel::lexicon
