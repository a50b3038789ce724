// The dictionary service: its answers (without a socket), then the server on
// a loopback port driven by the program's own online verbs and by raw
// clients that misbehave.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "../cli/run_cli.h"
#include "online/online_lookup.h"
#include "service/dict_service.h"
#include "service/http_server.h"
#include "text/ustring.h"

namespace sonavel::service {
namespace {

namespace fs = std::filesystem;

// Calls the service directly, without a socket. Each test starts with a data folder that holds
// dictionary.txt and nothing else, so a file found there later was written by the service or by
// the test itself.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sonavel-service-" + std::to_string(::getpid()));
    // The folder name depends only on the process id, so the tests of one process share it and a
    // reused id could meet old files. Clearing it first keeps them out of the test.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    const fs::path fixtures = fs::path(SONAVEL_FIXTURES) / "service";
    fs::copy_file(fixtures / "dictionary.txt", dir_ / "data" / "dictionary.txt");
    ServiceOptions o;
    o.dataDir = dir_ / "data";
    o.shippedDir = fixtures;  // zh-en.tsv from the shipped folder
    // Only text for the links in the answers: nothing in these tests connects to it. The closing
    // slash belongs to it, as "audio/apple.mp3" follows it directly in the expected link.
    o.baseUrl = "http://127.0.0.1:9/";
    service_ = std::make_unique<DictService>(o);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::unique_ptr<DictService> service_;
};

// Reads the body with the online lookup's own parser, so the tests compare what a client would see
// rather than the XML text. A body that does not parse fails the test but still yields an empty
// answer, so the caller's checks go on with absent fields and never touch an empty optional.
online::DictAnswer parsed(const Response& r) {
  std::optional<online::DictAnswer> a = online::parseDictAnswer(text::fromUtf8(r.body));
  EXPECT_TRUE(a.has_value()) << r.body;
  return a.value_or(online::DictAnswer{});
}

std::string u8(const std::optional<std::u16string>& s) { return s ? text::toUtf8(*s) : "<none>"; }

TEST_F(ServiceTest, EnglishAnswers) {
  struct Case {
    const char* query;  // raw bytes of q
    // The key is the word as looked up in lower case, not the stem: "Apple" gives "apple", but
    // "cats" stays "cats" and names its stem only in the last line of the meaning.
    const char* key;
    const char* def;
    const char* pron;  // "<none>": no element
    bool audio;
  } cases[] = {
      {"apple", "apple", "苹果", "ˈæpl", true},
      {"Apple", "apple", "苹果", "ˈæpl", true},
      {"bird", "bird", "鸟", "bɜːd", true},
      {"cat", "cat", "猫；\n猫科动物", "kæt", true},
      // Through the stem, with the spoken ending, as the lookup builds it.
      {"cats", "cats", "猫；\n猫科动物\n(cat)", "kæts", true},
      {"walked", "walked", "走；\n散步\n(walk)", "wɔːkt", true},
      {"zzzqx", "zzzqx", "(Not Found)", "<none>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Response r = service_->lookup(c.query);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/xml; charset=utf-8");
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // check. Even a blank before the XML declaration would fail it.
    EXPECT_EQ(r.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    online::DictAnswer a = parsed(r);
    EXPECT_EQ(u8(a.key), c.key);
    EXPECT_EQ(u8(a.def), c.def);
    EXPECT_EQ(u8(a.pron), c.pron);
    // The table only says whether there is a link. Its full address is compared once, for "apple",
    // below.
    EXPECT_EQ(a.audio.has_value(), c.audio);
  }
  online::DictAnswer apple = parsed(service_->lookup("apple"));
  EXPECT_EQ(u8(apple.audio), "http://127.0.0.1:9/audio/apple.mp3");
  // ASSERT rather than EXPECT: with an empty list the next line would read past its end.
  ASSERT_EQ(apple.rel.size(), 1u);
  EXPECT_EQ(u8(apple.rel[0]), "apples");
}

TEST_F(ServiceTest, ChineseAnswersFromUtf8OrGbkQueries) {
  const std::string utf8 = "苹果";
  // The service has to tell the encodings apart by the bytes alone. C6 BB could pass for a
  // two-byte UTF-8 character, but B9 cannot start one, so the string as a whole is not UTF-8.
  const std::string gbk = "\xC6\xBB\xB9\xFB";  // 苹果 in GBK, as the program sends it
  for (const std::string& q : {utf8, gbk}) {
    online::DictAnswer a = parsed(service_->lookup(q));
    EXPECT_EQ(u8(a.key), "苹果");
    // The common word before the company.
    EXPECT_EQ(u8(a.def), "apple\nApple (American tech company)");
    EXPECT_EQ(u8(a.pron), "píng guǒ");
    ASSERT_EQ(a.rel.size(), 2u);
    EXPECT_EQ(u8(a.rel[0]), "苹果汁");
  }
  // The caller frames the meaning in parentheses and compares with "(Not Found)".
  EXPECT_EQ(u8(parsed(service_->lookup("狗")).def), "Not Found");
  // Unlike the note on the company above, this parenthesis opens the second sense and has to stay
  // in front of it.
  EXPECT_EQ(u8(parsed(service_->lookup("猫")).def), "cat\n(dialect) to hide oneself");
}

// Each refusal has its own status: 405 for the method, 404 for an unknown path, 400 for an empty
// query and 414 for one that is too long.
TEST_F(ServiceTest, RefusesWhatIsNotALookup) {
  EXPECT_EQ(service_->handle("POST", "/ws.php", "apple").status, 405);
  EXPECT_EQ(service_->handle("GET", "/settings.ini", "").status, 404);
  EXPECT_EQ(service_->handle("GET", "/ws.php", "").status, 400);
  // One byte over the limit, so a limit that is off by one shows up here.
  EXPECT_EQ(service_->handle("GET", "/ws.php", std::string(kMaxQuery + 1, 'a')).status, 414);
  // In turn: a climb out of the folder, the same with an escaped slash, a subfolder, an empty
  // name, a name that starts like a command option, and a well-formed name that the dictionary
  // does not have.
  for (const char* path : {"/audio/../settings.ini", "/audio/..%2Fsettings.mp3", "/audio/a/b.mp3", "/audio/.mp3",
                           "/audio/-x.mp3", "/audio/zzzqx.mp3"})
    EXPECT_EQ(service_->handle("GET", path, "").status, 404) << path;
  // Audio files appear in this folder when they are asked for. A word that was refused must not
  // leave one behind, not even an empty one.
  EXPECT_FALSE(fs::exists(dir_ / "data" / "audio" / "zzzqx.mp3"));
}

TEST_F(ServiceTest, TheOnlineWindowsPagesAreHtml) {
  // Compact (mini.php?q=) and full (the word as the path) pages.
  Response mini = service_->handle("GET", "/mini.php", "apple");
  EXPECT_EQ(mini.status, 200);
  EXPECT_EQ(mini.contentType, "text/html; charset=utf-8");
  EXPECT_NE(mini.body.find("<h1>apple</h1>"), std::string::npos) << mini.body;
  EXPECT_NE(mini.body.find("[ˈæpl]"), std::string::npos);
  EXPECT_NE(mini.body.find("<li>苹果</li>"), std::string::npos);
  Response cat = service_->handle("GET", "/mini.php", "cat");
  // The stored meaning "猫；\n猫科动物" becomes two list items, and the separator between the senses is
  // gone from both.
  EXPECT_NE(cat.body.find("<li>猫</li>\n<li>猫科动物</li>"), std::string::npos) << cat.body;
  Response full = service_->handle("GET", "/apple", "");
  EXPECT_EQ(full.status, 200);
  EXPECT_NE(full.body.find("audio/apple.mp3"), std::string::npos);
  EXPECT_NE(full.body.find(">apples</a>"), std::string::npos) << full.body;
  // handle() gets the path already decoded here, as plain UTF-8 without percent signs.
  Response chinese = service_->handle("GET", "/苹果", "");
  EXPECT_NE(chinese.body.find("píng guǒ"), std::string::npos) << chinese.body;
  // Text from the query is escaped, never markup.
  Response odd = service_->handle("GET", "/mini.php", "<b>x</b>");
  // This searches the whole page, so the page's own template may not use a bare <b> tag either.
  // Tags such as <body> or <br> do not match.
  EXPECT_EQ(odd.body.find("<b>"), std::string::npos);
  EXPECT_NE(odd.body.find("没有找到"), std::string::npos);
  // A word page has a single path segment. With a second slash the path is no word and is not
  // looked up.
  EXPECT_EQ(service_->handle("GET", "/a/b", "").status, 404);
}

TEST_F(ServiceTest, UpdatePageCarriesTheFourFields) {
  {
    // Written after SetUp has built the service, so the test passes only if the notes are read
    // when the page is asked for.
    std::FILE* f = std::fopen((dir_ / "data" / "update-notes.txt").c_str(), "w");
    // Three kinds of line: plain notes, the download address, which moves to a field of its own,
    // and a line with a field marker in it, which must lose the marker but keep its "9.9".
    std::fputs("修正了表格中的注音\n下载地址=https://example.org/sonavel\n*最新版本*9.9\n", f);
    std::fclose(f);
  }
  const std::string page = service_->handle("GET", "/update.txt", "").body;
  EXPECT_NE(page.find("*更新提示*提示*更新提示*"), std::string::npos) << page;
  // Each field stands between two copies of its marker. Only the start of the version is compared,
  // so a new minor version does not break the test.
  EXPECT_NE(page.find("*最新版本*1."), std::string::npos) << page;
  // A marker inside the notes cannot end the field early.
  EXPECT_NE(page.find("*更新说明*修正了表格中的注音\n9.9*更新说明*"), std::string::npos) << page;
  EXPECT_NE(page.find("*下载地址*https://example.org/sonavel*下载地址*"), std::string::npos) << page;
}

// ---- Over HTTP ----

class ServerTest : public ServiceTest {
 protected:
  // The order matters. Port 0 lets the system pick a free port, which is known only once the
  // listener exists. The base address needs that port, so the service built by the base fixture is
  // replaced by one whose links lead back to this server. The server comes last, as it works on
  // both.
  void SetUp() override {
    ServiceTest::SetUp();
    listener_ = std::make_unique<Listener>("127.0.0.1", 0);
    base_ = "http://127.0.0.1:" + std::to_string(listener_->port()) + "/";
    ServiceOptions o;
    o.dataDir = dir_ / "data";
    o.shippedDir = fs::path(SONAVEL_FIXTURES) / "service";
    o.baseUrl = base_;
    service_ = std::make_unique<DictService>(o);
    ServerOptions so;
    so.threads = 2;
    so.maxConnections = 8;
    // Kept short because the test with the silent client has to wait for it.
    so.idleTimeoutSeconds = 1;
    so.log = &log_;
    server_ = std::make_unique<HttpServer>(*service_, *listener_, so);
  }
  void TearDown() override {
    // The server has to end first, while the folder, the service and the listener still exist.
    // Left to the destructor it would also outlive log_, which is declared after server_ and so
    // destroyed before it, although the server writes to it.
    server_.reset();
    ServiceTest::TearDown();
  }
  // The program on the test's own folders; `args` separated by spaces.
  int run(const std::string& args, std::string& out) {
    // A home and a settings file of its own keep the run away from the user's settings. The
    // arguments are split at white space, so none of them can contain a blank.
    std::vector<std::string> argv = {"--home", (dir_ / "home").string(), "--config", (dir_ / "cli.ini").string()};
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    testing::CliResult r = testing::runCli(argv);
    out = r.out + r.err;
    return r.exitCode;
  }
  // A bare connection, for requests that a proper HTTP client would not send. The caller closes
  // the descriptor; -1 means that no connection was made.
  int connectRaw() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(listener_->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Everything the server sends until it closes (or `seconds` pass).
  static std::string readAll(int fd, int seconds) {
    std::string got;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is checked even when nothing arrives. A
      // time-out and a failed poll are treated alike: try again until the time is up.
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // 0 means that the server closed the connection, a negative value that it broke, for example
      // by a reset. What came before is still returned.
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<HttpServer> server_;
  std::ostringstream log_;
  std::string base_;
};

TEST_F(ServerTest, TheProgramsOnlineVerbsReadItsAnswers) {
  std::string out;
  ASSERT_EQ(run("online apple --service " + base_, out), 0) << out;
  EXPECT_NE(out.find("关键词：apple\n"), std::string::npos) << out;
  EXPECT_NE(out.find("释义：苹果\n"), std::string::npos) << out;
  EXPECT_NE(out.find("音标：[ˈæpl]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("发音：" + base_ + "audio/apple.mp3\n"), std::string::npos) << out;
  // The program joins the lines of a meaning: its senses keep the
  // dictionary's separator, they do not run together.
  ASSERT_EQ(run("online cats --service " + base_, out), 0) << out;
  EXPECT_NE(out.find("释义：猫；猫科动物(cat)\n"), std::string::npos) << out;

  ASSERT_EQ(run("online --chinese 苹果 --service " + base_, out), 0) << out;
  // The line break between the two translations becomes a comma, and the program puts the whole
  // into parentheses. The company's own parentheses stay inside them.
  EXPECT_NE(out.find("翻译：(apple,Apple (American tech company))\n"), std::string::npos) << out;
  EXPECT_NE(out.find("拼音：[píng guǒ]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("相关词：<苹果汁;苹果派;>\n"), std::string::npos) << out;

  ASSERT_EQ(run("play --output dummy " + base_ + "audio/apple.mp3", out), 0) << out;
  // SetUp put no audio into the folder, so this file can only come from the request just made.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "data" / "audio" / "apple.mp3"));

  // No notes file exists in this fixture, so this also shows that the update page works without
  // one.
  ASSERT_EQ(run("update-check --url " + base_ + "update.txt", out), 0) << out;
  EXPECT_NE(out.find("更新提示：提示"), std::string::npos) << out;
  EXPECT_NE(out.find("有新版本：否"), std::string::npos) << out;

  // One line per request.
  const std::string log = log_.str();
  EXPECT_NE(log.find("GET /ws.php?q=5B 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /audio/apple.mp3 200"), std::string::npos) << log;
}

TEST_F(ServerTest, BadClientsAreAnsweredOrDropped) {
  // A path that climbs out of the audio folder, sent as it stands.
  int fd = connectRaw();
  ASSERT_GE(fd, 0);
  // "Connection: close" makes the server hang up after its answer, so readAll returns at once
  // instead of waiting for the idle time-out.
  const std::string climb = "GET /audio/../settings.ini HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(fd, climb.data(), climb.size(), 0);
  EXPECT_EQ(readAll(fd, 3).rfind("HTTP/1.1 404", 0), 0u);
  ::close(fd);

  // Headers beyond what a lookup needs.
  fd = connectRaw();
  ASSERT_GE(fd, 0);
  // The server may answer and close before it has taken in all of this. MSG_NOSIGNAL turns the
  // write to a closed connection into an error; otherwise SIGPIPE would end the whole test
  // program.
  const std::string huge = "GET /ws.php?q=" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
  const std::string answer = readAll(fd, 3);
  // Any 4xx status will do, as long as the client gets an answer and not just a closed connection.
  EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << answer.substr(0, 80);
  ::close(fd);

  // A client that sends nothing is dropped after the idle time-out.
  fd = connectRaw();
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readAll(fd, 8), "");
  // readAll returns "" both when the server hangs up and when its own 8 seconds run out. Only the
  // time tells them apart: less than 7 seconds means that the server closed, and leaves ample room
  // over the time-out of 1 second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
  ::close(fd);
}

}  // namespace
}  // namespace sonavel::service
