// The application: command bars and their buttons, the window events, the
// user's clicks, queued input, options and spelling.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/memory_host.h"
#include "platform/settings_store.h"

namespace sonavel::host {
namespace {

TEST(CommandBars, ToolbarButtonsAndTheirClicks) {
  auto app = createMemoryApplication();
  // Both name and position are left out here and set afterwards. The last argument marks the bar
  // as temporary, which decides what quit does to it at the end.
  BarPtr bar = app->commandBars().add(std::nullopt, std::nullopt, false, true);
  bar->setName(u"Sonavel");
  bar->setPosition(kBarTop);
  bar->setVisible(true);
  ControlPtr b1 = bar->controls().add(kControlButton, std::nullopt, u"Sonavel", std::nullopt, true);
  b1->setCaption(u"音标");
  b1->setTag(u"wdSymbol_one");
  b1->setFaceId(1);
  b1->setBeginGroup(true);
  ControlPtr b2 = bar->controls().add(kControlButton, std::nullopt, u"Sonavel", std::nullopt, true);
  b2->setVisible(false);
  EXPECT_EQ(bar->controls().count(), 2);
  // The bar was named "Sonavel", so finding it as "sonavel" shows that lookup by name ignores
  // case. The count above includes b2 although it is hidden.
  EXPECT_EQ(app->commandBars().item(u"sonavel"), bar);

  std::vector<std::u16string> clicked;
  Connection c = b1->onClick([&](CommandBarControl& ctrl, bool&) { clicked.push_back(ctrl.tag()); });
  b1->execute();
  // The second execute comes after the disconnect, so the tag must be recorded exactly once.
  c.disconnect();
  b1->execute();
  EXPECT_EQ(clicked, std::vector<std::u16string>{u"wdSymbol_one"});
  EXPECT_THROW(bar->controls().add(10), HostError);
  EXPECT_THROW(bar->showPopup(), HostError);  // not a popup

  app->commandBars().add(u"Keep", kBarTop, false, false);
  app->quit();  // temporary bars go with the host
  EXPECT_EQ(b1->parent(), nullptr);
}

// A subscriber that builds a popup at every right-click, as the add-in does.
struct MenuBuilder : ApplicationEvents {
  Application& app;
  std::vector<Connection> clicks;
  std::vector<std::u16string> log;
  explicit MenuBuilder(Application& a) : app(a) {}
  void windowBeforeRightClick(Selection& sel, bool& cancel) override {
    // Setting cancel is what makes userRightClick return true and keeps the built-in menu from
    // being counted.
    cancel = true;
    // The same name is used at every click and nothing is deleted here: add itself has to replace
    // the earlier "Custom" bar, or the count would grow.
    BarPtr popup = app.commandBars().add(u"Custom", kBarPopup, false, false);
    ControlPtr entry = popup->controls().add(kControlButton, std::nullopt, std::nullopt, std::nullopt, true);
    entry->setCaption(sel.words()->first()->text());
    clicks.clear();
    clicks.push_back(entry->onClick([this](CommandBarControl& c, bool&) { log.push_back(c.caption()); }));
    // A choice queued beforehand is taken while the popup is shown, so the click handler has
    // written to the log before userRightClick returns.
    popup->showPopup();
  }
  void windowBeforeDoubleClick(Selection&, bool&) override { log.push_back(u"double"); }
  void windowSelectionChange(Selection& sel) override { log.push_back(u"sel " + sel.text()); }
};

TEST(Events, RightClickPopupDoubleClickAndSelection) {
  auto app = createMemoryApplication();
  app->openText(u"hello world");
  MenuBuilder menu(*app);
  Connection sub = app->subscribe(&menu);

  // The choice has to be queued before the click, because the popup opens inside the event.
  // Position 8 lies in "world", which covers 6 to 10.
  app->queuePopupChoice(u"world");
  EXPECT_TRUE(app->userRightClick(8));
  EXPECT_EQ(app->selection().start(), 8);
  // The selection has moved to 8, yet the log holds no "sel" entry: a right-click does not report
  // a selection change to the subscriber.
  EXPECT_EQ(menu.log, std::vector<std::u16string>{u"world"});
  ASSERT_TRUE(app->lastPopup());
  EXPECT_EQ(app->lastPopup()->controls().item(1)->caption(), u"world");

  EXPECT_TRUE(app->userRightClick(1));  // again: the popup of that name is rebuilt
  EXPECT_EQ(app->commandBars().count(), 1);
  EXPECT_EQ(app->lastPopup()->controls().item(1)->caption(), u"hello ");
  app->lastPopup()->controls().item(1)->execute();
  EXPECT_EQ(menu.log.back(), u"hello ");

  menu.log.clear();
  app->userDoubleClick(2);
  // The double-click event comes before the selection change, and the selected word takes its
  // trailing space with it.
  EXPECT_EQ(menu.log, (std::vector<std::u16string>{u"double", u"sel hello "}));

  sub.disconnect();
  EXPECT_FALSE(app->userRightClick(3));
  // With the subscriber gone nothing cancels the click. A count of 1 also shows that the two
  // cancelled clicks opened no built-in menu.
  EXPECT_EQ(app->builtinMenuCount(), 1);
}

TEST(Application, DoEventsRunsQueuedInputAndOptionsHold) {
  auto app = createMemoryApplication();
  EXPECT_THROW(app->activeDocument(), HostError);
  app->openText(u"ab");
  int runs = 0;
  app->queueUserAction([&] { ++runs; app->queueUserAction([&] { ++runs; }); });
  app->doEvents();
  EXPECT_EQ(runs, 1);  // what the action queued waits for the next call
  app->doEvents();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(app->options().autoFormatAsYouTypeReplaceQuotes());
  app->userType(u"'x' ");
  // Typing goes in at the start of the text. The first quote has nothing before it and becomes the
  // opening one, the second follows x and becomes the closing one, and "ab" with its paragraph
  // mark moves right.
  EXPECT_EQ(app->activeDocument().content()->text(), u"\u2018x\u2019 ab\r");
  app->setScreenUpdating(false);
  EXPECT_FALSE(app->screenUpdating());
}

TEST(Application, CheckSpellingUsesTheConfiguredDictionary) {
  auto app = createMemoryApplication();
  EXPECT_TRUE(app->checkSpelling(u"receive"));
  EXPECT_FALSE(app->checkSpelling(u"recieve"));
  EXPECT_FALSE(app->checkSpelling(u""));

  platform::SettingsStore settings(std::filesystem::temp_directory_path() /
                                   "sonavel-host-test-settings.ini");
  // The override must be in place before the spelling check is made. A dictionary that cannot be
  // found is an error, not a misspelt word, so the call throws instead of returning false.
  settings.overrideForRun(settings::keys::SpellDictionary.name, u"/nonexistent/xx_XX");
  auto other = createMemoryApplication(&settings);
  EXPECT_THROW(other->checkSpelling(u"word"), HostError);
}

}  // namespace
}  // namespace sonavel::host
