// The dictionary service under load: 8 clients on loopback, each making
// 10,000 look-ups over one kept-alive connection, against the project's own
// dictionary and Chinese table. Reports throughput, latency percentiles and
// failed requests.
//
//   ./build/bench/service/bench_service
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "service/dict_service.h"
#include "service/http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace sonavel::service;

// A libcurl write callback: it drops the body and adds its length to the counter passed as
// CURLOPT_WRITEDATA. It must return the full size * n, since libcurl takes any other count as a
// write error and fails the transfer.
std::size_t discard(char*, std::size_t size, std::size_t n, void* total) {
  *static_cast<std::size_t*>(total) += size * n;
  return size * n;
}

void BM_ConcurrentLookups(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int perClient = static_cast<int>(state.range(1));
  const fs::path data = fs::temp_directory_path() / "sonavel-bench-service";
  fs::create_directories(data);
  // The service gets a scratch copy as its data folder, so the removal at the end leaves the
  // project's data alone. Overwriting matters when an interrupted run left a copy behind, as
  // copy_file would otherwise throw.
  fs::copy_file(fs::path(SONAVEL_DATA) / "dictionary.txt", data / "dictionary.txt",
                fs::copy_options::overwrite_existing);
  ServiceOptions o;
  o.dataDir = data;
  o.shippedDir = SONAVEL_DATA;
  // Port 0 lets the system pick a free port. The listener must exist before the base URL is
  // formed, because the port is known only then.
  Listener listener("127.0.0.1", 0);
  o.baseUrl = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
  DictService service(o);
  ServerOptions so;
  so.threads = 4;
  HttpServer server(service, listener, so);

  // English words of several kinds (listed, inflected, unknown) and Chinese.
  const std::vector<std::string> queries = {
      "apple", "bird", "walked", "congratulations", "students", "zzzqx", "the", "beautiful",
      "%E8%8B%B9%E6%9E%9C", "%E5%86%B0%E6%B7%87%E6%B7%8B", "running", "teacher"};

  // Done before any client thread starts, as curl_easy_init would otherwise run the global set-up
  // itself, from several threads at once.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    // One vector per client, all created before the threads start, so each thread appends to its
    // own without a lock.
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> failed{0};
    std::atomic<std::size_t> bytes{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      // The client number is captured by value because the loop changes it; the rest is by
      // reference and stays alive until the join below.
      threads.emplace_back([&, c] {
        // One handle serves all of a client's requests, which lets libcurl reuse the connection.
        CURL* h = curl_easy_init();
        std::size_t got = 0;
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
        latencies[c].reserve(perClient);
        for (int i = 0; i < perClient; ++i) {
          // Clients start at different queries: client 3 begins with "congratulations", and its
          // request i = 10 wraps to (10 + 3) % 12 = 1, "bird".
          const std::string url = o.baseUrl + "ws.php?q=" + queries[(i + c) % queries.size()];
          curl_easy_setopt(h, CURLOPT_URL, url.c_str());
          const auto t0 = std::chrono::steady_clock::now();
          long code = 0;
          if (curl_easy_perform(h) != CURLE_OK || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
              code != 200)
            ++failed;
          // Failed requests are timed too, so they count in the throughput and percentiles.
          latencies[c].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        bytes += got;
        curl_easy_cleanup(h);
      });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    // Takes the sample at the rounded-down rank without interpolating: with 80,000 samples p99 is
    // index 79199. Needs the sorted order made above.
    auto pct = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))]; };
    state.counters["requests_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = all.empty() ? 0.0 : all.back();
    state.counters["failed"] = static_cast<double>(failed.load());
    state.SetIterationTime(seconds);
  }
  fs::remove_all(data);
}
BENCHMARK(BM_ConcurrentLookups)->Args({8, 10000})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
