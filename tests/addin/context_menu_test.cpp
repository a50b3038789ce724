// The right-click menu "Custom": its entries for a word, a selection and a
// Chinese text, the online lookups behind them, the result entries that
// write into the document, and the toolbar buttons that share a tag with an
// entry.
#include "addin_fixture.h"

#include <map>
#include <mutex>

#include "../online/http_server.h"
#include "text/codepage.h"

namespace sonavel::addin {
namespace {

TEST_F(AddinTest, AnnotationEntriesForAWordAndForASelection) {
  load(u"one two three four five six seven eight nine ten eleven twelve");
  button(u"wdSymbol_RightMenu")->execute();

  EXPECT_TRUE(app->userRightClick(5));
  EXPECT_EQ(entries(), (Texts{u"标注音标", u"插入脚注", u"排除词典", u"挖去字符", u"挖去单词", u"|朗读"}));

  app->userSelect(0, text().size());  // twelve words
  EXPECT_TRUE(app->userRightClick(5));
  EXPECT_EQ(entries(), (Texts{u"标注音标", u"删除音标", u"|朗读"}));

  app->userSelect(0, 7);  // two words: the group entry, no cloze entries
  EXPECT_TRUE(app->userRightClick(1));
  EXPECT_EQ(entries(), (Texts{u"标注音标", u"作词组标注", u"删除音标", u"|朗读"}));

  app->userSelect(0, 3);  // one word selected
  EXPECT_TRUE(app->userRightClick(1));
  EXPECT_EQ(entries(), (Texts{u"标注音标", u"作词组标注", u"删除音标", u"挖去字符", u"挖去单词", u"|朗读"}));
}

TEST_F(AddinTest, WithoutEnglishOrWithoutSwitchesNoMenu) {
  load(u"hello 12 你好");
  EXPECT_FALSE(app->userRightClick(1));  // both switches off: the host's own menu
  EXPECT_EQ(app->builtinMenuCount(), 1);
  button(u"wdSymbol_RightMenu")->execute();
  EXPECT_TRUE(app->userRightClick(7));  // a number: an empty popup is not shown
  EXPECT_FALSE(app->lastPopup());
  EXPECT_EQ(app->builtinMenuCount(), 1);
}

TEST_F(AddinTest, MenuEntriesRunTheirCommandsAndTheToolbarKeepsItsTag) {
  load(u"hello world");
  button(u"wdSymbol_RightMenu")->execute();
  app->queuePopupChoice(u"标注音标");
  app->userRightClick(7);
  EXPECT_EQ(text(), u"hello world/w3:ld/");

  // The menu has bound the footnote reference to its own entry; the
  // toolbar's "插入脚注" still inserts exactly one footnote.
  app->userRightClick(1);
  ASSERT_EQ(entries().at(1), u"插入脚注");
  EXPECT_EQ(connect().ref(Ref::btnInsertFootRote).get(), app->lastPopup()->controls().item(2).get());
  app->userSelect(1, 1);
  button(u"wdSymbol_FootRote")->execute();
  EXPECT_EQ(app->activeModel()->footnotes().size(), 1u);
  // So does the entry itself.
  app->lastPopup()->controls().item(2)->execute();
  EXPECT_EQ(app->activeModel()->footnotes().size(), 2u);
  // A later menu without the entry leaves the toolbar button working too.
  app->userSelect(0, 11);
  app->userRightClick(1);
  button(u"wdSymbol_FootRote")->execute();
  EXPECT_EQ(app->activeModel()->footnotes().size(), 3u);
}

// A fixture service answering from a table of texts, counting requests.
class OnlineMenuTest : public AddinTest {
 protected:
  testing::TestServer server;
  std::mutex mutex;
  std::vector<std::u16string> asked;
  std::map<std::u16string, std::string> answers;

  void SetUp() override {
    AddinTest::SetUp();
    set(settings::keys::NetworkMode, u"1");
    set(settings::keys::ServiceUrl, server.base16());
    server.route("/ws.php", [this](const testing::TestServer::Request& r) {
      std::string bytes;
      for (std::size_t i = 2; i < r.query.size(); ++i) {  // after "q="
        if (r.query[i] == '%' && i + 2 < r.query.size()) {
          bytes += static_cast<char>(std::stoi(r.query.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          bytes += r.query[i];
        }
      }
      const std::u16string q = text::decodeCodePage(bytes, "windows-936");
      std::lock_guard<std::mutex> lock(mutex);
      asked.push_back(q);
      testing::TestServer::Response res;
      res.contentType = "text/xml; charset=utf-8";
      auto it = answers.find(q);
      // What the service answers for what it does not know: the meaning
      // "(Not Found)" for an English word, "Not Found" (which the lookup
      // puts in parentheses) for a Chinese text.
      const bool english = !q.empty() && q[0] < 0x80;
      res.body = it != answers.end() ? it->second
                                     : "<dict><key>" + text::toUtf8(q) + "</key><def>" +
                                           (english ? "(Not Found)" : "Not Found") + "</def></dict>";
      return res;
    });
    answers[u"apple"] = "<dict><key>apple</key><def>n. 苹果</def><pron>'æpl</pron></dict>";
    answers[u"苹"] = "<dict><key>苹</key><def>apple\nping</def><pron>píng</pron><rel>苹果</rel><rel>青苹</rel></dict>";
  }
  void switchOnline() {
    button(u"wdSymbol_Online")->execute();
    ASSERT_TRUE(connect().blnOnline);
  }
  std::vector<std::u16string> requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return asked;
  }
};

TEST_F(OnlineMenuTest, EnglishWordResultsAndOneRequestPerWord) {
  load(u"an apple pie");
  switchOnline();
  EXPECT_EQ(button(u"wdSymbol_Online")->faceId(), 790);
  EXPECT_EQ(button(u"wdSymbol_Online")->caption(), u"在线功能打开");
  app->userRightClick(4);
  EXPECT_EQ(entries(), (Texts{u"|朗读", u"n. 苹果", u"['æpl]", u"|Sonavel词典查：apple"}));
  app->userRightClick(5);
  EXPECT_EQ(requests(), Texts{u"apple"});  // the same word again: no request

  app->userRightClick(9);  // unknown to the service
  EXPECT_EQ(entries(), (Texts{u"|朗读", u"|Not Found", u"|Sonavel词典查：pie"}));

  // With the annotation switch on too, its entries come first.
  button(u"wdSymbol_RightMenu")->execute();
  app->userRightClick(4);
  EXPECT_EQ(entries().front(), u"标注音标");
  EXPECT_EQ(entries().back(), u"|Sonavel词典查：apple");
}

TEST_F(OnlineMenuTest, ChineseTextFallsBackToItsFirstCharacterOnce) {
  load(u"这是苹果树。");
  switchOnline();
  // The caret before "苹": the word the host sees there, then the character.
  app->userRightClick(2);
  const Texts withFallback = entries();
  ASSERT_GE(withFallback.size(), 2u);
  EXPECT_EQ(withFallback[1], u"苹");
  EXPECT_EQ(std::vector<std::u16string>(withFallback.begin() + 2, withFallback.end()),
            (Texts{u"|汉英：(apple,ping)", u"其他：<苹果;青苹;>", u"拼音：[píng]", u"|Sonavel词典查：苹"}));
  EXPECT_EQ(requests().size(), 2u);

  // Before "是", a word of one character the service does not know: the
  // character is that same text, answered just now (no second request);
  // the two text entries only, no search entry.
  app->userRightClick(1);
  EXPECT_EQ(entries(), (Texts{u"是", u"是"}));
  EXPECT_EQ(requests().size(), 3u);
}

TEST_F(OnlineMenuTest, NumberOrOfflineGivesOnlyTheSearchEntry) {
  load(u"2024 apple");
  switchOnline();
  app->userRightClick(1);
  EXPECT_EQ(entries(), Texts{u"|Sonavel词典查：2024"});
  EXPECT_TRUE(requests().empty());
  // Offline now: the new word gets no results, the switch stays as it was.
  set(settings::keys::NetworkMode, u"2");
  app->userRightClick(6);
  EXPECT_EQ(entries(), (Texts{u"|朗读", u"|Sonavel词典查：apple"}));
  // Clicked offline, the switch always ends off.
  button(u"wdSymbol_Online")->execute();
  EXPECT_FALSE(connect().blnOnline);
  button(u"wdSymbol_Online")->execute();
  EXPECT_FALSE(connect().blnOnline);
  EXPECT_EQ(button(u"wdSymbol_Online")->faceId(), 610);
}

TEST_F(OnlineMenuTest, ResultEntriesWriteAfterTheWordColoured) {
  load(u"an apple pie");
  switchOnline();
  app->queuePopupChoice(u"n. 苹果");
  app->userRightClick(4);
  EXPECT_EQ(text(), u"an apple n. 苹果 pie");
  auto colourAt = [&](long pos) {
    host::RangePtr r = app->activeDocument().range(pos, pos + 1);
    return r->font().color();
  };
  EXPECT_EQ(colourAt(9), 32768);   // "n"
  EXPECT_EQ(colourAt(13), 32768);  // "果"
  EXPECT_NE(colourAt(14), 32768);  // the space after it keeps the text's colour

  // The phonetic in VUD letters: the inner part blue in the phonetic font.
  app->queuePopupChoice(u"['æpl]");
  app->userRightClick(4);
  EXPECT_EQ(text(), u"an apple [5Apl] n. 苹果 pie");
  EXPECT_NE(colourAt(9), 16711680);  // "["
  EXPECT_EQ(colourAt(10), 16711680);
  EXPECT_EQ(app->activeDocument().range(10, 14)->font().name(), u"Vokalith");
  EXPECT_NE(colourAt(14), 16711680);  // "]"
  // As the service gave it, with "转换成Unicode" = 1; the font unchanged.
  set(settings::keys::ToUnicode, u"1");
  app->queuePopupChoice(u"['æpl]");
  app->userRightClick(4);
  EXPECT_EQ(text(), u"an apple ['æpl] [5Apl] n. 苹果 pie");
  EXPECT_EQ(colourAt(10), 16711680);
  EXPECT_NE(app->activeDocument().range(10, 14)->font().name(), u"Vokalith");
}

TEST_F(OnlineMenuTest, ChineseResultsAndTagsOfTheOtherKindDoNothing) {
  load(u"苹果树");
  switchOnline();
  app->queuePopupChoice(u"拼音：[píng]");
  app->userRightClick(0);
  EXPECT_EQ(text(), u"苹果[píng]树");  // right after the word the host gives
  connect().OutPut(u"wdOnline_En", true);
  connect().OutPut(u"wdOnline_Ch", false);
  EXPECT_EQ(text(), u"苹果[píng]树");
}

TEST_F(OnlineMenuTest, AResultAfterAWordWithoutItsSpaceIsSetOffFromIt) {
  load(u"an apple.");
  switchOnline();
  app->queuePopupChoice(u"['æpl]");
  app->userRightClick(4);
  EXPECT_EQ(text(), u"an apple [5Apl].");
  EXPECT_EQ(app->activeDocument().range(10, 14)->font().color(), 16711680);
  EXPECT_NE(app->activeDocument().range(9, 10)->font().color(), 16711680);
  EXPECT_NE(app->activeDocument().range(14, 15)->font().color(), 16711680);
}

}  // namespace
}  // namespace sonavel::addin
