// The command line as a teacher meets it: settings refused with the values
// they may take, Chinese messages (one per failure), files named in any
// letter case, the run's messages on stderr and the hints for LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "run_cli.h"

namespace sonavel {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using testing::slurp;

class CliLesson : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sonavel-clil-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    config_ = (root_ / "settings.ini").string();
    platform::writeFileAtomic(root_ / "home" / "dictionary.txt",
                              "cat=|c|kAt|kAt|\r\nbird=|b|bE:d|b\\:d|\r\nthe=|t|Ti:|Ti:|\r\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  testing::CliResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", (root_ / "home").string(), "--config", config_});
    return runCli(args);
  }
  fs::path root_;
  std::string config_;
};

TEST_F(CliLesson, BadSettingsAreRefusedWithTheAllowedValues) {
  struct Case {
    std::vector<std::string> args;
    const char* named;  // what the message must name
  };
  const Case cases[] = {
      {{"settings", "set", "音标位置", "9"}, "0（单词右面）、1（单词上面）、2（单词下面）"},
      {{"settings", "set", "音标颜色", "red"}, "16777215"},
      {{"settings", "set", "音量", "500"}, "0 到 100"},
      {{"settings", "set", "音标样式", "3"}, "1（新版国际音标(IPA14)）"},
      {{"settings", "set", "弯引号替换", "maybe"}, "true 或 false"},
      {{"--set", "音标位置=9", "lookup", "cat"}, "0（单词右面）"},
      {{"--set", "没有这个设置=1", "lookup", "cat"}, "未知的设置项"},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[2];
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(config_));
  // A hand-edited value outside the range reads as the default.
  platform::writeFileAtomic(config_, "[Options]\n音标位置=9\n固定下划线长度=100000000\n");
  EXPECT_NE(run({"settings", "list"}).out.find("音标位置=9（无效，按默认值 0）"), std::string::npos);
}

TEST_F(CliLesson, SetTakesOneValueAndWordsAreLookedUpRight) {
  EXPECT_EQ(run({"--set", "音标样式=1", "lookup", "cat"}).out, "/kAt/\n");
  EXPECT_EQ(run({"--set", "音标样式=0", "--set", "左括号=[", "lookup", "bird"}).out, "[bE:d/\n");
  // After the verb too: each --set takes its one value, the words stay the verb's.
  EXPECT_EQ(run({"lookup", "--set", "音标样式=0", "bird", "--set", "左括号=[", "cat"}).out, "[bE:d/\n[kAt/\n");
  EXPECT_EQ(run({"lookup", "--unicode", "bird"}).out, "/bɜːd/\n");
  EXPECT_EQ(run({"convert", "--to-vud", "ˈwɜːld"}).out, "5wE:ld\n");
}

TEST_F(CliLesson, MessagesAreChineseAndOnePerFailure) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"convert", "x"}, {"convert", "--to-vud", "--to-unicode", "x"}, {"annotate"}, {"annotate", "--from", "x", "y.txt"},
      {"annotate", (fs::temp_directory_path() / "lesson.pdf").string()}, {"dict", "check"},
  };
  for (const auto& args : cases) {
    auto r = run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const char* english : {"required", "Exactly", "subcommand", "argument", "expected", "convert:", "TEXT"})
      EXPECT_EQ(r.err.find(english), std::string::npos) << r.err;
  }
  EXPECT_NE(run({"annotate", "lesson.pdf"}).err.find("不支持的输入文件类型"), std::string::npos);
  for (const char* verb : {"convert", "annotate", "lookup", "run"}) {
    const std::string help = run({verb, "--help"}).out;
    for (const char* english : {"Option Group", "Exactly", "TEXT", "INT", "REQUIRED"})
      EXPECT_EQ(help.find(english), std::string::npos) << verb << "\n" << help;
  }
  // A file that cannot be written: said once.
  platform::writeFileAtomic(root_ / "in.txt", "the cat\n");
  auto r = run({"annotate", (root_ / "in.txt").string(), "-o", "/proc/no-such-dir/out.txt"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.err.find("无法写入文件"), r.err.rfind("无法写入文件")) << r.err;
}

// The document is read while the add-in starts: a document that cannot be
// read, or a range outside it, is still the one message of the run, and
// nothing is written.
TEST_F(CliLesson, AnnotateReportsTheDocumentsErrorAlone) {
  platform::writeFileAtomic(root_ / "broken.docx", "not a zip package at all");
  platform::writeFileAtomic(root_ / "short.txt", "the cat\n");
  fs::remove(root_ / "home" / "dictionary.txt");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"annotate", (root_ / "broken.docx").string(), "-o", (root_ / "out.docx").string()}, "不是有效的 .docx 文件"},
      {{"annotate", (root_ / "missing.docx").string(), "-o", (root_ / "out.docx").string()}, "missing.docx"},
      {{"annotate", "--to", "99", (root_ / "short.txt").string(), "-o", (root_ / "out.docx").string()},
       "标注区域超出文档范围"},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_NE(r.exitCode, 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(root_ / "out.docx")) << c.message;
  }
}

TEST_F(CliLesson, AnnotateAsATeacherRunsIt) {
  platform::writeFileAtomic(root_ / "LESSON.TXT", "The cat, 12 cats.\n");
  auto r = run({"annotate", (root_ / "LESSON.TXT").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(slurp(root_ / "LESSON.annotated.TXT"), "The/Ti:/ cat/kAt/, 12 cats/kAts/.\n");
  // Not a terminal: no bar; the time right before "已写入", both on stderr.
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(r.err.find('%'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("用时 ", 0), 0u) << r.err;
  EXPECT_LT(r.err.find("用时 "), r.err.find("已写入"));
  // Above or below in a .docx: how LibreOffice will show it.
  r = run({"--set", "音标位置=1", "annotate", (root_ / "LESSON.TXT").string(), "-o", (root_ / "a.DOCX").string()});
  EXPECT_NE(r.err.find("LibreOffice 不显示公式域"), std::string::npos) << r.err;
  r = run({"--set", "音标位置=2", "annotate", "--ruby", (root_ / "LESSON.TXT").string(), "-o",
           (root_ / "b.docx").string()});
  EXPECT_NE(r.err.find("显示在单词上面"), std::string::npos) << r.err;
  r = run({"annotate", (root_ / "LESSON.TXT").string(), "-o", (root_ / "c.docx").string()});
  EXPECT_EQ(r.err.find("提示"), std::string::npos) << r.err;
}

TEST_F(CliLesson, RubyWrittenAboveOrBelowIsRemovedToo) {
  platform::writeFileAtomic(root_ / "in.txt", "The cat, 12 cats.\n");
  for (const char* position : {"音标位置=1", "音标位置=2"}) {
    const std::string docx = (root_ / "ruby.docx").string();
    auto r = run({"--set", position, "annotate", "--ruby", (root_ / "in.txt").string(), "-o", docx});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Read back, the ruby is the annotation it was written from.
    r = run({"run", docx, "--select", "0", "wdSymbol_one", "-o", (root_ / "same.txt").string()});
    EXPECT_NE(slurp(root_ / "same.txt").find("kAt"), std::string::npos);
    // The whole main text: its length from the message about a position past it.
    r = run({"run", docx, "--select", "0:999999", "wdSymbol_Delsymb"});
    const std::size_t to = r.err.find(" 之间");
    ASSERT_NE(to, std::string::npos) << r.err;
    const std::string length = r.err.substr(r.err.rfind(' ', to - 1) + 1, to - r.err.rfind(' ', to - 1) - 1);
    r = run({"run", docx, "--select", "0:" + length, "wdSymbol_Delsymb", "-o", (root_ / "back.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(root_ / "back.txt"), "The cat, 12 cats.\n") << position;
  }
}

TEST_F(CliLesson, DictCheckNamesEveryBadLine) {
  // 苹果 and 梨 in GBK.
  platform::writeFileAtomic(root_ / "d.txt",
                            "apple=|\xc6\xbb\xb9\xfb|5Apl|5Apl|\r\nbad line\r\n=|x|a|b|\r\n[word]\r\n"
                            "pear=|\xc0\xe6|||\r\nplum=x\r\nkiwi=|k|ki:wi:|\r\n\r\nx=|a|b|c|=d\r\n");
  auto r = run({"dict", "check", (root_ / "d.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> lines;
  for (std::size_t p = 0, e; (e = r.out.find('\n', p)) != std::string::npos; p = e + 1)
    lines.push_back(r.out.substr(p, r.out.find("行", p) - p));
  EXPECT_EQ(lines, (std::vector<std::string>{"第 2 ", "第 3 ", "第 5 ", "第 6 ", "第 7 ", "第 9 "})) << r.out;
  EXPECT_NE(r.out.find("第 5 行：音标为空"), std::string::npos) << r.out;
  platform::writeFileAtomic(root_ / "good.txt", "cat=|c|kAt|kAt|\r\n");
  EXPECT_EQ(run({"dict", "check", (root_ / "good.txt").string()}).exitCode, 0);
  // A CSV of entries is no dictionary file: said once, not line by line.
  platform::writeFileAtomic(root_ / "words.CSV", "\"cat\",\"c\",\"kAt\",\"kAt\",\"x\",\"00001\"\r\n");
  r = run({"dict", "check", (root_ / "words.CSV").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("dict import"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace sonavel
