/*
 * Loads the tab-separated table into one buffer and answers lookups with views into it. loadText
 * cuts the lines into entries and sorts them by headword; find and startingWith rely on that order
 * for their binary searches. The views they return hold only until the table is loaded again or
 * destroyed.
 */
#include "service/zh_table.h"

#include <algorithm>

#include <fstream>
#include <iterator>
#include <system_error>

namespace sonavel::service {

// The old table stays as it was when this returns false, because loadText comes last.
bool ZhTable::load(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  loadText(std::move(text));
  return true;
}

void ZhTable::loadText(std::string text) {
  // The text must be in its final place before the lines are cut, since every entry points into
  // this buffer.
  buffer_ = std::move(text);
  entries_.clear();
  std::string_view all(buffer_);
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    // Accepts Windows line ends; otherwise the last sense would keep the carriage return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // The first two tabs divide the line, and later ones stay in the senses. A line with fewer
    // tabs or no headword is skipped, while an empty pinyin is accepted.
    const std::size_t t1 = line.find('\t');
    if (t1 == std::string_view::npos || t1 == 0) continue;
    const std::size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    entries_.push_back({line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)});
  }
  // UTF-8 byte order is code point order, the order the generator writes.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const ZhEntry& a, const ZhEntry& b) { return a.headword < b.headword; });
}

std::vector<ZhEntry> ZhTable::find(std::string_view headword) const {
  // The probe needs only a headword, as the comparison looks at nothing else. Without a match the
  // range, and so the result, is empty.
  auto [lo, hi] = std::equal_range(entries_.begin(), entries_.end(), ZhEntry{headword, {}, {}},
                                   [](const ZhEntry& a, const ZhEntry& b) { return a.headword < b.headword; });
  return {lo, hi};
}

std::vector<std::string_view> ZhTable::startingWith(std::string_view prefix, std::size_t limit) const {
  std::vector<std::string_view> words;
  // An empty prefix would match the whole table.
  if (prefix.empty() || limit == 0) return words;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), prefix,
                             [](const ZhEntry& a, std::string_view p) { return a.headword < p; });
  // Words with the same prefix form one block in the sorted table, so the loop ends at the first
  // that differs. Equal headwords are neighbours, so comparing with the last word taken is enough
  // to drop repeats.
  for (; it != entries_.end() && it->headword.substr(0, prefix.size()) == prefix; ++it)
    if (it->headword.size() > prefix.size() && (words.empty() || words.back() != it->headword))
      words.push_back(it->headword);
  // Shortest first: the closest relatives of the text lead; equal lengths
  // keep the table's order.
  std::stable_sort(words.begin(), words.end(),
                   [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  // Cut only after sorting; stopping the loop at the limit would keep the first words in byte
  // order instead of the shortest.
  if (words.size() > limit) words.resize(limit);
  return words;
}

}  // namespace sonavel::service
