#include "lexicon/lexicon_store.h"

#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::lexicon {

namespace keys = settings::keys;

std::uint32_t ViewMap::hash(std::u16string_view key) noexcept {
  // FNV-1a over the UTF-16 units, with a final mix so that the low bits
  // used for the slot index depend on every unit.
  std::uint64_t h = 1469598103934665603ull;
  for (char16_t c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

void ViewMap::reserve(std::size_t entries) {
  // Keep the load factor at or below 1/2.
  std::size_t want = 16;
  while (want < entries * 2) want <<= 1;
  if (want <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(want, Slot{});
  size_ = 0;
  for (const Slot& s : old)
    if (s.key) insert(s);
}

void ViewMap::insert(const Slot& slot) {
  const std::size_t mask = slots_.size() - 1;
  const std::u16string_view key = keyOf(slot);
  for (std::size_t i = slot.hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.key) {
      s = slot;
      ++size_;
      return;
    }
    if (s.hash == slot.hash && keyOf(s) == key) return;  // the first entry wins
  }
}

void ViewMap::addLines(std::u16string textIn) {
  auto buffer = std::make_unique<std::u16string>(std::move(textIn));
  std::u16string& t = *buffer;
  const std::size_t n = t.size();
  // Size the table from the text's length (dictionary lines run at about
  // 30-60 units); it doubles when the estimate is short.
  reserve(size_ + n / 48 + 16);
  std::size_t pos = 0;
  while (pos < n) {
    // One line: up to CR LF, LF or CR; a last line without an end counts.
    std::size_t end = pos;
    std::size_t eq1 = std::u16string::npos, eq2 = std::u16string::npos;
    for (; end < n; ++end) {
      const char16_t c = t[end];
      if (c > u'=') continue;  // letters, Chinese, "|": the common case, one test
      if (c == u'\n' || c == u'\r') break;
      if (c == u'=') {
        if (eq1 == std::u16string::npos) eq1 = end;
        else if (eq2 == std::u16string::npos) eq2 = end;
      }
    }
    if (eq1 != std::u16string::npos) {
      for (std::size_t i = pos; i < eq1; ++i) t[i] = text::lowerChar(t[i]);
      std::u16string_view key(t.data() + pos, eq1 - pos);
      std::size_t vEnd = eq2 == std::u16string::npos ? end : eq2;
      if ((size_ + 1) * 2 > slots_.size()) reserve(size_ + 1);
      insert(Slot{t.data() + pos, static_cast<std::uint32_t>(key.size()),
                  static_cast<std::uint32_t>(vEnd - eq1 - 1), hash(key), 1});
    }
    pos = end;
    if (pos < n && t[pos] == u'\r') ++pos;
    if (pos < n && t[pos] == u'\n' && (pos == end || t[end] == u'\r')) ++pos;
  }
  buffers_.push_back(std::move(buffer));
}

void ViewMap::add(std::u16string_view lowerKey, std::u16string_view value) {
  if (find(lowerKey)) return;
  auto buffer = std::make_unique<std::u16string>();
  buffer->reserve(lowerKey.size() + value.size() + 1);
  buffer->append(lowerKey).append(value);
  reserve(size_ + 1);
  insert(Slot{buffer->data(), static_cast<std::uint32_t>(lowerKey.size()),
              static_cast<std::uint32_t>(value.size()), hash(lowerKey), 0});
  buffers_.push_back(std::move(buffer));
}

std::optional<std::u16string_view> ViewMap::find(std::u16string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t h = hash(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.key) return std::nullopt;
    if (s.hash == h && keyOf(s) == key) return valueOf(s);
  }
}

void ViewMap::clear() {
  slots_.clear();
  size_ = 0;
  buffers_.clear();
}

LexiconStore::LexiconStore(const platform::AddinFolder& folder, const platform::SettingsStore& settings)
    : folder_(folder), settings_(settings) {}

bool LexiconStore::readInto(ViewMap& map, const std::filesystem::path& file) {
  auto bytes = platform::readFile(file);
  if (!bytes) return false;
  map.addLines(text::decodeCodePage(*bytes));
  return true;
}

void LexiconStore::LoadDict() {
  if (!lexicon_.empty()) return;
  long long useUser = settings_.number(keys::UseUserDictionary);
  std::u16string name = settings_.text(keys::UserDictionaryName);
  if (useUser == 1 && !name.empty()) {
    if (auto file = folder_.userFile(name)) {
      if (readInto(lexicon_, *file)) ++filesRead_;
    }
  }
  if (readInto(lexicon_, folder_.file(u"dictionary.txt"))) ++filesRead_;
}

void LexiconStore::LoadRemoveDict() { readInto(exclusion_, folder_.file(u"排除词典.txt")); }

std::u16string_view LexiconStore::lookup(std::u16string_view lowerWord) const {
  return lexicon_.find(lowerWord).value_or(std::u16string_view());
}

void LexiconStore::addEntry(std::u16string_view headword, std::u16string_view value) {
  lexicon_.add(text::lower(headword), value);
}

std::size_t CountSeparators(std::u16string_view s, std::u16string_view separator) {
  if (separator.empty() || !text::contains(s, separator, true)) return 0;
  return text::count(s, separator);
}

}  // namespace sonavel::lexicon
