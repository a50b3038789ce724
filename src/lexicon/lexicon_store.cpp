#include "lexicon/lexicon_store.h"

#include <algorithm>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::lexicon {

namespace keys = settings::keys;

namespace {

// FNV-1a over the UTF-16 units, with a final mix so that the low bits used
// for the slot index depend on every unit.
constexpr std::uint64_t kFnvBasis = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

inline std::uint32_t finishHash(std::uint64_t h) {
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

// Lower-cases a headword in place and returns the hash of the result, in one
// pass (the same hash as ViewMap::hash of the lowered text).
inline std::uint32_t lowerAndHash(char16_t* p, std::size_t n) {
  std::uint64_t h = kFnvBasis;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text::lowerChar(p[i]);
    p[i] = c;
    h ^= c;
    h *= kFnvPrime;
  }
  return finishHash(h);
}

// The position of the next "=", LF or CR at or after `i`, or `n`. Eight
// units at a time where the processor has SSE2: dictionary lines are long
// and hold few of them.
inline std::size_t nextMark(const char16_t* t, std::size_t i, std::size_t n) {
#ifdef __SSE2__
  const __m128i eq = _mm_set1_epi16(u'=');
  const __m128i lf = _mm_set1_epi16(u'\n');
  const __m128i cr = _mm_set1_epi16(u'\r');
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, eq), _mm_cmpeq_epi16(v, lf)),
                                     _mm_cmpeq_epi16(v, cr));
    if (const int bits = _mm_movemask_epi8(hit)) return i + (static_cast<unsigned>(__builtin_ctz(bits)) >> 1);
  }
#endif
  for (; i < n; ++i)
    if (t[i] == u'=' || t[i] == u'\n' || t[i] == u'\r') return i;
  return n;
}

}  // namespace

std::uint32_t ViewMap::hash(std::u16string_view key) noexcept {
  std::uint64_t h = kFnvBasis;
  for (char16_t c : key) {
    h ^= c;
    h *= kFnvPrime;
  }
  return finishHash(h);
}

void ViewMap::reserve(std::size_t entries) {
  std::size_t want = 16;
  while (want < entries * 2) want <<= 1;
  if (want <= slots_.size()) return;
  slots_.assign(want, Slot{});
  const std::size_t mask = want - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    std::size_t i = entries_[e].hash & mask;
    while (slots_[i].entry) i = (i + 1) & mask;
    slots_[i] = Slot{entries_[e].hash, static_cast<std::uint32_t>(e + 1)};
  }
}

void ViewMap::insert(const Entry& entry) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = entry.hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.entry) {
      entries_.push_back(entry);
      s = Slot{entry.hash, static_cast<std::uint32_t>(entries_.size())};
      return;
    }
    if (s.hash == entry.hash && keyOf(entries_[s.entry - 1]) == keyOf(entry)) return;  // the first entry wins
  }
}

void ViewMap::addLines(std::u16string textIn) {
  auto buffer = std::make_unique<std::u16string>(std::move(textIn));
  char16_t* const t = buffer->data();
  const std::size_t n = buffer->size();
  // Size the table from the text's length (dictionary lines run at about
  // 30-60 units); it doubles when the estimate is short.
  reserve(size() + n / 48 + 16);
  // The entries for lines as short as 24 units: capacity not filled is
  // never touched, so costs nothing, and the entries are never moved.
  entries_.reserve(size() + n / 24 + 16);
  // Lines wait a few places in a ring while their slot is fetched: an
  // insert then finds its slot in the cache instead of waiting for memory.
  constexpr std::size_t kAhead = 8;
  Entry pending[kAhead];
  std::size_t queued = 0;  // lines in the ring; the oldest at (next - queued)
  std::size_t next = 0;
  auto drain = [&] {
    for (; queued; --queued) insert(pending[(next - queued) % kAhead]);
  };
  std::size_t pos = 0;
  while (pos < n) {
    // One line: up to CR LF, LF or CR; a last line without an end counts.
    std::size_t eq1 = std::u16string::npos, eq2 = std::u16string::npos;
    std::size_t end = pos;
    for (;;) {
      end = nextMark(t, end, n);
      if (end == n || t[end] != u'=') break;
      if (eq1 == std::u16string::npos) eq1 = end;
      else if (eq2 == std::u16string::npos) eq2 = end;
      ++end;
    }
    if (eq1 != std::u16string::npos) {
      const std::size_t vEnd = eq2 == std::u16string::npos ? end : eq2;
      const Entry e{t + pos, static_cast<std::uint32_t>(eq1 - pos), static_cast<std::uint32_t>(vEnd - eq1 - 1),
                    lowerAndHash(t + pos, eq1 - pos), 1};
      if ((size() + queued + 1) * 2 > slots_.size()) {
        drain();
        reserve(size() + 1);
      }
      if (queued == kAhead) {
        insert(pending[next % kAhead]);
        --queued;
      }
      __builtin_prefetch(&slots_[e.hash & (slots_.size() - 1)]);
      pending[next % kAhead] = e;
      ++next;
      ++queued;
    }
    pos = end;
    if (pos < n && t[pos] == u'\r') ++pos;
    if (pos < n && t[pos] == u'\n' && (pos == end || t[end] == u'\r')) ++pos;
  }
  drain();
  buffers_.push_back(std::move(buffer));
}

void ViewMap::reserveLines(std::size_t units) {
  reserve(size() + units / 48 + 16);
  entries_.reserve(size() + units / 24 + 16);
}

void ViewMap::add(std::u16string_view lowerKey, std::u16string_view value) {
  if (find(lowerKey)) return;
  auto buffer = std::make_unique<std::u16string>();
  buffer->reserve(lowerKey.size() + value.size() + 1);
  buffer->append(lowerKey).append(value);
  reserve(size() + 1);
  insert(Entry{buffer->data(), static_cast<std::uint32_t>(lowerKey.size()), static_cast<std::uint32_t>(value.size()),
               hash(lowerKey), 0});
  buffers_.push_back(std::move(buffer));
}

std::optional<std::u16string_view> ViewMap::find(std::u16string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t h = hash(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.entry) return std::nullopt;
    if (s.hash == h) {
      const Entry& e = entries_[s.entry - 1];
      if (keyOf(e) == key) return valueOf(e);
    }
  }
}

void ViewMap::clear() {
  slots_.clear();
  entries_.clear();
  buffers_.clear();
}

namespace {

// A last odd byte stands for a character that is not there.
std::u16string fromUtf16(std::string_view b, bool bigEndian) {
  std::u16string out = text::fromUtf16Bytes(b, bigEndian);
  if (b.size() % 2) out += u'\uFFFD';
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

std::vector<std::future<std::u16string>> decodeDictionaryInPieces(std::string_view bytes, std::u16string& first) {
  std::vector<std::future<std::u16string>> rest;
  // Below a megabyte, or marked as Unicode, or in another code page (some
  // keep a state from line to line), or holding a SUB byte (which the
  // decoder treats by looking at the whole): one piece.
  constexpr std::size_t kPiece = 512u << 10;
  const bool plain = bytes.size() >= 2 * kPiece && bytes.substr(0, 3) != "\xEF\xBB\xBF" &&
                     bytes.substr(0, 2) != "\xFF\xFE" && bytes.substr(0, 2) != "\xFE\xFF" &&
                     utf16WithoutMark(bytes) == 0 && bytes.find('\x1a') == std::string_view::npos;
  const std::string codePage = plain ? text::codePageName() : std::string();
  if (!plain || codePage != "windows-936") {
    first = decodeDictionary(bytes);
    return rest;
  }
  const std::size_t pieces = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
  std::vector<std::string_view> cut;
  std::size_t from = 0;
  for (std::size_t k = 1; k < pieces; ++k) {
    // After the first line end at or past the k-th share that follows ASCII.
    std::size_t at = std::max(from, bytes.size() * k / pieces);
    for (;;) {
      at = bytes.find('\n', at);
      if (at == std::string_view::npos || at == 0 || static_cast<unsigned char>(bytes[at - 1]) < 0x80) break;
      ++at;
    }
    if (at == std::string_view::npos || at + 1 >= bytes.size()) break;
    cut.push_back(bytes.substr(from, at + 1 - from));
    from = at + 1;
  }
  cut.push_back(bytes.substr(from));
  for (std::size_t k = 1; k < cut.size(); ++k)
    rest.push_back(std::async(std::launch::async, [piece = cut[k], codePage] { return text::decodeCodePage(piece, codePage); }));
  first = text::decodeCodePage(cut[0], codePage);
  return rest;
}

LexiconStore::LexiconStore(const platform::AddinFolder& folder, const platform::SettingsStore& settings)
    : folder_(folder), settings_(settings) {}

bool LexiconStore::readInto(ViewMap& map, const std::filesystem::path& file) {
  auto bytes = platform::readFile(file);
  if (!bytes) return false;
  // The first piece's lines go into the map while the others are decoded.
  std::u16string first;
  std::vector<std::future<std::u16string>> rest = decodeDictionaryInPieces(*bytes, first);
  if (!rest.empty()) map.reserveLines(bytes->size());
  map.addLines(std::move(first));
  for (auto& piece : rest) map.addLines(piece.get());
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
