/*
 * Checks the online lookup from query to parsed result, with the real client talking to the
 * fixture's server. Each lookup gets a state, sends the word as a query and returns the state with
 * the fields the answer filled in. The English flag decides which fields those are: meaning,
 * phonetic and audio, or translation, pinyin and related words. The tests also read the kept
 * answer file and the server's recorded requests, to pin down what is stored and what is sent.
 */
#include "online/online_lookup.h"

#include "online_fixture.h"
#include "platform/files.h"

namespace sonavel::testing {
namespace {

using online::OnlineDictionary;
using online::OnlineLookupState;

std::string fixture(const char* name) {
  auto bytes = platform::readFile(std::filesystem::path(SONAVEL_FIXTURES) / "online" / name);
  // Reports a missing fixture by name and carries on with an empty body, so the later failures
  // have a visible cause.
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

class OnlineLookupTest : public OnlineTest {
 protected:
  // The state is taken by value, so a caller's held copy stays as it was and can be used again. A
  // new dictionary object is made for each call, so nothing carries over in memory between
  // lookups.
  OnlineLookupState lookup(std::u16string word, bool english, OnlineLookupState s = {}) {
    OnlineDictionary dict(*internet_, *settings_, *folder_);
    s.strOnlineWord = std::move(word);
    dict.GetOnlineInfo(s, english);
    return s;
  }
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    // The "?" is added here even for a request without a query.
    for (const auto& r : server_.requests()) out.push_back(r.path + "?" + r.query);
    return out;
  }
};

TEST_F(OnlineLookupTest, EnglishWordGivesMeaningPhoneticAndKey) {
  server_.serve("/ws.php", fixture("apple.xml"));
  OnlineLookupState s = lookup(u"apple", true);
  EXPECT_EQ(s.strOnlineDef, u"n. 苹果，苹果树");
  EXPECT_EQ(s.strOnlinePron, u"[ˈæpl]");
  EXPECT_EQ(s.varOnlineKey, u"apple");
  EXPECT_EQ(s.strAudioUrl, u"");  // no "audio": speech falls back to the engine
  EXPECT_EQ(s.varOnlineTrans, u"");
  EXPECT_EQ(queries(), std::vector<std::string>{"/ws.php?q=apple"});
  // The answer is kept, with a line break after it; IPA has no GBK form,
  // so this one is kept in UTF-8.
  auto kept = platform::readFile(folder_->file(OnlineDictionary::kAnswerFile));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, fixture("apple.xml") + "\r\n");
}

TEST_F(OnlineLookupTest, WordIsCutAtTheFirstEqualsSign) {
  server_.serve("/ws.php", fixture("apple.xml"));
  // The word has the shape of a whole dictionary line and holds two equals signs; what follows the
  // first one is dropped before the query is built.
  OnlineLookupState s = lookup(u"apple=|苹果|x|y|=z", true);
  EXPECT_EQ(s.strOnlineWord, u"apple");
  EXPECT_EQ(queries(), std::vector<std::string>{"/ws.php?q=apple"});
  // Even offline the member is shortened.
  set(settings::keys::NetworkMode, u"2");
  EXPECT_EQ(lookup(u"pear=x", true).strOnlineWord, u"pear");
}

TEST_F(OnlineLookupTest, ChineseTextGivesTranslationPinyinAndRelatedWords) {
  server_.serve("/ws.php", fixture("chinese_gbk.xml"));
  OnlineLookupState s = lookup(u"苹果", false);
  EXPECT_EQ(s.varOnlineTrans, u"(apple,appletree,malus)");
  EXPECT_EQ(s.varOnlinePinyin, u"[ping guo]");
  EXPECT_EQ(s.strOnlineRel, u"<a;b;c;>");
  EXPECT_EQ(s.varOnlineKey, u"苹果");
  // The answer has text that would fill the meaning, as the English lookup below shows, but this
  // mode leaves that field alone.
  EXPECT_EQ(s.strOnlineDef, u"");
  // The text goes out as its GBK bytes, percent-encoded.
  EXPECT_EQ(queries(), std::vector<std::string>{"/ws.php?q=%C6%BB%B9%FB"});
  // The same answer in English mode: the line feeds are dropped.
  EXPECT_EQ(lookup(u"苹果", true).strOnlineDef, u"appleappletreemalus");
  // Related words are added to what the member held.
  OnlineLookupState held;
  held.strOnlineRel = u"x;";
  // The brackets go round the joined value: "x;" and "a;b;c;" become "<x;a;b;c;>".
  EXPECT_EQ(lookup(u"苹果", false, held).strOnlineRel, u"<x;a;b;c;>");
}

TEST_F(OnlineLookupTest, OnlyTheFirstOfAnElementCountsAndAudioIsTaken) {
  server_.serve("/ws.php",
                "<dict><key>go</key><audio>http://127.0.0.1/go.mp3</audio><def>first</def><def>second</def>"
                "<pron>g<b>əʊ</b></pron><x><key>inner</key></x></dict>",
                "text/xml; charset=utf-8");
  OnlineLookupState s = lookup(u"go", true);
  EXPECT_EQ(s.strAudioUrl, u"http://127.0.0.1/go.mp3");
  EXPECT_EQ(s.strOnlineDef, u"first");
  // The phonetic text is gathered across the nested element, "g" and "əʊ", and then put in
  // brackets.
  EXPECT_EQ(s.strOnlinePron, u"[gəʊ]");
  // The later key, nested inside another element, does not replace the first one.
  EXPECT_EQ(s.varOnlineKey, u"go");
}

TEST_F(OnlineLookupTest, AnswersInUtf8AreReadAndKeptAsUtf8) {
  // Named nowhere: XML's default.
  server_.serve("/ws.php", utf8(u"<dict><key>ice cream</key><def>冰淇淋</def></dict>"), "text/xml");
  EXPECT_EQ(lookup(u"ice cream", true).strOnlineDef, u"冰淇淋");
  // Declared: the kept answer stays what its declaration says, although
  // every character would fit the code page.
  const std::string declared = utf8(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><dict><def>冰淇淋</def></dict>");
  server_.serve("/ws.php", declared, "text/xml");
  EXPECT_EQ(lookup(u"ice cream", true).strOnlineDef, u"冰淇淋");
  // Compared byte for byte: converting the text to the code page would leave a declaration of
  // utf-8 over GBK bytes.
  EXPECT_EQ(platform::readFile(folder_->file(OnlineDictionary::kAnswerFile)).value_or(""), declared + "\r\n");
}

TEST_F(OnlineLookupTest, TheQueryKeepsEveryCharacterOfTheText) {
  // Sent as they are, these would end the query or change what it says.
  server_.serve("/ws.php", fixture("apple.xml"));
  // An unescaped "&" would end the parameter and "#" the whole query, while "+" is commonly read
  // as a space. The Chinese row shows the GBK bytes being escaped, two per character.
  const struct { const char16_t* word; const char* query; } cases[] = {
      {u"AT&T", "q=AT%26T"}, {u"C#", "q=C%23"}, {u"C++", "q=C%2B%2B"}, {u"why?", "q=why%3F"},
      {u"ice cream", "q=ice%20cream"}, {u"冰淇淋", "q=%B1%F9%E4%BF%C1%DC"},
  };
  for (const auto& c : cases) {
    // The server keeps the requests of earlier rows, so each row is measured by the growth of the
    // list. The check is fatal because back() needs an entry.
    std::size_t before = server_.requests().size();
    lookup(c.word, true);
    ASSERT_EQ(server_.requests().size(), before + 1) << c.query;
    EXPECT_EQ(server_.requests().back().query, c.query);
  }
}

TEST_F(OnlineLookupTest, LookingUpTwiceFetchesTwice) {
  server_.serve("/ws.php", fixture("apple.xml"));
  lookup(u"apple", true);
  lookup(u"apple", true);
  // The answer kept on disk by the first lookup is not used in place of a second request.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(OnlineLookupTest, FailuresLeaveEverythingButTheEnglishResults) {
  // Nests 5000 elements around one related word. The key stands outside the nesting, so its
  // staying unchanged below shows that the answer is refused as a whole.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<n>";
  deep += "<rel>x</rel>";
  for (int i = 0; i < 5000; ++i) deep += "</n>";
  struct Case {
    const char* name;
    std::string body;  // served on /ws.php unless empty
    int status = 200;
    // False where the lookup must give up before it sends anything.
    bool fetched = true;
  };
  // Several bodies hold a usable key, so that one flaw alone has to cause the refusal: the 404
  // status, the wrong root element or the entity declarations. The entities would expand to just
  // 40 characters, so their size is not what is tested.
  const std::vector<Case> cases = {
      {"offline", "", 200, false},
      {"not-configured", "", 200, false},
      {"empty-page", "", 200},
      {"error-status", "<dict><key>k</key></dict>", 404},
      {"not-xml", "Sorry, no such word."},
      {"not-dict-root", "<html><key>k</key><def>d</def></html>"},
      {"entities", "<!DOCTYPE dict [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><dict><key>&b;</key></dict>"},
      {"deep-nesting", "<dict><key>k</key>" + deep + "</dict>"},
      {"unwritable-answer-file", "<dict><key>k</key><def>d</def></dict>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    server_.serve("/ws.php", c.body, "text/xml", c.status);
    set(settings::keys::NetworkMode, name == "offline" ? u"2" : u"1");
    set(settings::keys::ServiceUrl, name == "not-configured" ? u"" : server_.base16());
    auto answerFile = folder_->file(OnlineDictionary::kAnswerFile);
    std::filesystem::remove_all(answerFile);
    // A directory with something in it stands where the answer file belongs, so the file cannot be
    // written. The answer itself is well formed, yet its results must not appear.
    if (name == "unwritable-answer-file") std::filesystem::create_directories(answerFile / "busy");

    std::size_t before = server_.requests().size();
    // Each member starts with its own text, so a field that was cleared can be told from one that
    // was left alone.
    OnlineLookupState held{u"word", u"oldkey", u"audio", u"def", u"[pron]", u"(trans)", u"[pin]", u"rel"};
    OnlineLookupState s = lookup(u"word", true, held);
    // An English lookup clears these three even when it fails, so a stale meaning or sound is not
    // shown for the new word.
    EXPECT_EQ(s.strAudioUrl, u"");
    EXPECT_EQ(s.strOnlineDef, u"");
    EXPECT_EQ(s.strOnlinePron, u"");
    s = lookup(u"word", false, held);
    // A failed Chinese lookup clears nothing among its own results; they keep the values from
    // held.
    EXPECT_EQ(s.varOnlineKey, u"oldkey");
    EXPECT_EQ(s.varOnlineTrans, u"(trans)");
    EXPECT_EQ(s.varOnlinePinyin, u"[pin]");
    EXPECT_EQ(s.strOnlineRel, u"rel");
    // Two lookups ran, one in each mode, hence two requests, or none for the offline and
    // unconfigured rows.
    EXPECT_EQ(server_.requests().size() - before, c.fetched ? 2u : 0u);
    std::filesystem::remove_all(answerFile);
  }
}

// The input is bytes, not characters: each byte outside letters, digits and "-._~" becomes "%" and
// two upper-case hex digits. A percent sign is escaped as well, so text that already looks encoded
// is encoded again, and line breaks cannot reach the request line.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(online::percentEncode("a-Z.0_~"), u"a-Z.0_~");
  EXPECT_EQ(online::percentEncode("a b&c=d/e?#%+"), u"a%20b%26c%3Dd%2Fe%3F%23%25%2B");
  EXPECT_EQ(online::percentEncode("\xC6\xBB\r\n"), u"%C6%BB%0D%0A");
}

}  // namespace
}  // namespace sonavel::testing
