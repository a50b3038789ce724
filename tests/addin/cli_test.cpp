// The annotate and run verbs end to end on small documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../cli/run_cli.h"
#include "../online/http_server.h"
#include "host/docx/package.h"

namespace sonavel {
namespace {

namespace fs = std::filesystem;
using testing::runCli;
using testing::slurp;

// Gives each test its own home folder, settings file and input, and judges a run by its exit code,
// its messages and the files it leaves. The dictionary knows just "the" and "word", so the
// expected output can be written out exactly.
class CliTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep tests that run at the same time out of each other's
  // folders.
  fs::path dir = fs::temp_directory_path() / ("sonavel-annotate-cli-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string env;
  void SetUp() override {
    fs::create_directories(dir / "home");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // run reads it. The same holds for the other files written this way below.
    std::ofstream(dir / "home" / "dictionary.txt", std::ios::binary) << "word=|w|w3:d|w3:d|\r\nthe=|t|Ti:|Ti:|\r\n";
    // Both variables point into the test's folder, so a run does not depend on the user's own
    // dictionary or settings. The paths are quoted because they become part of a shell command.
    env = "SONAVEL_HOME=" + testing::shellQuote((dir / "home").string()) +
          " SONAVEL_CONFIG=" + testing::shellQuote((dir / "settings.ini").string());
    std::ofstream(dir / "in.txt") << "the word\nword\n";
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(CliTest, AnnotateWritesNextToTheInputAndReportsTheTime) {
  auto r = runCli({"annotate", (dir / "in.txt").string()}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The time goes with the other messages; no bar when stderr is a file.
  EXPECT_NE(r.err.find("用时 "), std::string::npos) << r.err;
  // The time must be reported before the message that names the written file.
  EXPECT_LT(r.err.find("用时 "), r.err.find("已写入"));
  EXPECT_EQ(r.err.find("%"), std::string::npos) << r.err;
  // Without -o the output name comes from the input's: in.txt gives in.annotated.txt.
  EXPECT_EQ(slurp(dir / "in.annotated.txt"), "the/Ti:/ word/w3:d/\nword/w3:d/\n");
  EXPECT_EQ(slurp(dir / "in.txt"), "the word\nword\n");
}

TEST_F(CliTest, AnnotateRangeAndFieldsInTheDump) {
  // Offsets 4 to 8 cover exactly "word" in "the word"; the end is exclusive.
  auto r = runCli({"--set", "音标位置=1", "annotate", (dir / "in.txt").string(), "--from", "4", "--to", "8",
                   "-o", (dir / "out.json").string()},
                  env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string json = slurp(dir / "out.json");
  // The raw string holds doubled backslashes because the JSON dump escapes each single one of the
  // field code.
  EXPECT_NE(json.find(R"(eq \\a \\ac \\co 1\\vs 0\\hs 0(/w3:d/,word))"), std::string::npos) << json;
  // "the" lies before the range, so its phonetic must not appear anywhere in the dump.
  EXPECT_EQ(json.find("Ti:"), std::string::npos);
}

TEST_F(CliTest, AnnotateRefusesToOverwriteItsInputAndAnEmptyRange) {
  // Naming the input as the output has to fail before anything is written, so the input is
  // compared afterwards.
  auto same = runCli({"annotate", (dir / "in.txt").string(), "-o", (dir / "in.txt").string()}, env);
  EXPECT_NE(same.exitCode, 0);
  EXPECT_EQ(slurp(dir / "in.txt"), "the word\nword\n");
  auto empty = runCli({"annotate", (dir / "in.txt").string(), "--from", "3", "--to", "3"}, env);
  EXPECT_NE(empty.exitCode, 0);
  EXPECT_NE(empty.err.find("请先选定标注区域"), std::string::npos) << empty.err;
  // Both in the document, the end before the start: said as such.
  auto reversed = runCli({"annotate", (dir / "in.txt").string(), "--from", "11", "--to", "2"}, env);
  EXPECT_NE(reversed.exitCode, 0);
  EXPECT_NE(reversed.err.find("--from 不能在 --to 之后"), std::string::npos) << reversed.err;
}

// UTF-16 bytes of a text, with the byte-order mark.
std::string utf16(std::u16string_view t, bool bigEndian) {
  std::string out;
  // The mark goes through the same loop as the text, so it gets the right byte order by itself: FF
  // FE for little endian, FE FF for big endian.
  for (char16_t c : std::u16string(u"\uFEFF") + std::u16string(t)) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    // The braces build a string of exactly two bytes, so the zero high byte of an ASCII letter is
    // kept. 中 (U+4E2D) becomes 4E 2D in big endian and 2D 4E in little endian.
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST_F(CliTest, TextComesBackInItsOwnEncodingAndLineEnds) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文
  // Each expected output differs from its input only by the inserted phonetics. Encoding,
  // byte-order mark and line ends stay, empty lines stay, and a missing final line end is not
  // added.
  const Case cases[] = {
      {"GBK, CR LF", "the " + gbk + " word\r\nword\r\n", "the/Ti:/ " + gbk + " word/w3:d/\r\nword/w3:d/\r\n"},
      {"GBK, CR, no final line end", "the " + gbk + "\rword", "the/Ti:/ " + gbk + "\rword/w3:d/"},
      {"UTF-8 with its mark, no final line end", "\xEF\xBB\xBFthe 中文\nword", "\xEF\xBB\xBFthe/Ti:/ 中文\nword/w3:d/"},
      {"UTF-8, LF", "the 中文\n\nword\n", "the/Ti:/ 中文\n\nword/w3:d/\n"},
      {"UTF-16 LE", utf16(u"the 中文\r\nword", false), utf16(u"the/Ti:/ 中文\r\nword/w3:d/", false)},
      {"UTF-16 BE", utf16(u"the 中文\nword\n", true), utf16(u"the/Ti:/ 中文\nword/w3:d/\n", true)},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / "enc.txt", std::ios::binary) << c.in;
    auto r = runCli({"annotate", (dir / "enc.txt").string(), "-o", (dir / "enc.out.txt").string()}, env);
    // A failed case does not stop the loop; the label in the message tells which one it was.
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    EXPECT_EQ(slurp(dir / "enc.out.txt"), c.out) << c.what;
  }
}

TEST_F(CliTest, TextInNoKnownEncodingIsRefusedAndALostCharacterMeansUtf8) {
  // Neither UTF-8 nor GBK: refused, nothing written.
  std::ofstream(dir / "bad.txt", std::ios::binary) << "word \x81\x20 word\n";
  // The byte 0x81 cannot begin a UTF-8 character, and as the first byte of a GBK pair it cannot be
  // followed by 0x20, so both readings fail.
  auto bad = runCli({"annotate", (dir / "bad.txt").string(), "-o", (dir / "bad.out.txt").string()}, env);
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("无法识别文件"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "bad.out.txt"));

  // GBK in, but Unicode phonetics GBK cannot hold (ə, ː): the whole file in UTF-8.
  std::ofstream(dir / "home" / "dictionary.txt", std::ios::binary | std::ios::trunc) << "word=|w|wE:d|wE:d|\r\n";
  std::ofstream(dir / "gbk.txt", std::ios::binary) << "\xD6\xD0\xCE\xC4 word\r\n";
  auto r = runCli({"--set", "转换成Unicode=1", "annotate", (dir / "gbk.txt").string(), "-o",
                   (dir / "gbk.out.txt").string()},
                  env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("已改用 UTF-8 写出"), std::string::npos) << r.err;
  const std::string out = slurp(dir / "gbk.out.txt");
  // A search from the end limited to position 0 matches only at the very start: the mark, then the
  // Chinese text converted from GBK.
  EXPECT_EQ(out.rfind("\xEF\xBB\xBF中文 word/", 0), 0u) << out;
  // The change of encoding must not touch the line end, which is still CR LF.
  EXPECT_TRUE(out.ends_with("/\r\n")) << out;
}

TEST_F(CliTest, PlainTextOfAFieldGivesThePhoneticItsBackslashBack) {
  // In the field code the phonetic's "\\" is written "M"; a word's own M stays.
  std::ofstream(dir / "home" / "dictionary.txt", std::ios::binary | std::ios::trunc)
      << "word=|w|wE:d|w\\:d|\r\nmary=|m|5meErI|5meErI|\r\n";
  // "Mary" also shows that the lookup finds the lower-case entry while the text keeps its capital.
  std::ofstream(dir / "wm.txt") << "word Mary\n";
  auto r = runCli({"--set", "音标位置=1", "annotate", (dir / "wm.txt").string(), "-o", (dir / "wm.out.txt").string()},
                  env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With this position setting the phonetic stands before its word. For "word" it is the entry's
  // last column, w\:d, not the wE:d before it.
  EXPECT_EQ(slurp(dir / "wm.out.txt"), "/w\\:d/ word /5meErI/ Mary\n");
}

TEST_F(CliTest, SettingsOfTheRunReachTheDocxWriter) {
  const std::string in = (dir / "in.txt").string(), out = (dir / "out.docx").string();
  const std::vector<std::string> verbs[] = {{"annotate", in, "-o", out},
                                            {"run", in, "--select", "4", "wdSymbol_one", "-o", out}};
  // Both verbs run with the setting on and off, four runs in all. They share one output file, so a
  // failed run has to end the test before an older file is read.
  for (const auto& verb : verbs) {
    for (bool ruby : {true, false}) {
      std::vector<std::string> args = {"--set", "音标位置=1", "--set", std::string("注音标记输出=") + (ruby ? "1" : "0")};
      // The --set options go in front of the verb and the verb's own arguments follow.
      args.insert(args.end(), verb.begin(), verb.end());
      auto r = runCli(args, env);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string xml = docx::Package::open(out).part("word/document.xml");
      // Compares presence with the wanted value, so the tag must be there with the setting on and
      // absent with it off.
      EXPECT_EQ(xml.find("<w:ruby>") != std::string::npos, ruby) << verb[0] << " " << ruby;
    }
  }
  // annotate --ruby is the same as the setting, for this run.
  auto r = runCli({"--set", "音标位置=1", "annotate", in, "-o", out, "--ruby"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(docx::Package::open(out).part("word/document.xml").find("<w:ruby>"), std::string::npos);
}

TEST_F(CliTest, AnEmptyDictionaryIsReported) {
  // Opening with truncation and closing at once leaves a dictionary of zero bytes.
  std::ofstream(dir / "home" / "dictionary.txt", std::ios::binary | std::ios::trunc);
  const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
  struct Case {
    std::vector<std::string> args;
    bool warned;
  };
  // The two annotating commands must warn, while wdSymbol_ReplaceYH must run without the warning.
  // An empty dictionary is no failure: the exit code is 0 in all three cases.
  const Case cases[] = {{{"annotate", in, "-o", out}, true},
                        {{"run", in, "--select", "4", "wdSymbol_one", "-o", out}, true},
                        {{"run", in, "--select", "4", "wdSymbol_ReplaceYH", "-o", out}, false}};
  for (const Case& c : cases) {
    auto r = runCli(c.args, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("词典为空或不存在：") != std::string::npos, c.warned) << c.args[0] << ": " << r.err;
  }
}

TEST_F(CliTest, RunTagsInTurn) {
  // A single number places the caret, here at the start of "word" in the first line. The second
  // tag works from wherever the first one left the caret.
  auto r = runCli({"run", (dir / "in.txt").string(), "--select", "4", "wdSymbol_one", "wdSymbol_DelWords", "-o",
                   (dir / "out.txt").string()},
                  env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The word annotated, then the caret (now in the next line's word) blanks that word out.
  EXPECT_EQ(slurp(dir / "out.txt"), "the word/w3:d/\nw__________ \n");
  // The form start:end selects a range. An unknown tag fails the run, and the message has to name
  // it.
  auto bad = runCli({"run", (dir / "in.txt").string(), "--select", "0:3", "wdSymbol_nothing"}, env);
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("wdSymbol_nothing"), std::string::npos);
}

TEST_F(CliTest, RunTakesCaptionsAndFindsItsSelection) {
  // --find selects the first "word". The first command is given by its caption and the second by
  // its tag; the second annotates the "word" of the next line, so the caret must have moved on.
  auto r = runCli({"run", (dir / "in.txt").string(), "--find", "word", "标注音标", "wdSymbol_one", "-o",
                   (dir / "out.txt").string()},
                  env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(slurp(dir / "out.txt"), "the word/w3:d/\nword/w3:d/\n");
  auto missing = runCli({"run", (dir / "in.txt").string(), "--find", "nowhere", "标注音标"}, env);
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("找不到"), std::string::npos) << missing.err;
  // Window commands have no window here; they say so and change nothing.
  auto windows = runCli({"run", (dir / "in.txt").string(), "--select", "0", "设置选项", "-o", (dir / "w.txt").string()},
                        env);
  ASSERT_EQ(windows.exitCode, 0) << windows.err;
  EXPECT_NE(windows.err.find("命令行不显示窗口：设置"), std::string::npos) << windows.err;
  // The output is written even though the command did nothing, with the text as it was.
  EXPECT_EQ(slurp(dir / "w.txt"), "the word\nword\n");

  // The list needs no document. Its lines hold the caption, then the tag, separated by tabs.
  auto list = runCli({"run", "--list"}, env);
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("标注音标\twdSymbol_Biaozhu\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("挖去单词\twdSymbol_DelWords\t"), std::string::npos) << list.out;
}

TEST_F(CliTest, MenuShowsTheEntriesAndChoosesOne) {
  const std::string in = (dir / "in.txt").string();
  // Offset 5 lies inside "word" and nothing is selected, so the menu is the one for a single word.
  auto shown = runCli({"menu", in, "--at", "5", "--annotation"}, env);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out,
            "1\t标注音标\twdSymbol_Biaozhu\n2\t插入脚注\twdSymbol_FootRote\n3\t排除词典\twdSymbol_AddtoRMD\n"
            "4\t挖去字符\twdSymbol_btnReplace\n5\t挖去单词\twdSymbol_DelWords\n6\t朗读\twdOnline_Sound\t分组\n");
  // Now the click falls inside a selection of two words, and the menu offers other entries, such
  // as marking them as one phrase.
  auto selected = runCli({"menu", in, "--select", "0:8", "--at", "5", "--annotation"}, env);
  ASSERT_EQ(selected.exitCode, 0) << selected.err;
  EXPECT_EQ(selected.out,
            "1\t标注音标\twdSymbol_Biaozhu\n2\t作词组标注\twdSymbol_AsGroupsymb\n3\t删除音标\twdSymbol_Delsymb\n"
            "4\t朗读\twdOnline_Sound\t分组\n");
  // Choices count from 1 as in the printed list, so 5 is 挖去单词, which leaves the first letter of
  // "word" and blanks the rest.
  auto chosen = runCli({"menu", in, "--at", "4", "--annotation", "--choose", "5", "-o", (dir / "out.txt").string()}, env);
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(slurp(dir / "out.txt"), "the w__________ \nword\n");
  // Both switches off: no menu of the add-in.
  auto off = runCli({"menu", in, "--at", "5"}, env);
  EXPECT_EQ(off.exitCode, 0);
  EXPECT_EQ(off.out, "");
}

TEST_F(CliTest, MenuWithTheOnlineSwitchWritesAResult) {
  testing::TestServer server;
  // The canned reply carries one definition and one pronunciation; both come back as menu entries
  // below.
  server.serve("/ws.php", "<dict><key>word</key><def>n. 单词</def><pron>w3:d</pron></dict>", "text/xml; charset=utf-8");
  const std::vector<std::string> online = {"--set", "在线词典服务地址=" + server.base(), "--set", "网络状态=1"};
  // Starts from a fresh copy of the online settings for each call, so one run's arguments do not
  // pile up in the next.
  auto args = [&](std::vector<std::string> rest) {
    std::vector<std::string> a = online;
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
  };
  const std::string in = (dir / "in.txt").string();
  auto shown = runCli(args({"menu", in, "--at", "5", "--online"}), env);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // Entry 2 is the reply's definition and entry 3 its pronunciation, put in brackets.
  EXPECT_EQ(shown.out, "1\t朗读\twdOnline_Sound\t分组\n2\tn. 单词\twdOnline_Ch\n3\t[w3:d]\twdOnline_Sym\n"
                       "4\tSonavel词典查：word\twdOnline_Search\t分组\n");
  // Choosing entry 2 writes the definition into the document after the word, so the server has to
  // be alive for this run as well.
  auto chosen = runCli(args({"menu", in, "--at", "5", "--online", "--choose", "2", "-o", (dir / "out.txt").string()}), env);
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(slurp(dir / "out.txt"), "the word n. 单词\nword\n");
}

}  // namespace
}  // namespace sonavel
