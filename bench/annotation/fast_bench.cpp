// The batch run over long in-memory documents, in each placement. Each
// iteration annotates a fresh copy of the document (building it is not
// timed); the lexicon is the default dictionary, loaded once.
//
// The text mixes listed words, inflected forms found through their stem,
// words that no dictionary lists (spell-checked and recorded), numbers and
// punctuation, in paragraphs of a dozen words.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "annotation/annotator.h"
#include "annotation/batch.h"
#include "host/memory_host.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/phonetic_lookup.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "ui/headless.h"

namespace {

using namespace sonavel;

const char16_t* const kWords[] = {
    u"the",    u"teacher", u"reads",   u"a",      u"story",  u"to",       u"children", u"(and",
    u"they",   u"listen",  u"quietly", u"while",  u"rain",   u"falls",    u"outside.", u"Every",
    u"morning", u"we",     u"walked",  u"along",  u"the",    u"river,",   u"watching", u"boats",
    u"sailing", u"slowly", u"past",    u"old",    u"houses", u"zorblat",  u"in",       u"1999;",
    u"she",    u"says",    u"it's",    u"better", u"than",   u"anything", u"else",     u"here!",
};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

std::u16string makeText(long words) {
  std::u16string t;
  t.reserve(static_cast<std::size_t>(words) * 7);
  for (long i = 0; i < words; ++i) {
    t += kWords[i % kWordCount];
    t += (i % 12 == 11) ? u'\n' : u' ';
  }
  return t;
}

// Freed blocks stay with the process instead of going back to the kernel, so
// that every iteration after an untimed warm-up run reuses pages already
// mapped, at 200k words as at 2M: otherwise the large sizes (blocks above
// the mmap threshold) pay the kernel's page zeroing again in each iteration
// and the small ones do not, and the ratio between them says nothing about
// the run. The whole-process figures, page faults included, are in
// bench/compare.
const bool kKeepHeap = [] {
  mallopt(M_MMAP_MAX, 0);  // no block of its own mapping, however large
  mallopt(M_TRIM_THRESHOLD, -1);  // and none given back
  return true;
}();

struct World {
  std::filesystem::path home = std::filesystem::temp_directory_path() / ("sonavel-bench-annotation-" + std::to_string(::getpid()));
  platform::SettingsStore settings{home / "settings.ini"};
  platform::AddinFolder folder{home};
  std::unique_ptr<host::MemoryApplication> app = host::createMemoryApplication(&settings);
  lexicon::LexiconStore lexicon{folder, settings};
  lexicon::LookupState state;
  lexicon::PhoneticLookup lookup{lexicon, settings, folder, app.get(), state};
  annotation::Annotator annotator{*app, settings, lexicon, lookup};
  annotation::BatchAnnotation batch{*app, settings, lexicon, lookup, annotator};
  ui::HeadlessBackend ui;

  World() {
    std::filesystem::create_directories(home);
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(SONAVEL_DATA) / "dictionary.txt", home / "dictionary.txt",
                               std::filesystem::copy_options::overwrite_existing, ec);
    lexicon.LoadDict();
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
};

void BM_Fast(benchmark::State& st, const char16_t* placement) {
  static World w;
  w.settings.overrideForRun(u"音标位置", placement);
  const long words = st.range(0);
  const std::u16string text = makeText(words);
  auto run = [&] {
    w.app->openText(text);
    w.app->selection().setRange(0, w.app->activeDocument().content()->end());
    w.batch.blnBZ = true;
    w.batch.Fast();
    w.app->closeDocument();
  };
  run();  // untimed: maps the pages the timed runs reuse
  for (auto _ : st) {
    st.PauseTiming();
    w.app->openText(text);
    host::Selection& sel = w.app->selection();
    sel.setRange(0, w.app->activeDocument().content()->end());
    w.batch.blnBZ = true;  // as the click on "开始" leaves it
    st.ResumeTiming();
    w.batch.Fast();
    st.PauseTiming();
    w.app->closeDocument();
    st.ResumeTiming();
  }
  st.counters["words/s"] = benchmark::Counter(static_cast<double>(words) * st.iterations(), benchmark::Counter::kIsRate);
}

// Distinct inflected forms of the dictionary's headwords: most are found
// through their stem and written to the variant-word file, the rest are
// spell-checked and, when correct, written to the pending-words file. The
// record files grow by one line per new word, so this must stay linear too.
std::u16string makeInflectedText(long words) {
  static const std::vector<std::u16string> heads = [] {
    std::vector<std::u16string> out;
    std::ifstream in(std::filesystem::path(SONAVEL_DATA) / "dictionary.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq < 3 || eq == std::string::npos) continue;
      bool letters = true;
      for (std::size_t i = 0; i < eq; ++i) letters = letters && std::islower(static_cast<unsigned char>(line[i]));
      if (letters) out.emplace_back(line.begin(), line.begin() + static_cast<long>(eq));
    }
    return out;
  }();
  const char16_t* const endings[] = {u"s", u"ed", u"ing", u"er", u"ly"};
  std::u16string t;
  for (long i = 0; i < words; ++i) {
    t += heads[static_cast<std::size_t>(i * 7919) % heads.size()];
    t += endings[i % 5];
    t += (i % 12 == 11) ? u'\n' : u' ';
  }
  return t;
}

void BM_FastInflected(benchmark::State& st) {
  static World w;
  w.settings.overrideForRun(u"音标位置", u"0");
  const long words = st.range(0);
  const std::u16string text = makeInflectedText(words);
  for (auto _ : st) {
    st.PauseTiming();
    std::filesystem::remove(w.home / "变体单词.txt");
    std::filesystem::remove(w.home / "待处理生词.txt");
    // The recorder looks at its files again only after its re-check
    // interval: wait it out, so that this iteration sees the files gone and
    // records every new word again, as a first run over the text does.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    w.app->openText(text);
    w.app->selection().setRange(0, w.app->activeDocument().content()->end());
    w.batch.blnBZ = true;
    st.ResumeTiming();
    w.batch.Fast();
    st.PauseTiming();
    w.app->closeDocument();
    st.ResumeTiming();
  }
  st.counters["words/s"] = benchmark::Counter(static_cast<double>(words) * st.iterations(), benchmark::Counter::kIsRate);
}
// "删除音标" over a whole annotated document: the batch run (not timed)
// writes an annotation at nearly every word, removal takes them all out.
void BM_DelSymbols(benchmark::State& st, const char16_t* placement) {
  static World w;
  w.settings.overrideForRun(u"音标位置", placement);
  const long words = st.range(0);
  const std::u16string text = makeText(words);
  for (auto _ : st) {
    st.PauseTiming();
    w.app->openText(text);
    w.app->selection().setRange(0, w.app->activeDocument().content()->end());
    w.batch.blnBZ = true;
    w.batch.Fast();
    w.app->selection().setRange(0, w.app->activeDocument().content()->end());
    st.ResumeTiming();
    w.annotator.DelSymbols();
    st.PauseTiming();
    w.app->closeDocument();
    st.ResumeTiming();
  }
  st.counters["words/s"] = benchmark::Counter(static_cast<double>(words) * st.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_DelSymbols, right, u"0")->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_DelSymbols, above, u"1")->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(BM_FastInflected)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Goal: 2M words within 10.5 times the time of 200k, in each placement.
BENCHMARK_CAPTURE(BM_Fast, right, u"0")->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Fast, above, u"1")->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Fast, below, u"2")->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
