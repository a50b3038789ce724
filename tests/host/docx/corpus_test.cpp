// Real documents written by other word processors (the shared corpus, never
// copied here): each is opened, annotated and saved; the result must be a
// valid package with every untouched part unchanged and every word of the
// original still there, in order.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <set>
#include <sstream>

#include "host/docx/model_io.h"
#include "host/dump.h"
#include "host/docx/package.h"
#include "platform/files.h"
#include "text/ustring.h"

namespace sonavel::docx {
namespace {

namespace fs = std::filesystem;
using host::kMainStory;

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Every word (run of letters) of the main text outside field codes gets a
// phonetic after it, every seventh is replaced by an equation field, as the
// two layouts do.
void annotateAll(host::DocumentModel& m, host::StoryId kMainStory = host::kMainStory) {
  std::u16string text = m.text(kMainStory);
  std::vector<bool> inCode(text.size() + 1, false);
  for (const host::FieldInfo& f : m.fields(kMainStory))
    for (long p = f.begin; p <= f.end; ++p) inCode[static_cast<std::size_t>(p)] = true;
  std::vector<std::pair<long, long>> words;
  for (long p = 0; p < static_cast<long>(text.size());) {
    if (!isLetter(text[static_cast<std::size_t>(p)]) || inCode[static_cast<std::size_t>(p)]) {
      ++p;
      continue;
    }
    long e = p;
    while (e < static_cast<long>(text.size()) && isLetter(text[static_cast<std::size_t>(e)]) && !inCode[static_cast<std::size_t>(e)]) ++e;
    words.emplace_back(p, e);
    p = e;
  }
  for (std::size_t k = words.size(); k-- > 0;) {
    auto [s, e] = words[k];
    host::Format f = m.formatAt(kMainStory, e - 1);
    if (k % 7 == 3) {
      std::u16string word = m.text(kMainStory, s, e);
      m.erase(kMainStory, s, e);
      m.insertFieldMarks(kMainStory, s, f);
      std::u16string code = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(" + word + u",/wE:d/)";
      m.insert(kMainStory, s + 1, code, f);
      long from = s + 1 + 28 + static_cast<long>(word.size());
      m.changeFormat(kMainStory, from, from + 4, [](host::Format& g) {
        g.name = g.nameAscii = u"Vokalith";
        g.color = 16711680;
        g.size = 10;
      });
    } else {
      m.insert(kMainStory, e, u"/wE:d/", f);
      m.changeFormat(kMainStory, e + 1, e + 5, [](host::Format& g) {
        g.name = g.nameAscii = u"Vokalith";
        g.color = 16711680;
      });
    }
  }
}

// The words (runs of ASCII letters) of every paragraph of a part, in
// document order, text and field code alike.
std::vector<std::string> words(const std::string& xml) {
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::string all;
  pugi::xml_node lastParagraph;
  for (pugi::xpath_node n : doc.select_nodes("//*[local-name()='t' or local-name()='instrText' or local-name()='br' or local-name()='tab' or local-name()='cr']")) {
    pugi::xml_node p = n.node().parent();
    while (p && std::string_view(p.name()).find(":p") == std::string_view::npos) p = p.parent();
    if (p != lastParagraph) all += ' ';
    lastParagraph = p;
    std::string_view local = n.node().name();
    if (local.ends_with(":t") || local.ends_with("instrText")) all += n.node().text().get();
    else all += ' ';
  }
  std::vector<std::string> out;
  std::string cur;
  for (char c : all) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      cur.push_back(c);
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The first word of `small` that `big` lacks (in order), or "" when none.
std::string missing(const std::vector<std::string>& small, const std::vector<std::string>& big) {
  std::size_t i = 0;
  for (std::size_t j = 0; i < small.size() && j < big.size(); ++j)
    if (big[j].rfind(small[i], 0) == 0) ++i;  // "word" may now read "wordwE"
  return i == small.size() ? std::string() : "#" + std::to_string(i) + " " + small[i];
}

std::vector<fs::path> corpusFiles() {
  fs::path folder = fs::path(SONAVEL_CORPUS) / "docx";
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".docx") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A part as pugixml prints it: the same for XML that differs only in
// serialisation (attribute quotes, empty elements, the declaration).
std::string canonical(const std::string& xml) {
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments);
  std::ostringstream out;
  doc.document_element().print(out, "", pugi::format_raw);
  return out.str();
}

// Opening and saving without a change gives every part back: the same
// bytes, or the same XML where a part was rewritten.
TEST(DocxCorpus, EveryDocumentSavedWithoutChangesKeepsEveryPart) {
  std::vector<fs::path> files = corpusFiles();
  if (files.empty()) GTEST_SKIP() << "the corpus of real documents is not here";

  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string in = *platform::readFile(file);
    std::string out = saveDocxBytes(*loadDocxBytes(in, file.filename().string()));
    Package a = Package::fromBytes(in), b = Package::fromBytes(out);
    EXPECT_EQ(a.names(), b.names());
    for (const std::string& name : a.names()) {
      ASSERT_TRUE(b.has(name)) << name;
      if (a.part(name) == b.part(name)) continue;

      EXPECT_TRUE(name.ends_with(".xml") && canonical(a.part(name)) == canonical(b.part(name))) << name;
    }
  }
}

TEST(DocxCorpus, EveryDocumentOpensAnnotatesAndSavesIntact) {
  fs::path folder = fs::path(SONAVEL_CORPUS) / "docx";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "the corpus of real documents is not here: " << folder;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".docx") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string in = *platform::readFile(file);
    std::shared_ptr<host::DocumentModel> m;
    try {
      m = loadDocxBytes(in, file.filename().string());
    } catch (const DocxError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    m->check();
    annotateAll(*m);
    for (const auto& [box, tag] : m->textBoxes()) annotateAll(*m, box);
    std::string out = saveDocxBytes(*m);

    Package a = Package::fromBytes(in), b = Package::fromBytes(out);
    auto reread = loadDocxBytes(out);
    reread->check();
    // The stories' parts (main text, footnotes) may be rewritten, the
    // relationships and content types when a part is added; nothing else.
    auto story = [&](const std::string& name) {
      const std::string& bytes = a.part(name);
      return name.ends_with(".xml") && (bytes.find(":body>") != std::string::npos || bytes.find(":footnotes ") != std::string::npos);
    };
    for (const std::string& name : a.names()) {
      ASSERT_TRUE(b.has(name)) << name;
      if (!story(name)) EXPECT_EQ(a.part(name), b.part(name)) << name;
    }
    for (const std::string& name : a.names())
      if (story(name)) {
        auto before = words(a.part(name)), after = words(b.part(name));
        EXPECT_EQ(missing(before, after), "") << name;
      }
    // Nothing lost from the model's text either: the annotated text read back.
    EXPECT_EQ(reread->text(kMainStory).size(), m->text(kMainStory).size());
    ASSERT_EQ(reread->textBoxes().size(), m->textBoxes().size());
    for (std::size_t k = 0; k < m->textBoxes().size(); ++k)
      EXPECT_EQ(reread->text(reread->textBoxes()[k].first), m->text(m->textBoxes()[k].first));
  }
}

// Two models of one document: the same dump, and annotated, the same
// package, part by part.
void expectSameModels(host::DocumentModel& a, host::DocumentModel& b) {
  ASSERT_EQ(host::dumpJson(a), host::dumpJson(b));
  annotateAll(a);
  annotateAll(b);
  Package x = Package::fromBytes(saveDocxBytes(a)), y = Package::fromBytes(saveDocxBytes(b));
  ASSERT_EQ(x.names(), y.names());
  for (const std::string& name : x.names()) EXPECT_EQ(x.part(name), y.part(name)) << name;
}

// A document read once (a paragraph at a time, keeping no XML) gives the
// model a whole reading gives, annotated or not, and saving that model
// gives the same package.
TEST(DocxCorpus, ReadingOnceGivesTheModelOfAWholeReading) {
  std::vector<fs::path> files = corpusFiles();
  if (files.empty()) GTEST_SKIP() << "the corpus of real documents is not here";
  files.push_back(fs::path(SONAVEL_FIXTURES) / "host" / "lesson_table.docx");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string in = *platform::readFile(file);
    auto whole = loadDocxBytes(in, file.filename().string());
    annotateAll(*whole);
    std::string annotated = saveDocxBytes(*whole);
    for (const std::string& bytes : {in, annotated}) {
      ASSERT_NO_FATAL_FAILURE(
          expectSameModels(*loadDocxBytes(bytes, "d.docx"), *loadDocxBytesForReading(bytes, "d.docx")));
    }
  }
}

// The main text's model built on a second thread while the body is read
// (what a long document gets) is the model of building it after the
// reading: the same dump, and annotated, the same package.
TEST(DocxCorpus, BuildingTheModelWhileReadingGivesTheSameModel) {
  std::vector<fs::path> files = corpusFiles();
  files.push_back(fs::path(SONAVEL_FIXTURES) / "host" / "lesson_table.docx");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string in = *platform::readFile(file);
    ASSERT_NO_FATAL_FAILURE(expectSameModels(*loadDocxBytesModelWhileReading(in, "d.docx", {}, 0),
                                             *loadDocxBytesModelWhileReading(in, "d.docx", {}, SIZE_MAX)));
  }
}

}  // namespace
}  // namespace sonavel::docx
