// Costs of the online lookup apart from the network's own time: parsing a
// service answer, and fetching plus decoding a page over the loopback.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "http_server.h"
#include "online/online_lookup.h"
#include "platform/internet.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

namespace {

using namespace sonavel;

// Builds a synthetic answer whose length grows only with the count of related entries: each adds
// 37 UTF-16 units, or 43 bytes in UTF-8, because its three Chinese characters take three bytes
// each.
std::u16string answerWithRelated(int related) {
  std::u16string page = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dict><key>apple</key><pron>ˈæpl</pron>"
                        u"<def>n. 苹果，苹果树\n苹果公司</def><audio>http://127.0.0.1/apple.mp3</audio>";
  for (int i = 0; i < related; ++i) page += u"<sent><rel>apple pie 苹果派</rel></sent>";
  return page + u"</dict>\n";
}

void BM_ParseTypicalAnswer(benchmark::State& state) {
  const std::u16string page = answerWithRelated(8);
  for (auto _ : state) benchmark::DoNotOptimize(online::parseDictAnswer(page));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size() * 2));
}
BENCHMARK(BM_ParseTypicalAnswer);

// The largest answer the page cap lets through: about 4 MiB.
void BM_ParseLargestAnswer(benchmark::State& state) {
  const std::u16string page = answerWithRelated(60000);
  for (auto _ : state) benchmark::DoNotOptimize(online::parseDictAnswer(page));
  // Counts UTF-8 bytes, where the typical case counts two bytes per UTF-16 unit, so the two byte
  // rates are not directly comparable. The conversion runs once, after the timed loop.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text::toUtf8(page).size()));
}
BENCHMARK(BM_ParseLargestAnswer)->Unit(benchmark::kMillisecond);

void BM_FetchGbkPage(benchmark::State& state) {
  // The argument is the text's size in UTF-16 bytes, hence the halving to units. For 4096 the loop
  // stops at 228 pieces of 9 units, 2052 in all, which GBK encodes in 228 * 11 = 2508 bytes.
  std::u16string body;
  while (body.size() < static_cast<std::size_t>(state.range(0)) / 2) body += u"苹果 apple ";
  testing::TestServer server;
  server.serve("/page", text::encodeCodePage(body, "windows-936"), "text/plain; charset=GBK");
  auto dir = std::filesystem::temp_directory_path() / "sonavel-bench-online";
  std::filesystem::create_directories(dir);
  platform::SettingsStore settings(dir / "settings.ini");
  platform::Internet internet(settings);
  const std::u16string url = server.base16() + u"page";
  for (auto _ : state) benchmark::DoNotOptimize(internet.GetWebPage(url));
  // The rate is therefore that of the decoded text, not of the fewer GBK bytes sent.
  state.SetBytesProcessed(state.iterations() * state.range(0));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FetchGbkPage)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
