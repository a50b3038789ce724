// The Chinese -> English table of the dictionary service: CC-CEDICT's
// simplified headwords with pinyin and English senses, one file
// ("headword TAB pinyin TAB sense / sense ..."), kept as one UTF-8 buffer
// with its lines sorted by headword, so both the exact look-up and the
// words that begin with a text are binary searches.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sonavel::service {

struct ZhEntry {
  std::string_view headword, pinyin, senses;  // senses separated by " / "
};

class ZhTable {
 public:
  // Replaces the table by the file's lines; false when it cannot be read.
  bool load(const std::filesystem::path& file);
  // For tests: the lines of a table given as text.
  void loadText(std::string text);

  // Every entry of the headword, in the file's order.
  std::vector<ZhEntry> find(std::string_view headword) const;
  // Up to `limit` distinct headwords that begin with `prefix` and are longer
  // than it, shortest first.
  std::vector<std::string_view> startingWith(std::string_view prefix, std::size_t limit) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::string buffer_;
  std::vector<ZhEntry> entries_;  // sorted by headword (bytes), stable
};

}  // namespace sonavel::service
