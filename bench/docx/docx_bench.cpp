// Open, annotate (phonetic to the right of every word) and save a generated
// 200,000-word document of 2,000 paragraphs with 1-4 runs each; goal 0.4 s
// end to end. The same file also goes through a naive python-docx pass
// (load, append a short text after every word, save) in the same run, for
// the ratio (counter "python_docx_s", "speedup").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "host/docx/model_io.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using namespace sonavel;

const char* kWords[] = {"the", "garden", "students", "planted", "beans", "and", "carrots", "growing", "quickly",
                        "teacher", "smiled", "leaves", "water", "morning", "flowers", "apples", "birds", "singing"};

std::string generate(int paragraphs, int wordsPerParagraph) {
  const char* props[] = {"", "<w:rPr><w:b/></w:rPr>", "<w:rPr><w:i/><w:color w:val=\"333333\"/></w:rPr>",
                         "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz w:val=\"22\"/></w:rPr>"};
  std::string body;
  unsigned seed = 7;
  int w = 0;
  for (int p = 0; p < paragraphs; ++p) {
    body += "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr>";
    int runs = 1 + p % 4;
    for (int r = 0; r < runs; ++r) {
      body += "<w:r>";
      body += props[(p + r) % 4];
      body += "<w:t xml:space=\"preserve\">";
      int n = wordsPerParagraph / runs + (r < wordsPerParagraph % runs ? 1 : 0);
      for (int k = 0; k < n; ++k, ++w) {
        seed = seed * 1103515245u + 12345u;
        body += kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)];
        body += (k + 1 == n && r + 1 == runs) ? "." : " ";
      }
      body += "</w:t></w:r>";
    }
    body += "</w:p>";
  }
  return docx::testing::makeDocx(body);
}

const fs::path& input() {
  static fs::path file = [] {
    fs::path f = fs::temp_directory_path() / "sonavel-bench-200k.docx";
    platform::writeFileAtomic(f, generate(2000, 100));
    return f;
  }();
  return file;
}

bool letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The right-side layout on every word: the phonetic after it in the word's
// format, its letters in the phonetic font and colour (backwards, as the
// batch run's positions stay valid that way).
void annotateRight(host::DocumentModel& m) {
  std::u16string text = m.text(host::kMainStory);
  const std::u16string phonetic = u"/5wE:d/";
  for (long e = static_cast<long>(text.size()); e > 0; --e) {
    if (!letter(text[static_cast<std::size_t>(e - 1)]) || (e < static_cast<long>(text.size()) && letter(text[static_cast<std::size_t>(e)])))
      continue;
    m.insert(host::kMainStory, e, phonetic, m.formatAt(host::kMainStory, e - 1));
    m.changeFormat(host::kMainStory, e + 1, e + static_cast<long>(phonetic.size()) - 1, [](host::Format& f) {
      f.name = f.nameAscii = u"Vokalith";
      f.color = 16711680;
    });
  }
}

double pythonDocxSeconds(const fs::path& in) {
  fs::path script = fs::temp_directory_path() / "sonavel-bench-python-docx.py";
  platform::writeFileAtomic(script,
                            "import sys, time, docx\n"
                            "t = time.perf_counter()\n"
                            "d = docx.Document(sys.argv[1])\n"
                            "for p in d.paragraphs:\n"
                            "    for r in p.runs:\n"
                            "        r.text = ' '.join(w + '/5wE:d/' for w in r.text.split(' '))\n"
                            "d.save(sys.argv[2])\n"
                            "print(time.perf_counter() - t)\n");
  fs::path out = fs::temp_directory_path() / "sonavel-bench-python-out.docx";
  std::string cmd = "/usr/bin/python3 " + script.string() + " " + in.string() + " " + out.string();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0;
  char buf[64] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  buf[n] = 0;
  int status = ::pclose(p);
  return status == 0 ? std::atof(buf) : 0;
}

void BM_OpenAnnotateSave(benchmark::State& state) {
  const fs::path& in = input();
  fs::path out = fs::temp_directory_path() / "sonavel-bench-200k.annotated.docx";
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto model = docx::loadDocx(in);
    annotateRight(*model);
    docx::saveDocx(*model, out);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  double ours = total / static_cast<double>(state.iterations());
  double python = pythonDocxSeconds(in);
  state.counters["python_docx_s"] = python;
  state.counters["ours_s"] = ours;
  state.counters["speedup"] = python > 0 ? python / ours : 0;
}
BENCHMARK(BM_OpenAnnotateSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// The save alone of the annotated document (its XML generated, the parts
// compressed); each save after the first reads the package again, as a
// second save of one document does.
void BM_SaveAnnotated(benchmark::State& state) {
  auto model = docx::loadDocx(input());
  annotateRight(*model);
  benchmark::DoNotOptimize(docx::saveDocxBytes(*model));  // untimed: the first save uses what was read
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = docx::saveDocxBytes(*model);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["docx_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveAnnotated)->Unit(benchmark::kMillisecond);

// A figure of this process's memory in /proc/self/status (VmRSS, VmHWM), MiB.
double statusMiB(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  const std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb / 1024;
}

// The save as the command line does it, streamed into a file, with what it
// adds to the resident memory at its peak (over the model and the package
// read): the save's own working set, which must stay a few megabytes
// whatever the document's length.
void BM_SaveAnnotatedToFile(benchmark::State& state) {
  auto model = docx::loadDocx(input());
  annotateRight(*model);
  fs::path out = fs::temp_directory_path() / "sonavel-bench-200k.saved.docx";
  docx::saveDocx(*model, out);  // untimed: the first save uses what was read
  double added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = statusMiB("VmRSS");
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // the peak starts again from here
      std::fputs("5", f);
      std::fclose(f);
    }
    state.ResumeTiming();
    docx::saveDocx(*model, out);
    added = std::max(added, statusMiB("VmHWM") - before);
  }
  state.counters["save_peak_added_MiB"] = added;
  fs::remove(out);
}
BENCHMARK(BM_SaveAnnotatedToFile)->Unit(benchmark::kMillisecond);

void BM_OpenSaveUnchanged(benchmark::State& state) {
  const fs::path& in = input();
  fs::path out = fs::temp_directory_path() / "sonavel-bench-200k.copy.docx";
  for (auto _ : state) {
    auto model = docx::loadDocx(in);
    docx::saveDocx(*model, out);
  }
}
BENCHMARK(BM_OpenSaveUnchanged)->Unit(benchmark::kMillisecond);

// The load that precedes an edit and a save: the package, the parse and the
// model with its text and formats.
// SONAVEL_BENCH_DOCX names another document to load.
void BM_LoadForEditing(benchmark::State& state) {
  const char* other = std::getenv("SONAVEL_BENCH_DOCX");
  const fs::path in = other && *other ? fs::path(other) : input();
  for (auto _ : state) {
    auto model = docx::loadDocx(in);
    benchmark::DoNotOptimize(model.get());
  }
}
BENCHMARK(BM_LoadForEditing)->Unit(benchmark::kMillisecond);

}  // namespace
