// The online dictionary window: opened by the search button, following the
// document's selection while open, its history, back and forward from the
// browser's reports, the page's selection taken over, the two page modes.
#include "addin_fixture.h"

#include "online/dict_online_window.h"

namespace sonavel::addin {
namespace {

class OnlineWindowTest : public AddinTest {
 protected:
  void SetUp() override {
    AddinTest::SetUp();
    set(settings::keys::ServiceUrl, u"http://dict.example/");
  }
  online::FrmDictOnline* window() { return connect().onlineWindow().frmDictOnline().peek(); }
  online::HeadlessBrowser& browser() { return dynamic_cast<online::HeadlessBrowser&>(window()->browser()); }
};

TEST_F(OnlineWindowTest, SearchButtonOpensTheWindowWhichFollowsTheDocument) {
  load(u"hello world\n\nthe");
  app->userSelect(0, 0);
  // Offline with the switch off, the service button does nothing.
  button(u"wdOnline_Search")->execute();
  EXPECT_EQ(window(), nullptr);
  set(settings::keys::NetworkMode, u"1");
  button(u"wdOnline_Search")->execute();
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->visible());
  EXPECT_EQ(window()->caption(), u"Sonavel词典在线小词典");
  EXPECT_EQ(window()->txtWord.text(), u"hello ");  // the word as the host gives it
  EXPECT_EQ(browser().loaded, Texts{u"http://dict.example/mini.php?q=hello%20"});

  app->userSelect(7, 7);  // clicking a word loads its page
  app->userSelect(12, 12);  // an empty paragraph loads nothing
  EXPECT_EQ(browser().loaded, (Texts{u"http://dict.example/mini.php?q=hello%20", u"http://dict.example/mini.php?q=world"}));
  EXPECT_EQ(window()->txtWord.text(), u"world");
  // The history keeps the words, the latest first.
  EXPECT_EQ(window()->cmbHistory.items(), (Texts{u"world", u"hello"}));
  window()->cmbHistory.choose(1);
  EXPECT_EQ(window()->txtWord.text(), u"hello");
  EXPECT_EQ(browser().loaded.size(), 2u);  // choosing does not navigate

  // Closed, the window follows nothing.
  ASSERT_TRUE(window()->close());
  EXPECT_FALSE(connect().onlineWindow().blnOnlineWindowOpen);
  app->userSelect(14, 14);
  EXPECT_EQ(window(), nullptr);
}

TEST_F(OnlineWindowTest, BackForwardAndTheSelectionInThePage) {
  load(u"apple pie");
  set(settings::keys::NetworkMode, u"1");
  app->userSelect(0, 0);
  connect().myBarbottunClik(u"wdOnline_Search");
  online::FrmDictOnline& w = *window();
  EXPECT_FALSE(w.cmdBack.enabled());
  app->userSelect(6, 6);
  EXPECT_TRUE(w.cmdBack.enabled());
  EXPECT_FALSE(w.cmdForward.enabled());
  w.cmdBack.click();
  EXPECT_EQ(browser().loaded.back(), u"http://dict.example/mini.php?q=apple%20");
  EXPECT_TRUE(w.cmdForward.enabled());
  EXPECT_FALSE(w.cmdBack.enabled());

  // A phrase selected in the page goes into the box; 查询 looks it up.
  browser().selectInPage(u"apple tree");
  EXPECT_EQ(w.txtWord.text(), u"apple tree");
  w.cmdSearch.click();
  EXPECT_EQ(browser().loaded.back(), u"http://dict.example/mini.php?q=apple%20tree");
  // Thirty characters or more in the box: the page's selection no longer replaces them.
  w.txtWord.setText(u"012345678901234567890123456789");
  browser().selectInPage(u"short");
  EXPECT_EQ(w.txtWord.text(), u"012345678901234567890123456789");
}

TEST_F(OnlineWindowTest, FullModeScrollsEveryPageCompactModeNone) {
  load(u"apple pie");
  set(settings::keys::NetworkMode, u"1");
  set(settings::keys::OnlineMode, u"1");
  app->userSelect(0, 0);
  connect().myBarbottunClik(u"wdOnline_Search");
  app->userSelect(6, 6);
  EXPECT_EQ(browser().loaded, (Texts{u"http://dict.example/apple%20", u"http://dict.example/pie"}));
  EXPECT_EQ(browser().scrolls.size(), 2u);
  EXPECT_EQ(browser().scrolls.front(), (std::pair<int, int>{220, 130}));
  // The mode is read again when the window is activated; selection following reads it at once.
  set(settings::keys::OnlineMode, u"0");
  app->userSelect(0, 0);
  EXPECT_EQ(browser().loaded.back(), u"http://dict.example/mini.php?q=apple%20");
  EXPECT_EQ(browser().scrolls.size(), 3u);  // the window still holds full mode until activated
  window()->activate();
  app->userSelect(6, 6);
  EXPECT_EQ(browser().scrolls.size(), 3u);
  // A blank word opens nothing; the browser frame follows the window's size.
  window()->setSize(6000, 8000);
  EXPECT_EQ(window()->WebBrowser1.width(), 5750);
  EXPECT_EQ(window()->WebBrowser1.height(), 7080);
}

TEST_F(OnlineWindowTest, OfflineWithTheSwitchOnTheButtonStillOpensTheWindowButNotForABlank) {
  load(u"   \nword");
  connect().blnOnline = true;  // turned on while there was a connection
  app->userSelect(1, 1);
  button(u"wdOnline_Search")->execute();
  EXPECT_EQ(window(), nullptr);
  app->userSelect(5, 5);
  button(u"wdOnline_Search")->execute();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(window()->txtWord.text(), u"word");
}

}  // namespace
}  // namespace sonavel::addin
