// The command line on .docx files: the main job on the sample lesson, and
// documents it must refuse without writing anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fixture.h"
#include "host/docx/model_io.h"
#include "host/docx/package.h"
#include "text/ustring.h"
#include "platform/files.h"

namespace sonavel::docx {
namespace {

namespace fs = std::filesystem;

struct Result {
  // The raw value from pclose, a wait status and not the exit code itself. Zero still means a
  // normal exit with code 0, so tests should compare it with zero only.
  int status;
  std::string out, err;
};

// Runs the program through the shell and collects both streams: standard output through the pipe,
// standard error through a file named after this process. The arguments are not quoted, so paths
// and values in them must hold no spaces or shell characters.
Result run(const std::string& args) {
  fs::path err = fs::temp_directory_path() / ("sonavel-cli-err-" + std::to_string(::getpid()));
  std::string cmd = std::string(SONAVEL_CLI) + " " + args + " 2>" + err.string();
  Result r{};
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  // The pipe is read to its end first, then pclose waits for the program to finish. Only after
  // that is the error file complete and ready to be read.
  r.status = ::pclose(p);
  r.err = platform::readFile(err).value_or("");
  fs::remove(err);
  return r;
}

// Gives each test an empty folder with its own home and settings file, so a run neither reads nor
// changes the user's. The folder name depends on the process alone, so tests of one process share
// it one after the other, and SetUp clears whatever is left there.
class DocxCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("sonavel-docx-cli-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    fs::path data = fs::path(SONAVEL_FIXTURES).parent_path().parent_path() / "data";
    fs::copy_file(data / "dictionary.txt", dir / "home" / "dictionary.txt");
    // These options go before the verb. The trailing space matters, since tests append the rest of
    // the command directly.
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
  // The dump is JSON, so each backslash of the field code appears doubled in it, and doubled once
  // more in this literal. The slash right after the bracket shows that the phonetic is the first
  // of the stacked items, above the word.
  EXPECT_NE(f.out.find("eq \\\\a \\\\ac \\\\co 1\\\\vs 0\\\\hs 0(/"), std::string::npos);
}

// The table lesson: every English word of the table annotated in each
// placement, the table, the link and the rest kept; a footnote made on the
// hyperlink field's word holds the word it shows, and a footnote added
// before the lesson's own is numbered and written before it.
TEST_F(DocxCli, TheTableLessonIsAnnotatedInItsCellsAndFootnotesFollowTheirMarks) {
  fs::path lesson = fs::path(SONAVEL_FIXTURES) / "host" / "lesson_table.docx";
  for (const char* placement : {"0", "1", "2"}) {
    SCOPED_TRACE(placement);
    fs::path out = dir / ("table" + std::string(placement) + ".docx");
    Result a = run(base + "--set 音标位置=" + placement + " annotate " + lesson.string() + " -o " + out.string());
    ASSERT_EQ(a.status, 0) << a.err;
    auto m = loadDocxBytes(*platform::readFile(out));
    std::u16string t = m->text(host::kMainStory);
    const std::string p = placement;
    for (std::u16string word : {u"apple", u"cat", u"dog", u"Example", u"sentence", u"every", u"sleeping", u"wake"}) {
      // What surrounds the word tells the placements apart. For "cat", 0 gives "cat/" with the
      // phonetic after it, 1 gives ",cat)" with the word as the last item of the field, and 2
      // gives "(cat," with the word as the first.
      const std::u16string annotated = p == "0" ? word + u"/" : p == "1" ? u"," + word + u")" : u"(" + word + u",";
      EXPECT_NE(t.find(annotated), std::u16string::npos) << text::toUtf8(annotated);
    }
    // The count is the same for every placement: annotating inside cells must neither add nor
    // remove a cell mark.
    EXPECT_EQ(std::count(t.begin(), t.end(), host::kCellMark), 16);
    std::string xml = Package::fromBytes(*platform::readFile(out)).part("word/document.xml");
    EXPECT_NE(xml.find("<w:tblGrid><w:gridCol w:w=\"1800\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D9E2F3\"/>"), std::string::npos);
    EXPECT_NE(xml.find("HYPERLINK \"https://www.example.com/words/cat\""), std::string::npos);
    // The element holds only a relationship id, so its target in the relationships part is checked
    // as well.
    EXPECT_NE(xml.find("<w:hyperlink r:id=\"rId9\" w:history=\"1\">"), std::string::npos);
    EXPECT_NE(Package::fromBytes(*platform::readFile(out)).part("word/_rels/document.xml.rels")
                  .find("Target=\"https://www.example.com/lessons/unit3\""),
              std::string::npos);
  }

  // As plain text: a row of the table on a line, its cells apart by tabs.
  fs::path txt = dir / "table.txt";
  // The same verb writes plain text here because the output name ends in .txt.
  ASSERT_EQ(run(base + "annotate " + lesson.string() + " -o " + txt.string()).status, 0);
  std::string plain = *platform::readFile(txt);
  EXPECT_NE(plain.find("apple/5Apl/\t苹果\tI/aI/ eat/i:t/ an/"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\ndog/dD^/\t狗\t"), std::string::npos) << plain;

  auto m = loadDocxBytes(*platform::readFile(lesson));
  // The link is found by its field's begin mark. Two places further is the H of HYPERLINK, so the
  // command starts inside the hidden field code and must still work on the word the link shows.
  // With the mark at 40, the selection is at 42.
  long link = static_cast<long>(m->text(host::kMainStory).find(u"\x13 HYPERLINK"));
  fs::path noted = dir / "noted.docx";
  Result r = run(base + "run " + lesson.string() + " --select " + std::to_string(link + 2) + " wdSymbol_FootRote -o " +
                 noted.string());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes = *platform::readFile(noted);
  auto again = loadDocxBytes(bytes);
  auto notes = again->footnotes();
  ASSERT_EQ(notes.size(), 2u);
  // The note made on the link comes first in the text, holds "cat" and the
  // link stays a field.
  EXPECT_EQ(again->text(notes[0].story).substr(0, 5), u" cat ") << text::toUtf8(again->text(notes[0].story));
  EXPECT_NE(again->text(notes[1].story).find(u"Dogs"), std::u16string::npos);
  EXPECT_EQ(again->fields(host::kMainStory).size(), 1u);
  std::string fn = Package::fromBytes(bytes).part("word/footnotes.xml");
  // These three comparisons together place each text inside its own note: "cat" lies between the
  // starts of notes 1 and 2, and "Dogs" after the start of note 2. The lesson's own note has thus
  // moved up to id 2.
  EXPECT_LT(fn.find("<w:footnote w:id=\"1\">"), fn.find("cat"));
  EXPECT_LT(fn.find("cat"), fn.find("<w:footnote w:id=\"2\">"));
  EXPECT_LT(fn.find("<w:footnote w:id=\"2\">"), fn.find("Dogs"));
}

TEST_F(DocxCli, BadDocumentsGiveOneLineAndWriteNothing) {
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain.docx", "not a zip"},
      {"nomain.docx", Package::fromParts({{"[Content_Types].xml", "<Types/>"}}).originalBytes()},
      {"broken.docx", [] {
         // A sound package whose main part is cut off inside its first tag, so the archive opens
         // and the failure comes from the XML. The two cases above fail earlier, at the archive
         // and at the lacking main part.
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
    // Exactly one line end means one whole message line, with no second message after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace sonavel::docx
