// The command line on .docx files: the main job on the sample lesson, and
// documents it must refuse without writing anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fixture.h"
#include "platform/files.h"

namespace sonavel::docx {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out, err;
};

Result run(const std::string& args) {
  fs::path err = fs::temp_directory_path() / ("sonavel-cli-err-" + std::to_string(::getpid()));
  std::string cmd = std::string(SONAVEL_CLI) + " " + args + " 2>" + err.string();
  Result r{};
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  r.status = ::pclose(p);
  r.err = platform::readFile(err).value_or("");
  fs::remove(err);
  return r;
}

class DocxCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("sonavel-docx-cli-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    fs::path data = fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data";
    fs::copy_file(data / "dictionary.txt", dir / "home" / "dictionary.txt");
    base = "--home " + (dir / "home").string() + " --config " + (dir / "settings.ini").string() + " ";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string base;
};

TEST_F(DocxCli, AnnotatesTheSampleLessonAndDumpShowsThePhonetics) {
  fs::path lesson = fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "examples" / "lesson.docx";
  fs::path out = dir / "lesson.annotated.docx";
  Result a = run(base + "annotate " + lesson.string() + " -o " + out.string());
  ASSERT_EQ(a.status, 0) << a.err;
  Result d = run(base + "dump " + out.string());
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("garden/5^B:dEn/"), std::string::npos);
  EXPECT_NE(d.out.find("\"nameAscii\": \"Vokalith\""), std::string::npos);
  EXPECT_NE(d.out.find("本文为课堂朗读材料"), std::string::npos);
  EXPECT_NE(d.out.find("\"kind\": \"footnote\""), std::string::npos);

  // Above the word: equation fields in the document.
  fs::path above = dir / "above.docx";
  ASSERT_EQ(run(base + "--set 音标位置=1 annotate " + lesson.string() + " -o " + above.string()).status, 0);
  Result f = run(base + "dump " + above.string());
  EXPECT_NE(f.out.find("eq \\\\a \\\\ac \\\\co 1\\\\vs 0\\\\hs 0(/"), std::string::npos);
}

TEST_F(DocxCli, BadDocumentsGiveOneLineAndWriteNothing) {
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain.docx", "not a zip"},
      {"nomain.docx", Package::fromParts({{"[Content_Types].xml", "<Types/>"}}).originalBytes()},
      {"broken.docx", [] {
         Package p = Package::fromBytes(testing::makeDocx("<w:p/>"));
         p.setPart("word/document.xml", "<w:document");
         return p.saveToBytes();
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::writeFileAtomic(dir / c.name, c.bytes);
    fs::path out = dir / "out.docx";
    Result r = run(base + "annotate " + (dir / c.name).string() + " -o " + out.string());
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace sonavel::docx
