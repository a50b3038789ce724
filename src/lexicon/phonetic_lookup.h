// Phonetic lookup: the annotation text of one English word (its transcription
// in VUD letters between the configured brackets, optionally followed by its
// explanation), with an inflected form that the lexicon lacks built from its
// stem's transcription plus the spoken ending. Also the two small recorders
// that go with it: correctly spelled unknown words, and exclusions.
//
// The lookup leaves state behind that the annotation reads afterwards
// (LookupState); its owner (the add-in object) injects it together with the
// lexicon, the settings, the add-in folder and the host application.
// Settings are read at the moment of use, never cached here, except during a
// Run (below), which reads them once at its start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lexicon/lookup_records.h"

namespace sonavel::platform {
class AddinFolder;
class SettingsStore;
}  // namespace sonavel::platform

namespace sonavel::host {
class Application;
class Range;
}  // namespace sonavel::host

namespace sonavel::lexicon {

class LexiconStore;

// What the last lookups left for the annotation that follows them.
struct LookupState {
  // The stemmer's result for the last word the lexicon missed; empty when no
  // listed stem was found. Untouched by a word that is listed itself.
  std::u16string strStem;
  // "保留中文" and "保留音标" as read by the last direct hit in full mode.
  std::u16string varKeepChinese;
  std::u16string varKeepPhonetic;
  // "左括号" and "右括号" as read by the last full-mode call that framed a
  // phonetic.
  std::u16string varLeftBracket;
  std::u16string strRightBracket;
  // The word being annotated: set by the caller before a full-mode lookup.
  std::shared_ptr<host::Range> rngWord;
  // Set by a full-mode lookup that missed the lexicon: from the start of
  // rngWord plus the stem's length to the end of rngWord (the inflectional
  // ending; the whole word when no stem was found). Null after such a lookup
  // without rngWord or host, or when the host failed to make the range.
  std::shared_ptr<host::Range> rngEnding;
};

class PhoneticLookup {
 public:
  // Everything given must outlive the lookup. `app` may be null where no
  // document is involved (bare lookups, tools): full-mode range work is then
  // skipped and RecordNewWord records nothing.
  PhoneticLookup(LexiconStore& lexicon, const platform::SettingsStore& settings,
                 const platform::AddinFolder& folder, host::Application* app, LookupState& state);

  // The annotation text of strW, or the empty text when neither the word nor
  // a stem of it is listed. Full mode (OnlySymb false): framed by the
  // brackets, the default transcription only unless "音标选择" is 0, the
  // explanation appended for a listed word when "保留中文" is 1, and a word
  // found through its stem coloured with "变体单词颜色". Bare mode: the
  // old-notation transcription only. Sel is accepted and ignored.
  std::u16string GetYinbiao(std::u16string_view strW, bool OnlySymb, int Sel = 1);
  // The same into `out`, whose storage a caller looking up word after word
  // reuses.
  void GetYinbiaoInto(std::u16string_view strW, bool OnlySymb, std::u16string& out);

  // Records a correctly spelled word of letters a-z only (2 to 255
  // characters) in the pending-words file.
  void RecordNewWord(std::u16string_view word);

  // Adds the first word of the host's selection, trimmed, to the exclusion
  // dictionary; the exclusion set learns it at the next LoadRemoveDict.
  void myAddtoRMD();

  LookupState& state() { return state_; }
  Recorder& recorder() { return recorder_; }

  // One pass over many words (the batch annotation). While a Run lives, the
  // lookup takes its settings as the Run's start found them, and a word the
  // lexicon lists gives, the second time it is asked for in full mode, the
  // text of the first time without another look-up (a lesson repeats its
  // words). Words found through their stem are looked up every time: their
  // lookup colours and records the word at hand. Runs do not nest.
  class Run {
   public:
    explicit Run(PhoneticLookup& lookup);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    PhoneticLookup& lookup_;
  };

 private:
  // The settings a lookup reads.
  struct Settings {
    long long style = 0;         // "音标类型"
    long long choice = 0;        // "音标选择"
    long long variantColor = 0;  // "变体单词颜色"
    std::u16string keepChinese, keepPhonetic, left, right;
    bool framed = false;  // "保留音标" is 1
  };
  Settings read(bool full) const;
  std::u16string lookUp(std::u16string_view strW, bool OnlySymb, const Settings& s, bool& direct);
  std::u16string stemPath(std::u16string_view word0, std::u16string_view w, bool bare, const Settings& s);
  std::u16string frame(std::u16string p, const Settings& s);

  struct WordHash {
    using is_transparent = void;
    // Words are a few characters: a multiply per character beats the
    // library's byte hash.
    std::size_t operator()(std::u16string_view w) const noexcept {
      std::uint64_t h = 0x9E3779B97F4A7C15ull ^ w.size();
      for (char16_t c : w) h = (h ^ c) * 0x100000001B3ull;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };

  LexiconStore& lexicon_;
  const platform::SettingsStore& settings_;
  host::Application* app_;
  LookupState& state_;
  Recorder recorder_;
  std::optional<Settings> run_;  // the settings of the Run alive, if any
  // Full-mode texts of listed words in the Run alive, by the text asked for.
  std::unordered_map<std::u16string, std::u16string, WordHash, std::equal_to<>> runTexts_;
};

}  // namespace sonavel::lexicon
