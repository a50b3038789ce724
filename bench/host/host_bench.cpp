// The host's speed on long documents:
// - the batch annotation walk: a backward wildcard search over the whole
//   document, one short insertion after every word found (goal: 200,000
//   words well under a second, and ten times the words at most twelve
//   times the time);
// - Words of a 1,000-character range, and Find of one word in a 1 MB story.
#include <benchmark/benchmark.h>

#include <string>

#include "host/memory_host.h"

namespace {

using namespace sonavel::host;

std::u16string words(long count) {
  static const char16_t* vocab[] = {u"the", u"quick", u"brown", u"fox", u"jumps", u"over",
                                    u"lazy", u"dog's", u"tail.", u"(and", u"then", u"runs,"};
  std::u16string t;
  t.reserve(count * 6);
  for (long i = 0; i < count; ++i) {
    t += vocab[i % 12];
    t += (i % 15 == 14) ? u'\n' : u' ';
  }
  return t;
}

void BM_BatchWalk(benchmark::State& state) {
  const long n = state.range(0);
  const std::u16string text = words(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto app = createMemoryApplication();
    Document& doc = app->openText(text);
    RangePtr r = doc.range(0, doc.content()->end());
    state.ResumeTiming();
    Find& f = r->find();
    f.clearFormatting();
    f.setText(u"[A-Z|a-z|'-|\u2019]{1,}");
    f.setMatchWildcards(true);
    f.setForward(false);
    f.setWrap(0);
    long found = 0;
    while (f.execute()) {
      r->insertAfter(u"/x/");
      r->collapse(1);
      ++found;
    }
    if (found != n) state.SkipWithError("walk missed words");
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["words"] = static_cast<double>(n);
}
BENCHMARK(BM_BatchWalk)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same walk with the layout above the word: each word becomes an
// equation field, and part of its code gets the phonetic font.
void BM_BatchWalkFields(benchmark::State& state) {
  const long n = state.range(0);
  const std::u16string text = words(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto app = createMemoryApplication();
    Document& doc = app->openText(text);
    RangePtr r = doc.range(0, doc.content()->end());
    state.ResumeTiming();
    Find& f = r->find();
    f.setText(u"[A-Z|a-z|'-|\u2019]{1,}");
    f.setMatchWildcards(true);
    f.setForward(false);
    f.setWrap(0);
    long found = 0;
    while (f.execute()) {
      std::u16string w = r->text();
      auto field = r->fields()->add(r);
      RangePtr code = field->code();
      code->setText(u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/x/," + w + u")");
      RangePtr ph = code->duplicate();
      ph->setRange(code->start() + 27, code->start() + 28);
      ph->font().setName(u"Vokalith");
      r->collapse(1);
      ++found;
    }
    if (found != n) state.SkipWithError("walk missed words");
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BatchWalkFields)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A second run over a document already half annotated above the words:
// every other word is an equation field; the walk annotates the rest. The
// argument is the number of words per paragraph.
void BM_BatchWalkReannotate(benchmark::State& state) {
  const long n = 200000, perParagraph = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_shared<DocumentModel>();
    Format plain;
    for (long i = 0; i < n; ++i) {
      if (i % 2) model->appendField(kMainStory, u"eq \\a \\ac(/x/,word)", std::nullopt, plain);
      else model->appendText(kMainStory, u"word", plain);
      model->appendText(kMainStory, (i + 1) % perParagraph ? u" " : u"\r", plain);
    }
    model->finishLoading();
    auto app = createMemoryApplication();
    Document& doc = app->open(model);
    RangePtr r = doc.content();
    state.ResumeTiming();
    Find& f = r->find();
    f.setText(u"[A-Z|a-z|'-|\u2019]{1,}");
    f.setMatchWildcards(true);
    f.setForward(false);
    long found = 0;
    while (f.execute()) {
      r->insertAfter(u"/x/");
      r->collapse(1);
      ++found;
    }
    if (found != n / 2) state.SkipWithError("walk missed words");
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BatchWalkReannotate)->Arg(15)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Words1000(benchmark::State& state) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(words(100000));
  RangePtr r = doc.range(250000, 251000);
  for (auto _ : state) {
    auto w = r->words();
    benchmark::DoNotOptimize(w->count());
  }
}
BENCHMARK(BM_Words1000)->Unit(benchmark::kMicrosecond);

// Words.Count of a selection of the whole of a 200,000-word document (the
// context menu counts the selected words).
void BM_WordsCountWholeDocument(benchmark::State& state) {
  auto app = createMemoryApplication();
  Document& doc = app->openText(words(200000));
  RangePtr r = doc.content();
  for (auto _ : state) {
    auto w = r->words();
    benchmark::DoNotOptimize(w->count());
  }
}
BENCHMARK(BM_WordsCountWholeDocument)->Unit(benchmark::kMillisecond);

void BM_FindWordIn1MB(benchmark::State& state) {
  auto app = createMemoryApplication();
  std::u16string t = words(90000);  // about 500,000 characters: 1 MB of UTF-16
  t += u"needle";
  Document& doc = app->openText(t);
  for (auto _ : state) {
    RangePtr r = doc.content();
    bool hit = r->find().execute({.findText = u"needle"});
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_FindWordIn1MB)->Unit(benchmark::kMicrosecond);

}  // namespace
