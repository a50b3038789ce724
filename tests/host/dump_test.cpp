// The JSON dump of a model, and `sonavel dump` of a plain-text file.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "host/dump.h"

namespace sonavel::host {
namespace {

TEST(Dump, StoriesRunsFieldsFootnotesAndSelection) {
  DocumentModel doc;
  Format plain, blue;
  blue.color = 16711680;
  // Only the name is set, so the dumped run must still show the default nameAscii beside it.
  blue.name = u"Vokalith";
  // These six units put the field's begin mark at 6. The ten-unit code and its two marks fill 6 to
  // 17, so the footnote's reference lands at 18.
  doc.appendText(kMainStory, u"a\t\"b\" ", plain);
  doc.appendField(kMainStory, u"eq \\a(x,y)", std::nullopt, blue);
  StoryId note = doc.appendFootnote(plain);
  doc.appendText(note, u"note", plain);
  doc.finishLoading();
  std::string json = dumpJson(doc, SelectionInfo{kMainStory, 1, 2});
  // The J delimiter is needed because the field code is followed by )", which would end a plain
  // raw string early.
  for (const char* part : {
           R"J("text": "a\t\"b\" \u0013eq \\a(x,y)\u0015\u0002\r")J",
           R"J({"start": 6, "length": 12, "name": "Vokalith", "nameAscii": "Times New Roman", "size": 10.5, "color": 16711680})J",
           R"J({"begin": 6, "separator": -1, "end": 17, "depth": 0, "showCodes": false, "code": "eq \\a(x,y)"})J",
           R"J({"id": 1, "kind": "footnote",)J",
           R"J("text": "note")J",
           R"J("footnotes": [{"number": 1, "reference": 18, "story": 1}])J",
           R"J("selection": {"story": 0, "start": 1, "end": 2})J",
       }) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

// The text goes into JSON unit by unit, in pieces as the model stores it:
// pairs make one character, an unpaired surrogate becomes U+FFFD.
TEST(Dump, TextIsUtf8WithPairsWholeAndLoneSurrogatesReplaced) {
  DocumentModel doc;
  // The literal is split after \xD800 and \xDC00 because a hex escape would take the following c
  // or d as another digit.
  doc.appendText(kMainStory, u"a\U0001F600b\xD800" u"c\xDC00" u"d\x01\xD83D", Format{});
  doc.finishLoading();
  // Offset 2 falls between the two halves of the emoji. Erasing the x again restores the text, but
  // the pair now straddles the gap and must still come out as one character.
  doc.insert(kMainStory, 2, u"x", Format{});  // the gap now lies inside the text
  doc.erase(kMainStory, 2, 3);
  std::string json = dumpJson(doc);
  EXPECT_NE(json.find("\"text\": \"a\xF0\x9F\x98\x80" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d\\u0001\xEF\xBF\xBD\\r\""),
            std::string::npos)
      << json;
}

std::string run(const std::string& command, int& status) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
  // Releasing the pointer first keeps the deleter from closing the stream twice. The result is a
  // wait status, where 0 means a normal exit with code 0.
  status = pclose(p.release());
  return out;
}

TEST(Dump, CommandLinePrintsThePlainTextModel) {
  int status = 0;
  std::string out =
      run(std::string(SONAVEL_CLI) + " dump " + SONAVEL_FIXTURES + "/host/two_paragraphs.txt", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find(R"J("text": "Hello, 世界.\rSecond \"line\"\r")J"), std::string::npos) << out;
  EXPECT_NE(out.find(R"J("selection": {"story": 0, "start": 0, "end": 0})J"), std::string::npos);

  // popen captures standard output alone, so 2>&1 brings in anything written to standard error.
  out = run(std::string(SONAVEL_CLI) + " dump /nonexistent/file.txt 2>&1", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("找不到文件"), std::string::npos) << out;
}

}  // namespace
}  // namespace sonavel::host
