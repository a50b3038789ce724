// Message boxes, file-dialog filters, and the headless dialog answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui.h"

using namespace sonavel::ui;

namespace {

TEST(MsgBoxFlags, ButtonsDefaultAndCancel) {
  struct Case {
    int flags;
    std::vector<int> buttons;
    int byEnter;
    // 0 means Escape gives no answer: in these cases that is a box with several buttons and no
    // vbCancel. A lone OK button also answers to Escape.
    int byEscape;
  };
  const Case cases[] = {
      {vbOKOnly | vbInformation, {vbOK}, vbOK, vbOK},
      {vbOKCancel | vbQuestion, {vbOK, vbCancel}, vbOK, vbCancel},
      {vbYesNo | vbQuestion | vbDefaultButton2, {vbYes, vbNo}, vbNo, 0},
      {vbYesNoCancel | vbDefaultButton3, {vbYes, vbNo, vbCancel}, vbCancel, vbCancel},
      {vbAbortRetryIgnore | vbCritical, {vbAbort, vbRetry, vbIgnore}, vbAbort, 0},
      {vbRetryCancel | vbDefaultButton3, {vbRetry, vbCancel}, vbRetry, vbCancel},  // no third button
  };
  for (const auto& c : cases) {
    // All cases fail on the same lines, so the trace puts the flags into the failure message.
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(msgBoxButtons(c.flags), c.buttons);
    EXPECT_EQ(msgBoxDefaultButton(c.flags), c.byEnter);
    EXPECT_EQ(msgBoxCancelButton(c.flags), c.byEscape);
  }
}

TEST(FileFilter, ParsesTheOriginalSyntax) {
  // Descriptions and patterns alternate between the bars, so six parts make three filters. The
  // patterns inside a description's brackets are only text.
  auto f = parseFilter(u"文本文件(*.txt)|*.txt|用户词典(*.usd)|*.usd|Excel CSV(逗号分隔符)(*.csv)|;*.csv");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].description, u"文本文件(*.txt)");
  EXPECT_EQ(f[0].patterns, std::vector<std::u16string>{u"*.txt"});
  EXPECT_EQ(f[2].patterns, std::vector<std::u16string>{u"*.csv"});  // the stray ";" is dropped

  // The last description has no pattern after it and gets *, which matches every name.
  auto g = parseFilter(u"词典|*.txt;*.usd|所有文件");
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].patterns, (std::vector<std::u16string>{u"*.txt", u"*.usd"}));
  EXPECT_EQ(g[1].patterns, std::vector<std::u16string>{u"*"});
  EXPECT_TRUE(parseFilter(u"").empty());

  // The comparison ignores case: Words.TXT fits *.txt.
  EXPECT_TRUE(matchesFilter(u"/home/a/Words.TXT", g[0]));
  EXPECT_TRUE(matchesFilter(u"my.usd", g[0]));
  EXPECT_FALSE(matchesFilter(u"/x.txt/notes.doc", g[0]));  // only the name counts
  // Brackets and # stand for themselves here, unlike in the patterns of text::like, so a1.txt does
  // not fit.
  FileFilter odd{u"", {u"[a]#.txt"}};
  EXPECT_TRUE(matchesFilter(u"[a]#.txt", odd));  // no pattern lists in file names
  EXPECT_FALSE(matchesFilter(u"a1.txt", odd));
}

TEST(Headless, MessageBoxesAnswerFromTheQueueAndAreRecorded) {
  HeadlessBackend headless;
  headless.answerMessage(vbNo);
  EXPECT_EQ(MsgBox(u"确定删除？", vbYesNo | vbQuestion, u"温馨提示"), vbNo);
  // The one queued answer is used up, so this box falls back to its default, the second button.
  EXPECT_EQ(MsgBox(u"再问一次", vbYesNo | vbDefaultButton2), vbNo);  // the default button
  EXPECT_EQ(MsgBox(u"保存完成！"), vbOK);  // no title: the application's
  // vbYes is not a button of the OK box that follows, so using the answer throws instead of
  // passing unnoticed.
  headless.answerMessage(vbYes);
  EXPECT_THROW(MsgBox(u"只有确定", vbOKOnly), std::logic_error);  // a fault of the test script

  // Four boxes were asked for, but the one that threw is not recorded.
  ASSERT_EQ(headless.messages().size(), 3u);
  const auto& first = headless.messages()[0];
  EXPECT_EQ(first.prompt, u"确定删除？");
  EXPECT_EQ(first.flags, vbYesNo | vbQuestion);
  EXPECT_EQ(first.title, u"温馨提示");
  EXPECT_EQ(first.answer, vbNo);
  EXPECT_EQ(headless.messageTexts()[2], u"保存完成！");
  EXPECT_EQ(headless.messages()[2].title, u"Sonavel");
}

TEST(Headless, FileAndColourDialogsCancelUnlessAnswered) {
  HeadlessBackend headless;
  struct F : Form {
    F() : Form(u"frmDict") {}
    CommonDialog CommonDialog1{*this, u"CommonDialog1"};
  } f;
  auto& dlg = f.CommonDialog1;
  dlg.filter = u"文本文件(*.txt)|*.txt";
  dlg.initDir = u"/data";
  dlg.fileName = u"keep.txt";
  EXPECT_FALSE(dlg.showOpen());
  EXPECT_EQ(dlg.fileName, u"keep.txt");  // cancelling changes nothing

  headless.answerFile(u"/data/words.txt", 1);
  EXPECT_TRUE(dlg.showSave());
  EXPECT_EQ(dlg.fileName, u"/data/words.txt");
  // The cancelled showOpen() is recorded as well, so the save request is at index 1.
  ASSERT_EQ(headless.fileDialogs().size(), 2u);
  EXPECT_EQ(headless.fileDialogs()[1].kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(headless.fileDialogs()[1].initDir, u"/data");
  EXPECT_EQ(headless.fileDialogs()[1].owner, &f);

  // Cancellations and answers share one queue and are used in order: the first dialog below is
  // cancelled, the second gets the path.
  headless.cancelFile();
  headless.answerFile(u"/data/b.txt");
  EXPECT_EQ(showOpenDialog(u"全部|*.*"), std::nullopt);
  EXPECT_EQ(showOpenDialog(u"全部|*.*"), std::optional<std::u16string>(u"/data/b.txt"));

  // With nothing queued, the colour dialog counts as cancelled and returns no value.
  EXPECT_EQ(showColorDialog(&f), std::nullopt);
  headless.answerColor(rgb(255, 0, 0));
  EXPECT_EQ(showColorDialog(&f), std::optional<Color>(kRed));
  ASSERT_EQ(headless.colorDialogs().size(), 2u);
  EXPECT_FALSE(headless.colorDialogs()[0].initial.has_value());
}

}  // namespace
