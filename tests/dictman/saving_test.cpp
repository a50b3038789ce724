// What the dictionary window writes.
#include <gtest/gtest.h>

#include "fixture.h"

namespace sonavel::dictman {
namespace {

using testing::Fixture;

// The vocabulary list of a test, read as from a file.
void readList(Fixture& t, std::u16string_view words) {
  ASSERT_TRUE(t.frm().readVocabulary(t.writeFile(u"list.txt", words, false)));
}

void fill(FrmDict& f, std::u16string_view explanation, std::u16string_view old) {
  f.txtInfo[0].type(explanation);
  f.txtInfo[1].type(old);  // the new notation follows
}

TEST(Saving, AnEntryGoesToTheMainDictionaryAndTheChangeLogAndTheNextWordComesIn) {
  Fixture t;
  FrmDict& f = t.frm();
  readList(t, u"zebra\r\ncat\r\nbook\r\n");
  f.lstReady.choose(0);
  EXPECT_EQ(f.txtWord.text(), u"zebra");
  fill(f, u"斑马", u"5zi:brE");
  f.cmdSave.click();

  const std::u16string dict = t.readFile(t.mainDictionary());
  EXPECT_EQ(dict, std::u16string(testing::kDictionary) + u"[word]\r\nzebra=|斑马|5zi:brE|5zi:brE|\r\n");
  EXPECT_EQ(t.readFile(t.folder.file(u"用户添加修改记录.txt")), u"[用户添加修改记录]\r\nzebra=|斑马|5zi:brE|5zi:brE|\r\n");
  // The saved word is gone, the next one is selected and looked up.
  EXPECT_EQ(t.readyEntries(), (std::vector<std::u16string>{u"cat", u"book"}));
  EXPECT_EQ(f.lblInfo.caption(), u"2");
  EXPECT_EQ(f.lstReady.listIndex(), 0);
  EXPECT_EQ(f.txtWord.text(), u"cat");
  EXPECT_EQ(f.txtInfo[0].text(), u"猫");

  // A listed word's saved entry replaces its line, where the lexicon reads it.
  f.txtInfo[0].type(u"小猫");
  f.cmdSave.click();
  EXPECT_NE(t.readFile(t.mainDictionary()).find(u"\r\ncat=|小猫|kAt|kAt|\r\ndog="), std::u16string::npos);
  t.manager.frmDict().unload();  // discards the lexicon
  t.lexicon.LoadDict();
  EXPECT_EQ(t.lexicon.lookup(u"cat"), u"|小猫|kAt|kAt|");
  EXPECT_EQ(t.lexicon.lookup(u"zebra"), u"|斑马|5zi:brE|5zi:brE|");
}

TEST(Saving, AnIncompleteEntryWritesNothingAndStaysSelected) {
  Fixture t;
  FrmDict& f = t.frm();
  readList(t, u"zebra\r\nyak\r\n");
  f.lstReady.choose(1);
  f.txtInfo[0].type(u"牦牛");  // no phonetic
  f.cmdSave.click();
  EXPECT_EQ(t.readFile(t.mainDictionary()), testing::kDictionary);
  EXPECT_FALSE(std::filesystem::exists(t.folder.file(u"用户添加修改记录.txt")));
  EXPECT_EQ(f.lstReady.listCount(), 2);
  EXPECT_EQ(f.lstReady.listIndex(), 1);
  EXPECT_EQ(f.txtInfo[0].text(), u"牦牛");  // the user's typing stays
  EXPECT_EQ(f.lblInfo.caption(), u"2");

  // Saving the last entry removes it and selects nothing further.
  fill(f, u"牦牛", u"jAk");
  f.cmdSave.click();
  EXPECT_EQ(t.readyEntries(), (std::vector<std::u16string>{u"zebra"}));
  EXPECT_EQ(f.lstReady.listIndex(), -1);
}

TEST(Saving, AFailedWriteIsShownAndLosesNothing) {
  Fixture t;
  FrmDict& f = t.frm();
  readList(t, u"zebra\r\n");
  f.lstReady.choose(0);
  // The code page has no ɪ: the entry cannot be written as it is.
  fill(f, u"斑马 \u026A", u"5zi:brE");
  f.cmdSave.click();
  ASSERT_EQ(t.ui.messages().size(), 1u);
  EXPECT_NE(t.ui.messages()[0].prompt.find(text::fromUtf8(t.mainDictionary().string())), std::u16string::npos);
  EXPECT_EQ(t.ui.messages()[0].title, u"保存失败");
  EXPECT_EQ(t.readFile(t.mainDictionary()), testing::kDictionary);
  EXPECT_EQ(t.readyEntries(), (std::vector<std::u16string>{u"zebra"}));
  EXPECT_EQ(f.txtInfo[0].text(), u"斑马 \u026A");

  // A bulk add that fails leaves the dictionary as it was and reports no success.
  f.lstVUserAdd.addItem(u"yak").subItems = {u"牦牛", u"jAk", u"j\u026Ak", u"无"};
  f.cmdUerAdd.click();
  ASSERT_EQ(t.ui.messages().size(), 2u);
  EXPECT_EQ(t.ui.messages()[1].title, u"保存失败");
  EXPECT_EQ(t.readFile(t.mainDictionary()), testing::kDictionary);
}

TEST(Saving, FieldsGoBackIntoTheSelectedRow) {
  Fixture t;
  FrmDict& f = t.frm();
  f.lstVUserAdd.addItem(u"zebar");
  f.cmdSaveItem.click();  // nothing selected: nothing happens
  f.lstVUserAdd.clickItem(0);
  f.txtWord.type(u"zebra");
  fill(f, u"斑马", u"5zi:brE");
  f.cmdSaveItem.click();
  EXPECT_EQ(t.row(0), u"zebra|斑马|5zi:brE|5zi:brE||");
}

TEST(Saving, RowsAsCsvComeBackOnImport) {
  Fixture t;
  FrmDict& f = t.frm();
  readList(t, u"ice cream\r\nzebra\r\n");
  f.cmdBatD.click();
  f.lstVUserAdd.clickItem(1);
  fill(f, u"斑马", u"5zi:brE");
  f.cmdSaveItem.click();
  const std::u16string out = text::fromUtf8((t.dir / "rows.csv").string());
  t.ui.answerFile(out);
  f.cmdSaveas.click();
  EXPECT_EQ(t.ui.messageTexts().back(), u"保存完成！");
  EXPECT_EQ(t.readFile(t.dir / "rows.csv"),
            u"\"ice cream\",\"冰淇淋\",\"ais kri:m\",\"aIs kri:m\",\"有\",\"00001\"\r\n"
            u"\"zebra\",\"斑马\",\"5zi:brE\",\"5zi:brE\",\"无\",\"00002\"\r\n");

  const std::vector<std::u16string> before{t.row(0), t.row(1)};
  t.ui.answerFile(out);
  f.cmdImportAdd.click();
  EXPECT_EQ((std::vector<std::u16string>{t.row(0), t.row(1)}), before);
}

TEST(Saving, RowsAsADictionaryAreAppended) {
  Fixture t;
  FrmDict& f = t.frm();
  f.lstVUserAdd.addItem(u"a").subItems = {u"一", u"ei", u"eI"};
  f.lstVUserAdd.addItem(u"b").subItems = {u"二", u"bi:", u"bi:"};
  const auto file = t.writeFile(u"mine.txt", u"old=|x|y|z|", false);  // no final line end
  for (int i = 0; i < 2; ++i) {
    t.ui.answerFile(text::fromUtf8(file.string()));
    f.cmdSaveas.click();
  }
  EXPECT_EQ(t.readFile(file), u"old=|x|y|z|\r\na=|一|ei|eI|\r\nb=|二|bi:|bi:|\r\na=|一|ei|eI|\r\nb=|二|bi:|bi:|\r\n");

  // Only the selected rows, when asked: with none selected the file is
  // created (or kept) without lines, and the save is still complete.
  f.chkSelectOnly.click();
  const auto empty = t.dir / "none.usd";
  t.ui.answerFile(text::fromUtf8(empty.string()));
  f.cmdSaveas.click();
  EXPECT_EQ(t.readFile(empty), u"");
  EXPECT_EQ(t.ui.messageTexts().back(), u"保存完成！");
  f.lstVUserAdd.clickItem(1);
  t.ui.answerFile(text::fromUtf8(empty.string()));
  f.cmdSaveas.click();
  EXPECT_EQ(t.readFile(empty), u"b=|二|bi:|bi:|\r\n");

  // A cancelled dialog writes nothing.
  f.cmdSaveas.click();
  EXPECT_EQ(t.readFile(empty), u"b=|二|bi:|bi:|\r\n");
}

TEST(Saving, BulkAddAppendsNewWordsAndReplacesListedOnes) {
  Fixture t;
  FrmDict& f = t.frm();
  const auto in = t.writeFile(u"in.usd",
                              u"cat=|小猫|kAt|kAt|\r\nzebra=|斑马|5zi:brE|5zi:brE|\r\n"
                              u"yak=|牦牛|jAk||\r\nemu=||5i:mju:|5i:mju:|\r\n",
                              false);
  ASSERT_TRUE(f.importDictionary(in));
  f.cmdUerAdd.click();
  EXPECT_EQ(t.ui.messageTexts().back(), u"保存完成！");
  std::u16string want = testing::kDictionary;
  const std::u16string_view cat = u"cat=|猫|";
  want.replace(want.find(cat), cat.size(), u"cat=|小猫|");
  want += u"zebra=|斑马|5zi:brE|5zi:brE|\r\nemu=||5i:mju:|5i:mju:|\r\n";  // yak lacks its new notation
  EXPECT_EQ(t.readFile(t.mainDictionary()), want);
  EXPECT_EQ(t.lexicon.size(), 0u);  // discarded: the next lookup reads the files again

  // A second run with the rows now listed replaces instead of adding lines.
  ASSERT_TRUE(f.importDictionary(in));
  EXPECT_EQ(f.lblBack.caption(), u"共：4条，已有：3条");
  f.cmdUerAdd.click();
  EXPECT_EQ(t.readFile(t.mainDictionary()), want);
}

TEST(Saving, BulkAddOfACapitalisedWordReplacesTheLineTheLexiconReads) {
  Fixture t;
  FrmDict& f = t.frm();
  // Imported as read, "Cat" is not listed; appending it would leave a line
  // that the first "cat" line hides for ever.
  ASSERT_TRUE(f.importDictionary(t.writeFile(u"in.csv", u"Cat,小猫,kAt,kAt\r\n", false)));
  EXPECT_EQ(t.row(0), u"Cat|小猫|kAt|kAt|无|00001");
  f.cmdUerAdd.click();
  std::u16string want = testing::kDictionary;
  const std::u16string_view cat = u"cat=|猫|";
  want.replace(want.find(cat), cat.size(), u"cat=|小猫|");
  EXPECT_EQ(t.readFile(t.mainDictionary()), want);
  t.lexicon.LoadDict();
  EXPECT_EQ(t.lexicon.lookup(u"cat"), u"|小猫|kAt|kAt|");
}

TEST(Saving, AWordPastedWithATypographicApostropheIsTheEntryWithAStraightOne) {
  Fixture t;
  FrmDict& f = t.frm();
  readList(t, u"it’s\r\n");
  f.cmdBatD.click();
  EXPECT_EQ(t.row(0), u"it’s|它是|its|Its|有|00001");
  f.lstVUserAdd.clickItem(0);
  f.txtInfo[0].type(u"它是（缩写）");
  f.cmdSaveItem.click();
  f.cmdUerAdd.click();
  std::u16string want = testing::kDictionary;
  const std::u16string_view its = u"it's=|它是|";
  want.replace(want.find(its), its.size(), u"it's=|它是（缩写）|");
  EXPECT_EQ(t.readFile(t.mainDictionary()), want);
}

TEST(Saving, TheVocabularyList) {
  Fixture t;
  FrmDict& f = t.frm();
  f.cmdSaveas1.click();  // empty list: no dialog
  EXPECT_TRUE(t.ui.fileDialogs().empty());
  f.lstReady.addItem(u"a");
  f.lstReady.addItem(u"b");
  const auto file = t.writeFile(u"words.txt", u"old content that goes\r\n", false);
  t.ui.answerFile(text::fromUtf8(file.string()));
  f.cmdSaveas1.click();
  EXPECT_EQ(platform::readFile(file), "a=1\r\nb=1\r\n");
  EXPECT_EQ(t.ui.messageTexts().back(), u"保存完成！");
}

}  // namespace
}  // namespace sonavel::dictman
