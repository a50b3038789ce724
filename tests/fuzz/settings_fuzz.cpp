// The settings file: any bytes read as the store reads them (every key as
// text, number and flag); then a write of one key. The written value comes
// back exactly, in this store and in a new one, and no other key changes.
//   input: file bytes \0 key (UTF-8) \0 value (UTF-8)
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fuzz_input.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

using namespace sonavel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  auto f = fuzz::fields(data, size, 3);
  static const std::filesystem::path dir = [] {
    auto p = sonavel::fuzz::scratchRoot() / ("sonavel-fuzz-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  const std::filesystem::path file = dir / "settings.ini";
  platform::writeFileAtomic(file, std::string(f[0]));
  platform::SettingsStore store(file);
  for (const settings::Key& k : settings::AllKeys) {
    (void)store.text(k);
    (void)store.number(k);
    (void)store.flag(k);
  }
  const std::u16string key = text::fromUtf8(f[1]), value = text::fromUtf8(f[2]);
  std::vector<std::u16string> others;
  for (const settings::Key& k : settings::AllKeys) others.push_back(store.get(k.name, u"\x01missing"));
  try {
    store.set(key, value);
  } catch (const std::invalid_argument&) {
    return 0;  // refused: a line end, "=" or "[" in the key
  }
  // Keys are stored trimmed of spaces, as the file's reader reads them.
  const std::u16string name = text::trim(key);
  FUZZ_CHECK(store.get(name, u"\x01missing") == value);
  platform::SettingsStore fresh(file);
  FUZZ_CHECK(fresh.get(name, u"\x01missing") == value);
  // Only that key may change.
  std::size_t i = 0;
  for (const settings::Key& k : settings::AllKeys) {
    const std::u16string now = fresh.get(k.name, u"\x01missing");
    FUZZ_CHECK(k.name == name || now == others[i]);
    ++i;
  }
  return 0;
}
