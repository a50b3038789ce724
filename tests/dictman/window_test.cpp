// The dictionary window: loading, reading vocabulary files, importing,
// ReadInfo, the batch lookup and the list view's gestures.
#include <gtest/gtest.h>

#include "fixture.h"
#include "lexicon/notation.h"
#include "settings/keys.h"

namespace sonavel::dictman {
namespace {

using testing::Fixture;
namespace keys = settings::keys;

TEST(Window, LoadPinsTheOldNotationAndUnloadRestoresItAndDropsTheLexicon) {
  Fixture t;
  t.settings.set(keys::PhoneticStyle.name, u"1");
  FrmDict& f = t.frm();
  EXPECT_EQ(f.caption(), u"词典管理");
  EXPECT_EQ(t.settings.text(keys::PhoneticStyle), u"0");
  EXPECT_EQ(f.bytSavedStyle, 1);
  EXPECT_EQ(f.strMainDictPath, t.mainDictionary());
  EXPECT_FALSE(f.blnFileLoaded);
  EXPECT_GT(t.lexicon.size(), 0u);

  ASSERT_EQ(f.lstVUserAdd.columnCount(), 6);
  const char16_t* headers[] = {u"单词", u"解释", u"旧版音标", u"新版音标", u"词库", u"序号"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.lstVUserAdd.column(i).text, headers[i]);
  EXPECT_EQ(f.lstVUserAdd.column(0).width, ui::ColumnHeader::kDefaultWidth);
  EXPECT_EQ(f.lstVUserAdd.column(4).width, f.width() / 15);
  EXPECT_EQ(f.lstVUserAdd.column(5).width, f.width() / 15);

  t.manager.frmDict().unload();
  EXPECT_EQ(t.settings.text(keys::PhoneticStyle), u"1");
  EXPECT_EQ(t.lexicon.size(), 0u);
  // A window made again loads again.
  EXPECT_EQ(t.frm().lstVUserAdd.columnCount(), 6);
}

TEST(Window, ReadingVocabularyFiles) {
  Fixture t;
  FrmDict& f = t.frm();
  const auto file = t.writeFile(u"list.txt",
                                u"apple\t苹果\r\nnotab\r\n\"Pear\"\t梨\r\napple\t again\r\nApple\t大写\r\n", false);
  f.txtDe.setText(u"T");
  t.ui.answerFile(text::fromUtf8(file.string()));
  f.cmdBatImport.click();
  EXPECT_EQ(t.readyEntries(), (std::vector<std::u16string>{u"apple", u"Pear", u"Apple"}));
  EXPECT_EQ(f.lblInfo.caption(), u"3");
  EXPECT_TRUE(f.blnFileLoaded);
  EXPECT_EQ(f.strSeparator, u"\t");
  EXPECT_TRUE(f.dicSeen.empty());
  EXPECT_EQ(t.ui.fileDialogs().back().filter, u"文本文件(*.txt)|*.txt");

  // Without a separator each line is the word, inner spaces included.
  f.txtDe.click();  // clicking into the box empties it
  EXPECT_EQ(f.txtDe.text(), u"");
  const auto plain = t.writeFile(u"plain.txt", u"ice cream\r\nice  cream\r\n\r\nice cream\r\n", false);
  t.ui.answerFile(text::fromUtf8(plain.string()));
  f.cmdBatImport.click();
  EXPECT_EQ(t.readyEntries(), (std::vector<std::u16string>{u"ice cream", u"ice  cream"}));

  // A cancelled dialog or a missing file changes nothing.
  f.cmdBatImport.click();
  t.ui.answerFile(text::fromUtf8((t.dir / "missing.txt").string()));
  f.cmdBatImport.click();
  EXPECT_EQ(f.lstReady.listCount(), 2);
}

TEST(Window, AnImportStopsAtTheCap) {
  Fixture t;
  std::u16string words;
  for (int i = 0; i < 10005; ++i) words += u"w" + text::number(i) + u"\r\n";
  ASSERT_TRUE(t.frm().readVocabulary(t.writeFile(u"big.txt", words, false)));
  EXPECT_EQ(t.frm().lstReady.listCount(), static_cast<int>(kMaxImportWords));
  EXPECT_EQ(t.frm().lstReady.list(9997), u"w9997");
}

TEST(Window, AUsdLineAndTheSameCsvLineImportToTheSameRow) {
  Fixture t;
  FrmDict& f = t.frm();
  f.lstReady.addItem(u"leftover");
  const auto usd = t.writeFile(u"in.usd", u"[word]\r\napple=|我的苹果|5Apl|5Apl|\r\nzebra=|斑马|5zi:brE|5zi:brE|\r\n"
                                          u"apple=|重复|x|y|\r\nApple=|大写|X|Y|\r\n", false);
  t.ui.answerFile(text::fromUtf8(usd.string()));
  f.cmdImportAdd.click();
  ASSERT_EQ(f.lstVUserAdd.count(), 3);
  EXPECT_EQ(t.row(0), u"apple|我的苹果|5Apl|5Apl|有|00001");
  EXPECT_EQ(t.row(1), u"zebra|斑马|5zi:brE|5zi:brE|无|00002");
  EXPECT_EQ(t.row(2), u"Apple|大写|X|Y|无|00003");  // looked up as read, without case folding
  EXPECT_EQ(f.lstVUserAdd.item(0).foreColor, 255);
  EXPECT_EQ(f.lstVUserAdd.item(1).foreColor, ui::kWindowText);
  EXPECT_EQ(f.lblBack.caption(), u"共：3条，已有：1条");
  EXPECT_TRUE(f.lstReady.items().empty());
  EXPECT_TRUE(f.blnFileLoaded);
  EXPECT_GE(t.ui.doEventsCount(), 3);  // the window stays responsive

  const auto csv = t.writeFile(u"in.csv", u"apple,我的苹果,5Apl,5Apl\r\n", false);
  t.ui.answerFile(text::fromUtf8(csv.string()));
  f.cmdImportAdd.click();
  ASSERT_EQ(f.lstVUserAdd.count(), 1);
  EXPECT_EQ(t.row(0), u"apple|我的苹果|5Apl|5Apl|有|00001");
  EXPECT_EQ(f.lblBack.caption(), u"共：1条，已有：1条");
}

TEST(Window, ARowRemovedWhileTheImportYieldsIsNotWrittenTo) {
  Fixture t;
  FrmDict& f = t.frm();
  const auto usd = t.writeFile(u"in.usd", u"a=|1|x|y|\r\nb=|2|x|y|\r\n", false);
  t.ui.atDoEvents(1, [&] {
    f.lstVUserAdd.clickItem(0);
    f.lstVUserAdd.pressKey(ui::vbKeyX, ui::vbCtrlMask);
  });
  ASSERT_TRUE(f.importDictionary(usd));
  ASSERT_EQ(f.lstVUserAdd.count(), 1);
  EXPECT_EQ(t.row(0), u"b|2|x|y|无|00001");  // numbered by the rows there are
}

TEST(Window, ReadInfoOfAListedWordOfflineShowsTheConversionOfItsOldNotation) {
  Fixture t;
  FrmDict& f = t.frm();
  // dog's dictionary value has dDg as its new notation; the field shows the conversion.
  std::u16string w = u"  Dog ";
  t.manager.ReadInfo(w);
  EXPECT_EQ(w, u"dog");
  EXPECT_EQ(f.txtInfo[0].text(), u"狗");
  EXPECT_EQ(f.txtInfo[1].text(), u"dCg");
  EXPECT_EQ(f.txtInfo[2].text(), lexicon::OldToNewSymbol(u"dCg"));
  EXPECT_EQ(f.txtReference[1].text(), u"");  // a listed word needs no derived phonetic
  EXPECT_EQ(t.onlineLookups, 0);

  // Any later change of the old notation is followed.
  f.txtInfo[1].type(u"hCt");
  EXPECT_EQ(f.txtInfo[2].text(), u"hDt");
}

TEST(Window, ReadInfoDerivesUnlistedWordsAndPhrases) {
  Fixture t;
  FrmDict& f = t.frm();
  struct Case {
    const char16_t* word;
    const char16_t* phonetic;   // txtInfo 1
    const char16_t* reference;  // txtReference 1
  };
  const Case cases[] = {
      {u"cats", u"kAts", u"kAts"},          // through the stem
      {u"ice-cream", u"ais kri:m", u""},    // listed with a space in place of the hyphen
      {u"hot-dog", u"hCt dCg", u""},        // else each part
      {u"hot dogs", u"hCt dCgz", u""},
      {u"books.", u"buks", u"buks"},        // "." removed
      {u"qqqz", u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string w = c.word;
    t.manager.ReadInfo(w);
    EXPECT_EQ(f.txtInfo[1].text(), c.phonetic) << text::toUtf8(c.word);
    EXPECT_EQ(f.txtReference[1].text(), c.reference) << text::toUtf8(c.word);
  }
}

TEST(Window, ReadInfoOnline) {
  Fixture t;
  FrmDict& f = t.frm();
  t.isOnline = true;
  t.answer = [](online::OnlineLookupState& s, bool english) {
    EXPECT_TRUE(english);
    s.strOnlineDef = s.strOnlineWord == u"nope" ? u"Not Found" : u"网上的意思";
    s.strOnlinePron = u"[k\u00E6ts]";
  };
  // An unlisted word: the meaning lands in the blank explanation, the
  // phonetic (Unicode, brackets off) in both its boxes.
  std::u16string w = u"cats";
  t.manager.ReadInfo(w);
  EXPECT_EQ(t.online.strOnlineWord, u"cats");
  EXPECT_EQ(f.txtInfo[0].text(), u"网上的意思");
  EXPECT_EQ(f.txtReference[2].text(), u"");
  EXPECT_EQ(f.txtReference[0].text(), u"kAts");
  EXPECT_EQ(t.online.strOnlinePron, u"k\u00E6ts");
  EXPECT_EQ(f.txtInfo[1].text(), u"kAts");
  EXPECT_EQ(f.txtReference[1].text(), u"kAts");

  // A listed word keeps its own explanation; the online one is a reference.
  w = u"cat";
  t.manager.ReadInfo(w);
  EXPECT_EQ(f.txtInfo[0].text(), u"猫");
  EXPECT_EQ(f.txtReference[2].text(), u"网上的意思");

  // "Not Found" is no meaning, and a stale one does not stay beside the next word.
  w = u"nope";
  t.manager.ReadInfo(w);
  EXPECT_EQ(t.online.strOnlineDef, u"");
  EXPECT_EQ(f.txtInfo[0].text(), u"");
  EXPECT_EQ(f.txtReference[2].text(), u"");
}

TEST(Window, ReadInfoKeepsTheFieldsOfTheSelectedRowForItsWord) {
  Fixture t;
  FrmDict& f = t.frm();
  ui::ListItem& row = f.lstVUserAdd.addItem(u"zebra");
  row.setSubItem(1, u"斑马");
  row.setSubItem(2, u"5zi:brE");
  f.lstVUserAdd.clickItem(0);
  EXPECT_EQ(f.txtWord.text(), u"zebra");
  EXPECT_EQ(f.txtInfo[1].text(), u"5zi:brE");
  f.cmdRead.click();
  EXPECT_EQ(f.txtInfo[0].text(), u"斑马");
  EXPECT_EQ(f.txtInfo[1].text(), u"5zi:brE");
}

TEST(Window, BatchLookupOfThreeWordsShowsItsProgressAndTotals) {
  Fixture t;
  FrmDict& f = t.frm();
  for (const char16_t* w : {u"apple", u" cats ", u"qqqz"}) f.lstReady.addItem(w);
  std::vector<std::u16string> shown;
  f.lblBack.changed.connect([&](ui::Property p) {
    if (p == ui::Property::Caption) shown.push_back(f.lblBack.caption());
  });
  std::vector<int> bar;
  f.lblprogress.changed.connect([&](ui::Property p) {
    if (p == ui::Property::Geometry) bar.push_back(f.lblprogress.width());
  });
  f.cmdBatD.click();
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"33 %", u"66 %", u"100 %", u"共：3条，已有：1条"}));
  const int full = f.lblBack.width();
  EXPECT_EQ(bar, (std::vector<int>{0, full / 3, 2 * full / 3, full}));
  ASSERT_EQ(f.lstVUserAdd.count(), 3);
  EXPECT_EQ(t.row(0), u"apple|苹果|5Apl|5Apl|有|00001");
  EXPECT_EQ(t.row(1), u"cats||kAts|kAts|无|00002");  // trimmed, derived through the stem
  EXPECT_EQ(f.lstVUserAdd.item(0).foreColor, 255);
  EXPECT_EQ(t.row(2), u"qqqz||||无|00003");
  EXPECT_EQ(f.lstReady.listIndex(), 2);
  EXPECT_EQ(f.txtWord.text(), u"qqqz");
}

TEST(Window, BatchLookupLooksUpAnEntryThatWasAlreadySelected) {
  Fixture t;
  FrmDict& f = t.frm();
  f.lstReady.addItem(u"cat");
  f.lstReady.choose(0);
  f.txtInfo[0].type(u"edited");
  f.cmdBatD.click();
  EXPECT_EQ(t.row(0), u"cat|猫|kAt|kAt|有|00001");
}

TEST(Window, ListViewGestures) {
  Fixture t;
  FrmDict& f = t.frm();
  for (const char16_t* w : {u"b", u"C", u"a"}) f.lstVUserAdd.addItem(w);
  auto words = [&] {
    std::vector<std::u16string> out;
    for (int i = 0; i < f.lstVUserAdd.count(); ++i) out.push_back(f.lstVUserAdd.item(i).text);
    return out;
  };
  // The first column is the initial sort column: its first click flips it.
  f.lstVUserAdd.clickColumn(0);
  EXPECT_EQ(words(), (std::vector<std::u16string>{u"C", u"b", u"a"}));
  EXPECT_EQ(f.lstVUserAdd.column(0).tag, u"desc");
  f.lstVUserAdd.clickColumn(0);
  EXPECT_EQ(words(), (std::vector<std::u16string>{u"a", u"b", u"C"}));

  // Ctrl+X removes the selected row, and only Ctrl+X does.
  f.lstVUserAdd.clickItem(1);
  f.lstVUserAdd.pressKey(ui::vbKeyX, 0);
  f.lstVUserAdd.pressKey(ui::vbKeyX, ui::vbCtrlMask | ui::vbShiftMask);
  EXPECT_EQ(f.lstVUserAdd.count(), 3);
  f.lstVUserAdd.pressKey(ui::vbKeyX, ui::vbCtrlMask);
  EXPECT_EQ(words(), (std::vector<std::u16string>{u"a", u"C"}));
}

TEST(Window, EditingControls) {
  Fixture t;
  FrmDict& f = t.frm();
  // "获取" adds the word to the vocabulary list until a file has been read.
  f.txtWord.type(u"Cat");
  f.cmdRead.click();
  f.txtWord.type(u"cat");
  f.cmdRead.click();
  EXPECT_EQ(t.readyEntries(), (std::vector<std::u16string>{u"Cat"}));
  EXPECT_EQ(f.txtInfo[0].text(), u"猫");

  // A click on an entry brings it in and looks it up.
  f.lstReady.addItem(u"dog");
  f.lstReady.choose(1);
  EXPECT_EQ(f.txtWord.text(), u"dog");
  EXPECT_EQ(f.txtInfo[1].text(), u"dCg");

  // The reference buttons take a reference of more than one character.
  f.txtReference[1].type(u"x");
  f.cmdgetDown[1].click();
  EXPECT_EQ(f.txtInfo[1].text(), u"dCg");
  f.txtReference[0].type(u"dCgz");
  f.cmdgetDown[0].click();
  EXPECT_EQ(f.txtInfo[1].text(), u"dCgz");

  f.cmdSpeek.click();
  f.cmdShowSym.click();
  EXPECT_EQ(t.spoken, (std::vector<std::u16string>{u"dog"}));
  EXPECT_EQ(t.charts, 1);
}

}  // namespace
}  // namespace sonavel::dictman
