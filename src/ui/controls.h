// The controls a form owns. Declare them as members of a Form subclass:
//
//   ui::Button cmdStart{*this, u"cmdStart", u"开始"};
//   ui::ControlArray<ui::TextBox> txtInfo{*this, u"txtInfo", 3};
//
// Properties are read with `caption()`, `value()`, ... and written with
// `setCaption()`, `setValue()`, ...; every write that changes something is
// announced through `changed` (the desktop's binders repaint from it).
// Writes by code raise the same events the original's controls raise for a
// change by code: a check box's value, a list's index, a text box's text and
// a slider's value raise Click/Change when, and only when, they change.
//
// Methods named after the user's gestures (`click()`, `choose()`, `type()`,
// `clickItem()`, `pressKey()`) act as the user would: they do nothing and
// return false while the control, or its form, is disabled or hidden, and
// they move the focus first where the user's click would.
//
// Positions and sizes are in twips (15 twips per pixel at 96 dpi). Colours are
// the original's long values, blue-green-red: 0x0000FF is red.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ui/event.h"

namespace sonavel::ui {

class Form;
class Frame;

using Color = std::int32_t;

// The original's RGB(): red in the low byte.
constexpr Color rgb(int r, int g, int b) {
  return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kWhite = 0xFFFFFF;
inline constexpr Color kRed = 0x0000FF;
inline constexpr Color kBlue = 0xFF0000;
inline constexpr Color kWindowText = kBlack;
inline constexpr Color kWindowBackground = kWhite;
inline constexpr Color kButtonFace = 0xF0F0F0;

inline constexpr int kTwipsPerPixel = 15;

// Key codes and shift states of KeyDown.
inline constexpr int vbShiftMask = 1;
inline constexpr int vbCtrlMask = 2;
inline constexpr int vbAltMask = 4;
inline constexpr int vbKeyReturn = 13;
inline constexpr int vbKeyEscape = 27;
inline constexpr int vbKeyDelete = 46;
inline constexpr int vbKeyX = 88;

struct Font {
  std::u16string name = u"宋体";
  double size = 9;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const Font&) const = default;
};

enum class Alignment { Left, Right, Center };
enum class MousePointer { Default, Arrow, IBeam, Hourglass, Hand };

// What a `changed` notification is about.
enum class Property {
  Caption, Text, Value, Enabled, Visible, Geometry, Font, ForeColor, BackColor, ToolTip,
  Items, ListIndex, Selection, Columns, Sort, Range, MousePointer, Alignment, Locked,
  Container, Location, Other
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// What every control has: a name (and an index inside a control array),
// position and size, visibility, enabled state, tooltip, tag, font, colours.
class Control {
 public:
  enum class Kind {
    Button, CheckBox, Label, TextBox, ComboBox, ListBox, Slider, ListView, Frame, Line,
    CommonDialog, WebBrowser
  };

  Control(Form& form, std::u16string_view name, Kind kind);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Form& form() const { return *form_; }
  const std::u16string& name() const { return name_; }
  int index() const { return index_; }  // -1 outside a control array
  Kind kind() const { return kind_; }

  int left() const { return rect_.left; }
  int top() const { return rect_.top; }
  int width() const { return rect_.width; }
  int height() const { return rect_.height; }
  const Rect& rect() const { return rect_; }
  void setLeft(int v);
  void setTop(int v);
  void setWidth(int v);
  void setHeight(int v);
  // Negative sizes are taken as 0.
  void move(int left, int top, int width, int height);
  void move(int left, int top);

  bool visible() const { return visible_; }
  void setVisible(bool v);
  bool enabled() const { return enabled_; }
  void setEnabled(bool v);
  // The user can reach it: enabled and visible, and so is the frame it is
  // in, and its form is loaded, shown and enabled.
  bool usable() const;

  const std::u16string& toolTipText() const { return toolTip_; }
  void setToolTipText(std::u16string_view v);
  const std::u16string& tag() const { return tag_; }
  void setTag(std::u16string_view v);

  const Font& font() const { return font_; }
  void setFont(const Font& f);
  void setFontName(std::u16string_view name);
  void setFontSize(double points);
  void setFontBold(bool v);
  void setFontUnderline(bool v);
  Color foreColor() const { return foreColor_; }
  void setForeColor(Color c);
  Color backColor() const { return backColor_; }
  void setBackColor(Color c);
  MousePointer mousePointer() const { return mousePointer_; }
  void setMousePointer(MousePointer p);

  // The frame the control sits in (positions are relative to it), or null.
  Frame* container() const { return container_; }
  void setContainer(Frame* frame);

  // Whether the control can hold the focus (labels, frames and lines cannot).
  virtual bool canFocus() const { return false; }
  bool hasFocus() const;
  // Moves the focus here, raising LostFocus on the control that had it and
  // then GotFocus here. Returns false when the control cannot take it.
  bool setFocus();

  Event<> GotFocus;
  Event<> LostFocus;
  // Every change of a property, for renderers; not one of the original's events.
  Event<Property> changed;

 protected:
  void notify(Property p) { changed.raise(p); }
  bool beginUserAction();  // usable(); then moves the focus when canFocus()

 private:
  friend class Form;
  template <class>
  friend class ControlArray;
  Form* form_;
  std::u16string name_;
  int index_ = -1;
  Kind kind_;
  Rect rect_;
  bool visible_ = true;
  bool enabled_ = true;
  std::u16string toolTip_;
  std::u16string tag_;
  Font font_;
  Color foreColor_ = kWindowText;
  Color backColor_ = kButtonFace;
  MousePointer mousePointer_ = MousePointer::Default;
  Frame* container_ = nullptr;
};

class Button : public Control {
 public:
  Button(Form& form, std::u16string_view name, std::u16string_view caption = {});
  const std::u16string& caption() const { return caption_; }
  void setCaption(std::u16string_view v);
  bool isDefault() const { return default_; }  // Enter presses it
  void setDefault(bool v) { default_ = v; }
  bool isCancel() const { return cancel_; }    // Escape presses it
  void setCancel(bool v) { cancel_ = v; }
  bool canFocus() const override { return true; }

  // The user clicks: focus moves here, then Click.
  bool click();
  // Click raised by code (the original's `cmd.Value = True`), whatever the state.
  void raiseClick() { Click.raise(); }

  Event<> Click;

 private:
  std::u16string caption_;
  bool default_ = false;
  bool cancel_ = false;
};

class CheckBox : public Control {
 public:
  static constexpr int vbUnchecked = 0, vbChecked = 1, vbGrayed = 2;
  // `value` is the design-time state: set without raising Click.
  CheckBox(Form& form, std::u16string_view name, std::u16string_view caption = {}, int value = vbUnchecked);
  const std::u16string& caption() const { return caption_; }
  void setCaption(std::u16string_view v);
  int value() const { return value_; }
  bool checked() const { return value_ == vbChecked; }
  // Raises Click when the value changes, as the original's check box does.
  // Values other than 0, 1 and 2 are taken as 1.
  void setValue(int v);
  void setChecked(bool v) { setValue(v ? vbChecked : vbUnchecked); }
  bool canFocus() const override { return true; }

  // The user clicks: focus, then the value toggles (grayed becomes checked).
  bool click();

  Event<> Click;

 private:
  std::u16string caption_;
  int value_ = vbUnchecked;
};

class Label : public Control {
 public:
  Label(Form& form, std::u16string_view name, std::u16string_view caption = {});
  const std::u16string& caption() const { return caption_; }
  void setCaption(std::u16string_view v);
  Alignment alignment() const { return alignment_; }
  void setAlignment(Alignment a);
  bool backStyleOpaque() const { return opaque_; }
  void setBackStyleOpaque(bool v);

  bool click();
  Event<> Click;

 private:
  std::u16string caption_;
  Alignment alignment_ = Alignment::Left;
  bool opaque_ = true;
};

class TextBox : public Control {
 public:
  TextBox(Form& form, std::u16string_view name, std::u16string_view text = {});
  const std::u16string& text() const { return text_; }
  // Raises Change when the text changes.
  void setText(std::u16string_view v);
  bool locked() const { return locked_; }  // read-only for the user
  void setLocked(bool v);
  bool multiLine() const { return multiLine_; }
  void setMultiLine(bool v) { multiLine_ = v; }
  Alignment alignment() const { return alignment_; }
  void setAlignment(Alignment a);
  bool canFocus() const override { return true; }

  // The user clicks into the box: focus, then Click.
  bool click();
  // The user replaces the text (focus first); refused when locked.
  bool type(std::u16string_view text);
  // The user presses a key in the box: focus, then KeyDown.
  bool pressKey(int keyCode, int shift = 0);

  Event<> Change;
  Event<> Click;
  Event<int&, int> KeyDown;  // key code (a handler may set it to 0), shift state

 private:
  std::u16string text_;
  bool locked_ = false;
  bool multiLine_ = false;
  Alignment alignment_ = Alignment::Left;
};

// Items with a chosen position (-1: none). Shared by ComboBox and ListBox.
class ListControl : public Control {
 public:
  int listCount() const { return static_cast<int>(items_.size()); }
  const std::vector<std::u16string>& items() const { return items_; }
  // The item at `i`, or an empty text when out of range (as the original's List()).
  std::u16string list(int i) const;
  void setList(int i, std::u16string_view text);
  // Appends, or inserts before position `at`. The chosen item stays the same item.
  void addItem(std::u16string_view text, int at = -1);
  // Removes an item; removing the chosen one leaves nothing chosen.
  void removeItem(int i);
  void clear();
  // Position of the first item equal to `text` (optionally ignoring case), or -1.
  int findItem(std::u16string_view text, bool ignoreCase = false) const;

  int listIndex() const { return listIndex_; }
  // Raises Click when the position changes; out of range throws std::out_of_range.
  void setListIndex(int i);
  bool canFocus() const override { return true; }

  // The user picks item `i`: focus, then the position changes (Click).
  bool choose(int i);

  Event<> Click;

 protected:
  ListControl(Form& form, std::u16string_view name, Kind kind);
  std::vector<std::u16string> items_;
  int listIndex_ = -1;
};

class ComboBox : public ListControl {
 public:
  enum class Style { DropDownCombo, SimpleCombo, DropDownList };
  ComboBox(Form& form, std::u16string_view name, Style style = Style::DropDownList);
  Style style() const { return style_; }
  // The chosen item's text; for an editable combo, whatever the edit field holds.
  std::u16string text() const;
  // For an editable combo: sets the edit field (Change). For a drop-down list:
  // chooses the item with that text, as the original does; unknown text throws
  // std::invalid_argument.
  void setText(std::u16string_view v);
  bool type(std::u16string_view v);  // the user types into an editable combo

  Event<> Change;

 private:
  friend class ListControl;
  Style style_;
  std::u16string editText_;
};

class ListBox : public ListControl {
 public:
  ListBox(Form& form, std::u16string_view name);
  std::u16string text() const { return list(listIndex_); }
};

class Slider : public Control {
 public:
  // Starts at 0, or the end of the range nearer to it.
  Slider(Form& form, std::u16string_view name, int min = 0, int max = 10);
  int min() const { return min_; }
  int max() const { return max_; }
  void setRange(int min, int max);  // the value is clamped into the new range
  int value() const { return value_; }
  // Clamped into [min, max]; raises Change when the value changes.
  void setValue(int v);
  bool canFocus() const override { return true; }
  bool slide(int v);  // the user drags to `v`: Scroll, then Change

  Event<> Change;
  Event<> Scroll;

 private:
  int min_, max_, value_;
};

class Frame : public Control {
 public:
  Frame(Form& form, std::u16string_view name, std::u16string_view caption = {});
  const std::u16string& caption() const { return caption_; }
  void setCaption(std::u16string_view v);

 private:
  std::u16string caption_;
};

class Line : public Control {
 public:
  Line(Form& form, std::u16string_view name);
  int x1() const { return x1_; }
  int y1() const { return y1_; }
  int x2() const { return x2_; }
  int y2() const { return y2_; }
  void setPoints(int x1, int y1, int x2, int y2);
  Color borderColor() const { return foreColor(); }
  void setBorderColor(Color c) { setForeColor(c); }

 private:
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
};

// ---- ListView (report view) ------------------------------------------------

enum class SortOrder { Ascending, Descending };

// Row-level changes of a list view, for renderers binding a row model.
enum class RowChange { Added, Removed, Changed, Reset };

struct ColumnHeader {
  static constexpr int kDefaultWidth = 1440;
  std::u16string text;
  int width = kDefaultWidth;
  std::u16string tag;
  Alignment alignment = Alignment::Left;
  int index = 0;  // 0-based position among the columns
};

struct ListItem {
  std::u16string text;
  // Sub-item i (1-based, as in the original) is column i + 1. Reading a
  // sub-item that was never set gives an empty text.
  const std::u16string& subItem(int i) const;
  void setSubItem(int i, std::u16string_view v);
  std::vector<std::u16string> subItems;  // subItems[0] is sub-item 1
  Color foreColor = kWindowText;
  bool selected = false;
  std::u16string tag;
};

class ListView : public Control {
 public:
  ListView(Form& form, std::u16string_view name);

  // Columns.
  ColumnHeader& addColumn(std::u16string_view text, int width = ColumnHeader::kDefaultWidth);
  int columnCount() const { return static_cast<int>(columns_.size()); }
  ColumnHeader& column(int i);  // 0-based
  const ColumnHeader& column(int i) const;
  void setColumnWidth(int i, int width);
  void clearColumns();

  // Rows, 0-based. Item references stay valid until the row is removed
  // (sorting moves rows, not items).
  ListItem& addItem(std::u16string_view text);
  int count() const { return static_cast<int>(items_.size()); }
  ListItem& item(int i);
  const ListItem& item(int i) const;
  int indexOf(const ListItem& item) const;  // -1 when not in this list
  void removeItem(int i);
  void clear();
  // Call after changing an item's fields directly, so renderers repaint it.
  void itemChanged(const ListItem& item);

  // Selection. Without multiSelect, selecting a row deselects the others.
  bool multiSelect() const { return multiSelect_; }
  void setMultiSelect(bool v) { multiSelect_ = v; }
  ListItem* selectedItem();  // the first selected row, or null
  void select(int i, bool selected = true);
  std::vector<int> selectedIndexes() const;

  // Sorting by a column's text: Chinese by pinyin, letters ignoring case.
  // While `sorted` is on, the rows are kept in order, also when rows are
  // added (placed by the sort column's text as it is when added).
  bool sorted() const { return sorted_; }
  void setSorted(bool v);
  int sortKey() const { return sortKey_; }  // 0-based column
  void setSortKey(int column);
  SortOrder sortOrder() const { return sortOrder_; }
  void setSortOrder(SortOrder o);
  void sort();
  // The usual reaction to a header click: each header remembers its own
  // order in its tag ("" or "asc" ascending, "desc" descending); clicking
  // the current sort column flips that order first; then the rows are
  // sorted by the column in its order.
  void sortByHeader(int column);

  bool fullRowSelect() const { return fullRowSelect_; }
  void setFullRowSelect(bool v) { fullRowSelect_ = v; }
  bool gridLines() const { return gridLines_; }
  void setGridLines(bool v) { gridLines_ = v; }
  bool canFocus() const override { return true; }

  // The user clicks row `i` (focus, selection, ItemClick). A plain click
  // selects only that row; with Ctrl in a multi-select list it toggles the
  // row and keeps the others.
  bool clickItem(int i, int shift = 0);
  // The user clicks the header of column `i` (ColumnClick).
  bool clickColumn(int i);
  // The user presses a key in the list (focus, KeyDown).
  bool pressKey(int keyCode, int shift = 0);

  Event<ListItem&> ItemClick;
  Event<ColumnHeader&> ColumnClick;
  Event<int&, int> KeyDown;
  // Added/Removed/Changed: the row's position; Reset (cleared, sorted): -1.
  Event<RowChange, int> rowsChanged;

 private:
  std::vector<std::unique_ptr<ColumnHeader>> columns_;
  std::vector<std::unique_ptr<ListItem>> items_;
  bool multiSelect_ = false;
  bool sorted_ = false;
  int sortKey_ = 0;
  SortOrder sortOrder_ = SortOrder::Ascending;
  bool fullRowSelect_ = true;
  bool gridLines_ = false;
};

// ---- Common dialog ---------------------------------------------------------

// The original's common-dialog control: set the properties, call show...();
// the result is read back from the same properties. Cancelling returns false
// and leaves FileName and Color as they were.
class CommonDialog : public Control {
 public:
  CommonDialog(Form& form, std::u16string_view name);

  std::u16string dialogTitle;
  // "描述|*.txt|描述2|*.a;*.b": description and pattern pairs.
  std::u16string filter;
  int filterIndex = 1;  // 1-based, the pair chosen
  std::u16string fileName;
  std::u16string initDir;
  std::u16string defaultExt;
  bool overwritePrompt = false;
  bool fileMustExist = false;
  Color color = 0;

  bool showOpen();
  bool showSave();
  bool showColor();
};

// ---- Web browser -----------------------------------------------------------

// An embedded browser's model. Navigation requests go to the renderer
// (`navigationRequested`); the renderer, or a test, reports back through
// the `report...` calls, which raise the original's events.
class WebBrowser : public Control {
 public:
  static constexpr int CSC_NAVIGATEFORWARD = 1, CSC_NAVIGATEBACK = 2;
  WebBrowser(Form& form, std::u16string_view name);

  void navigate(std::u16string_view url);
  void goBack();
  void goForward();
  const std::u16string& locationURL() const { return location_; }
  // What the page has selected, as its document's selection range gives it.
  const std::u16string& selectionText() const { return selection_; }
  // The page window's scroll position, as last set by scroll().
  std::pair<int, int> scrollPosition() const { return scroll_; }
  void scroll(int x, int y);

  // Requests to the renderer: navigate (url), back (-1), forward (+1).
  Event<const std::u16string&, int> navigationRequested;
  Event<int, int> scrollRequested;

  // The renderer's reports.
  void reportCommandState(int command, bool enabled);
  void reportDocumentComplete(std::u16string_view url);
  void reportSelection(std::u16string_view text);

  // When no renderer handles navigation (headless), navigation completes at
  // once: a history of addresses is kept, the command states are reported
  // and the document completes.
  bool simulated() const { return simulated_; }
  void setSimulated(bool v) { simulated_ = v; }
  const std::vector<std::u16string>& history() const { return history_; }

  Event<int, bool> CommandStateChange;
  Event<const std::u16string&> DocumentComplete;
  Event<> SelectionChange;

 private:
  void simulateGo(int delta, std::u16string_view url);
  std::u16string location_;
  std::u16string selection_;
  std::pair<int, int> scroll_{0, 0};
  bool simulated_ = true;
  std::vector<std::u16string> history_;
  int position_ = -1;
};

// ---- Control arrays --------------------------------------------------------

// Indexed controls sharing a name, such as txtInfo(0..2). Elements are
// created with indexes 0..count-1 (more can be added); handlers connected
// through the array receive the element's index first:
//
//   txtColor.connect(&ui::TextBox::Click, [this](int i) { pickColour(i); });
template <class T>
class ControlArray {
 public:
  template <class... Extra>
  ControlArray(Form& form, std::u16string_view name, int count, const Extra&... extra)
      : form_(&form), name_(name) {
    for (int i = 0; i < count; ++i) add(extra...);
  }

  // A new element with the next index; `extra` are the element's constructor
  // arguments after the form and the name.
  template <class... Extra>
  T& add(const Extra&... extra) {
    int index = static_cast<int>(items_.size());
    auto element = std::make_unique<T>(*form_, name_, extra...);
    element->index_ = index;
    items_.push_back(std::move(element));
    for (auto& binder : binders_) binder(*items_.back(), index);
    return *items_.back();
  }

  T& operator[](int i) { return *items_.at(static_cast<std::size_t>(i)); }
  const T& operator[](int i) const { return *items_.at(static_cast<std::size_t>(i)); }
  int count() const { return static_cast<int>(items_.size()); }
  const std::u16string& name() const { return name_; }
  auto begin() { return Iter{items_.begin()}; }
  auto end() { return Iter{items_.end()}; }

  // Connects `handler(index, args...)` to event `ev` of every element, also of
  // elements added later.
  template <class C, class... Args, class F>
  void connect(Event<Args...> C::*ev, F handler) {
    static_assert(std::is_base_of_v<C, T>, "the event must belong to the element's class");
    auto bind = [ev, handler](T& element, int index) {
      (element.*ev).connect([handler, index](Args... args) { handler(index, args...); });
    };
    for (int i = 0; i < count(); ++i) bind(*items_[static_cast<std::size_t>(i)], i);
    binders_.push_back(bind);
  }

 private:
  struct Iter {
    typename std::vector<std::unique_ptr<T>>::iterator it;
    T& operator*() const { return **it; }
    Iter& operator++() {
      ++it;
      return *this;
    }
    bool operator!=(const Iter& o) const { return it != o.it; }
  };

  Form* form_;
  std::u16string name_;
  std::vector<std::unique_ptr<T>> items_;
  std::vector<std::function<void(T&, int)>> binders_;
};

}  // namespace sonavel::ui
