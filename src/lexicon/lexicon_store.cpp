#include "lexicon/lexicon_store.h"

#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace sonavel::lexicon {

namespace keys = settings::keys;

void ViewMap::addLines(std::u16string textIn) {
  auto buffer = std::make_unique<std::u16string>(std::move(textIn));
  std::u16string& t = *buffer;
  const std::size_t n = t.size();
  map_.reserve(map_.size() + n / 24 + 16);
  std::size_t pos = 0;
  while (pos < n) {
    // One line: up to CR LF, LF or CR; a last line without an end counts.
    std::size_t end = pos;
    std::size_t eq1 = std::u16string::npos, eq2 = std::u16string::npos;
    while (end < n && t[end] != u'\n' && t[end] != u'\r') {
      if (t[end] == u'=') {
        if (eq1 == std::u16string::npos) eq1 = end;
        else if (eq2 == std::u16string::npos) eq2 = end;
      }
      ++end;
    }
    if (eq1 != std::u16string::npos) {
      for (std::size_t i = pos; i < eq1; ++i) t[i] = text::lowerChar(t[i]);
      std::u16string_view key(t.data() + pos, eq1 - pos);
      std::size_t vEnd = eq2 == std::u16string::npos ? end : eq2;
      std::u16string_view value(t.data() + eq1 + 1, vEnd - eq1 - 1);
      map_.try_emplace(key, value);
    }
    pos = end;
    if (pos < n && t[pos] == u'\r') ++pos;
    if (pos < n && t[pos] == u'\n' && (pos == end || t[end] == u'\r')) ++pos;
  }
  buffers_.push_back(std::move(buffer));
}

void ViewMap::add(std::u16string_view lowerKey, std::u16string_view value) {
  if (map_.find(lowerKey) != map_.end()) return;
  auto buffer = std::make_unique<std::u16string>();
  buffer->reserve(lowerKey.size() + value.size());
  buffer->append(lowerKey).append(value);
  std::u16string_view all(*buffer);
  map_.emplace(all.substr(0, lowerKey.size()), all.substr(lowerKey.size()));
  buffers_.push_back(std::move(buffer));
}

const std::u16string_view* ViewMap::find(std::u16string_view key) const {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

void ViewMap::clear() {
  map_.clear();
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
  const std::u16string_view* v = lexicon_.find(lowerWord);
  return v ? *v : std::u16string_view();
}

void LexiconStore::addEntry(std::u16string_view headword, std::u16string_view value) {
  lexicon_.add(text::lower(headword), value);
}

std::size_t CountSeparators(std::u16string_view s, std::u16string_view separator) {
  if (separator.empty() || !text::contains(s, separator, true)) return 0;
  return text::count(s, separator);
}

}  // namespace sonavel::lexicon
