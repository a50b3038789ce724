// The online verbs of the command line against the loopback server.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

#include "online_fixture.h"
#include "platform/files.h"

namespace sonavel::testing {
namespace {

// Runs the built program through a shell and checks its exit code and printed text, so the online
// verbs are exercised end to end. A test first registers answers on the fixture's server, then
// hands that server's address to the program as an argument. The program reads its own settings
// file and add-in folder below the test's directory, so the overrides made in the fixture's SetUp
// do not reach it.
class OnlineCliTest : public OnlineTest {
 protected:
  // Runs the program with a fresh add-in folder and settings file; returns
  // the exit code, with stdout and stderr in `out`.
  int run(const std::string& args, std::string& out) {
    // args goes to the shell as written, so a test can put options such as --set before the verb,
    // but has to quote its own paths.
    std::string command = std::string("'") + SONAVEL_CLI + "' --home '" + (dir_ / "cli-home").string() +
                          "' --config '" + (dir_ / "cli.ini").string() + "' " + args + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    // Cleared here so that one string can serve several runs in a test without old output matching
    // a later search.
    out.clear();
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    // pclose gives a wait status, not an exit code. A program ended by a signal gives -1, the same
    // as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string fixture(const char* name) {
    return platform::readFile(std::filesystem::path(SONAVEL_FIXTURES) / "online" / name).value_or("");
  }
};

TEST_F(OnlineCliTest, OnlinePrintsMeaningPhoneticAndKey) {
  server_.serve("/ws.php", fixture("apple.xml"));
  std::string out;
  ASSERT_EQ(run("online apple --service " + server_.base(), out), 0) << out;
  EXPECT_NE(out.find("关键词：apple\n"), std::string::npos) << out;
  EXPECT_NE(out.find("释义：n. 苹果，苹果树\n"), std::string::npos) << out;  // no line feed inside
  EXPECT_NE(out.find("音标：[ˈæpl]\n"), std::string::npos) << out;

  // Registering the same path again replaces the first answer, so this run gets the GBK fixture.
  server_.serve("/ws.php", fixture("chinese_gbk.xml"));
  ASSERT_EQ(run("online --chinese 苹果 --service " + server_.base(), out), 0) << out;
  EXPECT_NE(out.find("翻译：(apple,appletree,malus)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("相关词：<a;b;c;>\n"), std::string::npos) << out;
}

TEST_F(OnlineCliTest, OnlineFailsClearlyWhenItCannotAsk) {
  std::string out;
  // Neither the arguments nor the fresh settings file name a service.
  EXPECT_NE(run("online apple", out), 0);
  EXPECT_NE(out.find("在线词典服务地址"), std::string::npos) << out;
  EXPECT_NE(run("online apple --service 127.0.0.1/", out), 0);
  EXPECT_NE(out.find("不是 http 或 https 地址"), std::string::npos) << out;
  // The server is up here, so the failure comes from the forced network state alone.
  EXPECT_NE(run("--set 网络状态=2 online apple --service " + server_.base(), out), 0);
  EXPECT_NE(out.find("网络未连接"), std::string::npos) << out;
  server_.serve("/ws.php", "no such word", "text/plain");
  EXPECT_NE(run("online zzzz --service " + server_.base(), out), 0);
  EXPECT_NE(out.find("没有返回可用的结果"), std::string::npos) << out;
  // A service that cannot be reached is not "no result".
  EXPECT_NE(run("online apple --service http://127.0.0.1:1/", out), 0);
  EXPECT_NE(out.find("无法连接到服务器"), std::string::npos) << out;
}

TEST_F(OnlineCliTest, TheTimeOutHoldsAgainstAServerThatNeverAnswers) {
  server_.route("/ws.php", [](const TestServer::Request&) {
    TestServer::Response r;
    r.kind = TestServer::Response::Kind::NeverAnswer;
    return r;
  });
  std::string out;
  auto start = std::chrono::steady_clock::now();
  // The limit is two seconds and the bound three, which leaves one second for starting and ending
  // the process.
  EXPECT_NE(run("--set 请求超时秒数=2 online apple --service " + server_.base(), out), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << out;
  EXPECT_NE(out.find("连接超时"), std::string::npos) << out;
}

TEST_F(OnlineCliTest, UpdateCheckAndPlay) {
  // The major number is far above a real one, so the answer counts as newer than the running
  // program.
  server_.serve("/update.txt",
                gbk(u"*更新提示*提示*更新提示**最新版本*99999.1.1*最新版本**更新说明*新功能*更新说明*"),
                "text/plain");
  std::string out;
  ASSERT_EQ(run("update-check --url " + server_.base() + "update.txt", out), 0) << out;
  EXPECT_NE(out.find("最新版本：99999.1.1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("有新版本：是\n"), std::string::npos) << out;
  EXPECT_NE(out.find("启动时提醒：是\n"), std::string::npos) << out;

  server_.serve("/s.mp3", fixture("silence.mp3"), "audio/mpeg");
  auto wav = dir_ / "played.wav";
  ASSERT_EQ(run("play --output wav:'" + wav.string() + "' " + server_.base() + "s.mp3", out), 0) << out;
  EXPECT_TRUE(std::filesystem::exists(wav));
  // Nothing is registered for this path, so the server answers 404.
  EXPECT_NE(run("play --output dummy " + server_.base() + "missing.mp3", out), 0);
  EXPECT_NE(run("play --output dummy file:///etc/hostname", out), 0);
}

}  // namespace
}  // namespace sonavel::testing
