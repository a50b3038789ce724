// The add-in object with the real settings dialog, symbol chart and About
// box, opened from the toolbar as a user opens them.
#include "addin/forms.h"

#include "addin_fixture.h"
#include "online/update_check.h"
#include "platform/speech_engine.h"
#include "settings/frm_setting.h"

namespace sonavel::addin {
namespace {

// Two voices, the second US English: the dialog lists only that one, with its number 1.
class TwoVoices : public platform::SpeechEngine {
 public:
  std::vector<platform::SpeechVoice> voices() override {
    return {{"de", u"German", u"407"}, {"gmw/en-US", u"English (America)", u"409"}};
  }
  void setVoice(std::size_t) override {}
  std::size_t voice() const override { return 0; }
  void setVolume(long) override {}
  void setRate(long) override {}
  long volume() const override { return 80; }
  long rate() const override { return 0; }
  void speak(const std::u16string&, unsigned) override {}
  bool busy() const override { return false; }
  bool waitUntilDone(long) override { return true; }
  void setEventSink(std::function<void(const platform::SpeechEvent&)>) override {}
  void deliverEvents() override {}
};

class FormsTest : public AddinTest {
 protected:
  Connect& loadWithForms(std::u16string_view text) {
    app->openText(text);
    addin = std::make_unique<LoadedAddin>(*app, *settings, *folder, [this](Connect& c) {
      c.useSpeechEngine(std::make_unique<TwoVoices>());
      auto f = std::make_unique<AddinForms>(*settings, *folder);
      forms = f.get();
      c.useWindows(std::move(f));
    });
    return **addin;
  }
  std::u16string fontAtCaret() { return app->pendingFormat().name; }
  AddinForms* forms = nullptr;
};

TEST_F(FormsTest, TheChartSwitchesTheFontAtAnInsertionPointOnly) {
  loadWithForms(u"hello world");
  app->userSelect(0, 5);
  button(u"wdSymbol_symb")->execute();
  windows::FrmInserSymbol* chart = forms->frmInserSymbol().peek();
  ASSERT_TRUE(chart && chart->visible() && chart->topmost());
  EXPECT_EQ(chart->lblSymTip[4].caption(), u"g");
  EXPECT_EQ(chart->lblSymb[16].caption(), u"\\");
  EXPECT_NE(app->activeDocument().range(0, 5)->font().name(), u"Vokalith");  // a word selected: left alone
  app->userSelect(8, 8);
  EXPECT_EQ(fontAtCaret(), u"Vokalith");
  ASSERT_TRUE(chart->close());

  app->userSelect(3, 3);
  EXPECT_NE(fontAtCaret(), u"Vokalith");
  button(u"wdSymbol_symb")->execute();  // opened at an insertion point: switched at once
  EXPECT_EQ(fontAtCaret(), u"Vokalith");
  app->userType(u"5h");
  EXPECT_EQ(app->activeDocument().range(3, 5)->font().name(), u"Vokalith");
}

TEST_F(FormsTest, TheSettingsDialogListsTheVoicesAndStoresEveryKey) {
  Connect& c = loadWithForms(u"hello");
  ui.onModal<settings::FrmSetting>([](settings::FrmSetting& f) {
    EXPECT_EQ(f.cmbSpV.items(), std::vector<std::u16string>{u"English (America)                    1"});
    f.cmbInserPos.choose(1);
    f.OKButton.click();
  });
  button(u"wdSymbol_setting")->execute();
  EXPECT_EQ(ui.modalShows(), std::vector<std::u16string>{u"frmSetting"});
  platform::SettingsStore written(home / "settings.ini");
  EXPECT_EQ(written.get(u"朗读语音", u""), u"1");
  EXPECT_EQ(written.get(u"音标位置", u""), u"1");
  EXPECT_EQ(written.get(u"保留空格", u""), u"0");

  // Choosing a user dictionary discards the lexicon, which the next lookup reads again.
  platform::writeFileAtomic(folder->file(u"mine.usd"), "hello=|嗨|hE5lEU|hE5lEU|\r\n");
  c.lexicon().LoadDict();
  ASSERT_GT(c.lexicon().size(), 0u);
  ui.onModal<settings::FrmSetting>([](settings::FrmSetting& f) {
    EXPECT_EQ(f.cmbUserDict.text(), u"mine.usd");  // the first, though none was chosen before
    f.chkUserDict.click();
    f.cmbInserPos.choose(0);
    f.OKButton.click();
  });
  button(u"wdSymbol_setting")->execute();
  EXPECT_EQ(c.lexicon().size(), 0u);

  app->userSelect(0, 0);
  button(u"wdSymbol_one")->execute();
  EXPECT_EQ(text(), u"hello/hE5lEJ/");  // from the user dictionary
}

TEST_F(FormsTest, TheAboutBoxShowsTheRunningVersion) {
  loadWithForms(u"hello");
  ui.onModal<windows::FrmAbout>([](windows::FrmAbout& f) {
    EXPECT_EQ(f.lblVersion.caption(), u"版本 " + online::runningVersion());
    f.Label1.click();  // offline: nothing newer can be known
    f.cmdOK.click();
  });
  button(u"wdSymbol_About")->execute();
  EXPECT_EQ(ui.modalShows(), std::vector<std::u16string>{u"frmAbout"});
  EXPECT_EQ(ui.messageTexts(), std::vector<std::u16string>{u"目前为最新版本！"});
}

TEST_F(FormsTest, TheDictionaryManagerOpensWithTheWordAndLooksItUp) {
  Connect& c = loadWithForms(u"hello 你好");
  ASSERT_TRUE(forms->dictManager());
  app->userSelect(0, 0);
  button(u"wdSymbol_Dict")->execute();
  dictman::FrmDict* f = forms->dictManager()->frmDict().peek();
  ASSERT_TRUE(f && f->visible());
  EXPECT_EQ(f->txtWord.text(), u"hello ");
  // The add-in object's ReadInfo fills the window's fields from the lexicon.
  std::u16string w = u"Hello";
  c.ReadInfo(w);
  EXPECT_EQ(w, u"hello");
  bool filled = false;
  for (int i = 0; i < 3; ++i) filled = filled || !f->txtInfo[i].text().empty();
  EXPECT_TRUE(filled);
  // Not an English word: the window comes forward, its box unchanged.
  app->userSelect(6, 6);
  button(u"wdSymbol_Dict")->execute();
  EXPECT_EQ(f->txtWord.text(), u"hello ");
}

}  // namespace
}  // namespace sonavel::addin
