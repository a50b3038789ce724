// Dictionary lines and files: any bytes, decoded as a dictionary file is,
// give the map a simple line-by-line reading gives (first line of a
// headword wins, the value ends at the second "="), and a file on disk
// loads through the lexicon store without a crash.
#include <cstddef>
#include "fuzz_input.h"
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "lexicon/lexicon_store.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "text/codepage.h"
#include "text/ustring.h"

using namespace sonavel;

namespace {

// The reference reading: split at CR LF, LF or CR, skip lines without "=".
std::map<std::u16string, std::u16string> reference(const std::u16string& t) {
  std::map<std::u16string, std::u16string> m;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t j = t.find_first_of(u"\r\n", i);
    if (j == std::u16string::npos) j = t.size();
    std::u16string line = t.substr(i, j - i);
    i = j;
    if (i < t.size() && t[i] == u'\r') ++i;
    if (i < t.size() && t[i] == u'\n' && (i == j || t[j] == u'\r')) ++i;
    if (i == j && i < t.size()) ++i;
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    std::u16string key;
    for (char16_t c : line.substr(0, eq)) key += text::lowerChar(c);
    std::size_t eq2 = line.find(u'=', eq + 1);
    m.emplace(key, line.substr(eq + 1, (eq2 == std::u16string::npos ? line.size() : eq2) - eq - 1));
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string t = text::decodeCodePage(bytes);
  lexicon::ViewMap map;
  map.addLines(t);
  const auto want = reference(t);
  FUZZ_CHECK(!(map.size() != want.size()));
  for (const auto& [k, v] : want)
    FUZZ_CHECK(!(map.find(k) != std::optional<std::u16string_view>(v)));

  // The same bytes as the main dictionary of an add-in folder.
  static const std::filesystem::path home = [] {
    auto p = sonavel::fuzz::scratchRoot() / ("sonavel-fuzz-dict-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  platform::AddinFolder folder(home);
  platform::SettingsStore settings(home / "settings.ini");
  platform::writeFileAtomic(folder.file(u"dictionary.txt"), bytes);
  lexicon::LexiconStore store(folder, settings);
  store.LoadDict();
  store.LoadRemoveDict();
  return 0;
}
