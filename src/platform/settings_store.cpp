#include "platform/settings_store.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "text/ustring.h"

namespace sonavel::platform {

namespace fs = std::filesystem;
using text::u16;

namespace {

constexpr std::u16string_view kSection = u"Options";
// How often the file's modification time is checked at most.
constexpr long long kCheckIntervalMs = 200;

// A batch run reads settings for every word: the coarse clock costs a few
// nanoseconds where the precise one costs tens.
long long coarseMilliseconds() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Parses the "[Options]" section of the INI text. Keys are trimmed, values
// are not: a text setting such as the left bracket " [" keeps its spaces,
// as it was stored (only the line end goes). Readers of numbers and flags
// allow blanks around them, so hand-edited "音量 = 30" still reads 30.
std::map<u16, u16, std::less<>> parse(std::string_view bytes) {
  std::map<u16, u16, std::less<>> values;
  u16 all = text::fromUtf8(bytes);
  bool inOptions = false;
  for (text::u16v line : text::splitViews(all, u"\n")) {
    // A line ends in LF or CR LF; a hand edit may leave more CRs before it,
    // which no value can hold (a write refuses them), so all of them go and
    // a rewrite cannot shorten a value by one.
    while (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    u16 t = text::trim(line);
    if (t.empty() || t[0] == u';' || t[0] == u'#') continue;
    if (t.front() == u'[' && t.back() == u']') {
      inOptions = text::lower(t.substr(1, t.size() - 2)) == text::lower(kSection);
      continue;
    }
    if (!inOptions) continue;
    std::size_t eq = line.find(u'=');
    if (eq == u16::npos) continue;
    values.emplace(text::trim(line.substr(0, eq)), u16(line.substr(eq + 1)));
  }
  return values;
}

}  // namespace

SettingsStore::SettingsStore(fs::path file) : file_(file.empty() ? defaultPath() : std::move(file)) {}

SettingsStore& SettingsStore::operator=(const SettingsStore& o) {
  if (this == &o) return *this;
  file_ = o.file_;
  values_ = o.values_;
  overrides_ = o.overrides_;
  loadedStamp_ = o.loadedStamp_;
  loaded_ = o.loaded_;
  lastCheckMs_ = o.lastCheckMs_;
  parsed_.clear();
  std::fill(std::begin(slots_), std::end(slots_), 0);
  ++generation_;
  return *this;
}

SettingsStore& SettingsStore::operator=(SettingsStore&& o) noexcept {
  if (this == &o) return *this;
  file_ = std::move(o.file_);
  values_ = std::move(o.values_);
  overrides_ = std::move(o.overrides_);
  loadedStamp_ = o.loadedStamp_;
  loaded_ = o.loaded_;
  lastCheckMs_ = o.lastCheckMs_;
  parsed_.clear();
  std::fill(std::begin(slots_), std::end(slots_), 0);
  ++generation_;
  o.parsed_.clear();
  std::fill(std::begin(o.slots_), std::end(o.slots_), 0);
  ++o.generation_;
  return *this;
}

fs::path SettingsStore::defaultPath() {
  if (const char* env = std::getenv("SONAVEL_CONFIG"); env && *env) return fs::path(env);
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    base = ".";
  }
  return base / "sonavel" / "settings.ini";
}

SettingsStore::FileStamp SettingsStore::stampOf(const fs::path& file) {
  FileStamp st;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return st;
  st.exists = true;
  st.dev = static_cast<std::uint64_t>(info.st_dev);
  st.ino = static_cast<std::uint64_t>(info.st_ino);
  st.size = static_cast<std::int64_t>(info.st_size);
  st.mtimeNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  st.ctimeNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return st;
}

std::string SettingsStore::readBytes() const {
  // A settings "file" that is a folder, a FIFO or absurdly large reads as
  // empty (every reader sees its defaults) rather than blocking or failing
  // a reader; a write then reports it.
  try {
    return readFile(file_, kMaxSettingsBytes).value_or(std::string());
  } catch (const FileError&) {
    return std::string();
  }
}

void SettingsStore::refresh() const {
  if (held_ > 0 && loaded_) return;
  const long long now = coarseMilliseconds();
  if (loaded_ && now - lastCheckMs_ < kCheckIntervalMs) return;
  lastCheckMs_ = now;
  const FileStamp stamp = stampOf(file_);
  if (loaded_ && stamp == loadedStamp_) return;
  values_ = stamp.exists ? parse(readBytes()) : decltype(values_)();
  ++generation_;
  loadedStamp_ = stamp;
  loaded_ = true;
}

std::u16string SettingsStore::get(std::u16string_view key, std::u16string_view fallback) const {
  if (!overrides_.empty())
    if (auto o = overrides_.find(key); o != overrides_.end()) return o->second;
  refresh();
  auto it = values_.find(key);
  return it == values_.end() ? u16(fallback) : it->second;
}

bool SettingsStore::has(std::u16string_view key) const {
  refresh();
  return overrides_.find(key) != overrides_.end() || values_.find(key) != values_.end();
}

void SettingsStore::set(std::u16string_view key, std::u16string_view value) { setAll({{u16(key), u16(value)}}); }

void SettingsStore::setAll(const std::vector<std::pair<u16, u16>>& values) {
  // One key=value line each: a line end (or "=" in a key) would write a
  // different entry than the one asked for.
  for (const auto& [key, value] : values) {
    if (key.empty() || key.find_first_of(u"=\r\n[") != std::u16string_view::npos ||
        value.find_first_of(u"\r\n") != std::u16string_view::npos)
      throw std::invalid_argument("设置项和设置值不能包含换行（设置项也不能包含“=”或“[”）");
    // The file's reader trims keys: a key is stored as it will be read. A
    // key the reader takes for a comment would never be read back.
    const u16 name = text::trim(key);
    if (name.empty()) throw std::invalid_argument("设置项不能为空");
    if (name.front() == u';' || name.front() == u'#') throw std::invalid_argument("设置项不能以“;”或“#”开头");
  }
  // Under the file's lock the file is read again and only these keys change,
  // so a key another process wrote meanwhile is kept. Memory follows the
  // file: after a failed write it holds what the file holds.
  FileLock lock(file_);
  std::string old;
  try {
    old = readFile(file_, kMaxSettingsBytes).value_or(std::string());
  } catch (const FileError& e) {
    throw std::runtime_error(std::string("无法保存设置：") + e.what());
  }
  auto fresh = parse(old);
  for (const auto& [key, value] : values) fresh[text::trim(key)] = value;
  loaded_ = true;
  lastCheckMs_ = coarseMilliseconds();
  try {
    writeFileAtomic(file_, serialize(old, fresh));
  } catch (const std::exception& e) {
    values_ = parse(old);
    ++generation_;
    loadedStamp_ = stampOf(file_);
    throw std::runtime_error(std::string("无法保存设置：") + e.what());
  }
  values_ = std::move(fresh);
  ++generation_;
  loadedStamp_ = stampOf(file_);
}

std::string SettingsStore::serialize(std::string_view old, const std::map<u16, u16, std::less<>>& values) {
  // Keep every other section of the file as it was; rewrite "[Options]".
  std::string out;
  bool skipping = false;
  std::size_t pos = 0;
  while (pos < old.size()) {
    std::size_t nl = old.find('\n', pos);
    std::string_view line(old.data() + pos, (nl == std::string::npos ? old.size() : nl + 1) - pos);
    pos += line.size();
    u16 t = text::trim(text::fromUtf8(line.substr(0, line.find_first_of("\r\n"))));
    if (!t.empty() && t.front() == u'[' && t.back() == u']')
      skipping = text::lower(t.substr(1, t.size() - 2)) == text::lower(kSection);
    if (!skipping) {
      out.append(line);
      if (line.back() != '\n') out.push_back('\n');
    }
  }
  out += "[" + text::toUtf8(kSection) + "]\n";
  for (const auto& [k, v] : values) out += text::toUtf8(k) + "=" + text::toUtf8(v) + "\n";
  return out;
}

// A batch run reads a dozen numbers per word: each is parsed once per
// generation of the values, not copied and parsed at every read.
const SettingsStore::Parsed& SettingsStore::parsed(const settings::Key& key) const {
  if (held_ == 0 || !loaded_) refresh();
  const char16_t* address = key.name.data();
  const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)) * 0x9E3779B97F4A7C15ull;
  std::uint16_t& slot = slots_[h >> (64 - kSlotBits)];
  if (slot == 0 || slot > parsed_.size() || parsed_[slot - 1].address != address) {
    auto it = std::find_if(parsed_.begin(), parsed_.end(), [&](const Parsed& p) { return p.address == address; });
    if (it == parsed_.end()) {
      // Keys made on the fly could add entries without end: the cache starts over.
      if (parsed_.size() >= 256) parsed_.clear();
      Parsed fresh;
      fresh.address = address;
      it = parsed_.insert(parsed_.end(), std::move(fresh));
    }
    slot = static_cast<std::uint16_t>(it - parsed_.begin() + 1);
  }
  Parsed& p = parsed_[slot - 1];
  // Names and defaults are a few characters: compared in line, not by a
  // library call per read.
  auto same = [](const std::u16string& a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const char* x = reinterpret_cast<const char*>(a.data());
    const char* y = reinterpret_cast<const char*>(b.data());
    const std::size_t bytes = b.size() * sizeof(char16_t);
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {  // four characters at a time
      std::uint64_t u, v;
      std::memcpy(&u, x + i, 8);
      std::memcpy(&v, y + i, 8);
      if (u != v) return false;
    }
    for (; i < bytes; i += 2)
      if (a[i / 2] != b[i / 2]) return false;
    return true;
  };
  if (p.generation == generation_ && same(p.name, key.name) && same(p.fallback, key.fallback)) return p;
  p.name = key.name;
  p.fallback = key.fallback;
  p.fallbackValue = 0;
  text::parseInt(key.fallback, p.fallbackValue);
  p.text = nullptr;
  if (auto o = overrides_.find(key.name); o != overrides_.end()) p.text = &o->second;
  else if (auto v = values_.find(key.name); v != values_.end()) p.text = &v->second;
  p.value = 0;
  // A number outside the key's range (a file edited by hand) counts as no
  // number: the reader gets the default.
  p.ok = text::parseInt(p.text ? *p.text : p.fallback, p.value) && p.value >= key.min && p.value <= key.max;
  p.generation = generation_;
  return p;
}

std::u16string_view SettingsStore::textView(const settings::Key& key) const {
  const Parsed& p = parsed(key);
  return p.text ? *p.text : p.fallback;
}

long long SettingsStore::number(const settings::Key& key) const {
  const Parsed& p = parsed(key);
  return p.ok ? p.value : p.fallbackValue;
}

long long SettingsStore::number(const settings::Key& key, long long fallback) const {
  // Not a number (hand-edited file): the reader's default.
  const Parsed& p = parsed(key);
  return p.ok ? p.value : fallback;
}

bool SettingsStore::flag(const settings::Key& key) const {
  u16 v = text::lower(text::trim(this->text(key)));
  if (v == u"true") return true;
  if (v == u"false") return false;
  long long n = 0;
  if (text::parseInt(v, n)) return n != 0;
  return text::lower(key.fallback) == u"true";
}

void SettingsStore::overrideForRun(std::u16string_view key, std::u16string_view value) {
  overrides_[u16(key)] = u16(value);
  ++generation_;
}

}  // namespace sonavel::platform
