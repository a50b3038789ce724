// Loading the main dictionary, and recording many words into one profile
// file. Run: build/bench/foundation/bench_foundation
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unicode/ucnv.h>

#include <filesystem>
#include <random>
#include <string>

#include "lexicon/lexicon_store.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/profile_file.h"
#include "platform/settings_store.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace {

namespace fs = std::filesystem;
using namespace sonavel;

// Each load after the first reuses the heap the one before left: freed
// blocks are never handed back to the kernel, so the figures are the
// loading itself and not how the allocator's mapping threshold happens to
// move with the sizes of the buffers (a load is once per process; its
// fresh page faults are in the whole-process figures of bench/compare).
const bool kKeepHeap = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  return true;
}();

fs::path benchRoot() {
  static fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("sonavel-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}

// A dictionary of `lines` lines of the real shape (~50 bytes each, a GBK
// gloss and two phonetics), written once.
const fs::path& dictionaryFolder(int lines) {
  static fs::path folder;
  if (!folder.empty()) return folder;
  folder = benchRoot() / "home";
  fs::create_directories(folder);
  std::mt19937 rng(42);
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  const std::u16string glosses[] = {u"苹果；果实", u"单词；话语", u"水；浇水", u"思想；想法", u"大学"};
  std::u16string text;
  text.reserve(static_cast<std::size_t>(lines) * 56);
  for (int i = 0; i < lines; ++i) {
    std::u16string word;
    int len = 4 + static_cast<int>(rng() % 8);
    for (int k = 0; k < len; ++k) word += static_cast<char16_t>(letters[rng() % 26]);
    word += text::number(i);
    text += word + u"=|" + glosses[rng() % 5] + u"|5" + word + u":|5" + word + u":|\r\n";
  }
  platform::writeFileAtomic(folder / "dictionary.txt", text::encodeCodePage(text));
  return folder;
}

constexpr int kLines = 100000;

// The yardstick of LoadDict: reading the file and converting it with ICU
// alone (one converter, kept; one call over the whole buffer), the least a
// load must do with the library. Not text::decodeCodePage, which decodes
// most of GBK without ICU and is part of what LoadDict is measured for.
void BM_ReadAndConvert(benchmark::State& state) {
  fs::path file = dictionaryFolder(kLines) / "dictionary.txt";
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open("windows-936", &status);
  for (auto _ : state) {
    auto bytes = platform::readFile(file);
    std::u16string t(bytes->size() + 16, u'\0');
    UChar* target = reinterpret_cast<UChar*>(t.data());
    const char* source = bytes->data();
    status = U_ZERO_ERROR;
    ucnv_reset(c);
    ucnv_toUnicode(c, &target, target + t.size(), &source, source + bytes->size(), nullptr, true, &status);
    t.resize(static_cast<std::size_t>(target - reinterpret_cast<UChar*>(t.data())));
    benchmark::DoNotOptimize(t.data());
  }
  ucnv_close(c);
  state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK(BM_ReadAndConvert)->Unit(benchmark::kMillisecond);

void BM_LoadDict(benchmark::State& state) {
  platform::AddinFolder folder(dictionaryFolder(kLines));
  platform::SettingsStore settings(benchRoot() / "settings.ini");
  for (auto _ : state) {
    lexicon::LexiconStore store(folder, settings);
    store.LoadDict();
    benchmark::DoNotOptimize(store.size());
    if (store.size() != kLines) state.SkipWithError("wrong entry count");
  }
}
BENCHMARK(BM_LoadDict)->Unit(benchmark::kMillisecond);

// n new keys written one by one into one record file, as a batch run does.
void BM_ProfileNewKeys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    fs::path file = benchRoot() / ("record-" + std::to_string(n) + "-" + std::to_string(round++) + ".txt");
    for (int i = 0; i < n; ++i)
      platform::writeProfileString(file, u"变体单词", u"word" + text::number(i), u"1");
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProfileNewKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
