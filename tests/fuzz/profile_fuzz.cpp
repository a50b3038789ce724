// Profile and record files: any file, then a few writes. What was written is
// what is read back; every other entry reads as it did before; a write that
// is refused leaves the file's bytes as they were.
//   input: file bytes \0 section \0 key \0 value (UTF-8) \0 second key
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_input.h"
#include "platform/files.h"
#include "platform/profile_file.h"
#include "text/codepage.h"
#include "text/ustring.h"

using namespace sonavel;

namespace {

std::u16string trimmed(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return std::u16string(s);
}

// Every (section, key) the reader can see, with its value.
using Entries = std::map<std::pair<std::u16string, std::u16string>, std::u16string>;
Entries entriesOf(const std::filesystem::path& file, const std::string& bytes) {
  // Candidate names from the file's own lines; the reader decides.
  std::vector<std::u16string> sections, keys;
  std::u16string t = text::decodeCodePage(bytes);
  for (std::u16string_view line : text::splitViews(t, u"\n")) {
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    std::u16string l = trimmed(line);
    if (l.size() >= 2 && l[0] == u'[' && l.find(u']') != std::u16string::npos)
      sections.push_back(text::lower(trimmed(std::u16string_view(l).substr(1, l.find(u']') - 1))));
    else if (std::size_t eq = l.find(u'='); eq != std::u16string::npos)
      keys.push_back(text::lower(trimmed(std::u16string_view(l).substr(0, eq))));
    if (sections.size() > 16 || keys.size() > 64) break;
  }
  Entries e;
  for (const auto& s : sections)
    for (const auto& k : keys)
      if (auto v = platform::readProfileString(file, s, k)) e[{s, k}] = *v;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  auto f = fuzz::fields(data, size, 5);
  static const std::filesystem::path dir = [] {
    auto p = sonavel::fuzz::scratchRoot() / ("sonavel-fuzz-profile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  const std::filesystem::path file = dir / "p.txt";
  const std::string before(f[0]);
  platform::writeFileAtomic(file, before);
  const std::u16string section = text::fromUtf8(f[1]), key = text::fromUtf8(f[2]), value = text::fromUtf8(f[3]);
  const std::u16string key2 = text::fromUtf8(f[4]);
  const Entries old = entriesOf(file, before);

  const bool written = platform::writeProfileString(file, section, key, value);
  const std::string after = platform::readFile(file).value();
  if (!written) {
    FUZZ_CHECK(!(after != before));  // refused: nothing changed
    return 0;
  }
  // The value reads back as written (the reader trims blanks, as the
  // Windows reader does) under every spelling of the names.
  const std::u16string s = text::lower(trimmed(section)), k = text::lower(trimmed(key));
  auto back = platform::readProfileString(file, text::upper(section), text::upper(key));
  FUZZ_CHECK(!(!back || *back != trimmed(value)));
  // Nothing else the reader saw has changed.
  for (const auto& [name, v] : old) {
    if (name == std::make_pair(s, k)) continue;
    auto now = platform::readProfileString(file, name.first, name.second);
    FUZZ_CHECK(!(!now || *now != v));
  }
  // A second key of the same section (the append fast path, when the
  // section ends the file), then the first key again.
  if (platform::writeProfileString(file, section, key2, u"1")) {
    auto again = platform::readProfileString(file, section, key2);
    FUZZ_CHECK(!(!again || *again != u"1"));
    FUZZ_CHECK(text::lower(trimmed(key2)) == k || platform::readProfileString(file, section, key) == trimmed(value));
  }
  (void)platform::GetPrivateStringValue(section, key, file);
  return 0;
}
