// The desktop at the sizes teachers reach. The dictionary manager's list view
// on screen (Qt's offscreen platform) at
// the size an import reaches: 9,998 rows added one by one with the view
// shown and drawn every 100 rows (as the import's yields draw it), a sort by
// a header click, and scrolling from the top to the end a page at a time,
// each page drawn.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <QTextEdit>

#include "form_window.h"
#include "host/model.h"
#include "document_view.h"
#include "host/memory_host.h"
#include "model_render.h"
#include "ui/form.h"

namespace {

using namespace sonavel;

constexpr int kRows = 9998;

QApplication& qapp() {
  static int argc = 1;
  static char name[] = "bench_desktop";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

class ListForm : public ui::Form {
 public:
  ListForm() : Form(u"frmList", u"列表") {
    setSize(9000, 6000);
    list.move(120, 120, 8700, 5600);
    for (const char16_t* c : {u"单词", u"解释", u"旧版音标", u"新版音标", u"词库", u"序号"}) list.addColumn(c);
    list.ColumnClick.connect([this](ui::ColumnHeader& h) { list.sortByHeader(h.index); });
  }
  ui::ListView list{*this, u"lstVUserAdd"};
};

std::u16string word(int i) {
  std::u16string w;
  for (int n = i + 1; n > 0; n /= 26) w += static_cast<char16_t>(u'a' + n % 26);
  return w + u"er";
}

struct Shown {
  Shown() : window(form, nullptr) {
    form.show(ui::Modeless);  // the user's gestures need a shown form
    window.show();
    table = qobject_cast<QTableView*>(window.widgetFor(form.list));
  }
  ListForm form;
  desktop::FormWindow window;
  QTableView* table = nullptr;
};

void fill(ListForm& f) {
  for (int i = 0; i < kRows; ++i) {
    ui::ListItem& row = f.list.addItem(word(i));
    row.setSubItem(1, u"释义");
    row.setSubItem(2, u"w3:d");
    row.setSubItem(3, u"w3:d");
    row.setSubItem(4, i % 3 ? u"有" : u"无");
    row.setSubItem(5, std::u16string(u"0000") + static_cast<char16_t>(u'0' + i % 10));
    if (i % 3 == 0) row.foreColor = ui::kRed;
    f.list.itemChanged(row);
    if (i % 100 == 0) QApplication::processEvents();
  }
  QApplication::processEvents();
}

void BM_ImportRows(benchmark::State& state) {
  qapp();
  for (auto _ : state) {
    Shown s;
    fill(s.form);
    benchmark::DoNotOptimize(s.table->model()->rowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportRows)->Unit(benchmark::kMillisecond);

void BM_SortByHeader(benchmark::State& state) {
  qapp();
  Shown s;
  fill(s.form);
  for (auto _ : state) {
    emit s.table->horizontalHeader()->sectionClicked(0);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SortByHeader)->Unit(benchmark::kMillisecond);

void BM_ScrollToTheEnd(benchmark::State& state) {
  qapp();
  Shown s;
  fill(s.form);
  QScrollBar* bar = s.table->verticalScrollBar();
  long pages = 0;
  for (auto _ : state) {
    for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) {
      bar->setValue(v);
      s.table->viewport()->repaint();
      ++pages;
    }
    bar->setValue(0);
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollToTheEnd)->Unit(benchmark::kMillisecond);

// The document view drawing an annotated lesson again (after every command
// that changed it): paragraphs of 100 words, each word followed by its
// phonetic in the phonetic font and colour, 200 to 2,000 paragraphs.
void BM_RenderAnnotated(benchmark::State& state) {
  qapp();
  host::DocumentModel model;
  host::Format word, phonetic;
  phonetic.name = phonetic.nameAscii = u"Vokalith";
  phonetic.color = 0xFF0000;
  for (long p = 0; p < state.range(0); ++p) {
    for (int w = 0; w < 100; ++w) {
      model.appendText(host::kMainStory, u"word", word);
      model.appendText(host::kMainStory, u"/w3:d/", phonetic);
      model.appendText(host::kMainStory, u" ", word);
    }
    model.appendText(host::kMainStory, u"\r", word);
  }
  model.finishLoading();
  QTextEdit view;
  view.resize(900, 700);
  view.show();
  for (auto _ : state) {
    desktop::RenderedDocument r = desktop::renderModel(model, *view.document());
    QApplication::processEvents();
    benchmark::DoNotOptimize(r.stories.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 100);
}
BENCHMARK(BM_RenderAnnotated)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// Times inserting `phonetic` at `at` of the model, as a click's annotation
// does, and bringing the open view up to date; taking it out again is not
// timed.
void timeOneInsertion(benchmark::State& state, host::MemoryApplication& app, const std::shared_ptr<host::DocumentModel>& model,
                      long at, std::u16string_view phonetic, const host::Format& format) {
  desktop::DocumentView view(app);
  view.resize(900, 700);
  view.show();
  view.refresh();
  QApplication::processEvents();
  const long n = static_cast<long>(phonetic.size());
  for (auto _ : state) {
    model->insert(host::kMainStory, at, phonetic, format);
    view.sync();
    QApplication::processEvents();
    state.PauseTiming();
    model->erase(host::kMainStory, at, at + n);
    view.sync();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

// One word annotated in the middle of a long annotated document, as a click
// on the tool bar does it (the word's phonetic inserted), and the view
// brought up to date: only the changed paragraph is drawn again.
void BM_RedrawAfterOneAnnotation(benchmark::State& state) {
  qapp();
  auto app = host::createMemoryApplication();
  auto model = std::make_shared<host::DocumentModel>();
  host::Format word, phonetic;
  phonetic.name = phonetic.nameAscii = u"Vokalith";
  phonetic.color = 0xFF0000;
  for (long p = 0; p < state.range(0); ++p) {
    for (int w = 0; w < 100; ++w) {
      model->appendText(host::kMainStory, u"word", word);
      model->appendText(host::kMainStory, u"/w3:d/", phonetic);
      model->appendText(host::kMainStory, u" ", word);
    }
    model->appendText(host::kMainStory, u"\r", word);
  }
  model->finishLoading();
  app->open(model);
  timeOneInsertion(state, *app, model, model->length(host::kMainStory) / 2, u"/kAt/", phonetic);
}
BENCHMARK(BM_RedrawAfterOneAnnotation)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same in a table of words (a word, its meaning, a sentence per row),
// 200 to 2,000 rows: the phonetic goes into a cell in the middle.
void BM_RedrawInALongTable(benchmark::State& state) {
  qapp();
  auto app = host::createMemoryApplication();
  auto model = std::make_shared<host::DocumentModel>();
  host::Format f, phonetic;
  phonetic.name = phonetic.nameAscii = u"Vokalith";
  model->appendText(host::kMainStory, u"Words\r", f);
  for (long r = 0; r < state.range(0); ++r) {
    for (const char16_t* cell : {u"word", u"单词", u"The word is in the sentence, and the sentence is long."}) {
      model->appendText(host::kMainStory, std::u16string(cell) + u"\r", f);
      model->appendCellMark(host::kMainStory, false, f);
    }
    model->appendText(host::kMainStory, u"\r", f);
    model->appendCellMark(host::kMainStory, true, f);
  }
  model->appendText(host::kMainStory, u"The end.", f);
  model->finishLoading();
  app->open(model);
  const std::u16string t = model->text(host::kMainStory);
  timeOneInsertion(state, *app, model, static_cast<long>(t.find(u"word", t.size() / 2)) + 4, u"/w3:d/", phonetic);
}
BENCHMARK(BM_RedrawInALongTable)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
