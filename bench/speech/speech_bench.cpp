// How quickly speech stops: the double-click stop's own call, and the time
// until the voice is silent (the engine no longer busy), while a long
// passage is spoken on the real engine with its audio going nowhere. The
// goal is well under 100 ms for both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/memory_host.h"
#include "platform/settings_store.h"
#include "platform/speech_engine.h"
#include "speech/speaker.h"

namespace {

using namespace sonavel;

void BM_StopWhileSpeaking(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "sonavel-bench-speech";
  std::filesystem::create_directories(dir);
  platform::SettingsStore settings(dir / "settings.ini");
  auto app = host::createMemoryApplication();
  app->openText(u"\n");
  auto engine = platform::createEspeakEngine("dummy");
  speech::Speaker speaker(*engine, settings, *app, [] { return std::u16string(); }, nullptr);
  std::u16string passage;
  for (int i = 0; i < 300; ++i) passage += u"This sentence is spoken again and again. ";
  double silentMs = 0, worstMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::u16string text = passage;
    bool inDoc = false;
    speaker.SpeeK(text, inDoc);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well into the passage
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    speaker.stopOnDoubleClick();
    state.PauseTiming();
    engine->waitUntilDone(5000);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    silentMs += ms;
    worstMs = std::max(worstMs, ms);
    speaker.deliverEvents();
    state.ResumeTiming();
  }
  state.counters["silent_ms"] = benchmark::Counter(silentMs / static_cast<double>(state.iterations()));
  state.counters["silent_worst_ms"] = worstMs;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StopWhileSpeaking)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_StopWhenIdle(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "sonavel-bench-speech-idle";
  std::filesystem::create_directories(dir);
  platform::SettingsStore settings(dir / "settings.ini");
  auto app = host::createMemoryApplication();
  app->openText(u"\n");
  auto engine = platform::createEspeakEngine("dummy");
  speech::Speaker speaker(*engine, settings, *app, [] { return std::u16string(); }, nullptr);
  for (auto _ : state) {
    speaker.blnSpeaking = true;  // an end not yet delivered
    speaker.stopOnDoubleClick();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StopWhenIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
