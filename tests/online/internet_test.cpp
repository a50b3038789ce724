/*
 * Checks page fetching, file downloads and the address and network-state helpers of the platform
 * layer. The fetching tests register an answer on the fixture's server, call the client and
 * compare the decoded text, the file on disk or the recorded request. A failed fetch shows as an
 * empty page and a failed download as false, so those tests compare against these values and
 * expect no exception. The tests of UTF-8, routes and addresses work on plain strings and need no
 * server.
 */
#include "platform/internet.h"

#include <chrono>
#include <fstream>

#include "online_fixture.h"
#include "platform/files.h"

namespace sonavel::testing {
namespace {

using Response = TestServer::Response;

class InternetTest : public OnlineTest {};

TEST_F(InternetTest, DecodesTheWholeBodyInItsDeclaredCharset) {
  // 苹果 repeated so that double-byte characters straddle every 1024-byte
  // boundary of a chunked read.
  std::u16string chinese;
  // Makes 1400 characters, 2800 bytes in GBK. With the single "a" in front each pair starts at an
  // odd offset, so one pair covers bytes 1023 and 1024 and is split by the first boundary.
  for (int i = 0; i < 700; ++i) chinese += u"苹果";
  const std::u16string ascii = u"a";
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    std::u16string expected;
  };
  // Each name is also the path the body is served on. 镕 exists in GBK but not in GB2312, so its
  // row passes just when the label is read as the wider set. The byte order mark is expected to be
  // gone from the text, while declarations and meta tags stay in it.
  const Case cases[] = {
      {"gbk-header", "text/plain; charset=GBK", gbk(ascii + chinese), ascii + chinese},
      {"gb2312-label-means-gbk", "text/plain; charset=\"gb2312\"", gbk(u"镕"), u"镕"},
      {"utf8-header", "text/plain; charset=utf-8", utf8(chinese), chinese},
      {"utf8-declaration", "text/xml",
       utf8(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><dict>苹果</dict>"),
       u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><dict>苹果</dict>"},
      {"utf8-bom", "text/plain", "\xEF\xBB\xBF" + utf8(u"苹果"), u"苹果"},
      {"html-meta", "text/html",
       utf8(u"<html><head><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>苹果"),
       u"<html><head><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>苹果"},
      {"html5-meta", "text/html", utf8(u"<meta charset='utf-8'/>苹果"), u"<meta charset='utf-8'/>苹果"},
      {"code-page-default", "text/plain", gbk(chinese + ascii), chinese + ascii},
      {"unknown-charset-falls-back", "text/plain; charset=no-such-thing", gbk(u"苹果"), u"苹果"},
      // Nothing named: XML's default, UTF-8, when the bytes are UTF-8.
      {"undeclared-utf8", "text/xml", utf8(u"<dict><def>冰淇淋</def></dict>"), u"<dict><def>冰淇淋</def></dict>"},
      {"declaration-without-encoding", "text/xml", utf8(u"<?xml version=\"1.0\"?><dict>冰淇淋</dict>"),
       u"<?xml version=\"1.0\"?><dict>冰淇淋</dict>"},
      {"unknown-charset-utf8", "text/plain; charset=no-such-thing", utf8(u"冰淇淋"), u"冰淇淋"},
      {"undeclared-gbk", "text/xml", gbk(u"<dict>冰淇淋</dict>"), u"<dict>冰淇淋</dict>"},
  };
  for (const Case& c : cases) server_.serve(std::string("/") + c.name, c.body, c.contentType);
  for (const Case& c : cases)
    EXPECT_EQ(internet_->GetWebPage(url(c.name)), c.expected) << c.name;
}

TEST(Utf8, OnlyWellFormedSequences) {
  // The empty string counts as well formed. The refused rows matter because a page that names no
  // charset is told apart as UTF-8 or GBK by its bytes, as the undeclared rows above expect.
  const struct { const char* bytes; bool ok; } cases[] = {
      {"", true},          {"plain", true},     {"\xE5\x86\xB0", true},  {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false},  // overlong, surrogate
      {"\xF4\x90\x80\x80", false}, {"\xE5\x86", false}, {"\xB1\xF9", false},  // too high, cut, GBK
  };
  for (const auto& c : cases) EXPECT_EQ(platform::isUtf8(c.bytes), c.ok) << c.bytes;
}

TEST_F(InternetTest, SendsTheAgentNameAndYieldsOncePerFetch) {
  server_.serve("/page", "ok", "text/plain");
  int yields = 0;
  // The callback refers to a local counter, so no fetch may follow once this test body has
  // returned.
  internet_->setYield([&] { ++yields; });
  EXPECT_EQ(internet_->GetWebPage(url("page")), u"ok");
  EXPECT_EQ(yields, 1);
  internet_->GetWebPage(u"ftp://127.0.0.1/x");  // refused, still one yield
  EXPECT_EQ(yields, 2);
  // Fatal, because front() on an empty list is undefined. The refused ftp address never reached
  // the server, so the first record is the page request.
  ASSERT_FALSE(server_.requests().empty());
  EXPECT_EQ(server_.requests().front().userAgent, "DEVavUzaz");
}

TEST_F(InternetTest, FailuresGiveAnEmptyPage) {
  server_.serve("/missing", "<html>not here</html>", "text/html", 404);
  server_.serve("/broken", "oops", "text/plain", 500);
  server_.route("/to-file", [](const TestServer::Request&) {
    Response r;
    r.status = 302;
    // Following this would hand the contents of a local file to the caller as if it were a web
    // page.
    r.location = "file:///etc/hostname";
    return r;
  });
  server_.route("/endless", [](const TestServer::Request&) {
    Response r;
    r.kind = Response::Kind::Endless;
    return r;
  });
  server_.serve("/big", std::string(2000, 'x'), "text/plain");
  // The limit applies to both oversized answers: "/big" has 2000 bytes, and one chunk of
  // "/endless" is already 65536.
  internet_->setPageLimit(1000);
  // The two error answers carry a body, so an empty result shows that the status decides and the
  // error text is not passed on as a page.
  for (const char* path : {"missing", "broken", "to-file", "endless", "big"})
    EXPECT_EQ(internet_->GetWebPage(url(path)), u"") << path;
  // The reason, in the user's words: a redirect away from the web is refused.
  internet_->GetWebPage(url("to-file"));
  // The fetch just above is repeated because the loop ended on "big", whose failure has another
  // reason.
  EXPECT_EQ(internet_->lastFailure(), "服务器把请求转到了不允许的地址（只接受 http 和 https）");
  // Not a web address at all.
  EXPECT_EQ(internet_->GetWebPage(u"file:///etc/hostname"), u"");
  EXPECT_EQ(internet_->GetWebPage(u"not an address"), u"");
  // Nobody listening.
  TestServer* gone = new TestServer;
  // The address is copied before the server goes away. Its port was in use a moment ago and now
  // has no listener, so the connection fails at once and no fixed port number is needed.
  std::u16string closed = gone->base16() + u"x";
  delete gone;
  EXPECT_EQ(internet_->GetWebPage(closed), u"");
}

TEST_F(InternetTest, FollowsRedirectsToWebAddresses) {
  server_.serve("/target", "arrived", "text/plain");
  const std::string target = server_.base() + "target";
  // target is captured by value because the handler runs on a server thread. Unlike "/to-file",
  // this redirect names an http address and is followed to its page.
  server_.route("/moved", [target](const TestServer::Request&) {
    Response r;
    r.status = 301;
    r.location = target;
    return r;
  });
  EXPECT_EQ(internet_->GetWebPage(url("moved")), u"arrived");
}

TEST_F(InternetTest, AServerThatNeverAnswersCannotHoldTheCaller) {
  server_.route("/silent", [](const TestServer::Request&) {
    Response r;
    r.kind = Response::Kind::NeverAnswer;
    return r;
  });
  set(settings::keys::TotalTimeout, u"2");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(internet_->GetWebPage(url("silent")), u"");
  // With a limit of two seconds, the bound of three fails if the wait is not cut off. The download
  // below waits for its own limit outside this measurement, and must leave no partial file behind.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(internet_->DownloadToFile(url("silent"), dir_ / "x.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.bin"));
}

TEST_F(InternetTest, DownloadReplacesTheFileOnlyWhenComplete) {
  // The length is given because the first byte is zero; built from the pointer alone the string
  // would be empty. Three escaped bytes, a space and "binary" make 10.
  const std::string bytes("\x00\xFF\x10 binary", 10);
  server_.serve("/sound.mp3", bytes, "audio/mpeg");
  server_.serve("/gone.mp3", "", "audio/mpeg", 404);
  auto file = dir_ / "temp.mp3";
  // An existing file shows whether a failed download touches it: after the 404 it must still read
  // "old".
  platform::writeFileAtomic(file, "old");
  EXPECT_FALSE(internet_->DownloadToFile(url("gone.mp3"), file));
  EXPECT_EQ(platform::readFile(file), "old");
  EXPECT_TRUE(internet_->DownloadToFile(url("sound.mp3"), file));
  EXPECT_EQ(platform::readFile(file), bytes);
  // Four bytes is below the ten of the sound, so the same address that just worked now fails and
  // creates no file.
  internet_->setDownloadLimit(4);
  EXPECT_FALSE(internet_->DownloadToFile(url("sound.mp3"), dir_ / "capped.mp3"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "capped.mp3"));
}

TEST_F(InternetTest, NetworkStateCanBeForcedAndLoopbackIsReachable) {
  set(settings::keys::NetworkMode, u"2");
  // Mode 2 means offline even for a loopback address, and mode 1 means online without looking at
  // the machine. Mode 0 detects the state, where loopback addresses count as reachable, so the
  // last two checks hold on a machine with no network.
  EXPECT_FALSE(internet_->IsOnline());
  EXPECT_FALSE(internet_->IsOnline(u"http://127.0.0.1/"));
  set(settings::keys::NetworkMode, u"1");
  EXPECT_TRUE(internet_->IsOnline());
  set(settings::keys::NetworkMode, u"0");
  EXPECT_TRUE(internet_->IsOnline(u"http://127.0.0.1:8080/"));
  EXPECT_TRUE(internet_->IsOnline(u"http://localhost/"));
}

TEST(NetworkState, DefaultRouteDetection) {
  const std::string v4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
  // A default route has destination and mask zero. The flags are hexadecimal bits: 1 is up and 2
  // is gateway, so 0003 is a usable route.
  const std::string v4Default = v4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\n";
  // Up, but with a destination and mask of its own, so it reaches just the local network.
  const std::string v4Local = v4Header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n";
  // Differs from v4Default in the flags alone: 0002 lacks the up bit.
  const std::string v4Down = v4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\n";
  const std::string zeros(32, '0');
  // The kernel's "unreachable" default on lo, and a real one on eth0.
  const std::string v6Unreachable = zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200 lo\n";
  const std::string v6Default =
      zeros + " 00 " + zeros + " 00 fd000000000000000000000000000001 00000400 00000002 00000000 00000003 eth0\n";
  // Has the up bit and sits on eth0, so neither the flag nor the interface name rules it out; the
  // reject bit, 200, has to.
  const std::string v6Reject = zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200201 eth0\n";
  EXPECT_TRUE(platform::hasDefaultRoute(v4Default, ""));
  EXPECT_FALSE(platform::hasDefaultRoute(v4Local, v6Unreachable));
  EXPECT_FALSE(platform::hasDefaultRoute(v4Down, v6Reject));
  // An IPv4 table with just its header line gives no route, so the IPv6 table alone is enough.
  EXPECT_TRUE(platform::hasDefaultRoute(v4Header, v6Default));
  EXPECT_FALSE(platform::hasDefaultRoute("", ""));
}

TEST(WebAddress, ClassifiesAddresses) {
  struct Case {
    const char16_t* url;
    bool web, loopback;
  };
  const Case cases[] = {
      {u"http://127.0.0.1:81/x", true, true},   {u"https://127.9.9.9/", true, true},
      {u"http://[::1]/", true, true},           {u"HTTP://LOCALHOST/", true, true},
      {u"http://127.0.0.1.example/", true, false}, {u"https://example.org/a?b", true, false},
      {u"file:///etc/passwd", false, false},    {u"ftp://127.0.0.1/", false, true},
      {u"javascript:alert(1)", false, false},   {u"/usr/bin/xterm", false, false},
      {u"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::isWebAddress(c.url), c.web) << text::toUtf8(c.url);
    EXPECT_EQ(platform::isLoopbackAddress(c.url), c.loopback) << text::toUtf8(c.url);
  }
}

TEST(WebAddress, OnlyWebAddressesReachTheOpener) {
  std::vector<std::pair<std::string, std::string>> launched;
  // Records the call instead of starting a program, so the test opens no browser and can see
  // exactly what would have been run.
  platform::Launcher launch = [&](const std::string& program, const std::string& arg) {
    launched.emplace_back(program, arg);
    return true;
  };
  EXPECT_TRUE(platform::OpenWebAddress(u"https://example.org/download", launch));
  // Besides other schemes, the list has text that a program could take for an option, and web
  // addresses holding a space or a line feed.
  for (const char16_t* bad : {u"file:///etc/passwd", u"xterm -e rm", u"-help", u"http://a b/",
                              u"http://example.org/\n--x", u"smb://server/share"})
    EXPECT_FALSE(platform::OpenWebAddress(bad, launch)) << text::toUtf8(bad);
  // One entry proves that the refused addresses never reached the launcher. Fatal, since the next
  // lines index the list.
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].first, "xdg-open");
  EXPECT_EQ(launched[0].second, "https://example.org/download");
}

}  // namespace
}  // namespace sonavel::testing
