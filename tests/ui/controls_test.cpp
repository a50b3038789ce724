// Controls: which changes raise events, lists, sliders, the list view, arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui.h"

using namespace sonavel::ui;

namespace {

// Each control registers under *this, which works because the Form base is built before the
// members. Every test that uses the panel builds its own, so no values or handlers carry over.
struct Panel : Form {
  Panel() : Form(u"frmPanel") {}
  CheckBox chkCN{*this, u"chkCN", u"解释"};
  CheckBox chkYB{*this, u"chkYB", u"音标", CheckBox::vbChecked};
  ComboBox cmbStyle{*this, u"cmbStyle"};
  ComboBox cmbHistory{*this, u"cmbHistory", ComboBox::Style::DropDownCombo};
  ListBox lstReady{*this, u"lstReady"};
  Slider RateSldr{*this, u"RateSldr", -10, 10};
  TextBox txtWord{*this, u"txtWord"};
  ListView lstVUserAdd{*this, u"lstVUserAdd"};
  ControlArray<TextBox> txtInfo{*this, u"txtInfo", 3};
  ControlArray<Button> cmdgetDown{*this, u"cmdgetDown", 2, u"↓"};
};

TEST(CheckBox, ClickFiresOnEveryChangeOfValueAndOnlyThen) {
  // Declared before the panel, so it is destroyed after it: the backend stays installed for the
  // form's whole life. The other tests keep the same order.
  HeadlessBackend headless;
  Panel p;
  // The settings dialog's rule: explanation and phonetic are never both off.
  p.chkCN.Click.connect([&] {
    if (p.chkCN.value() == 0) p.chkYB.setValue(1);
  });
  // The two handlers set each other's box, and the chain ends because setting a value already held
  // raises nothing. Clearing chkYB while chkCN is 0 sets chkCN to 1; its handler then sees 1 and
  // does nothing.
  p.chkYB.Click.connect([&] {
    if (p.chkYB.value() == 0) p.chkCN.setValue(1);
  });
  int ybClicks = 0;
  p.chkYB.Click.connect([&] { ++ybClicks; });

  p.chkYB.setValue(0);  // code change: chkCN follows
  EXPECT_EQ(p.chkCN.value(), 1);
  EXPECT_EQ(ybClicks, 1);
  p.chkYB.setValue(0);  // no change, no event
  EXPECT_EQ(ybClicks, 1);

  // click() acts as the user and is refused on a form that is not shown, so show() has to come
  // first. setValue() above needs no visible form.
  p.show();
  p.chkCN.click();  // the user clears chkCN: chkYB is set again
  EXPECT_EQ(p.chkCN.value(), 0);
  EXPECT_EQ(p.chkYB.value(), 1);
  // The second event comes from chkCN's handler, which moved chkYB from 0 back to 1.
  EXPECT_EQ(ybClicks, 2);

  p.chkCN.setValue(CheckBox::vbGrayed);
  p.chkCN.click();  // grayed → checked
  EXPECT_EQ(p.chkCN.value(), 1);
}

TEST(Lists, IndexChangesFireClickAndItemEditsKeepTheChosenItem) {
  HeadlessBackend headless;
  Panel p;
  std::vector<std::u16string> clicked;
  p.cmbStyle.Click.connect([&] { clicked.push_back(p.cmbStyle.text()); });
  // Adding items chooses none of them: the index stays -1 and the text empty until setListIndex.
  for (auto s : {u"单词右面", u"单词上面", u"单词下面"}) p.cmbStyle.addItem(s);
  EXPECT_EQ(p.cmbStyle.listIndex(), -1);
  EXPECT_EQ(p.cmbStyle.text(), u"");

  p.cmbStyle.setListIndex(1);
  // Choosing the index already chosen raises no Click, so the list of clicks below has one entry.
  p.cmbStyle.setListIndex(1);
  EXPECT_EQ(clicked, std::vector<std::u16string>{u"单词上面"});
  EXPECT_THROW(p.cmbStyle.setListIndex(3), std::out_of_range);
  // A combo in the default style takes only text that is in its list; the DropDownCombo in the
  // next test takes any text.
  EXPECT_THROW(p.cmbStyle.setText(u"不存在"), std::invalid_argument);

  p.cmbStyle.addItem(u"最前", 0);  // inserted before: the same item stays chosen
  EXPECT_EQ(p.cmbStyle.listIndex(), 2);
  EXPECT_EQ(p.cmbStyle.text(), u"单词上面");
  p.cmbStyle.removeItem(0);
  EXPECT_EQ(p.cmbStyle.listIndex(), 1);
  p.cmbStyle.removeItem(1);  // the chosen one goes: nothing is chosen
  EXPECT_EQ(p.cmbStyle.listIndex(), -1);
  // Reading past the end gives empty text, while choosing an index past the end throws.
  EXPECT_EQ(p.cmbStyle.list(7), u"");
  // The edits above leave only the first and third of the original items, so this one has moved
  // from index 2 to 1.
  EXPECT_EQ(p.cmbStyle.findItem(u"单词下面"), 1);

  p.lstReady.addItem(u"Apple");
  p.lstReady.addItem(u"pear");
  // The second argument asks for a comparison that ignores case; without it, as on the next line,
  // Apple and apple differ.
  EXPECT_EQ(p.lstReady.findItem(u"apple", true), 0);
  EXPECT_EQ(p.lstReady.findItem(u"apple"), -1);
  p.show();
  // choose() is the user's way of picking a row: it reports a missing row by returning false,
  // where setListIndex throws.
  EXPECT_TRUE(p.lstReady.choose(1));
  EXPECT_EQ(p.lstReady.text(), u"pear");
  EXPECT_FALSE(p.lstReady.choose(5));
}

TEST(Lists, EditableComboKeepsTypedTextApartFromTheList) {
  HeadlessBackend headless;
  Panel p;
  int changes = 0;
  p.cmbHistory.Change.connect([&] { ++changes; });
  p.cmbHistory.addItem(u"word");
  p.cmbHistory.setText(u"typed");
  EXPECT_EQ(p.cmbHistory.text(), u"typed");
  // Typed text that is no list item leaves no index chosen.
  EXPECT_EQ(p.cmbHistory.listIndex(), -1);
  p.cmbHistory.setListIndex(0);
  EXPECT_EQ(p.cmbHistory.text(), u"word");
  p.cmbHistory.clear();
  EXPECT_EQ(p.cmbHistory.text(), u"");
  // Only setText raised Change. Choosing an item and clearing the list altered the text too, but
  // do not count.
  EXPECT_EQ(changes, 1);
}

TEST(Slider, ValuesAreClampedIntoTheRange) {
  HeadlessBackend headless;
  Panel p;
  int changes = 0;
  p.RateSldr.Change.connect([&] { ++changes; });
  EXPECT_EQ(p.RateSldr.value(), 0);
  p.RateSldr.setValue(25);  // a hand-edited setting out of range
  EXPECT_EQ(p.RateSldr.value(), 10);
  // 11 is clamped to 10, the value already held, so no Change is raised.
  p.RateSldr.setValue(11);
  EXPECT_EQ(changes, 1);
  // Narrowing the range clamps the current value as well: 10 becomes 5, which is the second
  // Change.
  p.RateSldr.setRange(0, 5);
  EXPECT_EQ(p.RateSldr.value(), 5);
  EXPECT_EQ(changes, 2);
}

TEST(TextBox, ChangeOnRealChangesAndLockedRefusesTyping) {
  HeadlessBackend headless;
  Panel p;
  int changes = 0;
  p.txtWord.Change.connect([&] { ++changes; });
  p.txtWord.setText(u"abc");
  p.txtWord.setText(u"abc");
  EXPECT_EQ(changes, 1);
  p.show();
  // Typing here replaces the whole text: abc becomes def, not abcdef.
  EXPECT_TRUE(p.txtWord.type(u"def"));
  p.txtWord.setLocked(true);
  EXPECT_FALSE(p.txtWord.type(u"ghi"));
  EXPECT_EQ(p.txtWord.text(), u"def");
}

// Rows word / phonetic, to sort by either column.
void fill(ListView& lv) {
  lv.addColumn(u"单词");
  lv.addColumn(u"音标");
  for (auto [w, ph] : {std::pair{u"banana", u"b"}, {u"Apple", u"c"}, {u"cherry", u"a"}, {u"apple", u"d"}}) {
    // The phonetic letters are all different, so they identify the rows even where the words
    // differ only by case.
    lv.addItem(w).setSubItem(1, ph);
  }
}

// Spells the row order as a string of phonetic letters; unsorted, the rows of fill() read bcad.
std::u16string order(const ListView& lv) {
  std::u16string out;
  for (int i = 0; i < lv.count(); ++i) out += lv.item(i).subItem(1);
  return out;
}

TEST(ListView, HeaderClicksSortAndASecondClickFlipsTheOrder) {
  HeadlessBackend headless;
  Panel p;
  ListView& lv = p.lstVUserAdd;
  fill(lv);
  // The sorting is wired up here: the click hands over the header, and its index picks the column.
  lv.ColumnClick.connect([&](ColumnHeader& h) { lv.sortByHeader(h.index); });
  p.show();

  // Column 0 is the initial sort column, so its first click flips it already.
  lv.clickColumn(0);
  EXPECT_EQ(order(lv), u"abcd");  // cherry banana Apple apple: case ignored, ties stable
  lv.clickColumn(0);
  // Ascending again gives Apple, apple, banana, cherry. The two equal words keep the order they
  // had before the click, c then d.
  EXPECT_EQ(order(lv), u"cdba");
  lv.clickColumn(1);  // another column: its own remembered order (ascending)
  EXPECT_EQ(order(lv), u"abcd");
  EXPECT_EQ(lv.sortKey(), 1);
  lv.clickColumn(1);
  EXPECT_EQ(order(lv), u"dcba");
  EXPECT_EQ(lv.sortOrder(), SortOrder::Descending);


  // While sorted, a new row goes to its place by the sort column's text as
  // it is when added.
  lv.clickColumn(0);  // back to column 0: its remembered ascending order
  EXPECT_EQ(order(lv), u"dcba");  // apple before Apple: ties keep the previous order
  lv.addItem(u"blueberry").setSubItem(1, u"e");
  // blueberry falls between banana (b) and cherry (a). Its phonetic is set only after the row is
  // placed, which does no harm here because column 0 is the sort column.
  EXPECT_EQ(order(lv), u"dcbea");
}

TEST(ListView, ChineseSortsByPinyin) {
  HeadlessBackend headless;
  Panel p;
  ListView& lv = p.lstVUserAdd;
  lv.addColumn(u"解释");
  for (auto w : {u"香蕉", u"樱桃", u"苹果", u"Zebra", u"apple"}) lv.addItem(w);
  lv.setSortKey(0);
  // Switching sorting on also reorders the rows added earlier, so the setup may fill the list
  // first.
  lv.setSorted(true);
  std::vector<std::u16string> got;
  for (int i = 0; i < lv.count(); ++i) got.push_back(lv.item(i).text);
  // pingguo, xiangjiao, yingtao; code-unit order would put 樱 first.
  EXPECT_EQ(got, (std::vector<std::u16string>{u"apple", u"Zebra", u"苹果", u"香蕉", u"樱桃"}));
}

TEST(ListView, SelectionClicksAndKeys) {
  HeadlessBackend headless;
  Panel p;
  ListView& lv = p.lstVUserAdd;
  fill(lv);
  std::vector<std::u16string> clicked;
  lv.ItemClick.connect([&](ListItem& item) { clicked.push_back(item.text); });
  // Ctrl+X removes the selected row.
  lv.KeyDown.connect([&](int& key, int shift) {
    // The mask is compared for equality, so X with Ctrl and a further modifier does not count as
    // the shortcut.
    if (key == vbKeyX && shift == vbCtrlMask) {
      if (ListItem* item = lv.selectedItem()) lv.removeItem(lv.indexOf(*item));
    }
  });
  std::vector<std::pair<RowChange, int>> rows;
  // Connected after fill(), so the rows added there are not in the record.
  lv.rowsChanged.connect([&](RowChange c, int row) { rows.emplace_back(c, row); });
  EXPECT_EQ(lv.selectedItem(), nullptr);
  p.show();
  lv.clickItem(1);
  lv.clickItem(2);
  EXPECT_EQ(clicked, (std::vector<std::u16string>{u"Apple", u"cherry"}));
  EXPECT_EQ(lv.selectedIndexes(), std::vector<int>{2});  // single selection
  lv.setMultiSelect(true);
  lv.clickItem(0, vbCtrlMask);
  lv.clickItem(3, vbCtrlMask);
  // Indexes come back in row order, not in the order of the clicks, which was 2, 0, 3.
  EXPECT_EQ(lv.selectedIndexes(), (std::vector<int>{0, 2, 3}));
  lv.clickItem(0, vbCtrlMask);  // toggled off
  lv.clickItem(2);              // a plain click keeps only this row
  EXPECT_EQ(lv.selectedIndexes(), std::vector<int>{2});
  lv.setMultiSelect(false);
  clicked.clear();
  // With Shift the handler's test fails and the row stays; the press with Ctrl removes it.
  lv.pressKey(vbKeyX, vbShiftMask);
  EXPECT_EQ(lv.count(), 4);
  lv.pressKey(vbKeyX, vbCtrlMask);
  EXPECT_EQ(lv.count(), 3);
  EXPECT_EQ(lv.item(2).text, u"apple");
  // The notification carries the index the row had before it was removed. The row after it, apple,
  // has moved from 3 to 2.
  EXPECT_EQ(rows, (std::vector<std::pair<RowChange, int>>{{RowChange::Removed, 2}}));
  // The selection goes with the removed row and does not pass to the row that takes its place.
  EXPECT_EQ(lv.selectedItem(), nullptr);
  EXPECT_EQ(lv.item(0).subItem(5), u"");  // never set: empty, not an error
  // Column 0 is the item's own text, so sub-items are numbered from 1.
  EXPECT_THROW(lv.item(0).setSubItem(0, u"x"), std::out_of_range);
}

TEST(ControlArray, ElementsKnowTheirIndexAndHandlersReceiveIt) {
  HeadlessBackend headless;
  Panel p;
  std::vector<int> changed;
  // One handler serves the whole array and gets the element's index ahead of the event's own
  // arguments. It also reaches elements added later, as the 3 in the result shows.
  p.txtInfo.connect(&TextBox::Change, [&](int i) { changed.push_back(i); });
  std::vector<int> focused;
  p.txtInfo.connect(&Control::GotFocus, [&](int i) { focused.push_back(i); });
  p.txtInfo[2].setText(u"x");
  p.txtInfo[0].setText(u"y");
  TextBox& added = p.txtInfo.add();
  added.setText(u"z");
  EXPECT_EQ(changed, (std::vector<int>{2, 0, 3}));
  EXPECT_EQ(added.index(), 3);
  EXPECT_EQ(p.find<TextBox>(u"txtInfo", 1), &p.txtInfo[1]);
  EXPECT_EQ(p.find<TextBox>(u"txtInfo"), nullptr);  // an array has no element without index
  EXPECT_EQ(p.cmdgetDown[1].caption(), u"↓");
  // control() throws where find() returns null, so use find() when the element may be absent.
  EXPECT_THROW(p.control<Button>(u"txtInfo", 0), std::out_of_range);  // wrong kind

  p.show();
  p.txtInfo[1].click();
  EXPECT_EQ(focused, std::vector<int>{1});
  int keys = 0;
  p.txtInfo.connect(&TextBox::KeyDown, [&](int i, int& key, int) { keys += i * 100 + key; });
  // Element 2 and key 5 give 2 * 100 + 5 = 205, so the sum proves both arguments at once.
  p.txtInfo[2].pressKey(5);
  EXPECT_EQ(keys, 205);
}

TEST(WebBrowser, SimulatedNavigationKeepsHistoryAndReportsCommandStates) {
  HeadlessBackend headless;
  struct F : Form {
    F() : Form(u"frmDictOnline") {}
    WebBrowser WebBrowser1{*this, u"WebBrowser1"};
  } f;
  bool canBack = false, canForward = false;
  std::vector<std::u16string> completed;
  // One event reports both directions, and the command tells which button's state has changed.
  f.WebBrowser1.CommandStateChange.connect([&](int command, bool enabled) {
    (command == WebBrowser::CSC_NAVIGATEBACK ? canBack : canForward) = enabled;
  });
  f.WebBrowser1.DocumentComplete.connect([&](const std::u16string& url) { completed.push_back(url); });
  f.WebBrowser1.navigate(u"page:a");
  EXPECT_FALSE(canBack);
  f.WebBrowser1.navigate(u"page:b");
  EXPECT_TRUE(canBack);
  f.WebBrowser1.goBack();
  EXPECT_FALSE(canBack);
  EXPECT_TRUE(canForward);
  f.WebBrowser1.goBack();  // nothing further back: nothing happens
  f.WebBrowser1.navigate(u"page:c");  // drops the forward history
  EXPECT_FALSE(canForward);
  // Going back completes a document too, so page:a appears twice; the goBack() with no history
  // left adds nothing.
  EXPECT_EQ(completed, (std::vector<std::u16string>{u"page:a", u"page:b", u"page:a", u"page:c"}));
  EXPECT_EQ(f.WebBrowser1.locationURL(), u"page:c");

  int selections = 0;
  f.WebBrowser1.SelectionChange.connect([&] { ++selections; });
  f.WebBrowser1.reportSelection(u"take off");
  // The reported text must be stored as well as announced, since SelectionChange itself carries no
  // text.
  EXPECT_EQ(f.WebBrowser1.selectionText(), u"take off");
  EXPECT_EQ(selections, 1);
}

}  // namespace
