/*
 * Drives the about box through a headless screen and checks its captions, which help file it
 * opens, which link addresses it accepts and how the manual update check reports. Each test sets
 * up settings, folder files or a server reply, then run() shows a new box modally and a script
 * clicks in it. Messages land in screen and program launches in started, which the test inspects
 * once run() has returned.
 */
#include "windows/frm_about.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../online/online_fixture.h"
#include "platform/data_install.h"
#include "platform/files.h"
#include "ui/dialogs.h"
#include "ui/headless.h"

namespace sonavel::testing {
namespace {

using windows::FrmAbout;

class FrmAboutTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    set(settings::keys::UpdateUrl, url("update.txt"));
  }

  // Opens the box modally and runs `script` in it, as the user.
  void run(const std::function<void(FrmAbout&)>& script, online::UpdateChecker* checker = nullptr) {
    ui::FormSlot<FrmAbout> slot([&] {
      windows::AboutServices s{*settings_, *folder_, checker};
      s.version = u"2.5.7";
      // Records the command line and reports success, so a click launches nothing on the test
      // machine.
      s.startProgram = [this](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
      };
      return std::make_unique<FrmAbout>(std::move(s));
    });
    // The script must be registered before show(), since it is what acts as the user while the box
    // is modal.
    screen.onModal<FrmAbout>(script);
    slot.show(ui::Modal);
  }
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next click looks for it.
  void put(std::u16string_view name) { std::ofstream(folder_->file(name)) << "<html></html>"; }

  ui::HeadlessBackend screen;
  // One argument list per launch, accumulated over every run() of a test, so later checks count
  // from the earlier launches.
  std::vector<std::vector<std::string>> started;
};

TEST_F(FrmAboutTest, CaptionAndVersionComeFromTheRunningProgram) {
  ui::setAppTitle(u"音标助手");
  run([](FrmAbout& f) {
    EXPECT_EQ(f.caption(), u"关于 音标助手");
    EXPECT_EQ(f.lblVersion.caption(), u"版本 2.5.7");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(f.lblDescription.caption().rfind(u"Sonavel是免费的WordCOM加载项，拥有音标标注和其他独特功能！\n", 0), 0u);
    EXPECT_NE(f.lblDescription.caption().find(u"espeak-ng"), std::u16string::npos);
    EXPECT_EQ(f.Label1.caption(), u"检查最新版本");
    EXPECT_EQ(f.Label1.foreColor(), 0xFF0000);
    EXPECT_TRUE(f.Label1.font().underline);
    EXPECT_EQ(f.Label1.mousePointer(), ui::MousePointer::Hand);
    EXPECT_EQ(f.Label3.toolTipText(), u"下载最新版本,支持作者。");
    EXPECT_EQ(f.cmdOK.rect(), (ui::Rect{4920, 2280, 1140, 345}));
    EXPECT_FALSE(f.Label3.visible());  // no forum address configured
    f.cmdOK.click();
  });
  // The title is set outside any form and would otherwise outlast this test.
  ui::setAppTitle(u"Sonavel");
  windows::AboutServices plain{*settings_, *folder_};
  EXPECT_EQ(plain.version, online::runningVersion());
}

TEST_F(FrmAboutTest, HelpOpensTheUsersHelpFileElseTheGuideElseNothing) {
  auto clickHelp = [this] { run([](FrmAbout& f) { f.Command1.click(); }); };
  clickHelp();
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(screen.messages().empty());
  // The guide the program ships is installed into the folder with the dictionary.
  platform::installDefaultData(*folder_, std::filesystem::path(SONAVEL_FIXTURES) / ".." / ".." / "data");
  EXPECT_NE(platform::readFile(folder_->file(platform::kUserGuideFile)).value_or("").find("Sonavel 使用说明"),
            std::string::npos);
  clickHelp();
  // Stops the test here if nothing was launched, as started[0] would then be out of range.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", folder_->file(platform::kUserGuideFile).string()}));
  // The guide stays in the folder, so the next click shows that the help file takes precedence
  // over it.
  put(windows::kHelpFile);
  clickHelp();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1][1], folder_->file(u"Sonavel.chm").string());
}

TEST_F(FrmAboutTest, TheForumLinkOpensOnlyWebAddresses) {
  set(settings::keys::ForumUrl, u"https://forum.example.org/sonavel");
  run([](FrmAbout& f) {
    EXPECT_TRUE(f.Label3.visible());
    f.Label3.click();
  });
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", "https://forum.example.org/sonavel"}}));
  // Two schemes other than web ones, then an https address containing a space; the count below
  // must stay at the one launch made above.
  for (const char16_t* bad : {u"file:///etc/passwd", u"javascript:alert(1)", u"https://x.org/a b"}) {
    set(settings::keys::ForumUrl, bad);
    run([](FrmAbout& f) { f.Label3.click(); });
  }
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(FrmAboutTest, TheManualCheckReportsANewerVersionAndOffersTheDownload) {
  // Each value sits between two copies of its marker, so the version reads as 3.0.0, which is
  // newer than the 2.5.7 given to the checker.
  server_.serve("/update.txt",
                utf8(u"*最新版本*3.0.0*最新版本**更新说明*更快*更新说明**下载地址*https://127.0.0.1/s.deb*下载地址*"),
                "text/plain; charset=utf-8");
  online::UpdateChecker checker(*internet_, *settings_, u"2.5.7");
  screen.answerMessage(ui::vbYes);
  run([](FrmAbout& f) {
    f.Label1.click();
    EXPECT_EQ(f.updateInfo().strNewVersion, u"3.0.0");
  }, &checker);
  ASSERT_EQ(screen.messages().size(), 1u);
  EXPECT_EQ(screen.messages()[0].title, u"版本过期");
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", "https://127.0.0.1/s.deb"}}));

  // Drops the first run's message, so the count of one below belongs to the second run alone.
  screen.clearRecords();
  run([](FrmAbout& f) { f.Label1.click(); });  // no check possible: nothing newer known
  ASSERT_EQ(screen.messages().size(), 1u);
  EXPECT_EQ(screen.messages()[0].prompt, u"目前为最新版本！");
}

}  // namespace
}  // namespace sonavel::testing
