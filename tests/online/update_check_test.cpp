/*
 * Tests the update check from the page text up to the message boxes. A page holds fields between
 * repeated markers; the checker downloads it, takes the version field and compares it with the
 * running version, and the automatic check also wants the switch field. The fixture tests publish
 * a page on the local server before each check that should read one, and the last test follows the
 * About box through to the address it opens.
 */
#include "online/update_check.h"

#include "online_fixture.h"
#include "ui/headless.h"

namespace sonavel::testing {
namespace {

using online::GetMarkedText;
using online::isNewerVersion;
using online::UpdateChecker;
using online::UpdateInfo;

TEST(MarkedText, FieldsBetweenMarkersOrToTheEnd) {
  struct Case {
    const char16_t *page, *marker, *field;
  };
  // A field runs from the first marker to the next copy of it, or to the end of the page if there
  // is none. In the third case the text after the closing marker is ignored, although a further
  // marker follows it. A missing or empty marker gives an empty field.
  const Case cases[] = {
      {u"x*最新版本*2009.7.1*最新版本*y", u"*最新版本*", u"2009.7.1"},
      {u"notes *最新版本* 2009.7.1", u"*最新版本*", u"2009.7.1"},
      {u"*最新版本*  a b  *最新版本* c *最新版本*", u"*最新版本*", u"a b"},
      {u"*最新版本**最新版本*", u"*最新版本*", u""},
      {u"no marker here", u"*最新版本*", u""},
      {u"", u"*最新版本*", u""},
      {u"text", u"", u""},
      {u"*更新提示* 提示 *更新提示*", u"*更新提示*", u"提示"},
      {u"\t*下载地址*\thttp://x\t*下载地址*", u"*下载地址*", u"\thttp://x\t"},  // spaces only are trimmed
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetMarkedText(c.page, c.marker), c.field) << text::toUtf8(c.page);
}

TEST(VersionRule, NumericVersionsComparePartByPart) {
  struct Case {
    const char16_t* candidate;
    bool newer;
  };
  // All are compared with 2009.6.30. 2009.10.1 is newer because 10 > 6 as numbers, though as text
  // "1" sorts before "6". Leading zeros don't count, so 2009.06.030 is equal and not newer. The
  // 20-digit part is too big for 64 bits, but 5 < 6 has already decided that case.
  const Case cases[] = {
      {u"2009.7.1", true},   {u"2009.6.31", true}, {u"2009.10.1", true}, {u"2010", true},
      {u"2009.6.30.1", true}, {u"2009.6.30", false}, {u"2009.6.3", false}, {u"2009.06.030", false},
      {u"2009.6", false},    {u"", false},          {u"2009.5.99999999999999999999", false},
      // Not only numbers: case-insensitive text comparison.
      {u"2009.6.30b", true}, {u"beta", true},       {u"1.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isNewerVersion(c.candidate, u"2009.6.30"), c.newer) << text::toUtf8(c.candidate);
  // With case ignored these two are equal, and an equal version is not newer.
  EXPECT_FALSE(isNewerVersion(u"V2", u"v2"));
  EXPECT_TRUE(isNewerVersion(u"v3", u"V2"));
}

TEST(VersionRule, RunningVersionIsPlainDecimal) {
  std::u16string v = online::runningVersion();
  EXPECT_EQ(text::count(v, u"."), 2u);
  for (const auto& part : text::split(v, u".")) {
    long long n = -1;
    EXPECT_TRUE(text::parseInt(part, n));
    EXPECT_EQ(text::number(n), part);  // no leading zeros
  }
}

class UpdateCheckTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    set(settings::keys::UpdateUrl, url("update.txt"));
  }
  void publish(const std::u16string& page) { server_.serve("/update.txt", utf8(page), "text/plain; charset=utf-8"); }
  // The running version is fixed here, so the results don't change with the version of the build
  // under test.
  UpdateChecker checker() { return UpdateChecker(*internet_, *settings_, u"2009.6.30"); }
};

TEST_F(UpdateCheckTest, TheAutomaticCheckNeedsTheSwitchTheAboutBoxDoesNot) {
  const std::u16string newer = u"*最新版本*2009.10.1*最新版本* *更新说明*修正错误*更新说明*";
  struct Case {
    std::u16string page;
    bool automatic, about;
  };
  // The switch field must be exactly 提示: 不提示 contains it but still counts as off. In the last case
  // the switch is on but the version equals the running one, so neither check reports anything.
  const Case cases[] = {
      {u"*更新提示*提示*更新提示*" + newer, true, true},
      {u"*更新提示* 提示 " + newer, false, true},  // the switch field runs to the end: not "提示"
      {newer, false, true},
      {u"*更新提示*不提示*更新提示*" + newer, false, true},
      {u"*更新提示*提示*更新提示**最新版本*2009.6.30*最新版本*", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toUtf8(c.page));
    publish(c.page);
    // One result for each check, so that what the first fills in can't satisfy the expectations on
    // the second.
    UpdateInfo a, b;
    EXPECT_EQ(checker().CheckNewVersion(a), c.automatic);
    EXPECT_EQ(a.blnNewVersion, c.automatic);
    EXPECT_EQ(checker().CheckNewVersionIgnoringSwitch(b), c.about);
    if (c.about) {
      EXPECT_EQ(b.strNewVersion, u"2009.10.1");
      EXPECT_EQ(b.varUpdateNote, u"修正错误");
    }
  }
}

TEST_F(UpdateCheckTest, OfflineNotConfiguredOrUnreachableFindsNothing) {
  // The switch is on and the version is far ahead, so a check that read this page would report it;
  // the false results below must come from the settings.
  publish(u"*更新提示*提示*更新提示**最新版本*2099.1.1*最新版本*");
  UpdateInfo info;
  set(settings::keys::NetworkMode, u"2");
  EXPECT_FALSE(checker().CheckNewVersion(info));
  EXPECT_FALSE(checker().CheckNewVersionIgnoringSwitch(info));
  set(settings::keys::NetworkMode, u"1");
  set(settings::keys::UpdateUrl, u"");
  EXPECT_FALSE(checker().CheckNewVersionIgnoringSwitch(info));
  // Must stay ahead of the gone.txt step, the one check here that is meant to contact the server.
  EXPECT_TRUE(server_.requests().empty());
  set(settings::keys::UpdateUrl, url("gone.txt"));
  EXPECT_FALSE(checker().CheckNewVersionIgnoringSwitch(info));
  // The same info went through all four failed checks, so none of them left a version in it.
  EXPECT_EQ(info.strNewVersion, u"");
}

TEST_F(UpdateCheckTest, AboutBoxOffersTheDownloadAndOpensOnlyWebAddresses) {
  ui::HeadlessBackend screen;
  const online::UpdatePrompts prompts = online::messageBoxPrompts();
  std::vector<std::string> opened;
  // Records the address and reports success, so no browser is started.
  platform::Launcher launch = [&](const std::string&, const std::string& a) {
    opened.push_back(a);
    return true;
  };
  UpdateChecker c = checker();
  UpdateInfo info;
  const std::u16string head = u"*最新版本*2009.7.1*最新版本**更新说明*新功能*更新说明*";

  publish(head + u"*下载地址* https://127.0.0.1/sonavel.deb *下载地址*");
  // The answer has to be set before the call, since the message box is asked and answered inside
  // it.
  screen.answerMessage(ui::vbYes);
  EXPECT_TRUE(online::checkFromAboutBox(c, info, prompts, launch));
  ASSERT_EQ(screen.messages().size(), 1u);
  EXPECT_EQ(screen.messages()[0].title, u"版本过期");
  EXPECT_EQ(screen.messages()[0].prompt, u"最新版本为：\r\n2009.7.1\r\n新功能\r\n是否下载新版本？");
  EXPECT_EQ(screen.messages()[0].flags, ui::vbYesNo + ui::vbInformation);
  EXPECT_EQ(opened, std::vector<std::string>{"https://127.0.0.1/sonavel.deb"});

  screen.answerMessage(ui::vbNo);
  online::checkFromAboutBox(c, info, prompts, launch);
  // The count includes the address opened after the earlier "Yes", so 1 means nothing was added.
  EXPECT_EQ(opened.size(), 1u);  // "No" opens nothing

  publish(head + u"*下载地址*file:///bin/sh*下载地址*");
  screen.answerMessage(ui::vbYes);
  online::checkFromAboutBox(c, info, prompts, launch);
  EXPECT_EQ(opened.size(), 1u);  // not a web address: refused

  // Drops the boxes shown so far, so the count of 1 and index 0 below refer to the next one alone.
  screen.clearRecords();
  publish(u"*最新版本*2009.6.30*最新版本*");
  EXPECT_FALSE(online::checkFromAboutBox(c, info, prompts, launch));
  ASSERT_EQ(screen.messages().size(), 1u);
  EXPECT_EQ(screen.messages()[0].title, u"版本检查");
  EXPECT_EQ(screen.messages()[0].prompt, u"目前为最新版本！");
  EXPECT_EQ(screen.messages()[0].flags, ui::vbOKOnly + ui::vbInformation);
}

}  // namespace
}  // namespace sonavel::testing
