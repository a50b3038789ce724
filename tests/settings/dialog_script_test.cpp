/*
 * Checks dialog scripts in two stages: the parser turns text into numbered steps, then the player
 * applies these steps to the real settings dialog on a screen without a display. The fixture opens
 * the dialog modally, plays the script inside it and hands back the error text. Results are read
 * from the settings file on disk, so a test sees what was really stored. A script takes effect as
 * a whole or not at all: an error or a cancel leaves no file.
 */
#include "settings/dialog_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"

namespace sonavel::settings {
namespace {

namespace fs = std::filesystem;
using std::u16string;

TEST(DialogScript, LinesBecomeSteps) {
  // The text also carries a byte order mark, both kinds of line ending, an empty line and an
  // indented one, none of which may end up in a step.
  std::vector<ScriptStep> steps = parseDialogScript(
      u"\uFEFF# 设置\r\n\r\n  chkCN = 1\r\ncmbInserPos=单词上面\ntxtColor(2) = #00FF00\n"
      u"txtLeftCharter = \"[ \"\ntxtRightCharter =\n确定\n");
  ASSERT_EQ(steps.size(), 6u);
  // The comment and the empty line make no steps but still count, so an error message points to
  // the right line of the file.
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[0].control, u"chkCN");
  EXPECT_EQ(steps[0].value, u"1");
  EXPECT_EQ(steps[1].value, u"单词上面");
  EXPECT_EQ(steps[2].control, u"txtColor");
  EXPECT_EQ(steps[2].index, 2);
  // The quotation marks are dropped, but they protect the blank at the end, which would otherwise
  // be trimmed.
  EXPECT_EQ(steps[3].value, u"[ ");
  EXPECT_EQ(steps[4].value, u"");  // an empty text
  // Without "=" there is no value at all, which is how a button is pressed. That differs from the
  // empty text one step earlier.
  EXPECT_FALSE(steps[5].value.has_value());
  for (const char16_t* bad : {u"= 1", u"txtColor(x) = 1", u"txtColor(1 = 1", u"txtColor(-1) = 1"})
    EXPECT_THROW(parseDialogScript(bad), DialogScriptError) << text::toUtf8(bad);
}

class DialogScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sonavel-script-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                        "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    settings = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
    folder = std::make_unique<platform::AddinFolder>(dir_ / "home");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Plays the script in the dialog; the error's text, or "" when it ran.
  std::string play(std::u16string_view script, bool* storedOut = nullptr) {
    ui::FormSlot<FrmSetting> frm([this] {
      SettingServices s{*settings, *folder, nullptr, {}, {}};
      s.fillVoices = [](ui::ComboBox& c) {
        // The part after the separator is what gets stored: with this entry selected the Voice
        // setting becomes "2".
        c.addItem(u"English (America)" + u16string(kVoiceSeparator) + u"2");
        c.setListIndex(0);
      };
      return std::make_unique<FrmSetting>(std::move(s));
    });
    std::string error;
    // Has to be registered before show(), which runs it while the dialog is open. The error is
    // caught in here, so it does not pass through the dialog's own code on its way out.
    screen.onModal<FrmSetting>([&](FrmSetting& f) {
      try {
        bool stored = playDialogScript(f, parseDialogScript(script), screen);
        if (storedOut) *storedOut = stored;
      } catch (const DialogScriptError& e) {
        error = e.what();
      }
    });
    frm.show(ui::Modal);
    return error;
  }
  // Opens the file anew instead of asking `settings`, so a value that was only changed in memory
  // does not count. "(none)" stands for a missing key.
  u16string stored(const Key& key) const { return platform::SettingsStore(dir_ / "settings.ini").get(key.name, u"(none)"); }

  ui::HeadlessBackend screen;
  fs::path dir_;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<platform::AddinFolder> folder;
};

TEST_F(DialogScriptTest, AScriptSetsControlsAsTheUserAndPressesOk) {
  bool ok = false;
  EXPECT_EQ(play(u"chkEN = 0\ncmbUnLineType = 2\ntxtUnlineLong = 12\ncmbInserPos = 单词下面\n"
                 u"VolumeSldr = 55\ntxtColor(0) = #FF0000\ntxtColor(1) = 8421504\ntxtLeftCharter = [\n",
                 &ok),
            "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(stored(keys::KeepEnglish), u"0");
  EXPECT_EQ(stored(keys::KeepSpace), u"1");  // the dialog's own reaction
  EXPECT_EQ(stored(keys::UnderlineType), u"2");
  EXPECT_EQ(stored(keys::UnderlineLength), u"12");
  EXPECT_EQ(stored(keys::PhoneticPosition), u"2");
  EXPECT_EQ(stored(keys::Volume), u"55");
  EXPECT_EQ(stored(keys::PhoneticColor), u"255");  // #RRGGBB is turned into the stored blue-green-red number
  // 8421504 is 0x808080: the three parts are equal, so this line says nothing about their order.
  // The red above does that.
  EXPECT_EQ(stored(keys::ExplanationColor), u"8421504");
  EXPECT_EQ(stored(keys::LeftBracket), u"[");
  EXPECT_EQ(stored(keys::Voice), u"2");
}

TEST_F(DialogScriptTest, WhatTheDialogRefusesStoresNothing) {
  const struct {
    const char16_t* script;
    const char* message;
  } cases[] = {
      {u"chkCN = 1\nfoo = 1", "第 2 行：没有这个控件：foo"},
      {u"chkSpace = 1", "现在不可用"},  // only when the word is not kept
      {u"cmbInserPos = 中间", "可选：单词右面、单词上面、单词下面"},
      {u"cmbInserPos = 3", "没有“3”这一项"},
      {u"RateSldr = 11", "-10 到 10"},
      {u"chkCN = yes", "0 或 1"},
      {u"OKButton = 1", "按钮不取值"},
      {u"chkCN", "缺少“=”"},
      {u"chkUserDict = 1", "不能设为 1"},  // no user dictionary in the folder
      {u"取消\nchkCN = 1", "第 2 行：“确定”或“取消”之后"},
      {u"txtColor(0) = red", "#RRGGBB"},
      {u"chkEN = 0\ncmbUnLineType = 2\ntxtUnlineLong = 300", "没有接受这些设置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::toUtf8(c.script));
    // The second play() runs only when the check fails, to show the message that came instead.
    EXPECT_NE(play(c.script).find(c.message), std::string::npos) << play(c.script);
    // Holds for the steps before the error too: "chkCN = 1" in the first case was applied to the
    // dialog but must not reach the file.
    EXPECT_FALSE(fs::exists(dir_ / "settings.ini"));
  }
}

TEST_F(DialogScriptTest, CancelStoresNothingAndIsNoError) {
  // Starts as true, so the false below must have come from the player.
  bool ok = true;
  EXPECT_EQ(play(u"chkCN = 1\n取消", &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fs::exists(dir_ / "settings.ini"));
}

}  // namespace
}  // namespace sonavel::settings
