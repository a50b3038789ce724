// sonavel serve [--bind ADDR] [--port N] [--data DIR] [--base-url URL]:
// the online dictionary service on the project's own data, until SIGINT or
// SIGTERM.
#include <csignal>
#include <iostream>
#include <pthread.h>

#include "platform/data_install.h"
#include "service/dict_service.h"
#include "service/http_server.h"
#include "verb.h"

namespace sonavel::cli {
namespace {

// Values used when an option is not given: loopback only, port 8080. An empty data or baseUrl
// means "derive it", which the verb does once the folder and the real port are known.
struct ServeOptions {
  std::string bind = "127.0.0.1";
  unsigned port = 8080;
  std::string data;
  std::string baseUrl;
  unsigned threads = 4;
  unsigned maxConnections = 256;
};

RegisterVerb reg("serve", [](CLI::App& app) -> VerbRun {
  app.description("在本机运行在线词典服务（英汉释义、音标、发音、汉英翻译和拼音、更新信息）");
  auto o = std::make_shared<ServeOptions>();
  app.add_option("--bind", o->bind, "监听的 IP 地址（默认 127.0.0.1；0.0.0.0 供局域网使用）");
  app.add_option("--port", o->port, "端口（默认 8080；0 表示任选空闲端口）")->check(CLI::Range(0u, 65535u));
  app.add_option("--data", o->data, "数据文件夹（词典、汉英词表、录音缓存；默认为加载项文件夹）");
  app.add_option("--base-url", o->baseUrl, "客户端访问本服务的地址（用于发音地址；默认 http://地址:端口/）");
  app.add_option("--threads", o->threads, "工作线程数（默认 4）")->check(CLI::Range(1u, 64u));
  app.add_option("--max-connections", o->maxConnections, "同时连接数上限（默认 256）")->check(CLI::Range(1u, 4096u));
  return [o](AppContext& ctx) {
    service::ServiceOptions so;
    if (o->data.empty()) {
      // Only the add-in folder is filled with default data. A folder named by --data is used as it
      // stands and must already exist.
      platform::installDefaultData(*ctx.folder);
      so.dataDir = ctx.folder->path();
    } else {
      so.dataDir = o->data;
      std::error_code ec;
      // With an error_code the query returns false where it would otherwise throw, so a path that
      // can't be examined ends in the same message as a missing one.
      if (!std::filesystem::is_directory(so.dataDir, ec)) throw CliError("数据文件夹不存在: " + o->data);
    }
    if (auto shipped = platform::shippedDataDir()) so.shippedDir = *shipped;

    // SIGINT and SIGTERM are taken by this thread alone: blocked before the
    // server's threads start (they inherit the mask), then waited for.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // Made before the address is put together, because with port 0 the number in use is known only
    // from listener.port().
    service::Listener listener(o->bind, static_cast<unsigned short>(o->port));
    std::string host = o->bind == "0.0.0.0" || o->bind == "::" ? "127.0.0.1" : o->bind;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const std::string address = "http://" + host + ":" + std::to_string(listener.port()) + "/";
    so.baseUrl = o->baseUrl.empty() ? address : o->baseUrl;
    // rfind with position 0 can match only at the start, so this is a case-sensitive prefix test.
    if (so.baseUrl.rfind("http://", 0) != 0 && so.baseUrl.rfind("https://", 0) != 0)
      throw CliError("--base-url 不是 http 或 https 地址: " + so.baseUrl);

    service::DictService dict(so);
    service::ServerOptions srv;
    srv.threads = o->threads;
    srv.maxConnections = o->maxConnections;
    srv.log = &std::cerr;
    // Held by pointer so that it can be destroyed by hand after the wait, while the dictionary and
    // listener it was given still exist.
    auto server = std::make_unique<service::HttpServer>(dict, listener, srv);
    std::cerr << "Sonavel 词典服务已启动：" << address << "（英文词条 " << dict.englishEntries() << "，中文词条 "
              << dict.chineseEntries() << "；Ctrl+C 停止）" << std::endl;
    if (dict.englishEntries() == 0) std::cerr << "注意：数据文件夹里没有可用的 dictionary.txt" << std::endl;
    if (dict.chineseEntries() == 0) std::cerr << "注意：没有找到汉英词表 zh-en.tsv，中文查询将没有结果" << std::endl;

    int sig = 0;
    sigwait(&stop, &sig);
    server.reset();
    std::cerr << "服务已停止" << std::endl;
    return 0;
  };
});

}  // namespace
}  // namespace sonavel::cli
