// The add-in loaded into the host: the toolbar it builds, the references
// it binds and releases, the dispatcher behind the buttons, the update
// reminder.
#include "addin_fixture.h"

#include "../online/http_server.h"
#include "addin/commands.h"

namespace sonavel::addin {
namespace {

TEST_F(AddinTest, ToolbarButtonsInOrder) {
  load(u"hello world");
  host::BarPtr bar = toolbar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->position(), host::kBarTop);
  EXPECT_TRUE(bar->visible());
  EXPECT_TRUE(bar->temporary());
  ASSERT_EQ(bar->controls().count(), 12);
  struct Row {
    const char16_t *caption, *tooltip, *tag;
    int face;
    bool group;
  };
  const Row rows[] = {
      {u"", u"单词标注", u"wdSymbol_one", 1812, false},
      {u"批量标注", u"", u"wdSymbol_Bat", 2151, false},
      {u"插入脚注", u"", u"wdSymbol_FootRote", 40, false},
      {u"右键标注已关闭", u"", u"wdSymbol_RightMenu", 501, true},
      {u"在线功能关闭", u"", u"wdSymbol_Online", 610, false},
      {u"Sonavel词典", u"", u"wdOnline_Search", 1922, false},
      {u"音标符号对照表", u"", u"wdSymbol_symb", 2810, true},
      {u"词典管理", u"", u"wdSymbol_Dict", 1980, false},
      {u"设置选项", u"", u"wdSymbol_setting", 2932, true},
      {u"恢复音标显示", u"", u"wdSymbol_Delaysymb", 576, false},
      {u"弯引号替换成直引号", u"", u"wdSymbol_ReplaceYH", 119, false},
      {u"关于工具", u"", u"wdSymbol_About", 2934, true},
  };
  for (long i = 1; i <= 12; ++i) {
    host::ControlPtr c = bar->controls().item(i);
    const Row& r = rows[i - 1];
    EXPECT_EQ(c->caption(), r.caption) << i;
    EXPECT_EQ(c->tooltipText(), r.tooltip) << i;
    EXPECT_EQ(c->tag(), r.tag) << i;
    EXPECT_EQ(c->faceId(), r.face) << i;
    EXPECT_EQ(c->beginGroup(), r.group) << i;
    EXPECT_TRUE(c->visible()) << i;
    EXPECT_TRUE(c->temporary()) << i;
    EXPECT_EQ(c->parameter(), u"Sonavel") << i;
  }
}

TEST_F(AddinTest, TheTwoOptionalButtonsFollowTheirSettings) {
  struct Case {
    const char16_t *restore, *quotes;
    bool restoreShown, quotesShown;
  };
  const Case cases[] = {{u"False", u"true", false, true}, {u"true", u"0", true, false}, {u"什么", u"", true, true}};
  for (const Case& c : cases) {
    set(settings::keys::ShowRestoreButton, c.restore);
    set(settings::keys::ShowQuotesButton, c.quotes);
    addin.reset();
    app = host::createMemoryApplication(settings.get());
    load(u"x");
    EXPECT_EQ(button(u"wdSymbol_Delaysymb")->visible(), c.restoreShown) << text::toUtf8(c.restore);
    EXPECT_EQ(button(u"wdSymbol_ReplaceYH")->visible(), c.quotesShown) << text::toUtf8(c.quotes);
  }
}

TEST_F(AddinTest, ButtonOneAnnotatesWordAfterWord) {
  load(u"hello world");
  app->userSelect(0, 0);
  button(u"wdSymbol_one")->execute();
  EXPECT_EQ(text(), u"hello/h@5lEU/ world");
  button(u"wdSymbol_one")->execute();
  EXPECT_EQ(text(), u"hello/h@5lEU/ world/w3:ld/");
}

TEST_F(AddinTest, ShutdownDeletesEveryBarOfTheNameAndDisconnectionEndsTheClicks) {
  load(u"hello world");
  // A toolbar left from an earlier run, under the same name.
  host::BarPtr old = app->commandBars().add(std::nullopt, host::kBarTop, false, false);
  old->setName(u"Sonavel");
  app->commandBars().add(u"Other", host::kBarTop, false, false);
  host::ControlPtr one = button(u"wdSymbol_one");
  EXPECT_TRUE(connect().ref(Ref::btnInsertOne).subscribed());
  button(u"wdSymbol_RightMenu")->execute();
  EXPECT_TRUE(app->userRightClick(1));

  connect().AddinInstance_OnBeginShutdown();
  Texts names;
  for (auto& b : app->commandBars().all()) names.push_back(b->name());
  EXPECT_EQ(names, (Texts{u"Other", u"Custom"}));  // the popup of the right-click is no toolbar

  connect().AddinInstance_OnDisconnection();
  for (std::size_t r = 0; r < kRefCount; ++r) EXPECT_FALSE(connect().ref(static_cast<Ref>(r))) << r;
  app->userSelect(0, 0);
  one->execute();  // the button object still exists, but no longer reaches the add-in
  EXPECT_EQ(text(), u"hello world");
  // Nor do the window events: the host shows its own menu again.
  EXPECT_FALSE(app->userRightClick(1));
}

TEST_F(AddinTest, UnloadedWithoutShutdownTheToolbarStaysButIsDeaf) {
  load(u"hello world");
  host::ControlPtr one = button(u"wdSymbol_one");
  connect().AddinInstance_OnDisconnection();
  ASSERT_TRUE(toolbar());
  app->userSelect(0, 0);
  one->execute();
  EXPECT_EQ(text(), u"hello world");
}

TEST_F(AddinTest, RightClickSwitchTogglesFaceCaptionAndMember) {
  load(u"hello");
  host::ControlPtr sw = button(u"wdSymbol_RightMenu");
  sw->execute();
  EXPECT_EQ(sw->faceId(), 215);
  EXPECT_EQ(sw->caption(), u"右键标注已打开");
  EXPECT_TRUE(connect().blnRightMenu);
  sw->execute();
  EXPECT_EQ(sw->faceId(), 501);
  EXPECT_EQ(sw->caption(), u"右键标注已关闭");
  EXPECT_FALSE(connect().blnRightMenu);
}

TEST_F(AddinTest, WindowCommandsReachTheirWindowsAndUnknownTagsDoNothing) {
  load(u"hello 你好");
  app->userSelect(0, 0);
  for (auto tag : {u"wdSymbol_setting", u"wdSymbol_About", u"wdSymbol_symb", u"wdSymbol_Dict"})
    button(tag)->execute();
  app->userSelect(6, 6);
  button(u"wdSymbol_Dict")->execute();  // not an English word: the box stays as it was
  connect().myBarbottunClik(u"wdSymbol_RightMenu");
  connect().myBarbottunClik(u"nothing");
  EXPECT_EQ(connect().windows().requests,
            (Texts{u"frmSetting", u"frmAbout", u"frmInserSymbol", u"frmDict hello ", u"frmDict"}));
  EXPECT_EQ(text(), u"hello 你好");
  EXPECT_FALSE(connect().blnRightMenu);
}

TEST_F(AddinTest, WholeWordBlankOut) {
  struct Case {
    long caret;
    const char16_t* after;
  };
  // Before the first letter the letter stays; before a later "p" it does not.
  // A comma right after the word stays against the gap.
  const Case cases[] = {{0, u"a__________ pie, hungry."},  {1, u"__________ pie, hungry."},
                        {2, u"__________ pie, hungry."},   {6, u"apple p__________, hungry."},
                        {11, u"apple pie, h__________."}};
  for (const Case& c : cases) {
    addin.reset();
    app = host::createMemoryApplication(settings.get());
    load(u"apple pie, hungry.");
    app->userSelect(c.caret, c.caret);
    connect().myBarbottunClik(u"wdSymbol_DelWords");
    EXPECT_EQ(text(), c.after) << c.caret;
  }
}

TEST_F(AddinTest, MenuLabelOneWordAnnotatesTwoWordsOpenTheBatchWindow) {
  load(u"the word apple");
  app->userSelect(10, 10);
  connect().myBarbottunClik(u"wdSymbol_Biaozhu");
  EXPECT_EQ(text(), u"the word apple/5Apl/");
  EXPECT_TRUE(ui.modalShows().empty());
  ui.onModal<annotation::FrmPY>([](annotation::FrmPY& f) {
    f.cmdStart.click();
    f.cmdEnd.click();
  });
  app->userSelect(0, 8);
  connect().myBarbottunClik(u"wdSymbol_Biaozhu");
  EXPECT_EQ(ui.modalShows(), Texts{u"frmPY"});
  EXPECT_EQ(text(), u"the/Ti:/ word/w3:d/ apple/5Apl/");
}

// The update page of a newer version, with its download address.
class ReminderTest : public AddinTest {
 protected:
  testing::TestServer server;
  void SetUp() override {
    AddinTest::SetUp();
    set(settings::keys::NetworkMode, u"1");
    set(settings::keys::UpdateUrl, text::fromUtf8(server.base() + "update.txt"));
  }
  void publish(const std::string& page) { server.serve("/update.txt", page, "text/plain; charset=utf-8"); }
};

TEST_F(ReminderTest, EveryCommandIsPrecededByTheReminder) {
  publish("*更新提示*提示*更新提示* *最新版本*9999.1.1*最新版本* *更新说明*更快*更新说明* "
          "*下载地址*http://example.invalid/new*下载地址*");
  load(u"hello world the");
  ASSERT_TRUE(connect().blnNewVersion);
  app->userSelect(0, 0);
  // Each answer is checked when the command after it runs.
  std::vector<std::u16string> seen;
  ui.answerMessage(ui::vbNo);
  ui.answerMessage(ui::vbYes);
  ui.answerMessage(ui::vbNo);
  for (int i = 0; i < 3; ++i) {
    button(u"wdSymbol_one")->execute();
    seen.push_back(text::number(static_cast<long long>(ui.messages().size())) + u":" + text());
  }
  EXPECT_EQ(seen, (Texts{u"1:hello/h@5lEU/ world the", u"2:hello/h@5lEU/ world/w3:ld/ the",
                         u"3:hello/h@5lEU/ world/w3:ld/ the/Ti:/"}));
  for (const auto& m : ui.messages()) {
    EXPECT_EQ(m.title, u"版本过期");
    EXPECT_EQ(m.prompt, u"Sonavel版本过期,最新版本为：\r\n9999.1.1\r\n更快\r\n是否下载新版本？");
    EXPECT_EQ(m.flags, ui::vbYesNo + ui::vbInformation);
  }
  EXPECT_EQ(opened, Texts{u"http://example.invalid/new"});
}

TEST_F(ReminderTest, NoReminderWithoutTheSwitchOrANewerVersion) {
  const std::string pages[] = {"*更新提示*不提示*更新提示* *最新版本*9999.1.1*最新版本*",
                               "*更新提示*提示*更新提示* *最新版本*0.0.1*最新版本*", ""};
  for (const std::string& page : pages) {
    publish(page);
    addin.reset();
    app = host::createMemoryApplication(settings.get());
    load(u"hello");
    app->userSelect(0, 0);
    button(u"wdSymbol_one")->execute();
    EXPECT_TRUE(ui.messages().empty()) << page;
    EXPECT_EQ(text(), u"hello/h@5lEU/") << page;
  }
}

// A stand-in for the symbol chart, as the windows layer gives it.
class ChartWindows : public AddinWindows {
 public:
  ui::FormSlot<ui::Form> chart{[] { return std::make_unique<ui::Form>(u"frmInserSymbol", u"音标符号对照表"); }};
  ui::Form* symbolChart(Connect&) override { return &chart.instance(); }
};

TEST_F(AddinTest, SymbolChartGivesTheCaretThePhoneticFontWhileOpen) {
  auto windows = std::make_unique<ChartWindows>();
  ChartWindows& w = *windows;
  app->openText(u"hello world");
  addin = std::make_unique<LoadedAddin>(*app, *settings, *folder,
                                        [&](Connect& c) { c.useWindows(std::move(windows)); });
  auto fontAtCaret = [&] { return app->pendingFormat().name; };
  app->userSelect(0, 5);  // a word selected: its font stays
  button(u"wdSymbol_symb")->execute();
  ASSERT_TRUE(w.chart.peek() && w.chart.peek()->visible());
  EXPECT_NE(app->activeDocument().range(0, 5)->font().name(), u"Vokalith");
  app->userSelect(2, 2);  // clicking into the text while it is open
  EXPECT_EQ(fontAtCaret(), u"Vokalith");
  app->userSelect(6, 11);
  EXPECT_NE(app->activeDocument().range(6, 11)->font().name(), u"Vokalith");

  ASSERT_TRUE(w.chart.peek()->close());
  EXPECT_EQ(connect().ifrmInserSymbol(), nullptr);
  app->userSelect(8, 8);
  EXPECT_NE(fontAtCaret(), u"Vokalith");
  // Opened again with an insertion point: the font there switches at once.
  button(u"wdSymbol_symb")->execute();
  EXPECT_EQ(fontAtCaret(), u"Vokalith");
  EXPECT_NE(connect().ifrmInserSymbol(), nullptr);
}

TEST_F(AddinTest, AMissingFontFileIsNotReported) {
  // No VedivuvoV.ttf in the folder: the connection goes on, nothing is said.
  Connect& c = load(u"hello");
  EXPECT_TRUE(c.connected());
  EXPECT_TRUE(toolbar());
  EXPECT_TRUE(ui.messages().empty());
}

// Windows whose creation fails at connection.
class BrokenWindows : public AddinWindows {
 public:
  void connected(Connect&) override { throw std::runtime_error("窗口创建失败"); }
};

TEST_F(AddinTest, AFailedConnectionEndsThereAndTheHostGoesOn) {
  std::vector<std::string> reported;
  app->openText(u"hello");
  addin = std::make_unique<LoadedAddin>(
      *app, *settings, *folder, [](Connect& c) { c.useWindows(std::make_unique<BrokenWindows>()); },
      [&](const std::string& what) { reported.push_back(what); });
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("窗口创建失败"), std::string::npos);
  // The steps before the failure stay done (the window events are bound),
  // start-up complete never ran (no toolbar).
  EXPECT_TRUE(connect().connected());
  EXPECT_FALSE(toolbar());
  addin->unload();  // shutdown and disconnection step past what is missing
  EXPECT_FALSE(connect().connected());
}

}  // namespace
}  // namespace sonavel::addin
