// The record files that lookup writes as it goes: variant words, pending new
// words and the exclusion dictionary. Each is a profile file of the add-in
// folder with one key per word and the value "1".
//
// A batch run records the same word again and again; only the first time
// reaches the disk. The recorder knows which keys each file holds (read once
// when it first looks at the file, then kept up to date by its own writes)
// and trusts that knowledge only while the file is the one it last saw
// (device, inode, size, modification and change time); a file edited or
// removed meanwhile is read again. So a word recorded in an earlier session
// costs no rewrite of the file. The file is looked at no more often than
// `recheck` (a lookup per word must not cost a system call per word). The
// write itself goes through the profile writer, which locks the file and
// reads it again, so a stale picture here can cost a redundant write but
// never a lost word.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sonavel::platform {
class AddinFolder;
}

namespace sonavel::lexicon {

// One record file: its name in the add-in folder and its section.
struct RecordFile {
  std::u16string_view name;
  std::u16string_view section;
};

namespace records {
inline constexpr RecordFile VariantWords{u"变体单词.txt", u"变体单词"};
inline constexpr RecordFile PendingWords{u"待处理生词.txt", u"待处理"};
inline constexpr RecordFile Exclusion{u"排除词典.txt", u"排除词典"};
}  // namespace records

// Whether a text can stand as a key of a profile file: not empty, no "="
// (a reader would cut the key there), no line break or other control
// character (which would split the line), not starting with "[" (which would
// read as a section header).
bool isRecordableKey(std::u16string_view key);

class Recorder {
 public:
  explicit Recorder(const platform::AddinFolder& folder,
                    std::chrono::milliseconds recheck = std::chrono::milliseconds(200));

  // Writes key = "1" into the file's section. A key that cannot stand in a
  // profile file, or a file that cannot be written, is skipped silently;
  // returns whether the key is now recorded.
  bool record(const RecordFile& file, std::u16string_view key);

  // How many writes reached the profile writer (for tests of the cache).
  std::size_t writes() const { return writes_; }

  // While a Batch is held (a batch run holds one), new keys are kept and
  // written together: one write per file for every kBatchKeys new keys,
  // and the rest when the last Batch ends - at the end of the run, stopped
  // or not, or when an exception leaves it. A record then reads as
  // recorded as soon as it is kept.
  static constexpr std::size_t kBatchKeys = 512;
  class Batch {
   public:
    explicit Batch(Recorder& r) : r_(r) { ++r_.batches_; }
    ~Batch() {
      if (--r_.batches_ == 0) r_.flush();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Recorder& r_;
  };
  // Writes the keys kept so far.
  void flush();
  ~Recorder() { flush(); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

 private:
  // The file as stat sees it: replaced (device, inode), grown (size) or
  // rewritten in place (modification and change time).
  struct Stamp {
    std::uint64_t dev = 0, ino = 0;
    std::uintmax_t size = 0;
    std::int64_t mtimeNs = -1, ctimeNs = -1;
    bool operator==(const Stamp&) const = default;
  };
  struct Known {
    std::u16string name;
    std::filesystem::path path;
    Stamp stamp;
    std::chrono::steady_clock::time_point checked{};
    std::unordered_set<std::u16string> keys;  // lower case
    std::u16string section;
    std::vector<std::u16string> kept;  // new keys a Batch holds back
  };
  bool recordKey(const RecordFile& file, std::u16string_view key);
  void flush(Known& known);
  Known& known(std::u16string_view name);
  static Stamp stampOf(const std::filesystem::path& file);

  const platform::AddinFolder& folder_;
  std::chrono::milliseconds recheck_;
  std::vector<Known> known_;  // one per record file
  std::size_t writes_ = 0;
  int batches_ = 0;
};

}  // namespace sonavel::lexicon
