// The lexicon: lower-case headword -> dictionary value, loaded from the
// dictionary files of the add-in folder; and the exclusion set.
//
// Dictionary line: headword "=" value. The headword is everything before the
// first "=", the value everything between the first and the second "=";
// neither is trimmed. The first line for a headword wins, within a file and
// across files (the user dictionary is read before "dictionary.txt").
//
// Layout: each file is decoded once into one UTF-16 buffer whose headwords
// are lower-cased in place; the map's keys and values are views into those
// buffers. Loading is one decode, one scan and one hash per line, and the
// table's slots are fetched a few lines ahead of their insert.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform

namespace sonavel::lexicon {

// A map whose keys and values are views into buffers it owns: the entries
// in the order they came, 24 bytes each, and a flat open-addressing table
// (linear probing, power-of-two size) of 8-byte {hash, entry} slots, so a
// load does no allocation per entry and the table it probes at random is a
// third of the size it would be with the entries in it.
class ViewMap {
 public:
  // Adds every dictionary line of the decoded text; known keys are kept.
  void addLines(std::u16string text);
  // Makes room for the lines of about `units` units of text to come in
  // several pieces (addLines of each, in order), as one addLines of the
  // whole would.
  void reserveLines(std::size_t units);
  // Adds one entry unless the (lower-case) key is known; copies both texts.
  void add(std::u16string_view lowerKey, std::u16string_view value);
  // The value, or nothing when the key is not present.
  std::optional<std::u16string_view> find(std::u16string_view key) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  // Every entry, in the order they were added.
  template <typename F>
  void forEach(F f) const {
    for (const Entry& e : entries_) f(keyOf(e), valueOf(e));
  }

  static std::uint32_t hash(std::u16string_view key) noexcept;

 private:
  // The value lies `gap` units after the end of its key in the same buffer
  // (1 for the "=" of a dictionary line).
  struct Entry {
    const char16_t* key;
    std::uint32_t keyLength;
    std::uint32_t valueLength;
    std::uint32_t hash;
    std::uint32_t gap;
  };
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // index + 1; 0: a free slot
  };
  static std::u16string_view keyOf(const Entry& e) { return {e.key, e.keyLength}; }
  static std::u16string_view valueOf(const Entry& e) { return {e.key + e.keyLength + e.gap, e.valueLength}; }
  // Room for `entries` at a load factor of at most 1/2.
  void reserve(std::size_t entries);
  // Adds the entry unless its key is present; the table has room.
  void insert(const Entry& entry);

  std::vector<std::unique_ptr<std::u16string>> buffers_;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

class LexiconStore {
 public:
  LexiconStore(const platform::AddinFolder& folder, const platform::SettingsStore& settings);

  // Loads the dictionaries unless the lexicon already holds an entry:
  // the user dictionary first (when "使用用户词典" is 1 and its name is a
  // plain file name of the folder that exists), then "dictionary.txt".
  // A file in either place that exists but cannot be read (a folder, a FIFO,
  // too large, no permission) throws platform::FileError with the reason.
  void LoadDict();
  // Adds the words of "排除词典.txt" not yet in the exclusion set; read
  // again at every call, the set only grows.
  void LoadRemoveDict();

  // The value of a lower-case word, or the empty text.
  std::u16string_view lookup(std::u16string_view lowerWord) const;
  // Whether the lexicon holds an entry (also one with an empty value).
  bool listed(std::u16string_view text) const { return lexicon_.find(text).has_value(); }
  // Whether a lower-case word is in the exclusion set.
  bool excluded(std::u16string_view lowerWord) const { return exclusion_.find(lowerWord).has_value(); }

  // Drops the whole lexicon so that the next LoadDict reads the files again.
  void discard() { lexicon_.clear(); }

  std::size_t size() const { return lexicon_.size(); }
  const ViewMap& dictLexicon() const { return lexicon_; }
  const ViewMap& dictExclusion() const { return exclusion_; }

  // For tests and tools: entries added in memory, as if read from a file.
  void addEntry(std::u16string_view headword, std::u16string_view value);

  // How many dictionary files LoadDict has read in this store's life.
  std::size_t filesRead() const { return filesRead_; }

 private:
  bool readInto(ViewMap& map, const std::filesystem::path& file);

  const platform::AddinFolder& folder_;
  const platform::SettingsStore& settings_;
  ViewMap lexicon_;
  ViewMap exclusion_;
  std::size_t filesRead_ = 0;
};

// The text of a dictionary file: the code page, unless the file says it is
// Unicode (a UTF-8 or UTF-16 byte-order mark) or is UTF-16 without a mark
// (NUL bytes in every other position, which no code-page text has).
std::u16string decodeDictionary(std::string_view bytes);
// The same text in pieces that follow each other: a large file in the code
// page is cut after line ends that follow an ASCII byte (where the decoder
// is in its first state again, so each piece gives what it gives in the
// whole) and the pieces after the first are decoded on threads of their
// own. `first` gets the first piece's text at once; the others follow.
std::vector<std::future<std::u16string>> decodeDictionaryInPieces(std::string_view bytes, std::u16string& first);

// The number of occurrences of `separator` in `text`, or 0 when the text does
// not contain it. The presence test ignores letter case, the count does not.
std::size_t CountSeparators(std::u16string_view text, std::u16string_view separator);

}  // namespace sonavel::lexicon
