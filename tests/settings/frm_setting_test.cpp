/*
 * Drives the settings dialog through a headless screen and checks what it shows for a given store,
 * how its controls react to one another, and what reaches the settings file. run opens a form
 * modally and hands it to a script that plays the user and closes the dialog with OK or Cancel;
 * stored then reads the file back through a second store. Tests of loaded values take a form from
 * slot instead. Values given with overrideForRun feed the loading without reaching the file, while
 * values given with set do reach it.
 */
#include "settings/frm_setting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lexicon/lexicon_store.h"
#include "platform/addin_folder.h"
#include "platform/settings_store.h"
#include "settings/keys.h"
#include "text/ustring.h"
#include "ui/describe.h"
#include "ui/headless.h"

namespace sonavel::settings {
namespace {

namespace fs = std::filesystem;
using std::u16string;

// The voice list as the add-in object fills it: US-English voices only, each
// ending in its number among all voices, then the saved entry chosen.
const std::vector<u16string> kVoices = {u"English (America)" + u16string(kVoiceSeparator) + u"3",
                                        u"English (America, New York City)" + u16string(kVoiceSeparator) + u"7"};

// The callbacks handed to a form capture this fixture, so a form must not outlive it. Slots are
// therefore locals of a test or of run, gone before TearDown deletes the folder.
class FrmSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and the process id keep tests that run in parallel out of each other's folder.
    // A leftover folder of the same name is removed first, since an old settings.ini would break
    // the tests that expect an empty store.
    dir_ = fs::temp_directory_path() / ("sonavel-settings-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    settings = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
    folder = std::make_unique<platform::AddinFolder>(dir_ / "home");
    lexicon = std::make_unique<lexicon::LexiconStore>(*folder, *settings);
    // One entry is enough to make a discard visible: the size falls from 1 to 0.
    lexicon->addEntry(u"hello", u"|你好|he5lEu|hE5lEJ|");
  }
  void TearDown() override { fs::remove_all(dir_); }

  ui::FormSlot<FrmSetting> slot() {
    // The services are put together when the form is built, so withVoices has to be set before the
    // dialog is opened. Without voices fillVoices stays unset, which is how the dialog learns that
    // there is no list to offer.
    return ui::FormSlot<FrmSetting>([this] {
      SettingServices s{*settings, *folder, lexicon.get(), {}, {}};
      if (withVoices)
        s.fillVoices = [this](ui::ComboBox& cmbSpV) {
          for (const u16string& v : kVoices) cmbSpV.addItem(v);
          // A saved position outside the list falls back to the first entry: with two voices 0 and
          // 1 are kept, while -1 and 2 both give 0.
          long long p = settings->number(keys::VoiceIndex);
          cmbSpV.setListIndex(p >= 0 && p < cmbSpV.listCount() ? static_cast<int>(p) : 0);
        };
      s.startProgram = [this](const std::vector<std::string>& argv) {
        // No program is started here; the argument list is kept for comparison. startFails is read
        // at each call, so a test can switch to failure between two dialogs.
        started.push_back(argv);
        return !startFails;
      };
      return std::make_unique<FrmSetting>(std::move(s));
    });
  }

  // Opens the dialog modally and runs `script` in it, as the user.
  void run(const std::function<void(FrmSetting&)>& script) {
    // The script must be registered before show, because a modal show comes back only once the
    // dialog is closed and the script is what closes it.
    ui::FormSlot<FrmSetting> frm = slot();
    screen.onModal<FrmSetting>(script);
    frm.show(ui::Modal);
  }

  // What the settings file holds now, read by a store of its own.
  std::map<u16string, u16string> stored() const {
    // A second store sees only what was written to disk. Asking the fixture's own store would also
    // return overrides, and a missing write could go unnoticed.
    platform::SettingsStore fresh(dir_ / "settings.ini");
    std::map<u16string, u16string> out;
    // Keys absent from the file are left out rather than given their defaults, so an empty map
    // means that nothing was saved.
    for (const Key& k : AllKeys)
      if (fresh.has(k.name)) out[u16string(k.name)] = fresh.get(k.name, u"");
    return out;
  }

  // The temporary stream closes at the end of the statement, so the file is complete before a
  // dialog lists the folder.
  void touch(const std::string& name) { std::ofstream(dir_ / "home" / name) << "word=|释义|wE:d|w3:d|\r\n"; }

  ui::HeadlessBackend screen;
  fs::path dir_;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<platform::AddinFolder> folder;
  std::unique_ptr<lexicon::LexiconStore> lexicon;
  bool withVoices = true;
  bool startFails = false;
  std::vector<std::vector<std::string>> started;
};

// instance() hands out the form without loading it, so these are the values from its design. Some
// differ from what loading an empty store gives: chkRemoveDict is checked here and unchecked
// there, and chkShowFirstC is the other way round.
TEST_F(FrmSettingTest, DesignTimeStateBeforeLoad) {
  ui::FormSlot<FrmSetting> frm = slot();
  FrmSetting& f = frm.instance();
  EXPECT_EQ(f.caption(), u"设置");
  for (ui::CheckBox* on : {&f.chkEN, &f.chkYB, &f.chkUserDict, &f.chkRemoveDict}) EXPECT_TRUE(on->checked());
  for (ui::CheckBox* off : {&f.chkSpace, &f.chkCN, &f.chkShowFirstC, &f.chkUnicode}) EXPECT_FALSE(off->checked());
  // The list type is spelled out because the pointers have different types, from which the loop
  // could not deduce a common one.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&f.chkSpace, &f.cmbUnLineType, &f.txtUnlineLong,
                                                            &f.chkShowFirstC})
    EXPECT_FALSE(c->enabled()) << text::toUtf8(c->name());
  EXPECT_EQ(f.txtUnlineLong.text(), u"10");
  EXPECT_EQ(f.txtLeftCharter.text(), u"/");
  EXPECT_EQ(f.txtRightCharter.text(), u"/");
  for (ui::ComboBox* list : {&f.cmbUserDict, &f.cmbDictOnlineModel, &f.cmbSpV, &f.cmbHighLightD, &f.cmbUnLineType,
                             &f.cmbSymbolStyle, &f.cmbInserPos, &f.cmbSelect})
    EXPECT_EQ(list->listIndex(), -1) << text::toUtf8(list->name());
  EXPECT_EQ(f.chkRemoveDict.toolTipText(), u"使用排除词典，其中的单词批量标注中将被跳过。");
  EXPECT_EQ(f.chkSpace.container(), &f.fraKeep);
  EXPECT_EQ(f.fraSymbol.caption(), u"音标设置");
}

// Dereferencing the slot loads the form, unlike instance(). With nothing stored, the values come
// from the defaults of the keys.
TEST_F(FrmSettingTest, AnEmptyStoreShowsTheDefaults) {
  ui::FormSlot<FrmSetting> frm = slot();
  FrmSetting& f = *frm;
  SCOPED_TRACE(ui::describe(f));
  EXPECT_EQ(f.cmbDictOnlineModel.text(), u"简洁模式");
  EXPECT_EQ(f.VolumeSldr.value(), 80);
  EXPECT_EQ(f.RateSldr.value(), 0);
  EXPECT_EQ(f.cmbHighLightD.text(), u"单词");
  EXPECT_FALSE(f.chkRemoveDict.checked());
  EXPECT_FALSE(f.chkUserDict.checked());
  EXPECT_FALSE(f.chkUnicode.checked());
  EXPECT_EQ(f.txtLeftCharter.text(), u"/");
  EXPECT_EQ(f.txtRightCharter.text(), u"/");
  EXPECT_FALSE(f.chkCN.checked());
  EXPECT_TRUE(f.chkEN.checked());
  EXPECT_TRUE(f.chkYB.checked());
  EXPECT_FALSE(f.chkSpace.checked());
  // The word is kept by default, so no gap can replace it and the four gap controls stay disabled.
  // They are filled all the same: chkShowFirstC is checked below although it cannot be clicked.
  EXPECT_FALSE(f.chkSpace.enabled());
  EXPECT_FALSE(f.cmbUnLineType.enabled());
  EXPECT_FALSE(f.chkShowFirstC.enabled());
  EXPECT_FALSE(f.txtUnlineLong.enabled());
  EXPECT_EQ(f.cmbUnLineType.items(), std::vector<u16string>(std::begin(kUnderlineTypes), std::end(kUnderlineTypes)));
  EXPECT_EQ(f.cmbUnLineType.listIndex(), 0);
  EXPECT_EQ(f.txtUnlineLong.text(), u"10");
  EXPECT_TRUE(f.chkShowFirstC.checked());
  EXPECT_EQ(f.cmbSymbolStyle.text(), u"新版国际音标(IPA14)");
  EXPECT_EQ(f.cmbInserPos.text(), u"单词右面");
  EXPECT_EQ(f.cmbSelect.text(), u"默认音标");
  const ui::Color colours[] = {16711680, 32768, 16744448, 255};
  const char16_t* names[] = {u"音标颜色", u"解释颜色", u"变体单词颜色", u"没有查到单词颜色"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.txtColor[i].foreColor(), colours[i]);
    EXPECT_EQ(f.txtColor[i].text(), names[i]);
  }
  EXPECT_EQ(f.cmbUserDict.listCount(), 0);
  // With no dictionary file in the folder the list has no choice, and this -1 is what OK later
  // stores as the position.
  EXPECT_EQ(f.cmbUserDict.listIndex(), -1);
  EXPECT_EQ(f.cmbSpV.text(), kVoices[0]);
}

TEST_F(FrmSettingTest, OkWithoutChangesStoresEveryKeyTheDialogShows) {
  run([](FrmSetting& f) { EXPECT_TRUE(f.OKButton.click()); });
  // Comparing whole maps catches a key too many as well as a key missing. The voice shows the two
  // numbers kept for it: 3 is the number at the end of the first entry, 0 the place of that entry
  // in the list.
  const std::map<u16string, u16string> expected = {
      {u"高亮显示", u"0"},        {u"音量", u"80"},           {u"语速", u"0"},
      {u"在线词典模式", u"0"},    {u"用户词典索引", u"-1"},   {u"用户词典名称", u""},
      {u"使用用户词典", u"0"},    {u"使用排除词典", u"0"},    {u"朗读语音", u"3"},
      {u"朗读语音索引", u"0"},    {u"转换成Unicode", u"0"},   {u"保留中文", u"0"},
      {u"保留英文", u"1"},        {u"保留音标", u"1"},        {u"保留空格", u"0"},
      {u"下划线类型", u"0"},      {u"固定下划线长度", u"10"}, {u"提示首字母", u"1"},
      {u"左括号", u"/"},          {u"右括号", u"/"},          {u"音标样式", u"1"},
      {u"音标位置", u"0"},        {u"音标选择", u"1"},        {u"音标颜色", u"16711680"},
      {u"解释颜色", u"32768"},    {u"变体单词颜色", u"16744448"}, {u"没有查到单词颜色", u"255"},
  };
  EXPECT_EQ(stored(), expected);
  EXPECT_TRUE(screen.messages().empty());
}

TEST_F(FrmSettingTest, CancelStoresNothing) {
  run([](FrmSetting& f) {
    f.chkCN.click();
    f.cmbInserPos.choose(1);
    f.VolumeSldr.slide(30);
    EXPECT_TRUE(f.CancelButton.click());
  });
  EXPECT_TRUE(stored().empty());
  // Neither loading nor cancelling may even create the file; an empty map alone would not tell a
  // missing file from an empty one.
  EXPECT_FALSE(fs::exists(dir_ / "settings.ini"));
}

TEST_F(FrmSettingTest, ChangesAreStoredAsText) {
  run([](FrmSetting& f) {
    f.chkCN.click();
    f.cmbInserPos.choose(2);
    f.VolumeSldr.slide(35);
    f.RateSldr.slide(-4);
    f.cmbSpV.choose(1);
    f.cmbHighLightD.choose(2);
    f.OKButton.click();
  });
  std::map<u16string, u16string> s = stored();
  EXPECT_EQ(s[u"保留中文"], u"1");
  EXPECT_EQ(s[u"音标位置"], u"2");
  EXPECT_EQ(s[u"音量"], u"35");
  EXPECT_EQ(s[u"语速"], u"-4");
  EXPECT_EQ(s[u"朗读语音"], u"7");  // the voice's number among all voices, not its entry
  EXPECT_EQ(s[u"朗读语音索引"], u"1");
  EXPECT_EQ(s[u"高亮显示"], u"2");
}

// Switching one box off switches the other on if it was off, whereas switching a box on leaves the
// other alone. That is why both can be on, but not both off.
TEST_F(FrmSettingTest, ExplanationAndPhoneticAreNeverBothOff) {
  run([](FrmSetting& f) {
    f.chkYB.click();  // phonetic off: the explanation comes on
    EXPECT_FALSE(f.chkYB.checked());
    EXPECT_TRUE(f.chkCN.checked());
    f.chkCN.click();  // explanation off: the phonetic comes back
    EXPECT_FALSE(f.chkCN.checked());
    EXPECT_TRUE(f.chkYB.checked());
    f.chkCN.click();  // both on is allowed
    EXPECT_TRUE(f.chkCN.checked() && f.chkYB.checked());
    f.CancelButton.click();
  });
}

// The controls depend on one another in a chain: the gap box is open only while the word is
// dropped, the gap type only while a gap is chosen, and the first-letter box and the length also
// close for type 1.
TEST_F(FrmSettingTest, GapControlsFollowTheWordAndTheGapStyle) {
  run([](FrmSetting& f) {
    auto enabled = [&f] {
      return std::vector<bool>{f.chkSpace.enabled(), f.cmbUnLineType.enabled(), f.chkShowFirstC.enabled(),
                               f.txtUnlineLong.enabled()};
    };
    f.chkEN.click();  // the word goes: a gap takes its place
    EXPECT_TRUE(f.chkSpace.checked());
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    f.cmbUnLineType.choose(1);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));
    f.cmbUnLineType.choose(2);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    f.chkSpace.click();  // no gap
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false}));
    f.chkSpace.click();
    // Keeping the word again must both clear and lock the gap box. The refused click below shows
    // that a disabled box does not change.
    f.chkEN.click();  // the word is kept: no gap, and it cannot be chosen
    EXPECT_FALSE(f.chkSpace.checked());
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(f.chkSpace.click());
    f.CancelButton.click();
  });
}

// Values set while loading raise the reactions of a change, and only of a change.
TEST_F(FrmSettingTest, LoadedValuesSetTheEnabledStates) {
  struct Case {
    const char16_t *keepWord, *keepSpace, *type;
    std::vector<bool> enabled;  // chkSpace, cmbUnLineType, chkShowFirstC, txtUnlineLong
    bool space;
  };
  // Enabled states depend on the order of changes, not just on the final values. In the third row
  // a stored gap with type 0 leaves the last two controls disabled, while the test above reaches
  // the same three values by a click and finds them enabled. The second row shows a stored gap of
  // 0 holding, although dropping the word by a click switches the gap on.
  const Case cases[] = {
      // Only a hand-edited store keeps both word and gap: the gap shows, but cannot be changed.
      {u"1", u"1", u"2", {false, true, true, true}, true},
      {u"0", u"0", u"0", {true, false, false, false}, false},
      {u"0", u"1", u"0", {true, true, false, false}, true},
      {u"0", u"1", u"2", {true, true, true, true}, true},
  };
  for (const Case& c : cases) {
    // The overrides of one round are replaced in the next, and a new slot is made each time so
    // that the form loads them afresh.
    settings->overrideForRun(keys::KeepEnglish.name, c.keepWord);
    settings->overrideForRun(keys::KeepSpace.name, c.keepSpace);
    settings->overrideForRun(keys::UnderlineType.name, c.type);
    ui::FormSlot<FrmSetting> frm = slot();
    FrmSetting& f = *frm;
    SCOPED_TRACE(ui::describe(f));
    EXPECT_EQ((std::vector<bool>{f.chkSpace.enabled(), f.cmbUnLineType.enabled(), f.chkShowFirstC.enabled(),
                                 f.txtUnlineLong.enabled()}),
              c.enabled);
    EXPECT_EQ(f.chkSpace.checked(), c.space);
  }
}

// A click empties the box so that the new bracket need not be typed over the old one. Leaving it
// empty brings the slash back, so a stray click does not lose the bracket.
TEST_F(FrmSettingTest, BracketBoxesEmptyOnClickAndComeBackWhenLeftEmpty) {
  run([](FrmSetting& f) {
    f.txtLeftCharter.click();
    EXPECT_EQ(f.txtLeftCharter.text(), u"");
    f.txtRightCharter.click();  // the left box loses the focus while empty
    EXPECT_EQ(f.txtLeftCharter.text(), u"/");
    f.txtRightCharter.type(u"]");
    f.txtLeftCharter.click();
    f.txtLeftCharter.type(u"[");
    f.OKButton.click();
  });
  EXPECT_EQ(stored()[u"左括号"], u"[");
  EXPECT_EQ(stored()[u"右括号"], u"]");
}

TEST_F(FrmSettingTest, ColourBoxesUseTheColourChooser) {
  // The answers are used up in order: the first chooser returns 255, the second is cancelled.
  screen.answerColor(255);
  screen.cancelColor();
  run([](FrmSetting& f) {
    f.txtColor[1].click();
    EXPECT_EQ(f.txtColor[1].foreColor(), 255);
    f.txtColor[2].click();  // cancelled: the colour stays
    EXPECT_EQ(f.txtColor[2].foreColor(), 16744448);
    f.OKButton.click();
  });
  ASSERT_EQ(screen.colorDialogs().size(), 2u);
  // The chooser gets an owner but no starting colour.
  EXPECT_FALSE(screen.colorDialogs()[0].initial.has_value());
  EXPECT_NE(screen.colorDialogs()[0].owner, nullptr);
  EXPECT_EQ(stored()[u"解释颜色"], u"255");
  EXPECT_EQ(stored()[u"变体单词颜色"], u"16744448");
}

// The ending is matched without regard to case, so A.USD counts; c.usd.bak ends in something else,
// and d.usd is a folder. The list is sorted, not in order of creation, which puts b.usd at
// position 1, where the stored position finds it.
TEST_F(FrmSettingTest, UserDictionariesAreTheUsdFilesOfTheFolder) {
  touch("b.usd");
  touch("A.USD");
  touch("notes.txt");
  touch("c.usd.bak");
  fs::create_directory(dir_ / "home" / "d.usd");
  settings->overrideForRun(keys::UseUserDictionary.name, u"1");
  settings->overrideForRun(keys::UserDictionaryIndex.name, u"1");
  ui::FormSlot<FrmSetting> frm = slot();
  FrmSetting& f = *frm;
  EXPECT_EQ(f.cmbUserDict.items(), (std::vector<u16string>{u"A.USD", u"b.usd"}));
  EXPECT_EQ(f.cmbUserDict.text(), u"b.usd");
  EXPECT_TRUE(f.chkUserDict.checked());
  EXPECT_EQ(lexicon->size(), 0u);  // choosing the stored dictionary discarded the lexicon
}

// A position goes stale when files come or go. Once a.usd exists, position 0 means a.usd, but the
// stored name still finds b.usd at position 1. If the name is gone as well, the position is tried,
// and 9 is out of range for two files, so the first is taken.
TEST_F(FrmSettingTest, TheStoredNameWinsOverAStalePosition) {
  touch("b.usd");
  touch("a.usd");  // added after b.usd was chosen at position 0
  settings->overrideForRun(keys::UserDictionaryIndex.name, u"0");
  settings->overrideForRun(keys::UserDictionaryName.name, u"b.usd");
  ui::FormSlot<FrmSetting> frm = slot();
  EXPECT_EQ(frm->cmbUserDict.text(), u"b.usd");
  settings->overrideForRun(keys::UserDictionaryName.name, u"gone.usd");
  settings->overrideForRun(keys::UserDictionaryIndex.name, u"9");
  ui::FormSlot<FrmSetting> again = slot();
  EXPECT_EQ(again->cmbUserDict.listIndex(), 0);  // neither the name nor the position: the first
  settings->overrideForRun(keys::UserDictionaryIndex.name, u"-1");  // stored when there was none
  ui::FormSlot<FrmSetting> third = slot();
  EXPECT_EQ(third->cmbUserDict.listIndex(), 0);
}

TEST_F(FrmSettingTest, UserDictionaryChoiceDiscardsTheLexicon) {
  run([this](FrmSetting& f) {
    // The box takes the click but switches itself off again, and the lexicon keeps its entry
    // because no dictionary was chosen.
    f.chkUserDict.click();  // no user dictionary: it cannot be set
    EXPECT_FALSE(f.chkUserDict.checked());
    EXPECT_EQ(lexicon->size(), 1u);
    f.CancelButton.click();
  });
  settings->overrideForRun(keys::UseUserDictionary.name, u"1");
  ui::FormSlot<FrmSetting> frm = slot();
  EXPECT_TRUE(frm->chkUserDict.checked());  // a stored 1 is still shown

  touch("a.usd");
  touch("b.usd");
  settings->overrideForRun(keys::UseUserDictionary.name, u"0");
  run([this](FrmSetting& f) {
    // The entry is added after the dialog has loaded, so a discard during loading cannot pass for
    // the one the click must cause. It is added again below to test the choice in the list by
    // itself.
    lexicon->addEntry(u"hello", u"|你好|he5lEu|hE5lEJ|");
    f.chkUserDict.click();
    EXPECT_TRUE(f.chkUserDict.checked());
    EXPECT_EQ(lexicon->size(), 0u);
    lexicon->addEntry(u"hello", u"|你好|he5lEu|hE5lEJ|");
    f.cmbUserDict.choose(1);
    EXPECT_EQ(lexicon->size(), 0u);
    f.CancelButton.click();  // the discard stays
  });
  EXPECT_TRUE(stored().empty());
}

TEST_F(FrmSettingTest, DictionariesOpenInTheEditorAsOneArgument) {
  const char* visual = std::getenv("VISUAL");
  const char* editor = std::getenv("EDITOR");
  // The values are copied because changing the environment may invalidate the pointers from
  // getenv. Afterwards the pointers only tell whether the variable was set.
  std::string oldVisual = visual ? visual : "", oldEditor = editor ? editor : "";
  // The name holds blanks and characters a shell would act on. It must arrive as a single
  // argument, unsplit and unexpanded.
  touch("my words; $(rm -rf x).usd");
  ::unsetenv("VISUAL");
  ::unsetenv("EDITOR");
  run([](FrmSetting& f) {
    f.cmdOpenRemove.click();  // no exclusion dictionary: nothing happens
    f.cmdOpenUse.click();
    f.CancelButton.click();
  });
  ASSERT_EQ(started.size(), 1u);
  const std::string usd = (dir_ / "home" / "my words; $(rm -rf x).usd").string();
  // With neither VISUAL nor EDITOR set, the desktop's own opener is used.
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", usd}));

  touch("排除词典.txt");
  ::setenv("EDITOR", "nano", 1);
  ::setenv("VISUAL", "  code  --wait ", 1);
  run([](FrmSetting& f) {
    f.cmdOpenRemove.click();
    f.CancelButton.click();
  });
  ASSERT_EQ(started.size(), 2u);
  // VISUAL wins over EDITOR and is split at runs of blanks, so an editor may bring its own
  // options; the path follows them as the last argument.
  EXPECT_EQ(started[1], (std::vector<std::string>{"code", "--wait", (dir_ / "home" / "排除词典.txt").string()}));

  ::unsetenv("VISUAL");
  run([](FrmSetting& f) {
    f.cmdOpenRemove.click();
    f.CancelButton.click();
  });
  EXPECT_EQ(started.back().front(), "nano");
  EXPECT_TRUE(screen.messages().empty());

  startFails = true;  // an editor that cannot be started is named
  run([](FrmSetting& f) {
    f.cmdOpenRemove.click();
    f.CancelButton.click();
  });
  ASSERT_EQ(screen.messages().size(), 1u);
  EXPECT_NE(screen.messages()[0].prompt.find(u"“nano”"), std::u16string::npos);

  // VISUAL is already unset at this point and needs restoring only if it existed. EDITOR still
  // holds nano, so it has to be removed when there was none before.
  if (visual) ::setenv("VISUAL", oldVisual.c_str(), 1);
  if (editor) ::setenv("EDITOR", oldEditor.c_str(), 1);
  else ::unsetenv("EDITOR");
}

TEST_F(FrmSettingTest, WithoutVoicesTheVoiceIsNotStoredAndTheUserIsTold) {
  withVoices = false;
  // This goes through set, so it is in the file before the dialog opens and OK could overwrite it.
  settings->set(keys::Voice.name, u"5");
  run([](FrmSetting& f) {
    EXPECT_EQ(f.cmbSpV.listCount(), 0);
    f.OKButton.click();
  });
  std::map<u16string, u16string> s = stored();
  EXPECT_EQ(s[u"朗读语音"], u"5");  // the voice saved before stays
  EXPECT_EQ(s.count(u"朗读语音索引"), 0u);
  EXPECT_EQ(s[u"保留空格"], u"0");
  // The full save writes 27 keys. Here the position of the voice is missing, and the voice itself
  // counts because it was saved beforehand.
  EXPECT_EQ(s.size(), 26u);
  ASSERT_EQ(screen.messages().size(), 1u);
  EXPECT_EQ(screen.messages()[0].prompt, u"没有可选的朗读语音，“朗读语音”没有保存。");
}

TEST_F(FrmSettingTest, ATypedLengthMustBeAGapLength) {
  run([](FrmSetting& f) {
    // Dropping the word and choosing type 2 opens the length box, as the user would have to before
    // typing in it.
    f.chkEN.click();
    f.cmbUnLineType.choose(2);
    // The four inputs are no number, below the range, above it, and empty. Each must leave the
    // dialog open with the focus back in the box and add one message, hence four messages and none
    // for 25.
    for (const char16_t* bad : {u"abc", u"-3", u"256", u""}) {
      f.txtUnlineLong.type(bad);
      f.OKButton.click();
      EXPECT_TRUE(f.visible()) << text::toUtf8(bad);
      EXPECT_TRUE(f.txtUnlineLong.hasFocus());
    }
    f.txtUnlineLong.type(u"25");
    f.OKButton.click();
    EXPECT_TRUE(f.unloaded());
  });
  ASSERT_EQ(screen.messages().size(), 4u);
  EXPECT_NE(screen.messages()[0].prompt.find(u"0 到 255"), std::u16string::npos);
  EXPECT_EQ(stored()[u"固定下划线长度"], u"25");
}

TEST_F(FrmSettingTest, HandEditedValuesLoadAsDefaults) {
  const std::pair<Key, const char16_t*> edits[] = {
      {keys::PhoneticPosition, u"7"}, {keys::Highlight, u"-1"},       {keys::Volume, u"500"},
      {keys::Rate, u"x"},             {keys::PhoneticColor, u"-5"},   {keys::KeepChinese, u"2"},
      {keys::UnderlineLength, u"lang"}, {keys::KeepEnglish, u"0"},      {keys::KeepSpace, u"7"},
  };
  // Each value is one that the dialog could not show: a position past the end of its list, a
  // number outside its range, or text where a number belongs.
  for (const auto& [key, v] : edits) settings->set(key.name, v);
  run([](FrmSetting& f) {
    EXPECT_EQ(f.cmbInserPos.listIndex(), 0);
    EXPECT_EQ(f.cmbHighLightD.listIndex(), 0);
    EXPECT_EQ(f.VolumeSldr.value(), 80);  // outside 0–100: the default
    EXPECT_EQ(f.RateSldr.value(), 0);
    EXPECT_EQ(f.txtColor[0].foreColor(), 16711680);
    EXPECT_EQ(f.chkCN.value(), 0);  // neither 0 nor 1: the default
    EXPECT_FALSE(f.chkSpace.checked());  // the dialog's own default for the gap
    f.OKButton.click();  // the untouched length is stored back as it was
    EXPECT_TRUE(f.unloaded());
  });
  // The two bad values end differently: the length is checked only after typing and survives as
  // text, while the position 7 was shown as entry 0 and is saved as 0.
  EXPECT_EQ(stored()[u"固定下划线长度"], u"lang");
  EXPECT_EQ(stored()[u"音标位置"], u"0");
}

TEST_F(FrmSettingTest, AFailedWriteKeepsTheDialogOpen) {
  // A path that is a folder cannot be written as a file, which makes the save fail. The store is
  // replaced before run because the form takes its store when it is built.
  fs::create_directories(dir_ / "blocked");
  settings = std::make_unique<platform::SettingsStore>(dir_ / "blocked");  // a folder, not a file
  run([this](FrmSetting& f) {
    f.OKButton.click();
    EXPECT_TRUE(f.visible());
    EXPECT_FALSE(f.stored());
    ASSERT_EQ(screen.messages().size(), 1u);
    EXPECT_NE(screen.messages()[0].prompt.find(u"无法保存设置"), std::u16string::npos);
    f.CancelButton.click();
  });
  // A failed save must leave the store as it was; otherwise the session would go on with settings
  // that are not on disk. text then answers with the default, 80.
  EXPECT_FALSE(settings->has(keys::Volume.name));  // not even in memory
  EXPECT_EQ(settings->text(keys::Volume), u"80");
}

}  // namespace
}  // namespace sonavel::settings
