// Form lifecycle, modal shows driven by scripts, and yielding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ustring.h"
#include "ui/ui.h"

using namespace sonavel;
using namespace sonavel::ui;

namespace {

// Records the form events it sees, in order.
class Probe : public Form {
 public:
  // The log is only pointed to, so the caller's vector has to outlive the form. One vector can
  // serve several probes, as well as the test's own entries, which puts everything in one order.
  explicit Probe(std::vector<std::string>* log) : Form(u"frmProbe", u"探针"), log_(log) {
    cmdClose.Click.connect([this] { unload(); });
  }
  Button cmdClose{*this, u"cmdClose", u"关闭"};
  bool refuseClose = false;

 protected:
  void Load() override { log_->push_back("Load"); }
  void Activate() override { log_->push_back("Activate"); }
  void Resize() override { log_->push_back("Resize"); }
  void QueryUnload(bool& cancel, UnloadMode mode) override {
    // The number tells who asked: 0 is the close box, through close(), and 1 is a call of unload()
    // in code.
    log_->push_back("QueryUnload" + std::to_string(static_cast<int>(mode)));
    cancel = refuseClose;
  }
  void Unload(bool&) override { log_->push_back("Unload"); }

 private:
  std::vector<std::string>* log_;
};

using Log = std::vector<std::string>;

TEST(Form, EventsFollowTheOriginalOrder) {
  HeadlessBackend headless;
  Log log;
  Probe f(&log);
  // Listeners on events run after the form's own override of the same event, as the paired entries
  // in the expected log show.
  f.events.Load.connect([&] { log.push_back("listener Load"); });
  f.events.QueryUnload.connect([&](bool&, UnloadMode) { log.push_back("listener QueryUnload"); });

  f.show();
  f.show();  // already visible: only activated
  f.setSize(6000, 4000);
  EXPECT_TRUE(f.unload());
  // The first show() gives Load, Resize, Activate, and the second only Activate. setSize() on the
  // visible form gives the second Resize.
  EXPECT_EQ(log, (Log{"Load", "listener Load", "Resize", "Activate", "Activate", "Resize",
                      "QueryUnload1", "listener QueryUnload", "Unload"}));
  EXPECT_TRUE(f.unloaded());
  EXPECT_FALSE(f.visible());
  // An unloaded form object cannot be loaded again; a new object is needed, which is what FormSlot
  // creates.
  EXPECT_THROW(f.load(), std::logic_error);
}

TEST(Form, AListenerCanLetGoOfTheFormFromInsideAnEvent) {
  HeadlessBackend headless;
  Log log;
  Probe f(&log);
  // As the add-in object releases a window in its QueryUnload handler.
  Connection load = f.events.Load.connect([&] { log.push_back("bound Load"); });
  // Declared before connect() so that the handler can capture it by reference; by the time the
  // event runs it holds the real connection.
  Connection query = 0;
  query = f.events.QueryUnload.connect([&](bool&, UnloadMode) {
    log.push_back("bound QueryUnload");
    f.events.QueryUnload.disconnect(query);
    f.events.Load.disconnect(load);
  });
  f.show();
  f.refuseClose = true;
  // The form's own QueryUnload runs first, and its refusal ends the matter there. Both listeners
  // therefore stay connected until the second close().
  f.close();  // refused by the form itself: the listener is not asked
  f.refuseClose = false;
  f.close();
  EXPECT_EQ(std::count(log.begin(), log.end(), "bound QueryUnload"), 1);
  EXPECT_FALSE(f.events.QueryUnload.connected());
  EXPECT_FALSE(f.events.Load.connected());
}

TEST(Form, QueryUnloadCanRefuse) {
  HeadlessBackend headless;
  Log log;
  Probe f(&log);
  f.show();
  f.refuseClose = true;
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.visible());
  EXPECT_EQ(log.back(), "QueryUnload0");  // the close box
  f.refuseClose = false;
  EXPECT_TRUE(f.close());
  EXPECT_EQ(log.back(), "Unload");
}

TEST(Form, ModalShowBlocksUntilTheScriptClosesTheForm) {
  HeadlessBackend headless;
  Log log;
  Probe f(&log);
  headless.onModal(u"frmProbe", [&](Form& form) {
    log.push_back("script");
    EXPECT_TRUE(form.visible());
    EXPECT_TRUE(form.shownModal());
    // The button's handler calls unload(), so the form is already unloaded when click() returns,
    // yet the script runs on.
    EXPECT_TRUE(form.control<Button>(u"cmdClose").click());
    log.push_back("script end");
  });
  f.show(Modal);
  log.push_back("returned");
  // show() returns last, after the script has ended, and not at the moment the form unloads.
  EXPECT_EQ(log, (Log{"Load", "Resize", "Activate", "script", "QueryUnload1", "Unload", "script end",
                      "returned"}));
  EXPECT_EQ(headless.modalShows(), std::vector<std::u16string>{u"frmProbe"});
}

TEST(Form, ModalFormLeftOpenByItsScriptIsClosedByTheCloseBox) {
  HeadlessBackend headless;
  Log log;
  Probe f(&log);
  f.show(Modal);  // no script at all
  EXPECT_TRUE(f.unloaded());
  EXPECT_EQ(log.back(), "Unload");
  EXPECT_NE(std::find(log.begin(), log.end(), "QueryUnload0"), log.end());

  Probe stubborn(&log);
  stubborn.refuseClose = true;
  // A form that refuses the close box would leave the modal show with no way to end, so show()
  // throws.
  EXPECT_THROW(stubborn.show(Modal), std::logic_error);
}

TEST(Form, HideEndsModalShowAndKeepsTheFormLoaded) {
  HeadlessBackend headless;
  Log log;
  Probe f(&log);
  headless.onModal<Probe>([](Probe& p) { p.hide(); });
  f.show(Modal);
  EXPECT_TRUE(f.loaded());
  EXPECT_FALSE(f.visible());
  f.show();  // shown again: no second Load, no second first-show Resize
  EXPECT_EQ(std::count(log.begin(), log.end(), "Load"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Resize"), 1);
}

TEST(Form, SlotCreatesOnFirstUseAndAfreshAfterUnload) {
  HeadlessBackend headless;
  // Static because the member functions of a local class cannot use the test's automatic
  // variables. It outlives one run of the test, hence the clear() below.
  static Log log;
  log.clear();
  struct Counted : Probe {
    Counted() : Probe(&log) {}
  };
  FormSlot<Counted> slot;
  EXPECT_EQ(slot.peek(), nullptr);
  // The arrow operator creates and loads the form but does not show it, so the log has Load
  // without Resize or Activate. peek() never creates one.
  slot->cmdClose.setCaption(u"改过");  // any use loads the form
  EXPECT_TRUE(slot.loaded());
  EXPECT_EQ(log, Log{"Load"});
  Counted* first = slot.peek();

  first->cmdClose.click();  // inactive form: the user cannot click it
  EXPECT_TRUE(slot.loaded());
  slot.show();
  first->cmdClose.click();  // unloads from inside its own handler
  // After the unload the slot is empty, and first must not be used any more.
  EXPECT_EQ(slot.peek(), nullptr);

  // This use creates a second form, so the changed caption is gone and Load is counted again.
  EXPECT_EQ(slot->cmdClose.caption(), u"关闭");  // design-time state again
  EXPECT_EQ(std::count(log.begin(), log.end(), "Load"), 2);
}

TEST(Form, SlotKeepsAClosedFormAliveWhileItsModalRunIsOnTheStack) {
  HeadlessBackend headless;
  static Log log;
  struct Counted : Probe {
    Counted() : Probe(&log) {}
  };
  FormSlot<Counted> slot;
  headless.onModal<Counted>([&](Counted& f) {
    f.cmdClose.click();
    // The slot lets go of the form once it is unloaded, so this makes a new one, while f must stay
    // valid until its show() returns.
    slot->cmdClose.setCaption(u"新");  // a fresh form while the old one's show() runs
    slot->cmdClose.setCaption(u"再");
    EXPECT_TRUE(f.unloaded());  // still there to be asked
  });
  slot.show(Modal);
  // The caption set last is still there: both calls in the script reached the same new form, and
  // the end of the old one's show() did not discard it.
  EXPECT_EQ(slot->cmdClose.caption(), u"再");
}

TEST(Form, FocusMovesWithTheUsersClicks) {
  HeadlessBackend headless;
  struct F : Form {
    F() : Form(u"frmFocus") {}
    TextBox txtLeft{*this, u"txtLeft", u"/"};
    Button OKButton{*this, u"OKButton", u"确定"};
    Label lbl{*this, u"lbl"};
  } f;
  Log log;
  f.txtLeft.GotFocus.connect([&] { log.push_back("txt got"); });
  f.txtLeft.Click.connect([&] {
    log.push_back("txt click");
    f.txtLeft.setText(u"");
  });
  // Runs before the Click of the control that takes the focus, so that handler already sees the
  // repaired text.
  f.txtLeft.LostFocus.connect([&] {
    log.push_back("txt lost");
    if (f.txtLeft.text().empty()) f.txtLeft.setText(u"/");
  });
  f.OKButton.Click.connect([&] { log.push_back("ok click, text " + text::toUtf8(f.txtLeft.text())); });
  f.show();
  f.txtLeft.click();
  f.lbl.click();  // labels take no focus
  EXPECT_EQ(f.activeControl(), &f.txtLeft);
  f.OKButton.click();
  // The click empties the box, the label changes nothing, and the OK button first makes the box
  // lose focus, which puts the slash back.
  EXPECT_EQ(log, (Log{"txt got", "txt click", "txt lost", "ok click, text /"}));
}

TEST(Form, EnterAndEscapePressTheDefaultAndCancelButtons) {
  HeadlessBackend headless;
  struct F : Form {
    F() : Form(u"frmSetting") {
      OKButton.setDefault(true);
      CancelButton.setCancel(true);
      OKButton.Click.connect([this] { pressed += "ok "; });
      CancelButton.Click.connect([this] { pressed += "cancel "; });
      cmdOther.Click.connect([this] { pressed += "other "; });
    }
    Button cmdOther{*this, u"cmdOther"};
    Button OKButton{*this, u"OKButton", u"确定"};
    Button CancelButton{*this, u"CancelButton", u"取消"};
    TextBox txt{*this, u"txt"};
    std::string pressed;
  } f;
  EXPECT_FALSE(f.pressKey(vbKeyReturn));  // not shown
  f.show();
  f.txt.setFocus();
  f.pressKey(vbKeyReturn);
  f.pressKey(vbKeyEscape);
  // Focus on an ordinary button overrides the default button, so Enter adds other instead of a
  // second ok.
  f.cmdOther.setFocus();
  f.pressKey(vbKeyReturn);  // the focused button takes Enter
  f.OKButton.setEnabled(false);
  f.txt.setFocus();
  // With the default button disabled and a text box in focus, Enter has nothing to press and is
  // reported as not handled.
  EXPECT_FALSE(f.pressKey(vbKeyReturn));
  EXPECT_EQ(f.pressed, "ok cancel other ");
}

TEST(Form, DisabledOrHiddenControlsIgnoreTheUser) {
  HeadlessBackend headless;
  struct F : Form {
    F() : Form(u"frmUser") {}
    Frame fra{*this, u"fra", u"组"};
    Button cmd{*this, u"cmd"};
    CheckBox chk{*this, u"chk"};
  } f;
  int clicks = 0;
  f.cmd.Click.connect([&] { ++clicks; });
  f.chk.setContainer(&f.fra);
  f.show();
  f.cmd.setEnabled(false);
  EXPECT_FALSE(f.cmd.click());
  f.cmd.raiseClick();  // code can still raise it
  EXPECT_EQ(clicks, 1);
  // Disabling the container is enough to block the check box inside it, without touching the box's
  // own setting.
  f.fra.setEnabled(false);
  EXPECT_FALSE(f.chk.click());
  EXPECT_EQ(f.chk.value(), 0);
  f.fra.setEnabled(true);
  // The form's own state counts too: the frame is enabled again, but the click is still refused.
  f.setEnabled(false);
  EXPECT_FALSE(f.chk.click());
}

TEST(Form, ResizeFollowsTheSizeAndSmallWindowsGiveEmptyControls) {
  HeadlessBackend headless;
  struct F : Form {
    F() : Form(u"frmDictOnline") {}
    WebBrowser WebBrowser1{*this, u"WebBrowser1"};
    void Resize() override {
      // Small windows make these differences negative: 600 - 920 is -320 and 200 - 250 is -50. The
      // setters turn both into 0, so the handler needs no check of its own.
      WebBrowser1.setHeight(height() - 920);
      WebBrowser1.setWidth(width() - 250);
    }
  } f;
  // The size is kept without an event; the first show() then raises Resize, which gives the height
  // 5000 - 920 = 4080.
  f.setSize(6000, 5000);  // not shown yet: no Resize
  EXPECT_EQ(f.WebBrowser1.height(), 0);
  f.show();
  EXPECT_EQ(f.WebBrowser1.height(), 4080);
  f.setSize(200, 600);
  EXPECT_EQ(f.WebBrowser1.width(), 0);
  EXPECT_EQ(f.WebBrowser1.height(), 0);
}

TEST(DoEvents, QueuedActionsArriveOnlyWhenTheProgramYields) {
  HeadlessBackend headless;
  std::vector<int> seen;
  headless.atNextDoEvents([&] { seen.push_back(1); });
  // The number counts yields: this action runs in the third DoEvents(), and what it queues waits
  // for the fourth. The second yield finds nothing due.
  headless.atDoEvents(3, [&] {
    seen.push_back(3);
    headless.atNextDoEvents([&] { seen.push_back(4); });  // not in the same yield
  });
  EXPECT_TRUE(seen.empty());
  DoEvents();
  EXPECT_EQ(seen, std::vector<int>{1});
  DoEvents();
  DoEvents();
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  DoEvents();
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(headless.pendingActions(), 0);
}

TEST(Backend, HeadlessInstallsItselfForItsLifetime) {
  Backend* before = &backend();
  {
    // Each backend puts back the one that was installed before it, so nested ones must end in
    // reverse order of creation, which the block scopes guarantee.
    HeadlessBackend outer;
    EXPECT_EQ(&backend(), &outer);
    {
      HeadlessBackend inner;
      EXPECT_EQ(&backend(), &inner);
    }
    EXPECT_EQ(&backend(), &outer);
  }
  EXPECT_EQ(&backend(), before);
}

}  // namespace
