#include "platform/speech_engine.h"

#include <espeak-ng/speak_lib.h>
#include <out123.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/audio_player.h"

namespace sonavel::platform {

namespace {

const std::map<std::string, std::u16string>& languageIds() {
  static const std::map<std::string, std::u16string> ids = {
      {"en", u"9"},       {"en-us", u"409"},  {"en-gb", u"809"},   {"en-uk", u"809"},  {"en-au", u"c09"},
      {"en-ca", u"1009"}, {"en-nz", u"1409"}, {"en-ie", u"1809"},  {"en-za", u"1c09"}, {"en-jm", u"2009"},
      {"en-029", u"2409"}, {"en-in", u"4009"}, {"zh", u"804"},     {"cmn", u"804"},    {"cmn-latn-pinyin", u"804"},
      {"yue", u"c04"},    {"fr", u"40c"},     {"fr-fr", u"40c"},   {"fr-be", u"80c"},  {"fr-ch", u"100c"},
      {"de", u"407"},     {"es", u"c0a"},     {"es-419", u"580a"}, {"it", u"410"},     {"ja", u"411"},
      {"ko", u"412"},     {"ru", u"419"},     {"pt", u"816"},      {"pt-br", u"416"},  {"nl", u"413"},
      {"sv", u"41d"},     {"pl", u"415"},     {"ar", u"401"},      {"hi", u"439"},     {"vi", u"42a"},
      {"th", u"41e"},     {"tr", u"41f"},     {"el", u"408"},      {"cs", u"405"},     {"da", u"406"},
      {"fi", u"40b"},     {"hu", u"40e"},     {"nb", u"414"},      {"uk", u"422"},     {"he", u"40d"},
      {"id", u"421"},     {"ms", u"43e"},     {"ro", u"418"},      {"bg", u"402"},     {"hr", u"41a"},
      {"sk", u"41b"},     {"sl", u"424"},     {"sr", u"81a"},      {"lt", u"427"},     {"lv", u"426"},
      {"et", u"425"},     {"is", u"40f"},     {"ga", u"83c"},      {"cy", u"452"},     {"ca", u"403"},
      {"eu", u"42d"},     {"fa", u"429"},     {"ur", u"420"},      {"bn", u"445"},     {"ta", u"449"},
      {"te", u"44a"},     {"ka", u"437"},     {"hy", u"42b"},      {"sw", u"441"},     {"af", u"436"},
  };
  return ids;
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool isWordChar(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) || c == U'_'; }

bool isCjk(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_SUCCESS(status) && (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
                               script == USCRIPT_HANGUL || script == USCRIPT_BOPOMOFO);
}

bool isNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c >= 0x80;
}
bool isNameChar(char16_t c) { return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }
bool isMarkupSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool isAsciiAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A character a web address or an e-mail address can hold, as they are
// written in running text: printable ASCII but for spaces, quotes and the
// brackets that set an address off.
bool isAddressChar(char16_t c) {
  return c > u' ' && c < 0x7f && c != u'"' && c != u'<' && c != u'>' && c != u'`' && c != u'{' && c != u'}' &&
         c != u'|' && c != u'\\' && c != u'^';
}

bool startsWithNoCase(std::u16string_view t, std::size_t at, std::u16string_view prefix) {
  if (t.size() - at < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    char16_t c = t[at + k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

// The end of an address that runs from `from` up to `to`, without the
// punctuation that follows it in the sentence ("see https://x.org/a."), and
// without a closing bracket it does not open itself ("(https://x.org)").
std::size_t trimAddress(std::u16string_view t, std::size_t from, std::size_t to) {
  while (to > from) {
    char16_t c = t[to - 1];
    if (c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u'\'') {
      --to;
    } else if (c == u')' || c == u']') {
      char16_t open = c == u')' ? u'(' : u'[';
      std::u16string_view body = t.substr(from, to - from);
      if (std::count(body.begin(), body.end(), open) >= std::count(body.begin(), body.end(), c)) break;
      --to;
    } else {
      break;
    }
  }
  return to;
}

// Web addresses ("https://example.org/a?b=1", "www.example.org") and e-mail
// addresses ("li.ming@example.edu.cn") in `t`: their points, question marks
// and exclamation marks are no sentence ends, so each punctuation mark in
// one becomes a letter in `t`, which only the sentence breaker reads.
void maskAddresses(std::u16string& t) {
  const std::size_t n = t.size();
  auto mask = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (!isAsciiAlnum(t[k])) t[k] = u'a';
  };
  std::size_t i = 0;
  while (i < n) {
    bool boundary = i == 0 || !isAsciiAlnum(t[i - 1]);
    std::size_t start = std::u16string::npos;
    if (boundary && isAsciiAlnum(t[i])) {
      std::size_t k = i;
      while (k < n && k - i < 32 && (isAsciiAlnum(t[k]) || t[k] == u'+' || t[k] == u'-' || t[k] == u'.')) ++k;  // a scheme is short
      if (k + 2 < n && t[k] == u':' && t[k + 1] == u'/' && t[k + 2] == u'/') start = i;  // scheme://
      else if (startsWithNoCase(t, i, u"mailto:") || startsWithNoCase(t, i, u"www.")) start = i;
    }
    if (start != std::u16string::npos) {
      std::size_t end = start;
      while (end < n && isAddressChar(t[end])) ++end;
      end = trimAddress(t, start, end);
      mask(start, end);
      i = std::max(end, i + 1);
      continue;
    }
    if (t[i] == u'@' && i > 0 && isAddressChar(t[i - 1])) {
      // local@domain.tld: the domain needs a point inside it.
      std::size_t from = i;
      while (from > 0 && i - from < 64 && (isAsciiAlnum(t[from - 1]) || std::u16string_view(u"._%+-").find(t[from - 1]) !=
                                                              std::u16string_view::npos))
        --from;
      std::size_t to = i + 1;
      while (to < n && (isAsciiAlnum(t[to]) || t[to] == u'.' || t[to] == u'-')) ++to;
      to = trimAddress(t, i + 1, to);
      std::u16string_view domain(t.data() + i + 1, to - i - 1);
      if (from < i && domain.find(u'.') != std::u16string_view::npos && domain.front() != u'.') {
        mask(from, to);
        i = to;
        continue;
      }
    }
    ++i;
  }
}

}  // namespace

long markupEnd(std::u16string_view t, std::size_t at) {
  const std::size_t n = t.size();
  if (at >= n || t[at] != u'<') return -1;
  auto found = [&](std::u16string_view close, std::size_t from) -> long {
    std::size_t k = t.find(close, from);
    return k == std::u16string_view::npos ? -1 : static_cast<long>(k + close.size());
  };
  std::size_t k = at + 1;
  if (t.substr(at, 4) == u"<!--") return found(u"-->", at + 4);
  if (k < n && t[k] == u'?') return found(u"?>", k + 1);
  if (k < n && t[k] == u'!') {
    if (k + 1 >= n || !(isNameStart(t[k + 1]) || t[k + 1] == u'[')) return -1;
    return found(u">", k + 1);
  }
  auto name = [&] {
    if (k >= n || !isNameStart(t[k])) return false;
    while (k < n && isNameChar(t[k])) ++k;
    return true;
  };
  auto spaces = [&] {
    std::size_t from = k;
    while (k < n && isMarkupSpace(t[k])) ++k;
    return k > from;
  };
  if (k < n && t[k] == u'/') {  // end tag
    ++k;
    if (!name()) return -1;
    spaces();
    return k < n && t[k] == u'>' ? static_cast<long>(k + 1) : -1;
  }
  if (!name()) return -1;
  for (;;) {  // attributes: name = "value" or 'value'
    bool spaced = spaces();
    if (k < n && t[k] == u'>') return static_cast<long>(k + 1);
    if (k + 1 < n && t[k] == u'/' && t[k + 1] == u'>') return static_cast<long>(k + 2);
    if (!spaced || !name()) return -1;
    spaces();
    if (k >= n || t[k] != u'=') return -1;
    ++k;
    spaces();
    if (k >= n || (t[k] != u'"' && t[k] != u'\'')) return -1;
    std::size_t close = t.find(t[k], k + 1);
    if (close == std::u16string_view::npos || t.substr(k + 1, close - k - 1).find(u'<') != std::u16string_view::npos)
      return -1;
    k = close + 1;
  }
}

void segmentText(std::u16string_view text, bool xml, std::vector<TextSpan>& words, std::vector<TextSpan>& sentences) {
  // What the reader sees: markup blanked, every offset kept.
  std::u16string t(text);
  const long n = static_cast<long>(t.size());
  if (xml) {
    for (std::size_t i = t.find(u'<'); i != std::u16string::npos; i = t.find(u'<', i + 1)) {
      long end = markupEnd(t, i);
      if (end < 0) continue;
      std::fill(t.begin() + static_cast<long>(i), t.begin() + end, u' ');
      i = static_cast<std::size_t>(end - 1);
    }
  }

  // A table cell's end mark ends what is in the cell, as a paragraph does.
  std::replace(t.begin(), t.end(), u'\u0007', u'\u2029');

  long i = 0, wordStart = -1;
  bool wordIsCjk = false;
  auto endWord = [&](long at) {
    if (wordStart >= 0) words.push_back({wordStart, at});
    wordStart = -1;
  };
  while (i < n) {
    char32_t c;
    long next = i;
    U16_NEXT(t.data(), next, n, c);
    if (isWordChar(c)) {
      // Chinese (or Japanese, Korean) written against an English word is a
      // word of its own: "Belding和Kevin" is three.
      bool cjk = isCjk(c);
      if (wordStart >= 0 && cjk != wordIsCjk) endWord(i);
      if (wordStart < 0) {
        wordStart = i;
        wordIsCjk = cjk;
      }
    } else if ((c == U'\'' || c == U'\u2019' || c == U'-') && wordStart >= 0 && next < n) {
      // An apostrophe or hyphen inside a word belongs to it.
      long k = next;
      char32_t d;
      U16_NEXT(t.data(), k, n, d);
      if (!isWordChar(d)) endWord(i);
    } else if ((c == U'.' || c == U',') && wordStart >= 0 && next < n && u_isdigit(t[static_cast<std::size_t>(i - 1)]) &&
               u_isdigit(t[static_cast<std::size_t>(next)])) {
      // So does the point or comma of a number ("3.5", "1,000"): it is read as one.
    } else {
      endWord(i);
    }
    i = next;
  }
  endWord(n);

  // Sentences as ICU tells them, with the English abbreviations ("Mr.",
  // "e.g.") that end no sentence, and with web and e-mail addresses read
  // as one word; each without the spaces around it.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createSentenceInstance(icu::Locale("en@ss=standard"), status));
  if (U_FAILURE(status) || !it) {
    if (!words.empty()) sentences.push_back({words.front().start, words.back().end});
    return;
  }
  std::u16string forBreaks = t;
  maskAddresses(forBreaks);
  icu::UnicodeString u(false, forBreaks.data(), static_cast<int32_t>(n));  // read-only alias
  it->setText(u);
  // A piece without a word (a footnote mark alone, a dash) is no sentence:
  // nothing of it is read.
  // ICU's list lacks "e.g." and "i.e.", which a teacher's text often has
  // before a capital ("e.g. Mr. Li") and which end no sentence, and "Dr.",
  // which stands before a name ("Dr. Li") as "Mr." does: a break after one
  // of them, within a paragraph, is passed over.
  auto afterAbbreviation = [&](int32_t at) {
    long e = at;
    while (e > 0 && (t[static_cast<std::size_t>(e - 1)] == u' ' || t[static_cast<std::size_t>(e - 1)] == u'\t')) --e;
    for (std::u16string_view a : {std::u16string_view(u"e.g."), std::u16string_view(u"i.e."), std::u16string_view(u"dr.")}) {
      const long m = static_cast<long>(a.size());
      if (e < m || (e > m && u_isalnum(t[static_cast<std::size_t>(e - m - 1)]))) continue;
      bool same = true;
      for (long k = 0; k < m && same; ++k) same = u_tolower(t[static_cast<std::size_t>(e - m + k)]) == a[static_cast<std::size_t>(k)];
      if (same) return true;
    }
    return false;
  };
  // The initials of a name ("D.C. Goldrei", "J. R. R. Tolkien"): a capital
  // letter alone before a point, next to another initial. A capital alone
  // after a word ends a sentence as ICU says ("Part A. Read the text.",
  // "plan B. Then"): a lesson's "Part A." is far more common than a name's
  // single initial, which the words around it cannot tell apart.
  auto isUpper = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
  auto isLetter = [&](char16_t c) { return isUpper(c) || (c >= u'a' && c <= u'z'); };
  auto afterInitial = [&](int32_t at) {
    long e = at;
    while (e > 0 && (t[static_cast<std::size_t>(e - 1)] == u' ' || t[static_cast<std::size_t>(e - 1)] == u'\t')) --e;
    if (e < 3 || t[static_cast<std::size_t>(e - 1)] != u'.' || !isUpper(t[static_cast<std::size_t>(e - 2)])) return false;
    long before = e - 2;  // the initial
    if (before > 0 && isLetter(t[static_cast<std::size_t>(before - 1)])) return false;  // a word, not an initial
    if (at + 1 < n && isUpper(t[static_cast<std::size_t>(at)]) && t[static_cast<std::size_t>(at + 1)] == u'.')
      return true;  // another initial follows: "J. R. R. Tolkien"
    if (before >= 2 && t[static_cast<std::size_t>(before - 1)] == u'.' && isUpper(t[static_cast<std::size_t>(before - 2)]) &&
        (before == 2 || !isLetter(t[static_cast<std::size_t>(before - 3)])))
      return true;  // "D.C."
    long k = before;
    while (k > 0 && t[static_cast<std::size_t>(k - 1)] == u' ') --k;
    if (k == before) return false;
    return k >= 2 && t[static_cast<std::size_t>(k - 1)] == u'.' && isUpper(t[static_cast<std::size_t>(k - 2)]) &&
           (k == 2 || !isLetter(t[static_cast<std::size_t>(k - 3)]));  // "J. R. R."
  };
  std::size_t w = 0;
  for (int32_t from = it->first(), to = it->next(); to != icu::BreakIterator::DONE; from = to, to = it->next()) {
    while (to < n && (afterAbbreviation(to) || afterInitial(to))) {
      int32_t further = it->next();
      if (further == icu::BreakIterator::DONE) break;
      to = further;
    }
    long s = from, e = to;
    while (s < e && u_isspace(t[static_cast<std::size_t>(s)])) ++s;
    while (e > s && u_isspace(t[static_cast<std::size_t>(e - 1)])) --e;
    while (w < words.size() && words[w].end <= s) ++w;
    if (e > s && w < words.size() && words[w].start < e) sentences.push_back({s, e});
  }
}

namespace {

struct Request {
  std::u16string text;
  unsigned flags = 0;
  unsigned long stream = 0;
  std::size_t voice = 0;
  long volume = 80, rate = 0;
};

class EspeakEngine final : public SpeechEngine {
 public:
  explicit EspeakEngine(const std::string& audioOutput) : output_(parseAudioOutput(audioOutput)) {
    // espeak-ng is one engine per process: it is started once and never
    // terminated (its termination can hang on its own internal thread), and
    // engines take turns through synthMutex().
    static int rate = [] {
      int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT);
      if (r > 0) espeak_SetSynthCallback(&EspeakEngine::synthCallback);
      return r;
    }();
    if (rate <= 0) throw std::runtime_error("无法启动语音引擎 espeak-ng");
    sampleRate_ = rate;
    const bool mbrola = std::filesystem::exists("/usr/share/mbrola");
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
      const espeak_VOICE* voice = *v;
      if (!voice->identifier || !voice->name) continue;
      std::string id = voice->identifier;
      if (!mbrola && id.rfind("mb/", 0) == 0) continue;  // needs MBROLA, not installed
      SpeechVoice sv;
      sv.id = id;
      std::string name = voice->name;
      std::replace(name.begin(), name.end(), '_', ' ');
      sv.description = std::u16string(name.begin(), name.end());
      // languages: a priority byte, a NUL-terminated tag, ..., a zero byte.
      for (const char* p = voice->languages; p && *p;) {
        const char* tag = p + 1;
        std::u16string lid = windowsLanguageId(tag);
        if (!lid.empty() && (u";" + sv.language + u";").find(u";" + lid + u";") == std::u16string::npos)
          sv.language += (sv.language.empty() ? u"" : u";") + lid;
        p = tag + std::char_traits<char>::length(tag) + 1;
      }
      voices_.push_back(std::move(sv));
    }
    // US-English voices first (in the engine's order among themselves):
    // the first voice whose attribute holds "409" is the default one, and
    // that should be US English rather than a variety whose identifier only
    // contains the digits (Caribbean English is "2409").
    std::stable_partition(voices_.begin(), voices_.end(), [](const SpeechVoice& v) {
      return v.language == u"409" || v.language.rfind(u"409;", 0) == 0;
    });
    worker_ = std::thread([this] { run(); });
  }

  ~EspeakEngine() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      ++generation_;
    }
    wake_.notify_all();
    worker_.join();
  }

  std::vector<SpeechVoice> voices() override { return voices_; }

  void setVoice(std::size_t index) override {
    if (index >= voices_.size()) throw std::out_of_range("没有这个语音: " + std::to_string(index));
    voice_ = index;
  }
  std::size_t voice() const override { return voice_; }
  void setVolume(long v) override { volume_ = std::clamp(v, 0L, 100L); }
  void setRate(long r) override { rate_ = std::clamp(r, -10L, 10L); }
  long volume() const override { return volume_; }
  long rate() const override { return rate_; }

  void speak(const std::u16string& text, unsigned flags) override {
    unsigned long stream;
    {
      std::lock_guard lock(mutex_);
      if (flags & SpeakPurgeBeforeSpeak) {
        ++generation_;  // the running text stops at its next chunk
        pending_.clear();
        // The purged texts' words and sentences not yet delivered would
        // move the highlight after the stop; their ends still come.
        std::lock_guard events(eventMutex_);
        std::erase_if(events_, [](const SpeechEvent& e) { return e.kind != SpeechEvent::Done; });
      }
      stream = ++streams_;
      if (!text.empty()) {
        pending_.push_back({text, flags, stream, voice_, volume_, rate_});
      } else {
        // Nothing to say: it has ended already.
        queue({SpeechEvent::Done, 0, 0, stream});
      }
    }
    wake_.notify_all();
    if (flags & SpeakAsync) return;
    // An empty text is never queued: it has no stream to wait for. After a
    // purge there is nothing before it either; otherwise it waits for what
    // was queued before it.
    if (!text.empty()) waitFor(stream, -1);
    else if (!(flags & SpeakPurgeBeforeSpeak)) waitFor(0, -1);
  }

  bool busy() const override {
    std::lock_guard lock(mutex_);
    return speaking_ || !pending_.empty();
  }

  bool waitUntilDone(long timeoutMs) override { return waitFor(0, timeoutMs); }

  std::string audioError() const override {
    std::lock_guard lock(mutex_);
    return audioError_;
  }

  void setEventSink(std::function<void(const SpeechEvent&)> sink) override {
    std::lock_guard lock(eventMutex_);
    sink_ = std::move(sink);
  }

  void deliverEvents() override {
    std::deque<SpeechEvent> events;
    std::function<void(const SpeechEvent&)> sink;
    {
      std::lock_guard lock(eventMutex_);
      events.swap(events_);
      sink = sink_;
    }
    if (sink)
      for (const SpeechEvent& e : events) sink(e);
  }

 private:
  // Waits until `stream` (0: everything) is done.
  bool waitFor(unsigned long stream, long timeoutMs) {
    std::unique_lock lock(mutex_);
    auto done = [&] {
      if (stream == 0) return !speaking_ && pending_.empty();
      return finished_ >= stream && !(speaking_ && current_ == stream);
    };
    if (timeoutMs < 0) {
      idle_.wait(lock, done);
      return true;
    }
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  }

  void queue(const SpeechEvent& e) {
    std::lock_guard lock(eventMutex_);
    events_.push_back(e);
  }
  // Queues an event of the text started in `generation`, unless a purge
  // came since (checked under the lock the purge empties the queue with).
  void queueOf(unsigned long generation, const SpeechEvent& e) {
    std::lock_guard lock(eventMutex_);
    if (generation_.load() == generation) events_.push_back(e);
  }

  // The state of the text being synthesised, seen by the callback.
  struct Utterance {
    EspeakEngine* engine;
    const Request* request;
    std::vector<long> offsetOfCodePoint;  // code point index -> UTF-16 offset
    std::vector<TextSpan> words, sentences;
    std::size_t nextWord = 0, nextSentence = 0;
    unsigned long generation;
    out123_handle* audio = nullptr;
  };

  // Raises the items up to the one holding `at` (or, when `at` falls
  // between items, the one after it), so that every item is raised once
  // and in order whatever the engine reports; `all` raises the rest.
  void raiseUpTo(Utterance& u, std::vector<TextSpan>& items, std::size_t& next, long at, SpeechEvent::Kind kind,
                 bool all) {
    std::size_t target = items.size();
    if (!all) {
      auto it = std::upper_bound(items.begin(), items.end(), at,
                                 [](long pos, const TextSpan& s) { return pos < s.end; });
      if (it == items.end()) return;
      target = static_cast<std::size_t>(it - items.begin()) + 1;
    }
    for (; next < target; ++next)
      queueOf(u.generation, {kind, items[next].start, items[next].end - items[next].start, u.request->stream});
  }

  static int synthCallback(short* samples, int count, espeak_EVENT* events) {
    Utterance* u = events ? static_cast<Utterance*>(events->user_data) : nullptr;
    if (!u) return 0;
    EspeakEngine* self = u->engine;
    if (self->generation_.load() != u->generation) return 1;  // purged: abort synthesis
    for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
      if (e->type != espeakEVENT_WORD && e->type != espeakEVENT_SENTENCE) continue;
      // text_position is 1-based and counts code points.
      long cp = std::max(0, e->text_position - 1);
      long at = cp < static_cast<long>(u->offsetOfCodePoint.size())
                    ? u->offsetOfCodePoint[static_cast<std::size_t>(cp)]
                    : static_cast<long>(u->request->text.size());
      if (e->type == espeakEVENT_WORD)
        self->raiseUpTo(*u, u->words, u->nextWord, at, SpeechEvent::Word, false);
      else
        self->raiseUpTo(*u, u->sentences, u->nextSentence, at, SpeechEvent::Sentence, false);
    }
    if (samples && count > 0 && u->audio) {
      // Blocks at the pace of the device; the events above go out as their
      // audio starts.
      std::size_t bytes = static_cast<std::size_t>(count) * sizeof(short);
      const char* p = reinterpret_cast<const char*>(samples);
      while (bytes > 0 && self->generation_.load() == u->generation) {
        std::size_t chunk = std::min<std::size_t>(bytes, 4096);
        std::size_t played = out123_play(u->audio, const_cast<char*>(p), chunk);
        if (played == 0) break;
        p += played;
        bytes -= played;
      }
    }
    return self->generation_.load() != u->generation ? 1 : 0;
  }

  out123_handle* openAudio() {
    out123_handle* ao = out123_new();
    if (!ao) return nullptr;
    out123_param_int(ao, OUT123_FLAGS, OUT123_QUIET);
    if (out123_open(ao, output_.modules.c_str(), output_.device.empty() ? nullptr : output_.device.c_str()) != 0 ||
        out123_start(ao, sampleRate_, 1, MPG123_ENC_SIGNED_16) != 0) {
      out123_del(ao);
      return nullptr;
    }
    return ao;
  }

  static std::mutex& synthMutex() {
    static std::mutex m;
    return m;
  }

  void say(const Request& r, unsigned long generation) {
    std::lock_guard engineLock(synthMutex());
    Utterance u{this, &r, {}, {}, {}, 0, 0, generation, nullptr};
    const bool xml = (r.flags & SpeakIsXml) != 0;
    std::string utf8;
    utf8.reserve(r.text.size() * 3);
    long markupUntil = 0;  // inside markup up to here
    for (long i = 0, n = static_cast<long>(r.text.size()); i < n;) {
      if (xml && i >= markupUntil && r.text[static_cast<std::size_t>(i)] == u'<') {
        long end = markupEnd(r.text, static_cast<std::size_t>(i));
        if (end < 0) {
          // A "<" that opens no markup is text: the engine would take it
          // for a tag and swallow what follows.
          for (int k = 0; k < 4; ++k) u.offsetOfCodePoint.push_back(i);
          utf8 += "&lt;";
          ++i;
          continue;
        }
        markupUntil = end;
      }
      u.offsetOfCodePoint.push_back(i);
      char32_t c;
      U16_NEXT(r.text.data(), i, n, c);
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    segmentText(r.text, xml, u.words, u.sentences);
    // A failed selection leaves the engine's previous voice: select by file
    // name, then by name, and fall back to the default English voice.
    const std::string& id = voices_[r.voice].id;
    if (espeak_SetVoiceByFile(id.c_str()) != EE_OK && espeak_SetVoiceByName(id.c_str()) != EE_OK)
      espeak_SetVoiceByName("en");
    espeak_SetParameter(espeakVOLUME, static_cast<int>(r.volume), 0);
    int wpm = static_cast<int>(std::lround(175.0 * std::pow(3.0, static_cast<double>(r.rate) / 10.0)));
    espeak_SetParameter(espeakRATE, std::clamp(wpm, 80, 450), 0);
    u.audio = openAudio();
    {
      std::lock_guard lock(mutex_);
      audioError_ = u.audio ? std::string()
                            : "无法打开音频输出 " + output_.modules +
                                  (output_.device.empty() ? std::string() : ":" + output_.device);
    }
    unsigned int uid = 0;
    espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                 espeakCHARS_UTF8 | (xml ? espeakSSML : 0), &uid, &u);
    const bool purged = generation_.load() != generation;
    if (u.audio) {
      if (purged) out123_drop(u.audio);
      else out123_drain(u.audio);
      out123_close(u.audio);
      out123_del(u.audio);
    }
    if (!purged) {
      // Whatever the engine did not report was spoken too.
      raiseUpTo(u, u.words, u.nextWord, 0, SpeechEvent::Word, true);
      raiseUpTo(u, u.sentences, u.nextSentence, 0, SpeechEvent::Sentence, true);
    }
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      if (stop_) return;
      Request r = std::move(pending_.front());
      pending_.pop_front();
      speaking_ = true;
      current_ = r.stream;
      unsigned long generation = generation_.load();
      lock.unlock();
      say(r, generation);
      lock.lock();
      speaking_ = false;
      finished_ = std::max(finished_, r.stream);
      // Queued once busy() tells the truth, so that whoever receives the
      // end can ask whether anything is still to be spoken.
      queue({SpeechEvent::Done, 0, 0, r.stream});
      idle_.notify_all();
    }
  }

  AudioOutput output_;
  int sampleRate_ = 22050;
  std::vector<SpeechVoice> voices_;
  std::size_t voice_ = 0;
  long volume_ = 100, rate_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Request> pending_;
  std::string audioError_;
  bool stop_ = false, speaking_ = false;
  unsigned long streams_ = 0, current_ = 0, finished_ = 0;
  std::atomic<unsigned long> generation_{0};
  std::thread worker_;

  std::mutex eventMutex_;
  std::deque<SpeechEvent> events_;
  std::function<void(const SpeechEvent&)> sink_;
};

}  // namespace

std::u16string windowsLanguageId(const std::string& languageTag) {
  std::string tag = lowerAscii(languageTag);
  const auto& ids = languageIds();
  while (!tag.empty()) {
    if (auto it = ids.find(tag); it != ids.end()) return it->second;
    std::size_t dash = tag.rfind('-');
    if (dash == std::string::npos) break;
    tag.resize(dash);
  }
  return {};
}

std::unique_ptr<SpeechEngine> createEspeakEngine(const std::string& audioOutput) {
  return std::make_unique<EspeakEngine>(audioOutput);
}

}  // namespace sonavel::platform
