// GetYinbiao in full mode with the default settings, against a lexicon of
// 100,000 entries: listed words (one hash look-up and the framing), and
// inflected forms that the lexicon lacks (the stemmer, the spoken ending on
// every variant, the variant-word record).
//
// Headwords come from /usr/share/dict/words when present, else they are made
// up. Each headword gets a transcription of two variants. The stemmed inputs
// are plurals, past tenses, -ing forms and comparatives of listed words that
// are themselves unlisted and reduce to a listed stem; the first pass writes
// each of them once to the variant-word file, later passes find it recorded.
// The last benchmark runs the stemmed words on an in-memory document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/memory_host.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/phonetic_lookup.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "text/ustring.h"

namespace {

using namespace sonavel;

constexpr std::size_t kLexicon = 100000;
constexpr std::size_t kInputs = 20000;

bool plainLowerWord(const std::string& w) {
  if (w.size() < 3) return false;
  for (char c : w)
    if (c < 'a' || c > 'z') return false;
  return true;
}

std::string madeUp(std::uint32_t n) {
  static const char* cons = "bcdfghklmnprstvwz";
  static const char* vow = "aeiou";
  std::string w;
  std::uint32_t x = n * 2654435761u + 12345u;
  for (int i = 0, k = 1 + static_cast<int>(x % 3); i < k; ++i) {
    w += cons[x % 17];
    x /= 17;
    w += vow[x % 5];
    x = (x / 5) * 1103515245u + 12345u;
  }
  return w + cons[x % 17];
}

struct Data {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonavel-bench-lookup";
  platform::AddinFolder folder{(std::filesystem::remove_all(dir), dir / "home")};
  platform::SettingsStore settings{dir / "settings.ini"};
  lexicon::LexiconStore store{folder, settings};
  lexicon::LookupState state;
  lexicon::PhoneticLookup lookup{store, settings, folder, nullptr, state};
  std::vector<std::u16string> listed;
  std::vector<std::u16string> stemmed;

  Data() {
    std::vector<std::string> words;
    std::ifstream in("/usr/share/dict/words");
    for (std::string line; std::getline(in, line);)
      if (plainLowerWord(line)) words.push_back(line);
    for (std::uint32_t i = 0; words.size() < kLexicon; ++i) words.push_back(madeUp(i));
    words.resize(kLexicon);
    std::unordered_set<std::string> all(words.begin(), words.end());

    // Stems first: a headword that is an inflected form of another listed
    // one would be found directly and is left out.
    std::vector<std::u16string> candidates;
    static const char* endings[] = {"s", "ed", "ing", "er"};
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      const std::u16string u = text::fromUtf8(w);
      store.addEntry(u, u"|释义|" + u + u"," + u + u"i|" + u + u"," + u + u"I|");
      std::string form = w + endings[i % 4];
      if (!all.count(form) && candidates.size() < 4 * kInputs) candidates.push_back(text::fromUtf8(form));
    }
    for (std::size_t i = 0; i < words.size() && listed.size() < kInputs; i += words.size() / kInputs)
      listed.push_back(text::fromUtf8(words[i]));
    for (const std::u16string& c : candidates) {
      if (stemmed.size() >= kInputs) break;
      if (!lookup.GetYinbiao(c, false).empty()) stemmed.push_back(c);
    }
  }
};

Data& data() {
  static Data d;
  return d;
}

void run(benchmark::State& state, const std::vector<std::u16string>& inputs) {
  Data& d = data();
  std::size_t chars = 0;
  for (auto _ : state) {
    for (const std::u16string& w : inputs) {
      std::u16string a = d.lookup.GetYinbiao(w, false);
      chars += a.size();
      benchmark::DoNotOptimize(a);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
  state.counters["inputs"] = static_cast<double>(inputs.size());
  benchmark::DoNotOptimize(chars);
}

// Stemmed words in full mode on an in-memory document holding them, one per
// paragraph, as annotation calls it: the word's range made first, then the
// lookup colours it and marks its ending.
void BM_GetYinbiaoStemmedOnDocument(benchmark::State& state) {
  Data& d = data();
  auto app = host::createMemoryApplication(&d.settings);
  std::u16string text;
  for (const std::u16string& w : d.stemmed) text += w + u"\n";
  app->openText(text);
  lexicon::LookupState ls;
  lexicon::PhoneticLookup lookup{d.store, d.settings, d.folder, app.get(), ls};
  host::Document& doc = app->activeDocument();
  for (auto _ : state) {
    long at = 0;
    for (const std::u16string& w : d.stemmed) {
      const long end = at + static_cast<long>(w.size());
      ls.rngWord = doc.range(at, end);
      at = end + 1;
      std::u16string a = lookup.GetYinbiao(w, false);
      benchmark::DoNotOptimize(a);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.stemmed.size()));
}
BENCHMARK(BM_GetYinbiaoStemmedOnDocument);

void BM_GetYinbiaoListed(benchmark::State& state) { run(state, data().listed); }
BENCHMARK(BM_GetYinbiaoListed);

void BM_GetYinbiaoStemmed(benchmark::State& state) { run(state, data().stemmed); }
BENCHMARK(BM_GetYinbiaoStemmed);

}  // namespace
