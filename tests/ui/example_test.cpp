// A small batch window driven end to end by a script: start, stop through a
// click that arrives while the run yields, a refused close, then exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ustring.h"
#include "ui/ui.h"

using namespace sonavel;
using namespace sonavel::ui;

namespace {

class FrmDemo : public Form {
 public:
  FrmDemo() : Form(u"frmDemo", u"批量处理") {
    setSize(4800, 1800);
    lblprogress.move(120, 600, 4000, 255);
    chkActive.setToolTipText(u"长文档处理，请勾选此项。");
    cmdStart.Click.connect([this] { cmdStart_Click(); });
    cmdEnd.Click.connect([this] { unload(); });
  }

  CheckBox chkActive{*this, u"chkActive", u"防停止响应"};
  Button cmdStart{*this, u"cmdStart", u"开始"};
  Button cmdEnd{*this, u"cmdEnd", u"退出"};
  Label lblprogress{*this, u"lblprogress"};
  Label lblBack{*this, u"lblBack"};

  int total = 10;
  int processed = 0;
  std::vector<int> widths;  // the bar's width after each item

 protected:
  void QueryUnload(bool& cancel, UnloadMode mode) override {
    if (mode == UnloadMode::FormControlMenu && processed < total &&
        MsgBox(u"尚未完成，确定退出？", vbYesNo | vbQuestion, u"温馨提示") == vbNo) {
      cancel = true;
    }
  }

 private:
  void cmdStart_Click() {
    running_ = !running_;
    if (cmdStart.caption() != u"开始") {
      cmdStart.setCaption(u"开始");
      return;
    }
    cmdStart.setCaption(u"停止");
    cmdEnd.setEnabled(false);
    const int barWidth = lblprogress.width();
    const int from = processed;
    while (processed < total) {
      ++processed;
      lblprogress.setWidth(barWidth * (processed - from) / (total - from));
      widths.push_back(lblprogress.width());
      lblBack.setCaption(text::number(processed * 100 / total) + u" %");
      if (chkActive.checked()) DoEvents();
      if (!running_) break;
    }
    running_ = false;
    cmdEnd.setEnabled(true);
    MsgBox(u"已处理 " + text::number(processed) + u" 个", vbInformation, u"温馨提示");
  }

  bool running_ = false;
};

TEST(ExampleForm, ScriptDrivesAStoppableRunAndTheMessagesAreRecorded) {
  HeadlessBackend headless;
  FormSlot<FrmDemo> frmDemo;
  bool endClickAccepted = true;

  headless.onModal<FrmDemo>([&](FrmDemo& f) {
    EXPECT_TRUE(f.chkActive.click());
    // While the run goes, the exit button is disabled: its click is lost;
    // the stop click arrives at the fourth yield.
    headless.atDoEvents(2, [&] { endClickAccepted = f.cmdEnd.click(); });
    headless.atDoEvents(4, [&] { f.cmdStart.click(); });
    EXPECT_TRUE(f.cmdStart.click());  // returns when the run has stopped

    EXPECT_EQ(f.processed, 4);
    EXPECT_EQ(f.lblBack.caption(), u"40 %");
    EXPECT_EQ(f.widths, (std::vector<int>{400, 800, 1200, 1600}));
    EXPECT_EQ(f.cmdStart.caption(), u"开始");
    EXPECT_TRUE(f.cmdEnd.enabled());

    EXPECT_EQ(describe(f),
              "frmDemo \"批量处理\" loaded modal\n"
              "  chkActive CheckBox \"防停止响应\" value=1\n"
              "  cmdStart Button \"开始\" focus\n"
              "  cmdEnd Button \"退出\"\n"
              "  lblprogress Label \"\" width=1600\n"
              "  lblBack Label \"40 %\" width=0\n");

    headless.answerMessage(vbNo);
    EXPECT_FALSE(f.close());  // the user declines to leave half done
    EXPECT_TRUE(f.visible());
    f.cmdEnd.click();  // exit by the button: no question
  });

  frmDemo.show(Modal);

  EXPECT_FALSE(endClickAccepted);
  EXPECT_EQ(frmDemo.peek(), nullptr);  // unloaded
  ASSERT_EQ(headless.messages().size(), 2u);
  EXPECT_EQ(headless.messages()[0].prompt, u"已处理 4 个");
  EXPECT_EQ(headless.messages()[0].flags, vbInformation);
  EXPECT_EQ(headless.messages()[0].title, u"温馨提示");
  EXPECT_EQ(headless.messages()[1].prompt, u"尚未完成，确定退出？");
  EXPECT_EQ(headless.messages()[1].answer, vbNo);
  EXPECT_EQ(headless.doEventsCount(), 4);

  // Opened again: a fresh window, idle, continuing nothing.
  EXPECT_EQ(frmDemo->processed, 0);
  EXPECT_EQ(frmDemo->lblBack.caption(), u"");
}

TEST(ExampleForm, WithoutYieldingTheStopClickWaitsForTheNextYield) {
  HeadlessBackend headless;
  FrmDemo f;
  headless.onModal<FrmDemo>([&](FrmDemo& form) {
    headless.atNextDoEvents([&] { form.cmdStart.click(); });
    form.cmdStart.click();  // "防停止响应" not ticked: runs to the end
    EXPECT_EQ(form.processed, 10);
    EXPECT_EQ(headless.pendingActions(), 1);
  });
  f.show(Modal);  // the script left it open: closed by the close box, finished, no question
  EXPECT_TRUE(f.unloaded());
  EXPECT_EQ(headless.messageTexts(), std::vector<std::u16string>{u"已处理 10 个"});
}

}  // namespace
