// The stemmer over 20,000 English words against a 100,000-entry lexicon, and
// Snowball's porter stemmer (no lexicon) over the same words for comparison.
//
// Words come from /usr/share/dict/words when present (every k-th lower-case
// word, so the list is the same on every run), else they are synthesised. The
// lexicon holds the other dictionary words, filled up with made-up words, so
// that many inputs find a listed form at some step and the rest run through
// all five steps. No input word is itself listed, as in the lookup.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "lexicon/lexicon_store.h"
#include "lexicon/porter_stemmer.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "text/ustring.h"

#ifdef SONAVEL_HAVE_SNOWBALL
#include <libstemmer.h>
#endif

namespace {

using namespace sonavel;

constexpr std::size_t kWords = 20000;
constexpr std::size_t kLexicon = 100000;

bool plainLowerWord(const std::string& w) {
  if (w.size() < 3) return false;
  for (char c : w)
    if ((c < 'a' || c > 'z') && c != '\'') return false;
  return true;
}

// Deterministic made-up word: consonant/vowel syllables from a counter.
std::string madeUp(std::uint32_t n, const char* ending) {
  static const char* cons = "bcdfghklmnprstvwz";
  static const char* vow = "aeiou";
  std::string w;
  std::uint32_t x = n * 2654435761u + 12345u;
  int syllables = 1 + static_cast<int>(x % 3);
  for (int i = 0; i < syllables; ++i) {
    w += cons[x % 17];
    x /= 17;
    w += vow[x % 5];
    x /= 5;
    x = x * 1103515245u + 12345u;
  }
  w += cons[x % 17];
  return w + ending;
}

struct Data {
  std::vector<std::u16string> words;
  std::vector<std::string> utf8Words;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonavel-bench-stemmer";
  platform::AddinFolder folder{dir};
  platform::SettingsStore settings{dir / "settings.ini"};
  lexicon::LexiconStore store{folder, settings};

  Data() {
    std::vector<std::string> dict;
    std::ifstream in("/usr/share/dict/words");
    for (std::string line; std::getline(in, line);)
      if (plainLowerWord(line)) dict.push_back(line);

    std::unordered_set<std::string> chosen;
    if (dict.size() >= 2 * kWords) {
      std::size_t step = dict.size() / kWords;
      for (std::size_t i = 0; i < dict.size() && utf8Words.size() < kWords; i += step) utf8Words.push_back(dict[i]);
    } else {
      static const char* endings[] = {"s", "es", "ed", "ing", "ly", "er", "est", "ness", "ational", "ation", "ment", "ful", ""};
      for (std::uint32_t i = 0; utf8Words.size() < kWords; ++i) utf8Words.push_back(madeUp(i, endings[i % 13]));
    }
    chosen.insert(utf8Words.begin(), utf8Words.end());
    for (const std::string& w : utf8Words) words.push_back(text::fromUtf8(w));

    const std::u16string value = u"|释义|kAt|kAt|";
    for (const std::string& w : dict) {
      if (store.size() >= kLexicon) break;
      if (!chosen.count(w)) store.addEntry(text::fromUtf8(w), value);
    }
    for (std::uint32_t i = 0; store.size() < kLexicon; ++i) {
      std::string w = madeUp(i + 7777777u, "");
      if (!chosen.count(w)) store.addEntry(text::fromUtf8(w), value);
    }
  }
};

const Data& data() {
  static Data d;
  return d;
}

void BM_PorterAlgorithm(benchmark::State& state) {
  const Data& d = data();
  lexicon::porterAlgo stemmer(d.store);
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::u16string& w : d.words) {
      std::u16string s = stemmer.porterAlgorithm(w);
      found += !s.empty();
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.words.size()));
  state.counters["listed_share"] =
      static_cast<double>(found) / static_cast<double>(state.iterations() * d.words.size());
  state.counters["lexicon"] = static_cast<double>(d.store.size());
}
BENCHMARK(BM_PorterAlgorithm);

#ifdef SONAVEL_HAVE_SNOWBALL
void BM_SnowballPorter(benchmark::State& state) {
  const Data& d = data();
  sb_stemmer* st = sb_stemmer_new("porter", "UTF_8");
  if (!st) {
    state.SkipWithError("Snowball has no porter stemmer");
    return;
  }
  for (auto _ : state) {
    for (const std::string& w : d.utf8Words) {
      const sb_symbol* s = sb_stemmer_stem(st, reinterpret_cast<const sb_symbol*>(w.data()), static_cast<int>(w.size()));
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.utf8Words.size()));
  sb_stemmer_delete(st);
}
BENCHMARK(BM_SnowballPorter);
#endif

}  // namespace
