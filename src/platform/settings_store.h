// The per-user settings store: (key) -> text under application "Sonavel",
// section "Options", kept in a UTF-8 INI file.
//
// The file is $SONAVEL_CONFIG, else $XDG_CONFIG_HOME/sonavel/settings.ini
// (XDG_CONFIG_HOME defaulting to ~/.config).
//
// Readers ask at the moment of use. The store keeps the file's content in
// memory and re-reads it when the file changed on disk (checked by its
// identity, size and times, at most once per interval), so a batch run does
// not stat the file for every word, while a change by another process still
// shows at the next operation. A write holds the file's advisory lock, reads
// the file again under it and changes only its own key, atomically
// (temporary file, then rename): several processes setting different keys
// at once lose none. Values are kept exactly, spaces included.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/keys.h"

namespace sonavel::platform {

class SettingsStore {
 public:
  // The store of the file given; an empty path means the default location.
  explicit SettingsStore(std::filesystem::path file = {});
  // Copies and moves take the values; the parsed entries (which point into
  // the store's own maps) start afresh.
  SettingsStore(const SettingsStore& o) { *this = o; }
  SettingsStore(SettingsStore&& o) noexcept { *this = std::move(o); }
  SettingsStore& operator=(const SettingsStore& o);
  SettingsStore& operator=(SettingsStore&& o) noexcept;

  static std::filesystem::path defaultPath();
  const std::filesystem::path& path() const { return file_; }

  // The stored text, or `fallback` when the key is missing.
  std::u16string get(std::u16string_view key, std::u16string_view fallback) const;
  // Writes the value (creating file and folder). Throws std::runtime_error
  // with a Chinese message when the file cannot be written (memory then
  // holds what the file holds, so the old value stays), and
  // std::invalid_argument when the key or value would not stay one line.
  void set(std::u16string_view key, std::u16string_view value);
  // Writes several values with one rewrite of the file (the settings dialog
  // stores all its values at once): all of them, or none when one is refused
  // or the file cannot be written.
  void setAll(const std::vector<std::pair<std::u16string, std::u16string>>& values);
  bool has(std::u16string_view key) const;

  // Readers through the key table.
  std::u16string text(const settings::Key& key) const { return std::u16string(textView(key)); }
  // The same without a copy: valid until the next read, write or override.
  std::u16string_view textView(const settings::Key& key) const;
  // A stored value that is not a decimal number, or one outside the key's
  // range (only possible when the file was edited by hand), reads as the
  // default.
  long long number(const settings::Key& key) const;
  long long number(const settings::Key& key, long long fallback) const;
  // "true"/"false" (any case), or a number: non-zero is true.
  bool flag(const settings::Key& key) const;

  // An override for this process only (command-line --set): it wins over
  // the file and is never written.
  void overrideForRun(std::u16string_view key, std::u16string_view value);

  // While a Hold lives, reads take the values as its start found them,
  // without the clock or a look at the file; writes and overrides of this
  // store still show. A batch run holds one for the whole run, which takes
  // its settings as they stood at its start.
  class Hold {
   public:
    explicit Hold(const SettingsStore& s) : s_(s) {
      s_.refresh();
      ++s_.held_;
    }
    ~Hold() { --s_.held_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    const SettingsStore& s_;
  };

 private:
  struct FileStamp {
    bool exists = false;
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stampOf(const std::filesystem::path& file);
  // The settings file is small; anything larger is not one.
  static constexpr std::size_t kMaxSettingsBytes = std::size_t(4) << 20;
  void refresh() const;
  std::string readBytes() const;
  static std::string serialize(std::string_view old,
                               const std::map<std::u16string, std::u16string, std::less<>>& values);

  // Parsed numbers, by the address of the key's name (the key table's names
  // live as long as the program; the name is compared too, so a key made on
  // the fly that reuses an address is never mistaken for another). Entries
  // of an older generation are stale: every reload, write and override
  // starts a new one.
  struct Parsed {
    const char16_t* address = nullptr;
    std::u16string name, fallback;
    std::uint64_t generation = 0;
    bool ok = false;        // the text read is a number
    long long value = 0;    // that number
    long long fallbackValue = 0;  // the key's default as a number (0 if none)
    const std::u16string* text = nullptr;  // the value read in a map; null: `fallback`
  };
  const Parsed& parsed(const settings::Key& key) const;
  mutable std::vector<Parsed> parsed_;
  // Where a key's entry was last found, by a hash of its address (0: none).
  static constexpr int kSlotBits = 8;
  mutable std::uint16_t slots_[1 << kSlotBits] = {};
  mutable std::uint64_t generation_ = 1;

  std::filesystem::path file_;
  mutable std::map<std::u16string, std::u16string, std::less<>> values_;
  std::map<std::u16string, std::u16string, std::less<>> overrides_;
  mutable FileStamp loadedStamp_{};
  mutable bool loaded_ = false;
  mutable long long lastCheckMs_ = 0;  // coarse monotonic clock, milliseconds
  mutable int held_ = 0;  // Holds alive
};

}  // namespace sonavel::platform
