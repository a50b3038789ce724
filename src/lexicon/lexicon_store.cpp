#include "lexicon/lexicon_store.h"

#include <algorithm>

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

namespace {

std::u16string fromUtf16(std::string_view b, bool bigEndian) {
  std::u16string out(b.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto hi = static_cast<unsigned char>(b[2 * i + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(b[2 * i + (bigEndian ? 1 : 0)]);
    out[i] = static_cast<char16_t>(hi << 8 | lo);
  }
  if (b.size() % 2) out += u'\uFFFD';  // a last odd byte
  return out;
}

// Whether bytes without a mark look like UTF-16 of mostly Latin text: NUL
// bytes, which no text in the code page has, in every other position.
// Returns 0 (no), 1 (little-endian) or 2 (big-endian).
int utf16WithoutMark(std::string_view b) {
  const std::size_t n = std::min<std::size_t>(b.size(), 4096) & ~std::size_t(1);
  if (n < 4) return 0;
  std::size_t evenNul = 0, oddNul = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    evenNul += b[i] == '\0';
    oddNul += b[i + 1] == '\0';
  }
  const std::size_t pairs = n / 2;
  if (oddNul * 4 >= pairs && evenNul * 16 < pairs) return 1;
  if (evenNul * 4 >= pairs && oddNul * 16 < pairs) return 2;
  return 0;
}

}  // namespace

std::u16string decodeDictionary(std::string_view bytes) {
  // Data files are in the code page. An editor that saved one as Unicode
  // marks it (UTF-8 or UTF-16 byte-order mark), or writes UTF-16 with NUL
  // bytes: read as the code page, such a file would give no entry at all.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return text::fromUtf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return fromUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return fromUtf16(bytes.substr(2), true);
  if (int kind = utf16WithoutMark(bytes)) return fromUtf16(bytes, kind == 2);
  return text::decodeCodePage(bytes);
}

LexiconStore::LexiconStore(const platform::AddinFolder& folder, const platform::SettingsStore& settings)
    : folder_(folder), settings_(settings) {}

bool LexiconStore::readInto(ViewMap& map, const std::filesystem::path& file) {
  auto bytes = platform::readFile(file);
  if (!bytes) return false;
  map.addLines(decodeDictionary(*bytes));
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
