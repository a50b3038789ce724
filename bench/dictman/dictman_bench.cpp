// The dictionary manager's long operations at their largest: an import of
// 9,998 entries into the window (a row, a yield and a lexicon look-up each),
// the batch lookup of a 2,000-word vocabulary list offline (ReadInfo with
// the stemming fallback for each), and the bulk add of 9,998 rows (half of
// them listed) to a main dictionary of 64,000 lines, one atomic rewrite.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dictman/dict_manager.h"
#include "lexicon/lexicon_store.h"
#include "lexicon/phonetic_lookup.h"
#include "online/online_lookup.h"
#include "platform/addin_folder.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "text/codepage.h"
#include "text/ustring.h"
#include "ui/headless.h"

namespace {

using namespace sonavel;
namespace fs = std::filesystem;

constexpr int kMain = 64000;
constexpr int kRows = 9998;

std::u16string word(int i) {
  std::u16string w;
  for (int n = i + 1; n > 0; n /= 26) w += static_cast<char16_t>(u'a' + n % 26);
  return w + u"er";
}

struct Bench {
  Bench()
      : dir(fs::temp_directory_path() / ("sonavel-bench-dictman-" + std::to_string(::getpid()))),
        settings(dir / "settings.ini"),
        folder(dir / "home"),
        lexicon(folder, settings),
        lookup(lexicon, settings, folder, nullptr, state),
        manager(dictman::DictServices{settings, folder, lexicon, lookup, online}) {
    std::u16string dict;
    for (int i = 0; i < kMain; ++i) dict += word(i) + u"=|解释|5wE:d" + text::number(i) + u"|5w\\:d|\r\n";
    mainBytes = text::encodeCodePage(dict);
    std::u16string rows;
    for (int i = 0; i < kRows; ++i)
      rows += (i % 2 ? word(i * 6) : u"new" + word(i)) + u"=|新的|nju:|nju:|\r\n";
    platform::writeFileAtomic(dir / "rows.usd", text::encodeCodePage(rows));
    std::u16string vocabulary;
    for (int i = 0; i < 2000; ++i) vocabulary += word(i * 31) + (i % 3 ? u"s" : u"") + u"\r\n";
    platform::writeFileAtomic(dir / "list.txt", text::encodeCodePage(vocabulary));
    resetMain();
  }
  ~Bench() {
    manager.frmDict().unload();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void resetMain() {
    platform::writeFileAtomic(folder.file(u"dictionary.txt"), mainBytes);
    lexicon.discard();
  }

  fs::path dir;
  platform::SettingsStore settings;
  platform::AddinFolder folder;
  lexicon::LexiconStore lexicon;
  lexicon::LookupState state;
  lexicon::PhoneticLookup lookup;
  online::OnlineLookupState online;
  ui::HeadlessBackend ui;
  dictman::DictManager manager;
  std::string mainBytes;
};

void BM_Import9998(benchmark::State& state) {
  Bench b;  // per run: nothing of it outlives main (the file locks' registry does not)
  dictman::FrmDict& f = *b.manager.frmDict();
  for (auto _ : state) {
    f.importDictionary(b.dir / "rows.usd");
    benchmark::DoNotOptimize(f.lstVUserAdd.count());
  }
  state.counters["rows"] = f.lstVUserAdd.count();
}
BENCHMARK(BM_Import9998)->Unit(benchmark::kMillisecond);

void BM_BatchLookup2000(benchmark::State& state) {
  Bench b;  // per run: nothing of it outlives main (the file locks' registry does not)
  dictman::FrmDict& f = *b.manager.frmDict();
  f.readVocabulary(b.dir / "list.txt");
  for (auto _ : state) {
    b.manager.cmdbatDict_Click();
    benchmark::DoNotOptimize(f.lstVUserAdd.count());
  }
  state.counters["rows"] = f.lstVUserAdd.count();
}
BENCHMARK(BM_BatchLookup2000)->Unit(benchmark::kMillisecond);

void BM_BulkAdd9998(benchmark::State& state) {
  Bench b;  // per run: nothing of it outlives main (the file locks' registry does not)
  dictman::FrmDict& f = *b.manager.frmDict();
  for (auto _ : state) {
    state.PauseTiming();
    b.resetMain();
    f.importDictionary(b.dir / "rows.usd");
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.addRowsToMainDictionary());
  }
}
BENCHMARK(BM_BulkAdd9998)->Unit(benchmark::kMillisecond);

}  // namespace
