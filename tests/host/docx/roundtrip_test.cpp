// Reading .docx into the model and writing it back: what is kept byte for
// byte, what a change rewrites, and how fields and footnotes come out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

#include <pugixml.hpp>

#include "fixture.h"
#include "host/docx/model_io.h"
#include "host/docx/package.h"
#include "host/dump.h"
#include "host/memory_host.h"
#include "text/ustring.h"

namespace sonavel::docx {
namespace {

namespace fs = std::filesystem;
using host::DocumentModel;
using host::kMainStory;
using testing::makeDocx;
using text::fromUtf8;
using text::toUtf8;

// The usual path through a test here is to build a package in memory, load it into a document
// model, edit the model, save it, and look at the outcome twice: in the XML of the saved parts,
// and in the model that a second load gives. The helpers that follow compare packages part by
// part, find text by position, and imitate the two layouts, one adding the phonetic after a word
// and one replacing the word with a field. Positions are character offsets in a story's text, so
// an insertion moves the ones behind it, and tests look up a word again or work from the back.
std::string part(const std::string& docx, const std::string& name) { return Package::fromBytes(docx).part(name); }

// Compares content by part name, going through the names of the first package. A part that exists
// only in the second goes unnoticed, so a test that cares compares the name lists as well.
void expectPartsUnchanged(const std::string& before, const std::string& after, const std::vector<std::string>& except = {}) {
  Package a = Package::fromBytes(before), b = Package::fromBytes(after);
  for (const std::string& name : a.names()) {
    // An excepted part is skipped altogether: not even its presence in the second package is asked
    // for.
    if (std::find(except.begin(), except.end(), name) != except.end()) continue;
    // A failed assertion leaves this helper only; the test that called it carries on.
    ASSERT_TRUE(b.has(name)) << name;
    EXPECT_EQ(a.part(name), b.part(name)) << name;
  }
}

// Gives the first occurrence, so a word that appears twice needs a longer search text. A miss is
// reported but does not stop the test: npos goes back converted to long, and the caller continues
// with that position.
long find(const DocumentModel& m, std::u16string_view what, host::StoryId story = kMainStory) {
  auto pos = m.text(story).find(what);
  EXPECT_NE(pos, std::u16string::npos) << toUtf8(what);
  return static_cast<long>(pos);
}

// What the right-side layout does: the phonetic after the word, in the
// word's format, then font and colour on its letters.
void annotateRight(DocumentModel& m, std::u16string_view word, std::u16string_view phonetic) {
  // The position just behind the word, which is also where the phonetic goes. For "Hello" at 0 it
  // is 5, and the format is copied from position 4, the word's last letter.
  long e = find(m, word) + static_cast<long>(word.size());
  m.insert(kMainStory, e, phonetic, m.formatAt(kMainStory, e - 1));
  // The range leaves out both slashes, which keep the word's format. With "/hE5lEu/" inserted at
  // 5, eight characters long, it runs from 6 up to but not including 12.
  m.changeFormat(kMainStory, e + 1, e + static_cast<long>(phonetic.size()) - 1, [](host::Format& f) {
    // The colour 16711680 is 0xFF0000. The model keeps red in the low byte, so this is blue, and
    // the file says 0000FF.
    f.name = f.nameAscii = u"Vokalith";
    f.color = 16711680;
  });
}

// What the field layout does (below the word): the word replaced by an
// equation field whose code carries the phonetic in the phonetic font.
void annotateField(DocumentModel& m, std::u16string_view word, std::u16string_view phonetic) {
  // Marks and code go in where the word stood, so this start position stays valid through the
  // steps below.
  long s = find(m, word);
  // A copy, taken before the word is erased: afterwards this position holds other text with
  // possibly another format.
  host::Format f = m.formatAt(kMainStory, s);
  m.erase(kMainStory, s, s + static_cast<long>(word.size()));
  // The marks come first and the code is then put at s + 1, behind the opening mark and before the
  // closing one. Both take the word's format.
  m.insertFieldMarks(kMainStory, s, f);
  std::u16string code = u"eq \\a \\ac \\co 1\\vs 0\\hs 0(" + std::u16string(word) + u"," + std::u16string(phonetic) + u")";
  m.insert(kMainStory, s + 1, code, f);
  // Skips the opening mark, the 26 characters up to and including the bracket, the word, the comma
  // and the first slash; 26 + 1 + 1 gives the 28. For "apple" this is s + 34. Changing the text in
  // front of the word means changing this number.
  long from = s + 1 + 28 + static_cast<long>(word.size());
  // Two less than the phonetic's length, because both slashes stay in the word's format: "/5Apl/"
  // has six characters and four are changed. Size 10 appears in the file as 20 half-points.
  m.changeFormat(kMainStory, from, from + static_cast<long>(phonetic.size()) - 2, [](host::Format& g) {
    g.name = g.nameAscii = u"Vokalith";
    g.color = 16711680;
    g.size = 10;
  });
}

// The node returned points into the caller's document, which has to outlive it. The whitespace
// flag matters: without it the parser drops text that is only spaces, and a run holding a single
// space would look empty.
pugi::xml_node body(pugi::xml_document& doc, const std::string& docx) {
  std::string xml = part(docx, "word/document.xml");
  EXPECT_TRUE(doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  return doc.child("w:document").child("w:body");
}

// The first paragraph has three runs: one with its own font, weight, colour and size, one plain,
// and one that mixes a tab, a line break and two pieces of text. Several tests rely on the
// resulting positions and on "apple" standing alone in its text element.
const std::string kRunsAndFonts =
    "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
    "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:b/><w:color w:val=\"FF0000\"/><w:sz w:val=\"28\"/></w:rPr>"
    "<w:t xml:space=\"preserve\">Hello </w:t></w:r><w:r><w:t>world</w:t></w:r><w:r><w:tab/><w:t>apple</w:t><w:br/>"
    "<w:t>pie</w:t></w:r></w:p><w:p><w:r><w:t>Second paragraph.</w:t></w:r></w:p>";

TEST(DocxRoundTrip, RunsAndFontsReadIntoTheModel) {
  auto m = loadDocxBytes(makeDocx(kRunsAndFonts));
  // A tab becomes \t, a line break \v, and each paragraph ends with \r, the last one included.
  EXPECT_EQ(m->text(kMainStory), u"Hello world\tapple\vpie\rSecond paragraph.\r");
  const host::Format& hello = m->formatAt(kMainStory, 0);
  EXPECT_EQ(hello.nameAscii, u"Arial");
  // The file counts in half-points: 28 there is 14 here.
  EXPECT_EQ(hello.size, 14);
  EXPECT_EQ(hello.color, 0x0000FF);  // FF0000 is red: red sits in the low byte
  // Position 6 is the "w" of "world", the first character behind "Hello ". Its run names no
  // colour.
  EXPECT_EQ(m->formatAt(kMainStory, 6).color, host::kColorAutomatic);
}

// What a view draws comes from the styles too: a paragraph's style with
// the styles it is based on (a later one turning bold off again), the
// default paragraph style, a run's character style; a run's own size and
// colour, and those an edit set, stay. Two paragraphs of different styles
// whose runs are alike draw each in its own.
TEST(DocxRoundTrip, ParagraphAndCharacterStylesGiveWhatAViewDraws) {
  // The defaults give 24 half-points, so 12 points where no style says otherwise. Heading1 takes
  // size, colour and bold from Heading and adds italics over Normal's explicit "off". Loop is
  // based on itself, so following the chain has to come to an end.
  const std::string styles = std::string(testing::kDecl) + "<w:styles " + testing::kW +
      "><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:i w:val=\"0\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading\"><w:basedOn w:val=\"Normal\"/>"
      "<w:rPr><w:b/><w:sz w:val=\"40\"/><w:color w:val=\"1F3864\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Heading\"/><w:rPr><w:i/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Quiet\"><w:basedOn w:val=\"Heading1\"/><w:rPr><w:b w:val=\"0\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/><w:rPr><w:strike/></w:rPr></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"Link\"><w:rPr><w:u w:val=\"single\"/><w:color w:val=\"000080\"/></w:rPr></w:style>"
      "</w:styles>";
  const std::string body =
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Title</w:t></w:r>"
      "<w:r><w:rPr><w:sz w:val=\"28\"/><w:color w:val=\"FF0000\"/></w:rPr><w:t>Small</w:t></w:r></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">plain </w:t></w:r>"
      "<w:r><w:rPr><w:rStyle w:val=\"Link\"/></w:rPr><w:t>link</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Quiet\"/></w:pPr><w:r><w:t>quiet</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Loop\"/></w:pPr><w:r><w:t>loop</w:t></w:r></w:p>";
  const std::string bytes = makeDocx(body, {}, {{"word/styles.xml", styles}});
  auto m = loadDocxBytes(bytes);
  const std::u16string text = m->text(kMainStory);
  // The expected colours are the file's with the bytes turned round: 1F3864 is 0x64381F and 000080
  // is 0x800000. "quiet" loses the bold but still gets italics through Heading1 and its 20 points
  // through Heading.
  struct Case {
    std::u16string_view word;
    std::uint8_t look;
    double size;
    long color;
  } cases[] = {
      {u"Title", kLookBold | kLookItalic, 20, 0x64381F},
      {u"Small", kLookBold | kLookItalic, 14, 0x0000FF},
      {u"plain", 0, 12, host::kColorAutomatic},
      {u"link", kLookUnderline, 12, 0x800000},
      {u"quiet", kLookItalic, 20, 0x64381F},
      {u"loop", kLookStrike, 12, host::kColorAutomatic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toUtf8(c.word));
    // The format read from the model goes in, and shownFormat works out what the styles add to it.
    const host::Format& read = m->formatAt(kMainStory, static_cast<long>(text.find(c.word)));
    // Starts with every bit set, so that the expected 0 of "plain" can only come from the call
    // having written it.
    std::uint8_t look = 0xFF;
    const host::Format shown = shownFormat(*m, read, look);
    EXPECT_EQ(look, c.look);
    EXPECT_EQ(shown.size, c.size);
    EXPECT_EQ(shown.color, c.color);
  }
  // A colour an edit set is the edit's.
  host::Format edited = m->formatAt(kMainStory, 0);
  // The first word's style asks for 1F3864, so this tells whether the style or the edit wins.
  edited.color = 0x00FF00;
  std::uint8_t look = 0;
  EXPECT_EQ(shownFormat(*m, edited, look).color, 0x00FF00);
  // Only drawn: the document saved unchanged is the document read.
  EXPECT_EQ(Package::fromBytes(saveDocxBytes(*m)).part("word/document.xml"),
            Package::fromBytes(bytes).part("word/document.xml"));
}

// Characters the model keeps for its own marks become a space or U+FFFD
// wherever they stand in a run's text (the text is checked four characters
// at a time, then the rest one by one); the others, ASCII or not, stay.
TEST(DocxRoundTrip, TextCharactersTheModelReservesAreReplacedAnywhereInARun) {
  // With eight letters to a word the cases put the character first and last in a group of four,
  // inside the second group, at the very end, and ninth, where it is alone in the rest. Line feed
  // and carriage return are written as character references because an XML parser normalises
  // literal line ends. The literal with U+FFFC is split in two: the letters "def" would otherwise
  // be read as more hex digits.
  struct Case {
    const char* xml;
    std::u16string text;
  } cases[] = {
      {"abcdefgh", u"abcdefgh"},
      {"&#10;bcdefgh", u" bcdefgh"},
      {"abc&#13;efgh", u"abc efgh"},
      {"abcde&#10;gh", u"abcde gh"},
      {"abcdefg&#13;", u"abcdefg "},
      {"ab\xef\xbf\xbc" "defgh", u"ab\uFFFDdefgh"},
      {"abcdefgh\xef\xbf\xbc", u"abcdefgh\uFFFD"},
      {"\xef\xbf\xbb\xef\xbf\xbd\xe2\x80\x99 \xc3\xa9t\xc3\xa9", u"\uFFFB\uFFFD\u2019 \u00E9t\u00E9"},
      {"\xe6\xb3\xa8\xe6\x84\x8f&#10;cat", u"\u6CE8\u610F cat"},
  };
  for (const Case& c : cases) {
    // The text is put in as raw XML, so the references are resolved by the parser before the model
    // sees them.
    auto m = loadDocxBytes(makeDocx(std::string("<w:p><w:r><w:t>") + c.xml + "</w:t></w:r></w:p>"));
    EXPECT_EQ(m->text(kMainStory), c.text + u"\r") << c.xml;
  }
}

// The bodies cover plain runs, a complex field next to a simple one, an equation field with its
// code in several runs, and a table followed by a bookmarked hyperlink. The hyperlink's id has no
// relationship in the package and still has to come back.
TEST(DocxRoundTrip, UnchangedDocumentKeepsEveryPartByteForByte) {
  for (const std::string& bodyXml :
       {kRunsAndFonts,
        std::string("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
                    "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r>"
                    "<w:fldChar w:fldCharType=\"end\"/></w:r><w:fldSimple w:instr=\" DATE \"><w:r><w:t>today</w:t></w:r>"
                    "</w:fldSimple></w:p>"),
        // Already annotated: a word with its phonetic above, as the layout writes it.
        std::string("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
                    "eq \\a \\ac \\co 1\\vs 0\\hs 0(/</w:instrText></w:r><w:r><w:rPr><w:rFonts w:ascii=\"Vokalith\" "
                    "w:hAnsi=\"Vokalith\"/><w:color w:val=\"0000FF\"/><w:sz w:val=\"20\"/></w:rPr><w:instrText>5Apl"
                    "</w:instrText></w:r><w:r><w:instrText>/,apple)</w:instrText></w:r><w:r><w:fldChar "
                    "w:fldCharType=\"end\"/></w:r><w:r><w:t xml:space=\"preserve\"> pie</w:t></w:r></w:p>"),
        std::string("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                    "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"x\"/><w:hyperlink r:id=\"rId9\"><w:r><w:t>link</w:t></w:r>"
                    "</w:hyperlink><w:bookmarkEnd w:id=\"0\"/></w:p>")}) {
    std::string in = makeDocx(bodyXml);
    auto m = loadDocxBytes(in);
    // Nothing was edited in between, so the parts read are expected back as they were, not rebuilt
    // from the model.
    std::string out = saveDocxBytes(*m);
    Package a = Package::fromBytes(in), b = Package::fromBytes(out);
    // Checks what the helper cannot: that no part was added and that the order is the same.
    EXPECT_EQ(a.names(), b.names());
    expectPartsUnchanged(in, out);
  }
}

// Annotates one word of the first paragraph and then looks for three things: the paragraph's own
// properties, the run the word stood in, and the paragraph after it.
TEST(DocxRoundTrip, ChangedParagraphKeepsRunPropertiesAndOtherParagraphs) {
  std::string in = makeDocx(kRunsAndFonts);
  auto m = loadDocxBytes(in);
  annotateRight(*m, u"Hello", u"/hE5lEu/");
  std::string out = saveDocxBytes(*m);
  // The main part is the one expected to differ; settings, relationships and content types are
  // compared in full.
  expectPartsUnchanged(in, out, {"word/document.xml"});

  pugi::xml_document doc;
  pugi::xml_node b = body(doc, out);
  pugi::xml_node p = b.child("w:p");
  EXPECT_STREQ(p.child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
  // The inserted text took the bold run's properties; its letters are in the phonetic font.
  std::string texts;
  // Takes the first text element of each run, which is why the third run shows "apple" and not
  // "pie". The opening slash joins the run of "Hello" since it has the same format, and the
  // closing one joins the space behind it.
  for (pugi::xml_node r : p.children("w:r")) texts += std::string("[") + r.child_value("w:t") + "]";
  EXPECT_EQ(texts, "[Hello/][hE5lEu][/ ][world][apple]");
  // The second run holds the phonetic letters, as the list of texts above has just established.
  pugi::xml_node phon = p.child("w:r").next_sibling("w:r");
  EXPECT_STREQ(phon.child("w:rPr").child("w:rFonts").attribute("w:ascii").value(), "Vokalith");
  EXPECT_STREQ(phon.child("w:rPr").child("w:color").attribute("w:val").value(), "0000FF");
  // Bold was never set by the annotation: it comes along with the format copied from the word.
  EXPECT_TRUE(phon.child("w:rPr").child("w:b"));
  // The second paragraph is the element read, untouched.
  EXPECT_STREQ(p.next_sibling("w:p").child("w:r").child_value("w:t"), "Second paragraph.");

  // The second load shows that the split runs still add up to the same text, with the tab and the
  // line break in place.
  auto again = loadDocxBytes(out);
  EXPECT_EQ(again->text(kMainStory), u"Hello/hE5lEu/ world\tapple\vpie\rSecond paragraph.\r");
}

// A document edited on after a save (the desktop's 保存, then more work,
// then 保存 again) is written whole the second time: each file holds the
// edits made up to its save, into a file or into bytes, for a short body
// and for a long one whose save walks the model a slice at a time.
TEST(DocxRoundTrip, EditingOnAfterASaveGivesASecondFileWithEveryEdit) {
  // Six thousand short paragraphs, each with "apple", so the same edits work on either body.
  std::string longBody;
  for (int k = 0; k < 6000; ++k) longBody += "<w:p><w:r><w:t>Line " + std::to_string(k) + " apple</w:t></w:r></w:p>";
  // The process id in the name keeps test programs running at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("sonavel-save-again-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const std::string& body : {kRunsAndFonts, longBody}) {
    SCOPED_TRACE(body.size());
    const std::string in = makeDocx(body);
    auto m = loadDocxBytes(in);
    annotateRight(*m, u"apple", u"/5Apl/");
    saveDocx(*m, dir / "first.docx");
    // Saved a second time from the same model right after the file, so one save must not use up
    // what the next one needs.
    const std::string firstBytes = saveDocxBytes(*m);
    // Kept apart because the model goes on changing, and the first file is later held against this
    // state.
    const std::u16string firstText = m->text(kMainStory);
    // One edit at the very start and one at the very end: both lie away from the annotated word,
    // so a save that wrote only part of the model would show.
    m->insert(kMainStory, 0, u"New ", m->formatAt(kMainStory, 0));
    // The position of the last paragraph mark. Text put there stands in front of the mark and
    // stays in the last paragraph.
    const long end = m->length(kMainStory) - 1;
    m->insert(kMainStory, end, u" end", m->formatAt(kMainStory, end - 1));
    saveDocx(*m, dir / "second.docx");
    const std::string secondBytes = saveDocxBytes(*m);

    // Read only now, after the second save, so this also shows that the later work left the first
    // file alone.
    EXPECT_EQ(loadDocx(dir / "first.docx")->text(kMainStory), firstText);
    EXPECT_EQ(loadDocxBytes(firstBytes)->text(kMainStory), firstText);
    // File and bytes are held to the same result, including the phonetic font set before the first
    // save.
    for (const auto& again : {loadDocx(dir / "second.docx"), loadDocxBytes(secondBytes)}) {
      EXPECT_EQ(again->text(kMainStory), m->text(kMainStory));
      EXPECT_EQ(again->formatAt(kMainStory, find(*again, u"5Apl")).nameAscii, u"Vokalith");
    }
    expectPartsUnchanged(in, secondBytes, {"word/document.xml"});
  }
  fs::remove_all(dir);
}

// Paragraphs pair with the ones read from both ends: an edit in the middle
// of a long body leaves every other paragraph's element as it was read
// (its own attributes say which one it is).
TEST(DocxRoundTrip, AnEditInsideALongBodyKeepsTheElementsAroundIt) {
  // The attribute holds 10 plus the paragraph's number after "00A0", from 00A010 to 00A021. Adding
  // 10 keeps the number at two digits for all twelve.
  std::string paras;
  for (int k = 0; k < 12; ++k)
    paras += "<w:p w:rsidR=\"00A0" + std::to_string(10 + k) + "\"><w:r><w:t>Para" + std::to_string(k) + " text.</w:t></w:r></w:p>";
  paras += "<w:sectPr/>";
  struct Case {
    const char* name;
    // Works on the loaded model directly and looks its positions up by text, since each case
    // begins with a fresh load.
    std::function<void(DocumentModel&)> edit;
    std::vector<int> kept;  // paragraphs read, in the order written; -1: a rewritten one
  };
  // Splitting paragraph 6 gives two entries of -1 in place of one, as neither half has the full
  // text any more. Joining removes the mark of paragraph 2, the character before "Para3", so 2 and
  // 3 turn into a single -1 and eleven entries remain.
  const std::vector<Case> cases = {
      {"a word in paragraph 5", [](DocumentModel& m) { m.insert(kMainStory, find(m, u"Para5") + 5, u"x", m.formatAt(kMainStory, 0)); },
       {0, 1, 2, 3, 4, -1, 6, 7, 8, 9, 10, 11}},
      {"a paragraph split", [](DocumentModel& m) { m.insert(kMainStory, find(m, u"Para6") + 5, u"\r", m.formatAt(kMainStory, 0)); },
       {0, 1, 2, 3, 4, 5, -1, -1, 7, 8, 9, 10, 11}},
      {"two paragraphs joined", [](DocumentModel& m) { m.erase(kMainStory, find(m, u"Para3") - 1, find(m, u"Para3")); },
       {0, 1, -1, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"the first and the last", [](DocumentModel& m) {
         m.insert(kMainStory, 0, u"A", m.formatAt(kMainStory, 0));
         // Looked up after the insertion at the start, which has moved this text by one. "Para11"
         // has six characters, so the letter goes directly behind the number.
         m.insert(kMainStory, find(m, u"Para11") + 6, u"Z", m.formatAt(kMainStory, 0));
       },
       {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = loadDocxBytes(makeDocx(paras));
    c.edit(*m);
    pugi::xml_document doc;
    pugi::xml_node b = body(doc, saveDocxBytes(*m));
    std::vector<int> kept;
    for (pugi::xml_node p : b.children("w:p")) {
      std::string id = p.attribute("w:rsidR").value();
      std::string text;
      for (pugi::xml_node r : p.children("w:r")) text += r.child_value("w:t");
      // A rewritten paragraph may well keep its attribute, so the id alone proves nothing: the
      // text must also be the one that belongs to that id. The test for an empty id has to stand
      // first, because substr and stoi throw without digits to read. For 00A015 the number is 15 -
      // 10 = 5.
      const bool asRead = !id.empty() && text == "Para" + std::to_string(std::stoi(id.substr(4)) - 10) + " text.";
      kept.push_back(asRead ? std::stoi(id.substr(4)) - 10 : -1);
    }
    EXPECT_EQ(kept, c.kept);
    // The section properties have to close the body; paragraphs written behind them would show
    // here.
    EXPECT_STREQ(b.last_child().name(), "w:sectPr");
  }
}

// A paragraph whose text keeps its length but not its formatting is still
// one to rewrite, beside one that grew.
TEST(DocxRoundTrip, AFormatChangeThatKeepsTheTextIsWritten) {
  // The paragraphs carry no attributes here, so a changed one can only be recognised by comparing
  // its content and format.
  std::string paras;
  for (int k = 0; k < 12; ++k) paras += "<w:p><w:r><w:t>Para" + std::to_string(k) + " text.</w:t></w:r></w:p>";
  auto m = loadDocxBytes(makeDocx(paras));
  host::FormatChange phonetic;
  phonetic.name = u"Vokalith";
  const long five = find(*m, u"Para5");
  // Covers the five characters of "Para5". Text and length stay the same, so comparing lengths
  // would not reveal the change.
  m->changeFormat(kMainStory, five, five + 5, phonetic);
  // Para8 becomes one character longer, which leaves an unchanged stretch between the two edited
  // paragraphs.
  m->insert(kMainStory, find(*m, u"Para8") + 5, u"x", m->formatAt(kMainStory, 0));
  auto again = loadDocxBytes(saveDocxBytes(*m));
  EXPECT_EQ(again->text(kMainStory), m->text(kMainStory));
  EXPECT_EQ(again->formatAt(kMainStory, find(*again, u"Para5")).name, u"Vokalith");
  // The neighbour in front must not have picked up the font.
  EXPECT_NE(again->formatAt(kMainStory, find(*again, u"Para4")).name, u"Vokalith");
}

// A body long enough to be looked at in several slices by several threads:
// notes added in different slices are numbered in the order of their marks
// and everything reads back as edited.
TEST(DocxRoundTrip, ALongBodyWithNotesAddedFarApartReadsBackAsEdited) {
  std::string paras;
  for (int k = 0; k < 20000; ++k)
    paras += "<w:p><w:r><w:t>Paragraph " + std::to_string(k) + " of the long lesson.</w:t></w:r></w:p>";
  auto m = loadDocxBytes(makeDocx(paras));
  // The later note first: their order is the marks', not the edits'.
  for (const char16_t* after : {u"Paragraph 19000 ", u"Paragraph 100 "}) {
    // The search text ends with a space, so that "Paragraph 100 " does not match 1000. Taking one
    // off the length puts the mark between the number and that space.
    const long at = find(*m, after) + static_cast<long>(std::char_traits<char16_t>::length(after)) - 1;
    // The call returns the story of the new note, and the text of the note is then put in there,
    // not in the main story.
    host::StoryId note = m->insertFootnoteMark(at, m->formatAt(kMainStory, at - 1));
    m->insert(note, 0, std::u16string(u"Note at ") + after, m->formatAt(kMainStory, 0));
  }
  const long word = find(*m, u"Paragraph 12345 ");
  // A plain edit between the two marks, with the format of the character it pushes back.
  m->insert(kMainStory, word, u"Long ", m->formatAt(kMainStory, word));
  auto again = loadDocxBytes(saveDocxBytes(*m));
  EXPECT_EQ(again->text(kMainStory), m->text(kMainStory));
  auto notes = again->footnotes();
  // Checked fatally, because the next lines index into the list. The leading space in the texts
  // read back was not inserted by the test, while the trailing one belongs to the search text.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(again->text(notes[0].story), u" Note at Paragraph 100 \r");
  EXPECT_EQ(again->text(notes[1].story), u" Note at Paragraph 19000 \r");
}

// The phonetic has another format than the code around it, so the code has to be spread over
// several runs without losing a character.
TEST(DocxRoundTrip, EquationFieldIsWrittenAsComplexFieldWithFormattedCode) {
  auto m = loadDocxBytes(makeDocx(kRunsAndFonts));
  annotateField(*m, u"apple", u"/5Apl/");
  std::string out = saveDocxBytes(*m);
  pugi::xml_document doc;
  pugi::xml_node p = body(doc, out).child("w:p");
  std::string shape, code;
  for (pugi::xml_node r : p.children("w:r")) {
    // Records the order of marks and code as a string; runs that hold neither add nothing to it.
    if (pugi::xml_node fc = r.child("w:fldChar")) shape += std::string("<") + fc.attribute("w:fldCharType").value() + ">";
    if (pugi::xml_node it = r.child("w:instrText")) {
      shape += "code";
      code += it.text().get();
      // Only the run with exactly these four letters is looked at. That there is such a run
      // follows from the three pieces of code asked for below: up to the first slash, the letters,
      // and the last slash with the bracket.
      if (std::string(it.text().get()) == "5Apl") {
        EXPECT_STREQ(r.child("w:rPr").child("w:rFonts").attribute("w:ascii").value(), "Vokalith");
        EXPECT_STREQ(r.child("w:rPr").child("w:sz").attribute("w:val").value(), "20");
        EXPECT_STREQ(r.child("w:rPr").child("w:color").attribute("w:val").value(), "0000FF");
      }
    }
  }
  EXPECT_EQ(code, "eq \\a \\ac \\co 1\\vs 0\\hs 0(apple,/5Apl/)");
  EXPECT_NE(shape.find("<begin>codecodecode<end>"), std::string::npos) << shape;
  // The field has code but no result, so there is nothing to separate.
  EXPECT_EQ(shape.find("separate"), std::string::npos);

  auto again = loadDocxBytes(out);
  auto fields = again->fields(kMainStory);
  ASSERT_EQ(fields.size(), 1u);
  // The range given by codeStart and codeEnd lies inside the marks, so the text is compared
  // without them.
  EXPECT_EQ(again->text(kMainStory, fields[0].codeStart, fields[0].codeEnd), u"eq \\a \\ac \\co 1\\vs 0\\hs 0(apple,/5Apl/)");
  // Read again and written again without changes: nothing moves.
  std::string twice = saveDocxBytes(*again);
  EXPECT_EQ(part(out, "word/document.xml"), part(twice, "word/document.xml"));
}

// Uses the same edit as the field test, but the save option turns the equation field into a ruby
// element.
TEST(DocxRoundTrip, RubyOutputPutsThePhoneticOverTheWord) {
  auto m = loadDocxBytes(makeDocx(kRunsAndFonts));
  annotateField(*m, u"apple", u"/5Apl/");
  // The first member of the options is set, which selects ruby for this save; the model itself
  // still holds a field.
  std::string out = saveDocxBytes(*m, SaveOptions{true});
  pugi::xml_document doc;
  pugi::xml_node p = body(doc, out).child("w:p");
  // Finds the run that has a ruby child and steps into it. If there is none, the node is empty and
  // the assertion that follows stops the test before the details.
  pugi::xml_node ruby = p.find_child([](pugi::xml_node r) { return bool(r.child("w:ruby")); }).child("w:ruby");
  ASSERT_TRUE(ruby);
  std::string rt, base;
  // Joined over however many runs there are, so this checks the words; the number of runs is
  // checked separately.
  for (pugi::xml_node r : ruby.child("w:rt").children("w:r")) rt += r.child_value("w:t");
  for (pugi::xml_node r : ruby.child("w:rubyBase").children("w:r")) base += r.child_value("w:t");
  EXPECT_EQ(rt, "/5Apl/");
  EXPECT_EQ(base, "apple");
  // One run each, the ruby text in the phonetic font: LibreOffice draws
  // ruby text made of several runs as nothing.
  ASSERT_EQ(std::distance(ruby.child("w:rt").children("w:r").begin(), ruby.child("w:rt").children("w:r").end()), 1);
  EXPECT_STREQ(ruby.child("w:rt").child("w:r").child("w:rPr").child("w:rFonts").attribute("w:ascii").value(), "Vokalith");
  EXPECT_STREQ(ruby.child("w:rubyPr").child("w:hpsRaise").attribute("w:val").value(), "-22");  // below
  // The field must be replaced, not written beside the ruby: no mark of it may be left in the
  // paragraph.
  EXPECT_FALSE(p.find_child([](pugi::xml_node r) { return bool(r.child("w:fldChar")); }));
}

// In the field code a comma separates the arguments, so one that belongs to the phonetic is
// written with a backslash. Ruby text has no such rule and must show the bare comma. The brackets
// inside the phonetic must not end it early either.
TEST(DocxRoundTrip, RubyTextHasTheFieldCodesEscapesUndone) {
  auto m = loadDocxBytes(makeDocx(kRunsAndFonts));
  // Variants separated by an escaped comma, as the field layout writes them.
  annotateField(*m, u"apple", u"/5Apl\\,5Ap(E)l/");
  std::string out = saveDocxBytes(*m, SaveOptions{true});
  pugi::xml_document doc;
  // The document is a named variable because the ruby node refers to it for the rest of the test.
  pugi::xml_node ruby = body(doc, out).child("w:p").find_child([](pugi::xml_node r) { return bool(r.child("w:ruby")); }).child("w:ruby");
  ASSERT_TRUE(ruby);
  std::string rt;
  for (pugi::xml_node r : ruby.child("w:rt").children("w:r")) rt += r.child_value("w:t");
  EXPECT_EQ(rt, "/5Apl,5Ap(E)l/");
}

// Puts a paragraph mark into the middle of a field's code, so that the field opens in one
// paragraph and closes in the next.
TEST(DocxRoundTrip, AFieldCodeOverAParagraphMarkStaysCodeInTheNextParagraph) {
  auto m = loadDocxBytes(makeDocx("<w:p><w:r><w:t>walk</w:t></w:r></w:p>"));
  host::Format f = m->formatAt(kMainStory, 0);
  // Removes the four letters and leaves the paragraph mark, so the field becomes the paragraph's
  // whole content.
  m->erase(kMainStory, 0, 4);
  m->insertFieldMarks(kMainStory, 0, f);
  // Position 1 lies between the two marks. The \r in the middle is what splits the paragraph.
  m->insert(kMainStory, 1, u"eq \\a \\ac \\co 1\\vs 0\\hs 0(/wC:k kAts/,walk\rcats)", f);
  std::string out = saveDocxBytes(*m);
  pugi::xml_document doc;
  std::string code, text;
  for (pugi::xml_node p : body(doc, out).children("w:p"))
    for (pugi::xml_node r : p.children("w:r")) {
      // Code and visible text are gathered apart and over both paragraphs. The mark itself is no
      // character of the XML, so "walk" and "cats" meet in the expected code, and anything that
      // slipped out of the field would turn up in the text.
      code += r.child_value("w:instrText");
      text += r.child_value("w:t");
    }
  EXPECT_EQ(code, "eq \\a \\ac \\co 1\\vs 0\\hs 0(/wC:k kAts/,walkcats)");
  EXPECT_EQ(text, "");
  auto again = loadDocxBytes(out);
  // One field, not two or none: opening and closing mark still belong together after the second
  // load.
  ASSERT_EQ(again->fields(kMainStory).size(), 1u);
}

// The reference stands in a run of its own between two stretches of text, and its id 1 matches the
// note below.
const std::string kNoteBody =
    "<w:p><w:r><w:t>Read this</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
    "<w:footnoteReference w:id=\"1\"/></w:r><w:r><w:t xml:space=\"preserve\"> now.</w:t></w:r></w:p>";
// The footnoteRef element is the note's own number. It takes no place in the story's text, which
// begins with the space after it.
const std::string kNote =
    "<w:footnote w:id=\"1\"><w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/></w:pPr><w:r><w:rPr><w:rStyle "
    "w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> A note.</w:t></w:r>"
    "</w:p></w:footnote>";

TEST(DocxRoundTrip, FootnotesAreStoriesAndComeBackUnchanged) {
  std::string in = makeDocx(kNoteBody, kNote);
  auto m = loadDocxBytes(in);
  EXPECT_EQ(m->text(kMainStory), u"Read this\u0002 now.\r");
  auto notes = m->footnotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(m->text(notes[0].story), u" A note.\r");
  expectPartsUnchanged(in, saveDocxBytes(*m));

  // Editing the note rewrites it with its mark in front.
  m->insert(notes[0].story, 8, u" More.", m->formatAt(notes[0].story, 1));
  std::string out = saveDocxBytes(*m);
  // An edit in a note leaves the main part alone, reference included.
  expectPartsUnchanged(in, out, {"word/footnotes.xml"});
  auto again = loadDocxBytes(out);
  EXPECT_EQ(again->text(again->footnotes()[0].story), u" A note. More.\r");
  EXPECT_NE(part(out, "word/footnotes.xml").find("<w:footnoteRef/>"), std::string::npos);
}

// Runs once with a footnotes part already there and once without. In the second case the save has
// to create the part and make it known to the rest of the package.
TEST(DocxRoundTrip, NewFootnoteGetsItsPartRelationshipTypeAndSettings) {
  for (bool withPart : {true, false}) {
    std::string in = withPart ? makeDocx(kNoteBody, kNote) : makeDocx(kRunsAndFonts);
    auto m = loadDocxBytes(in);
    // Three characters on from the word's start: the end of "now", but inside "world", behind
    // "wor". The mark may stand in either place.
    long at = find(*m, withPart ? u"now" : u"world") + 3;
    host::StoryId note = m->insertFootnoteMark(at, m->formatAt(kMainStory, at - 1));
    m->insert(note, 0, u"/wE:d/", m->formatAt(kMainStory, 0));
    std::string out = saveDocxBytes(*m);
    auto again = loadDocxBytes(out);
    auto notes = again->footnotes();
    ASSERT_EQ(notes.size(), withPart ? 2u : 1u);
    // With an existing note the new one is still the last, as its mark comes behind the first. The
    // space in front is not part of what was inserted.
    EXPECT_EQ(again->text(notes.back().story), u" /wE:d/\r");
    std::string fn = part(out, "word/footnotes.xml");
    // The separators have to be there whether the fixture supplied them or the save created them.
    EXPECT_NE(fn.find("w:id=\"-1\""), std::string::npos);
    // The existing note has id 1, so the new one gets 2; without a part the count starts at 1.
    EXPECT_NE(fn.find(withPart ? "w:id=\"2\"" : "w:id=\"1\""), std::string::npos);
    EXPECT_NE(part(out, "[Content_Types].xml").find("/word/footnotes.xml"), std::string::npos);
    EXPECT_NE(part(out, "word/_rels/document.xml.rels").find("relationships/footnotes"), std::string::npos);
    // Asked for only when the part is new: the fixture's settings do not mention the separators,
    // and the other case keeps those settings.
    if (!withPart) EXPECT_NE(part(out, "word/settings.xml").find("<w:footnotePr><w:footnote w:id=\"-1\""), std::string::npos);
    // A new reference must be raised by its own run properties; the main part is searched for the
    // two elements standing next to each other.
    EXPECT_NE(part(out, "word/document.xml").find("<w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference"),
              std::string::npos);
  }
}

// Editors pair footnote marks with the part's notes by position: a note
// added before existing ones renumbers them all in the order of the marks.
TEST(DocxRoundTrip, FootnotesAreWrittenInTheOrderOfTheirMarks) {
  const std::string body =
      "<w:p><w:r><w:t>One</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:t xml:space=\"preserve\"> two"
      "</w:t></w:r></w:p><w:p><w:r><w:t>three</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>";
  // These notes have no space after their number, which sets them apart from the one added in the
  // test.
  auto note = [](int id, const std::string& text) {
    return "<w:footnote w:id=\"" + std::to_string(id) + "\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>" + text +
           "</w:t></w:r></w:p></w:footnote>";
  };
  std::string in = makeDocx(body, note(1, "first") + note(2, "third"));
  auto m = loadDocxBytes(in);
  expectPartsUnchanged(in, saveDocxBytes(*m));
  // After "two": between the two notes read.
  long at = find(*m, u" two") + 4;
  host::StoryId added = m->insertFootnoteMark(at, m->formatAt(kMainStory, at - 1));
  m->insert(added, 0, u"second", m->formatAt(kMainStory, 0));
  std::string out = saveDocxBytes(*m);
  std::string xml = part(out, "word/document.xml"), fn = part(out, "word/footnotes.xml");
  std::vector<std::size_t> refs, notes;
  // Each id is looked up in both parts. The note read as 2 has to come out as 3 in the main part
  // and in the footnotes alike.
  for (std::string id : {"1", "2", "3"}) {
    refs.push_back(xml.find("<w:footnoteReference w:id=\"" + id + "\"/>"));
    notes.push_back(fn.find("<w:footnote w:id=\"" + id + "\">"));
    ASSERT_NE(refs.back(), std::string::npos) << xml;
    ASSERT_NE(notes.back(), std::string::npos) << fn;
  }
  // Sorted positions mean that the ids 1, 2, 3 follow one another down the text.
  EXPECT_TRUE(std::is_sorted(refs.begin(), refs.end()));
  EXPECT_TRUE(std::is_sorted(notes.begin(), notes.end()));
  // The contents must move along with their ids, which the sorted ids alone would not show: the
  // new note sits between the two read ones.
  EXPECT_LT(fn.find("first"), fn.find("second"));
  EXPECT_LT(fn.find("second"), fn.find("third"));
  auto again = loadDocxBytes(out);
  std::vector<std::u16string> texts;
  for (const host::FootnoteInfo& f : again->footnotes()) texts.push_back(again->text(f.story));
  // Only the added note comes back with a space in front; the two that were read keep their text.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"first\r", u" second\r", u"third\r"}));
}

TEST(DocxRoundTrip, TablesPicturesAndUnknownContentAreKeptAroundEdits) {
  const std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr><w:tc><w:p><w:r>"
                            "<w:t>cell text</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  const std::string drawing = "<w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
                              "wordprocessingDrawing\"><wp:extent cx=\"10\" cy=\"10\"/></wp:inline></w:drawing>";
  // The picture's bytes are given with their length, 16, because they contain zeros at which a
  // plain string would end. Their type comes from the fixture's default for .png.
  std::string in = makeDocx("<w:p><w:r><w:t>Before</w:t></w:r></w:p>" + table +
                                "<w:p><w:bookmarkStart w:id=\"3\" w:name=\"b\"/><w:r><w:t xml:space=\"preserve\">A picture: "
                                "</w:t></w:r><w:r>" + drawing + "</w:r><w:hyperlink r:id=\"rId7\"><w:r><w:t>link</w:t>"
                                "</w:r></w:hyperlink><w:bookmarkEnd w:id=\"3\"/></w:p>",
                            {}, {{"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16)}});
  auto m = loadDocxBytes(in);
  // Bookmarks take no place in the text, so they never split a word.
  EXPECT_EQ(m->text(kMainStory), u"Before\rcell text\r\a\r\aA picture: \uFFFClink\r");
  // One edit before the table, one beside the picture and one inside the hyperlink, so each kind
  // of foreign content has a rewritten neighbour.
  annotateRight(*m, u"Before", u"/bi5fC:/");
  annotateRight(*m, u"picture", u"/5pIktFE/");
  annotateRight(*m, u"link", u"/liNk/");
  std::string out = saveDocxBytes(*m);
  expectPartsUnchanged(in, out, {"word/document.xml"});
  std::string xml = part(out, "word/document.xml");
  // The whole table is searched for as one string, so a single changed attribute would fail the
  // test.
  EXPECT_NE(xml.find(table), std::string::npos);
  EXPECT_NE(xml.find(drawing), std::string::npos);
  EXPECT_NE(xml.find("<w:bookmarkStart w:id=\"3\" w:name=\"b\"/>"), std::string::npos);
  // The opening slash has landed inside the hyperlink, in the run of the word it follows.
  EXPECT_NE(xml.find("<w:hyperlink r:id=\"rId7\"><w:r><w:t>link/</w:t></w:r>"), std::string::npos) << xml;
  auto again = loadDocxBytes(out);
  EXPECT_EQ(again->text(kMainStory), u"Before/bi5fC:/\rcell text\r\a\r\aA picture/5pIktFE/: \uFFFClink/liNk/\r");
  // The bookmark must still enclose the same words, and the phonetic added at its end as well.
  EXPECT_LT(xml.find("<w:bookmarkStart"), xml.find("A picture"));
  EXPECT_GT(xml.find("<w:bookmarkEnd"), xml.find("liNk"));
}

TEST(DocxRoundTrip, ChineseTextKeepsItsEastAsianFont) {
  // The first run names an East Asian font and a hint, the second has no properties, and the edit
  // falls into the second.
  std::string in = makeDocx(
      "<w:p><w:r><w:rPr><w:rFonts w:eastAsia=\"宋体\" w:hint=\"eastAsia\"/></w:rPr><w:t>注意：</w:t></w:r><w:r><w:t "
      "xml:space=\"preserve\">read the word “apple”.</w:t></w:r></w:p>");
  auto m = loadDocxBytes(in);
  EXPECT_EQ(m->text(kMainStory), u"注意：read the word “apple”.\r");
  // The East Asian font arrives in name; the Latin one is a field of its own, nameAscii.
  EXPECT_EQ(m->formatAt(kMainStory, 0).name, u"宋体");
  annotateRight(*m, u"apple", u"/5Apl/");
  std::string out = saveDocxBytes(*m);
  auto again = loadDocxBytes(out);
  EXPECT_EQ(again->text(kMainStory), u"注意：read the word “apple/5Apl/”.\r");
  // The paragraph was rewritten, yet the element has to look as it did, hint included, without
  // font attributes added to it.
  EXPECT_NE(part(out, "word/document.xml").find("<w:rFonts w:eastAsia=\"宋体\" w:hint=\"eastAsia\"/>"), std::string::npos);
}

TEST(DocxRoundTrip, LongRewrittenPartIsWrittenInPiecesAndReadsBack) {
  // Enough paragraphs for the parallel writer and several deflate chunks.
  std::string body;
  for (int p = 0; p < 300; ++p) {
    body += "<w:p><w:r><w:t xml:space=\"preserve\">";
    // Each word is followed by one space, so the text holds 40 places per paragraph for a
    // phonetic, 12000 in total.
    for (int w = 0; w < 40; ++w) body += "word" + std::to_string(p % 7) + (w % 2 ? "a " : "b ");
    body += "</w:t></w:r></w:p>";
  }
  auto m = loadDocxBytes(makeDocx(body));
  std::u16string text = m->text(kMainStory);
  // Goes from back to front because text is a copy made before the edits: an insertion only moves
  // what lies behind it, so the positions still to come stay right.
  for (long e = static_cast<long>(text.size()) - 1; e > 0; --e) {
    if (text[static_cast<std::size_t>(e)] != u' ') continue;
    m->insert(kMainStory, e, u"/wE:d/", m->formatAt(kMainStory, e - 1));
    // From e + 1 to e + 5 are the four characters between the slashes of "/wE:d/".
    m->changeFormat(kMainStory, e + 1, e + 5, [](host::Format& f) { f.name = f.nameAscii = u"Vokalith"; });
  }
  std::string out = saveDocxBytes(*m);
  // 3 << 19 is 1.5 megabytes of XML before compression.
  EXPECT_GT(part(out, "word/document.xml").size(), 3u << 19);  // over a megabyte: several chunks
  auto again = loadDocxBytes(out);
  EXPECT_EQ(again->text(kMainStory), m->text(kMainStory));
  // Equal run counts show that the many small format changes were neither merged nor split on the
  // way.
  EXPECT_EQ(again->runs(kMainStory).size(), m->runs(kMainStory).size());
}

// Reading once (the body's elements one by one, from the inflated part as
// it comes) gives the model of a whole reading, whatever stands between and
// around the elements, and a save of it the same package.
TEST(DocxRoundTrip, ReadingOnceGivesTheModelOfAWholeReading) {
  const std::string run = "<w:r><w:t>word</w:t></w:r>";
  std::string longBody;
  for (int k = 0; k < 6000; ++k) longBody += "<w:p>" + run + "<w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r></w:p>";
  // UTF-16 with the low byte first, which the leading bytes FF FE announce. The loop below writes
  // each unit in that order.
  std::string wide = "\xFF\xFE";
  for (char16_t c : fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?><w:document " + std::string(testing::kW) +
                             "><w:body><w:p>" + run + "</w:p></w:body></w:document>"))
    wide += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  // Wraps a body in a given root element; cases that need another prefix or encoding spell out the
  // whole part.
  auto document = [](const std::string& root, const std::string& body) {
    return std::string(testing::kDecl) + root + "<w:body>" + body + "</w:body></w:document>";
  };
  const std::string root = "<w:document " + std::string(testing::kW) + ">";
  // Several cases hold text that only looks like structure: a paragraph tag in a comment, an
  // instruction or CDATA, "/>" within quotes, and an empty body element nested in the background.
  // Searching for tags in the raw text would end or start elements in the wrong place.
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"comments, instructions, CDATA and text between the elements",
       document(root, "<!-- a <w:p> in a comment -->\n <?pi <w:p>?><w:p>" + run +
                          "<w:r><w:t><![CDATA[<w:p> & ]]></w:t></w:r></w:p>\n<w:p/><!----><w:p>" + run + "</w:p>")},
      {"quoted '>' and '/>' in attributes",
       document(root, "<w:p w:x=\"a>b/>\" w:y='c>'>" + run + "</w:p><w:p w:z=\"/>\"/>")},
      {"elements before the body, another prefix",
       "<?xml version=\"1.0\"?><x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
       "<x:background x:color=\"FFFFFF\"><x:body/></x:background><x:body><x:p><x:r><x:t>w</x:t></x:r></x:p>"
       "</x:body></x:document>"},
      {"a table, a content control, a text box, a hyperlink, a bookmark",
       document(root, "<w:tbl><w:tr><w:tc><w:p>" + run + "</w:p></w:tc></w:tr></w:tbl><w:sdt><w:sdtContent><w:p>" +
                          run + "</w:p></w:sdtContent></w:sdt><w:p><w:r><w:pict><v:shape xmlns:v=\"urn:v\">"
                          "<v:textbox><w:txbxContent><w:p>" + run + "</w:p></w:txbxContent></v:textbox></v:shape>"
                          "</w:pict></w:r><w:hyperlink r:id=\"x\">" + run + "</w:hyperlink><w:bookmarkStart w:id=\"1\"/>" +
                          run + "</w:p>")},
      {"many paragraphs", document(root, longBody)},
      {"a UTF-16 part (read whole)", wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Package p = Package::fromBytes(makeDocx(""));
    // Replaces the fixture's main part entirely, so the declaration, the root and whatever
    // surrounds the body are the case's own.
    p.setPart("word/document.xml", c.xml);
    std::string bytes = p.saveToBytes();
    auto a = loadDocxBytes(bytes), b = loadDocxBytesForReading(bytes);
    // The dump compares the two models as a whole, so a difference need not be in the text to be
    // found.
    EXPECT_EQ(host::dumpJson(*a), host::dumpJson(*b));
    // The same small edit in both makes the save write changed content, instead of handing back
    // the part it read.
    for (auto* m : {a.get(), b.get()}) m->insert(kMainStory, 0, u"new ", m->formatAt(kMainStory, 0));
    EXPECT_EQ(part(saveDocxBytes(*a), "word/document.xml"), part(saveDocxBytes(*b), "word/document.xml"));
  }
}

TEST(DocxRoundTrip, Utf16PartIsWrittenBackAsUtf8WithItsDeclarationSayingSo) {
  // The declaration names UTF-16 and has to match the bytes made below; after the save it must
  // name UTF-8.
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>") + "<w:document " +
                    testing::kW + "><w:body><w:p><w:r><w:t>apple 苹果</w:t></w:r></w:p></w:body></w:document>";
  std::u16string wide = text::fromUtf8(xml);
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : wide) {
    // Low byte first, matching the mark at the front.
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  Package p = Package::fromBytes(makeDocx("<w:p/>"));
  p.setPart("word/document.xml", utf16);
  auto m = loadDocxBytes(p.saveToBytes());
  EXPECT_EQ(m->text(kMainStory), u"apple 苹果\r");
  // An unedited part would be kept in its original bytes; the edit is what makes the save write it
  // anew.
  annotateRight(*m, u"apple", u"/5Apl/");
  std::string out = part(saveDocxBytes(*m), "word/document.xml");
  // rfind with start 0 can match only at the beginning, so this asks whether the part starts with
  // the new declaration.
  EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << out.substr(0, 60);
  EXPECT_NE(out.find("苹果"), std::string::npos);
}

// This model was made from plain text and has no package behind it, so the save has no parts to
// copy and must supply them itself.
TEST(DocxRoundTrip, ModelWithoutPackageIsWrittenAsNewDocument) {
  auto m = DocumentModel::fromPlainText(u"One line\nTwo lines");
  annotateRight(*m, u"One", u"/wQn/");
  std::string out = saveDocxBytes(*m);
  auto again = loadDocxBytes(out);
  // The line feed of the plain text has become a paragraph mark, and the last line has one too.
  EXPECT_EQ(again->text(kMainStory), u"One/wQn/ line\rTwo lines\r");
  // Position 4 is the first letter behind the slash in "One/wQn/".
  EXPECT_EQ(again->formatAt(kMainStory, 4).nameAscii, u"Vokalith");
}

}  // namespace
}  // namespace sonavel::docx

namespace sonavel::docx {
namespace {

// A symbol run is the word processor's private-use character in its font,
// so giving it the phonetic font back works on it; it is written back as a
// symbol of the font it then has.
TEST(DocxRoundTrip, SymbolRunsAreFontCharactersAndComeBackAsSymbols) {
  // One symbol is given in the private-use range, the other as plain 4A. The second shares its run
  // with a full stop that has nothing to do with the symbol font.
  std::string in = makeDocx("<w:p><w:r><w:t xml:space=\"preserve\">is written </w:t></w:r><w:r><w:sym w:font=\"Symbol\" "
                            "w:char=\"F06C\"/></w:r><w:r><w:sym w:font=\"Wingdings\" w:char=\"4A\"/><w:t>.</w:t></w:r></w:p>");
  auto m = loadDocxBytes(in);
  // 4A comes in as F04A, that is 0xF000 + 0x4A. "is written " has 11 characters, so the symbols
  // stand at 11 and 12 and the full stop at 13.
  EXPECT_EQ(m->text(kMainStory), u"is written \uF06C\uF04A.\r");
  EXPECT_EQ(m->formatAt(kMainStory, 11).nameAscii, u"Symbol");
  EXPECT_EQ(m->formatAt(kMainStory, 12).name, u"Wingdings");
  // The symbol's font applies to the symbol alone, not to the text after it in the same run.
  EXPECT_EQ(m->formatAt(kMainStory, 13).nameAscii, u"Times New Roman");
  expectPartsUnchanged(in, saveDocxBytes(*m));

  host::FormatChange phonetic;
  phonetic.name = u"Vokalith";
  // Done before the annotation, while the symbol is still at 11. The seven characters of "/5rItn/"
  // then move it to 18, where it is looked up at the end.
  m->changeFormat(kMainStory, 11, 12, phonetic);
  annotateRight(*m, u"written", u"/5rItn/");
  std::string xml = part(saveDocxBytes(*m), "word/document.xml");
  EXPECT_NE(xml.find("<w:sym w:font=\"Vokalith\" w:char=\"F06C\"/>"), std::string::npos) << xml;
  // Once the paragraph is rewritten, the code is written out in its long form and the full stop
  // gets a run of its own. In the unedited save above, the short form had to stay.
  EXPECT_NE(xml.find("<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/></w:r><w:r><w:t>.</w:t>"), std::string::npos) << xml;
  auto again = loadDocxBytes(saveDocxBytes(*m));
  EXPECT_EQ(again->text(kMainStory), u"is written/5rItn/ \uF06C\uF04A.\r");
  EXPECT_EQ(again->formatAt(kMainStory, 18).nameAscii, u"Vokalith");
}

}  // namespace
}  // namespace sonavel::docx

namespace sonavel::docx {
namespace {

// A content control in a paragraph is transparent like a hyperlink: its
// words are text, and the control is written back around them.
TEST(DocxRoundTrip, ContentControlsInAParagraphWrapTheirTextAgain) {
  // The name, the id and the empty end properties mean nothing to the model, but have to be
  // written back as one unbroken string.
  const std::string sdtPr = "<w:sdtPr><w:alias w:val=\"Answer\"/><w:id w:val=\"7\"/></w:sdtPr><w:sdtEndPr/>";
  std::string in = makeDocx("<w:p><w:r><w:t xml:space=\"preserve\">The </w:t></w:r><w:sdt>" + sdtPr +
                            "<w:sdtContent><w:r><w:t>cat</w:t></w:r></w:sdtContent></w:sdt><w:r><w:t xml:space=\"preserve\"> sat."
                            "</w:t></w:r></w:p>");
  auto m = loadDocxBytes(in);
  // The control has no character in the text, so the positions are those of the bare sentence.
  EXPECT_EQ(m->text(kMainStory), u"The cat sat.\r");
  expectPartsUnchanged(in, saveDocxBytes(*m));
  annotateRight(*m, u"cat", u"/kAt/");
  std::string xml = part(saveDocxBytes(*m), "word/document.xml");
  EXPECT_NE(xml.find("<w:sdt>" + sdtPr + "<w:sdtContent><w:r><w:t>cat/</w:t></w:r>"), std::string::npos) << xml;
  // The phonetic is added at the control's last position. It counts as inside, so the closing
  // slash has to come before the control's end tag.
  EXPECT_NE(xml.find("<w:r><w:t>/</w:t></w:r></w:sdtContent></w:sdt>"), std::string::npos) << xml;
  EXPECT_EQ(loadDocxBytes(saveDocxBytes(*m))->text(kMainStory), u"The cat/kAt/ sat.\r");
}

}  // namespace
}  // namespace sonavel::docx

namespace sonavel::docx {
namespace {

// A content control around paragraphs of the body: its paragraphs are text
// of the story, and only it is written again when one of them changes.
TEST(DocxRoundTrip, ContentControlsAroundParagraphsKeepTheirElement) {
  const std::string sdtPr = "<w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/></w:docPartObj></w:sdtPr>";
  const std::string table = "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>in a cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  // The control holds a paragraph, a table and another paragraph, with ordinary paragraphs on
  // either side of it.
  std::string in = makeDocx("<w:p><w:r><w:t>Before</w:t></w:r></w:p><w:sdt>" + sdtPr +
                            "<w:sdtContent><w:p><w:r><w:t>Contents</w:t></w:r></w:p>" + table +
                            "<w:p><w:r><w:t>The cat</w:t></w:r></w:p></w:sdtContent></w:sdt><w:p><w:r><w:t>After</w:t></w:r></w:p>");
  auto m = loadDocxBytes(in);
  // The control shows neither at its start nor at its end. The table inside reads as it would
  // outside.
  EXPECT_EQ(m->text(kMainStory), u"Before\rContents\rin a cell\r\a\r\aThe cat\rAfter\r");
  expectPartsUnchanged(in, saveDocxBytes(*m));
  annotateRight(*m, u"cat", u"/kAt/");
  std::string xml = part(saveDocxBytes(*m), "word/document.xml");
  // The edit is in the control's last paragraph; what stands before it, the table included, is
  // searched for as one unbroken string.
  EXPECT_NE(xml.find("<w:sdt>" + sdtPr + "<w:sdtContent><w:p><w:r><w:t>Contents</w:t></w:r></w:p>" + table + "<w:p><w:r><w:t>The cat/"),
            std::string::npos)
      << xml;
  // The control must close behind its own last paragraph, with "After" still outside.
  EXPECT_NE(xml.find("</w:p></w:sdtContent></w:sdt><w:p><w:r><w:t>After</w:t></w:r></w:p>"), std::string::npos) << xml;
  EXPECT_EQ(loadDocxBytes(saveDocxBytes(*m))->text(kMainStory), u"Before\rContents\rin a cell\r\a\r\aThe cat/kAt/\rAfter\r");
}

}  // namespace
}  // namespace sonavel::docx

namespace sonavel::docx {
namespace {

// A text box is a story of its own; its drawing stays an object of the
// text. An edit in it rewrites its content and the fallback drawing's copy,
// also when the paragraph around the drawing is rewritten too.
TEST(DocxRoundTrip, TextBoxesAreStoriesOfTheirOwn) {
  // Used for both the drawing and its fallback, so the two copies start out identical.
  auto box = [](const std::string& content) { return "<w:txbxContent>" + content + "</w:txbxContent>"; };
  const std::string inside = "<w:p><w:r><w:t>A cat in a box</w:t></w:r></w:p>";
  const std::string drawing =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:Choice "
      "Requires=\"wps\"><w:drawing><wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
      "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData><wps:wsp "
      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:txbx>" + box(inside) +
      "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape "
      "xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:textbox>" + box(inside) +
      "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>";
  std::string in = makeDocx("<w:p><w:r><w:t xml:space=\"preserve\">See the dog </w:t></w:r><w:r>" + drawing + "</w:r></w:p>");
  auto m = loadDocxBytes(in);
  EXPECT_EQ(m->text(kMainStory), u"See the dog \uFFFC\r");
  // The content stands in the XML twice, but it is one box and gives one story.
  ASSERT_EQ(m->textBoxes().size(), 1u);
  host::StoryId story = m->textBoxes()[0].first;
  EXPECT_EQ(m->text(story), u"A cat in a box\r");
  expectPartsUnchanged(in, saveDocxBytes(*m));

  auto app = host::createMemoryApplication();
  app->open(m);
  // Positions are counted within the given story: 2 to 5 of "A cat in a box" is "cat".
  app->userSelect(2, 5, story);
  EXPECT_EQ(app->selection().storyType(), host::StoryType::TextFrame);
  EXPECT_EQ(app->selection().text(), u"cat");

  for (bool mainToo : {false, true}) {
    SCOPED_TRACE(mainToo);
    // Loaded anew in each round, so the second one does not start from the first one's edit. The
    // story id is fetched from this model too.
    auto edited = loadDocxBytes(in);
    host::StoryId s = edited->textBoxes()[0].first;
    long at = find(*edited, u"cat", s) + 3;
    // Inserted in the neighbours' format, so it merges into the same text element and can be
    // searched for as one string.
    edited->insert(s, at, u"/kAt/", edited->formatAt(s, at - 1));
    if (mainToo) annotateRight(*edited, u"dog", u"/dQg/");
    std::string xml = part(saveDocxBytes(*edited), "word/document.xml");
    std::size_t first = xml.find("<w:t>A cat/kAt/ in a box</w:t>");
    ASSERT_NE(first, std::string::npos) << xml;
    // The search goes on behind the first hit and so finds the copy in the fallback drawing.
    EXPECT_NE(xml.find("<w:t>A cat/kAt/ in a box</w:t>", first + 1), std::string::npos) << "the fallback's copy";
    // The saved XML must not contain this word anywhere.
    EXPECT_EQ(xml.find("sonavel-generated"), std::string::npos);
    auto again = loadDocxBytes(saveDocxBytes(*edited));
    EXPECT_EQ(again->text(again->textBoxes()[0].first), u"A cat/kAt/ in a box\r");
    // When the paragraph around it was rewritten as well, the drawing must still be there as one
    // character behind the annotated text.
    EXPECT_EQ(again->text(kMainStory), mainToo ? u"See the dog/dQg/ \uFFFC\r" : u"See the dog \uFFFC\r");
  }
}

}  // namespace
}  // namespace sonavel::docx
