// The dictionary window's list holds up to 9998 rows; a header click sorts
// them and must feel immediate. Filling the list row by row and raising a
// control's event per word of a batch run are measured too.
#include <benchmark/benchmark.h>

#include <string>

#include "text/ustring.h"
#include "ui/ui.h"

using namespace sonavel;
using namespace sonavel::ui;

namespace {

struct Window : Form {
  Window() : Form(u"frmDict") {
    for (auto c : {u"单词", u"解释", u"实际音标", u"新版音标", u"词库", u"序号"}) lv.addColumn(c);
  }
  ListView lv{*this, u"lstVUserAdd"};
  Label lblBack{*this, u"lblBack"};
};

const char16_t* const kGloss[] = {u"苹果", u"香蕉", u"樱桃", u"学习", u"老师", u"语音", u"字典", u"单词"};

void fill(ListView& lv, int rows) {
  lv.clear();
  for (int i = 0; i < rows; ++i) {
    // Words in a scrambled order, mixed case.
    unsigned h = static_cast<unsigned>(i) * 2654435761u;
    std::u16string w;
    for (int k = 0; k < 7; ++k) w += static_cast<char16_t>((k == 0 && (h & 1) ? u'A' : u'a') + (h >> (k * 4)) % 26);
    ListItem& row = lv.addItem(w);
    row.setSubItem(1, kGloss[h % 8]);
    row.setSubItem(2, u"'w\\:d");
    row.setSubItem(5, text::number(i));
  }
}

void BM_FillRows(benchmark::State& state) {
  HeadlessBackend headless;
  Window w;
  for (auto _ : state) fill(w.lv, static_cast<int>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillRows)->Arg(9998)->Unit(benchmark::kMillisecond);

void BM_SortByHeader(benchmark::State& state) {
  HeadlessBackend headless;
  Window w;
  fill(w.lv, static_cast<int>(state.range(0)));
  const int column = static_cast<int>(state.range(1));
  for (auto _ : state) w.lv.sortByHeader(column);  // flips the order every time
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortByHeader)->Args({9998, 0})->Args({9998, 1})->Unit(benchmark::kMillisecond);

void BM_ProgressCaption(benchmark::State& state) {
  HeadlessBackend headless;
  Window w;
  w.lblBack.changed.connect([](Property) {});  // a renderer listening
  int i = 0;
  for (auto _ : state) w.lblBack.setCaption(text::number(i++ % 100) + u" %");
}
BENCHMARK(BM_ProgressCaption);

}  // namespace
