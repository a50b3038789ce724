// voices and speak, with the real espeak-ng engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "run_cli.h"

namespace sonavel {
namespace {

namespace fs = std::filesystem;
using testing::runCli;

// Tests running in one process share this directory and nothing here empties it, so a file written
// by one test is still there for the next; give new files their own names.
fs::path scratch() {
  fs::path p = fs::temp_directory_path() / ("sonavel-clispeech-" + std::to_string(::getpid()));
  fs::create_directories(p);
  return p;
}

// Takes the left list by value and extends that copy. It has to be visible in this namespace,
// since argument-dependent lookup on standard types would not find it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> base() {
  return {"--home", (scratch() / "home").string(), "--config", (scratch() / "s.ini").string(), "--set",
          "音频输出=dummy"};
}

TEST(CliSpeech, VoicesListUsEnglishEntriesEndingInTheirNumber) {
  auto r = runCli(base() + std::vector<std::string>{"voices"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("English (America)" + std::string(20, ' ')), std::string::npos) << r.out;
  auto all = runCli(base() + std::vector<std::string>{"voices", "--all"});
  // The number after the spaces is the voice's line in the list of all voices.
  std::size_t at = r.out.find("English (America)" + std::string(20, ' '));
  // The name has 17 characters and the padding 20, so the number starts 37 past the match and runs
  // to the line end.
  std::string number = r.out.substr(at + 17 + 20, r.out.find('\n', at) - at - 37);
  EXPECT_NE(all.out.find(number + "\tgmw/en-US\t"), std::string::npos) << number;
}

TEST(CliSpeech, WavOfHelloWorldIsNotSilentAndOfPlausibleLength) {
  fs::path wav = scratch() / "hello.wav";
  auto r = runCli(base() + std::vector<std::string>{"speak", "hello world", "--wav", wav.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string bytes = platform::readFile(wav).value_or("");
  // Must hold before the header is subtracted below: the sizes are unsigned, so a shorter file
  // would wrap to a huge sample count.
  ASSERT_GT(bytes.size(), 44u);
  // 16-bit mono PCM after the RIFF header.
  std::uint32_t rate = 0;
  // The header keeps the sample rate as four little-endian bytes at offset 24; copying them as
  // they are relies on a little-endian machine.
  std::memcpy(&rate, bytes.data() + 24, 4);
  std::size_t samples = (bytes.size() - 44) / 2;
  double seconds = static_cast<double>(samples) / rate;
  double sum = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t s;
    std::memcpy(&s, bytes.data() + 44 + 2 * i, 2);
    sum += static_cast<double>(s) * s;
  }
  // Dividing by 32768 scales full amplitude to 1, so the limit of 0.01 below means an average
  // level of about 328 in sample units.
  double rms = std::sqrt(sum / static_cast<double>(samples)) / 32768.0;
  EXPECT_GT(seconds, 0.4);
  EXPECT_LT(seconds, 3.0);
  EXPECT_GT(rms, 0.01);
}

TEST(CliSpeech, HighlightPrintsEveryWordOfTheSelectionInOrder) {
  fs::path doc = scratch() / "doc.txt";
  platform::writeFileAtomic(doc, "Hello big world. It's a well-known fact.\n");
  // Offsets count from zero and the end is exclusive: 6 skips "Hello " and 39 stops just before
  // the last full stop.
  auto r = runCli(base() + std::vector<std::string>{"speak", doc.string(), "--select", "6:39", "--highlight"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "6:9\tbig\n10:15\tworld\n17:21\tIt's\n22:23\ta\n24:34\twell-known\n35:39\tfact\n");
  // With this setting whole sentences are reported, punctuation included; the space at 16 belongs
  // to neither.
  auto sentences = runCli(base() + std::vector<std::string>{"--set", "高亮显示=1", "speak", doc.string(), "--select",
                                                            "0:40", "--highlight"});
  EXPECT_EQ(sentences.out, "0:16\tHello big world.\n17:40\tIt's a well-known fact.\n");
  auto bad = runCli(base() + std::vector<std::string>{"speak", doc.string(), "--select", "9:x"});
  EXPECT_NE(bad.exitCode, 0);
}

TEST(CliSpeech, FieldCodesAreNotReadAloud) {
  fs::path home = scratch() / "home";
  fs::create_directories(home);
  platform::writeFileAtomic(home / "dictionary.txt", "walk=|w|wC:k|wC:k|\r\ncats=|c|kAts|kAts|\r\n");
  fs::path in = scratch() / "fields.txt", out = scratch() / "fields.docx";
  platform::writeFileAtomic(in, "walk cats\n");
  // Position 1 puts the phonetic and the word together into one field code, so the word is no
  // longer plain text in the document.
  auto a = runCli(base() + std::vector<std::string>{"--set", "音标位置=1", "annotate", in.string(), "-o", out.string()});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  // The range spans both fields: each code, such as the one ending in (/wC:k/,walk), has 38
  // characters, 40 with its two marks, and the space between makes 81.
  auto r = runCli(base() + std::vector<std::string>{"speak", out.string(), "--select", "0:81", "--highlight"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Only the words the fields show, at their places inside the fields.
  EXPECT_NE(r.out.find("\twalk\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tcats\n"), std::string::npos) << r.out;
  // Exactly two lines means that neither the phonetics nor the field instructions were spoken as
  // words.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

TEST(CliSpeech, AFailureToWriteTheSoundIsAnError) {
  // A directory can't be opened as a file whatever the user's permissions, so this fails even for
  // root.
  auto dir = runCli(base() + std::vector<std::string>{"speak", "hello", "--wav", scratch().string()});
  EXPECT_NE(dir.exitCode, 0);
  EXPECT_NE(dir.err.find("无法写入文件"), std::string::npos) << dir.err;
  // The empty text still arrives as a quoted argument, so this is not the case of a missing one.
  auto empty = runCli(base() + std::vector<std::string>{"speak", "", "--wav", (scratch() / "e.wav").string()});
  EXPECT_NE(empty.exitCode, 0);
}

}  // namespace
}  // namespace sonavel
