/*
 * Holds the rows and columns of a list, keeps the rows ordered by a text key, and runs the page
 * history of a browser control. Adding, removing or clearing rows raises rowsChanged with the
 * detail and then the general notify(). Sorting turns cell text into byte strings, through a
 * shared ICU collator when there is one, and compares those. Simulated user actions must pass
 * beginUserAction() first, and handlers may alter the list meanwhile. The browser part sends out
 * requests and takes reports back; when simulated, it answers its own requests.
 */
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "text/ustring.h"
#include "ui/controls.h"

namespace sonavel::ui {

namespace {
// subItem() returns a reference, so a missing sub-item needs a string that outlives the call.
const std::u16string kEmpty;

// The column's text of a row: column 0 is the row's text, column i its sub-item i.
const std::u16string& cellText(const ListItem& item, int column) {
  return column == 0 ? item.text : item.subItem(column);
}

// Rows sort "as text" the way a Chinese desktop sorts them: Chinese by
// pinyin, Latin letters ignoring case. Without the collator (ICU data
// missing) the order falls back to lower-cased code units.
const icu::Collator* collator() {
  // Built once, on first use. A failure is kept as well: the pointer stays null and later calls
  // take the fallback.
  static const std::unique_ptr<icu::Collator> c = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale("zh"), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    // Secondary strength tells accents apart but not case.
    made->setStrength(icu::Collator::SECONDARY);
    // Latin before Chinese, as on the desktop (the zh tailoring alone puts Han first).
    const int32_t rootOrder[] = {UCOL_REORDER_CODE_NONE};
    made->setReorderCodes(rootOrder, 1, status);
    return made;
  }();
  return c.get();
}

// A key whose byte order is the sort order of the text.
std::string collationKey(std::u16string_view text) {
  std::u16string lowered = text::lower(text);
  const icu::Collator* c = collator();
  if (!c) {
    std::string key;
    for (char16_t ch : lowered) {
      // High byte first, so that comparing bytes gives the order of the code units: U+4E2D becomes
      // 4E 2D. std::string compares its chars as unsigned.
      key += static_cast<char>(ch >> 8);
      key += static_cast<char>(ch & 0xFF);
    }
    return key;
  }
  // Aliases lowered instead of copying it, so lowered must outlive u.
  icu::UnicodeString u(false, lowered.data(), static_cast<int32_t>(lowered.size()));
  // A first guess at the size, 28 bytes for 3 code units. getSortKey() returns the length it
  // needs, so a longer key is made in a second pass.
  std::string key(static_cast<std::size_t>(lowered.size() * 4 + 16), '\0');
  int32_t n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(n));
    n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  key.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);  // without the final NUL
  return key;
}
}  // namespace

const std::u16string& ListItem::subItem(int i) const {
  // Sub-item i is stored at i - 1. A row may hold fewer sub-items than there are columns; reading
  // past them gives empty text.
  if (i < 1 || static_cast<std::size_t>(i) > subItems.size()) return kEmpty;
  return subItems[static_cast<std::size_t>(i - 1)];
}

void ListItem::setSubItem(int i, std::u16string_view v) {
  if (i < 1) throw std::out_of_range("sub-items are counted from 1");
  // Grows the list to reach i: setting sub-item 3 on a row that has one leaves sub-item 2 empty.
  if (static_cast<std::size_t>(i) > subItems.size()) subItems.resize(static_cast<std::size_t>(i));
  subItems[static_cast<std::size_t>(i - 1)] = v;
}

ListView::ListView(Form& form, std::u16string_view name) : Control(form, name, Kind::ListView) {}

ColumnHeader& ListView::addColumn(std::u16string_view text, int width) {
  auto c = std::make_unique<ColumnHeader>();
  c->text = text;
  c->width = width < 0 ? ColumnHeader::kDefaultWidth : width;
  c->index = columnCount();
  columns_.push_back(std::move(c));
  notify(Property::Columns);
  return *columns_.back();
}

ColumnHeader& ListView::column(int i) {
  if (i < 0 || i >= columnCount()) throw std::out_of_range("no such column");
  return *columns_[static_cast<std::size_t>(i)];
}

const ColumnHeader& ListView::column(int i) const {
  if (i < 0 || i >= columnCount()) throw std::out_of_range("no such column");
  return *columns_[static_cast<std::size_t>(i)];
}

void ListView::setColumnWidth(int i, int width) {
  column(i).width = std::max(0, width);
  notify(Property::Columns);
}

void ListView::clearColumns() {
  columns_.clear();
  notify(Property::Columns);
}

ListItem& ListView::addItem(std::u16string_view text) {
  auto item = std::make_unique<ListItem>();
  item->text = text;
  // Stays valid through the move and later inserts, since the vector holds pointers and the row
  // itself stays put on the heap.
  ListItem& ref = *item;
  if (sorted_) {
    // Keep the order: after every row that does not sort after the new one.
    auto less = [this](const std::unique_ptr<ListItem>& a, const std::unique_ptr<ListItem>& b) {
      auto x = collationKey(cellText(*a, sortKey_));
      auto y = collationKey(cellText(*b, sortKey_));
      return sortOrder_ == SortOrder::Ascending ? x < y : y < x;
    };
    // upper_bound puts a row behind those with an equal key, as the stable sort would. It relies
    // on items_ being in order already under the current key and direction.
    auto at = std::upper_bound(items_.begin(), items_.end(), item, less);
    at = items_.insert(at, std::move(item));
    rowsChanged.raise(RowChange::Added, static_cast<int>(at - items_.begin()));
  } else {
    items_.push_back(std::move(item));
    rowsChanged.raise(RowChange::Added, count() - 1);
  }
  notify(Property::Items);
  return ref;
}

ListItem& ListView::item(int i) {
  if (i < 0 || i >= count()) throw std::out_of_range("no such row");
  return *items_[static_cast<std::size_t>(i)];
}

const ListItem& ListView::item(int i) const {
  if (i < 0 || i >= count()) throw std::out_of_range("no such row");
  return *items_[static_cast<std::size_t>(i)];
}

int ListView::indexOf(const ListItem& it) const {
  for (int i = 0; i < count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].get() == &it) return i;
  }
  return -1;
}

void ListView::removeItem(int i) {
  if (i < 0 || i >= count()) throw std::out_of_range("no such row");
  items_.erase(items_.begin() + i);
  rowsChanged.raise(RowChange::Removed, i);
  notify(Property::Items);
}

void ListView::clear() {
  if (items_.empty()) return;
  items_.clear();
  rowsChanged.raise(RowChange::Reset, -1);
  notify(Property::Items);
}

void ListView::itemChanged(const ListItem& it) {
  int i = indexOf(it);
  if (i < 0) return;
  rowsChanged.raise(RowChange::Changed, i);
  notify(Property::Items);
}

ListItem* ListView::selectedItem() {
  for (auto& it : items_) {
    if (it->selected) return it.get();
  }
  return nullptr;
}

void ListView::select(int i, bool selected) {
  ListItem& target = item(i);
  if (selected && !multiSelect_) {
    for (auto& it : items_) it->selected = false;
  }
  target.selected = selected;
  notify(Property::Selection);
}

std::vector<int> ListView::selectedIndexes() const {
  std::vector<int> out;
  for (int i = 0; i < count(); ++i) {
    if (items_[static_cast<std::size_t>(i)]->selected) out.push_back(i);
  }
  return out;
}

void ListView::setSorted(bool v) {
  if (v == sorted_) return;
  sorted_ = v;
  // Turning sorting off leaves the rows where they are; their earlier order is not kept.
  if (v) sort();
  notify(Property::Sort);
}

void ListView::setSortKey(int column) {
  // Only negative keys are refused; a key past a row's sub-items reads as empty text for that row.
  if (column < 0) throw std::out_of_range("no such column");
  sortKey_ = column;
  if (sorted_) sort();
  notify(Property::Sort);
}

void ListView::setSortOrder(SortOrder o) {
  sortOrder_ = o;
  if (sorted_) sort();
  notify(Property::Sort);
}

void ListView::sort() {
  // One sort key per row rather than a collation per comparison.
  std::vector<std::pair<std::string, std::unique_ptr<ListItem>>> keyed;
  keyed.reserve(items_.size());
  for (auto& it : items_) {
    // std::move only casts here; the row leaves items_ inside emplace_back(), after its key has
    // been made.
    keyed.emplace_back(collationKey(cellText(*it, sortKey_)), std::move(it));
  }
  bool ascending = sortOrder_ == SortOrder::Ascending;
  std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
    // Descending swaps the operands instead of reversing the result, so rows with equal keys keep
    // their order both ways.
    return ascending ? a.first < b.first : b.first < a.first;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].second);
  rowsChanged.raise(RowChange::Reset, -1);
  notify(Property::Items);
}

void ListView::sortByHeader(int columnIndex) {
  ColumnHeader& header = column(columnIndex);
  if (columnIndex == sortKey_) {
    // The direction lives in the header's tag, where anything but "desc" means ascending. Another
    // column sorts by the tag it already has; a click on the current key flips it, so an untagged
    // column goes to "desc" first.
    header.tag = header.tag == u"desc" ? u"asc" : u"desc";
  }
  sortKey_ = columnIndex;
  sortOrder_ = header.tag == u"desc" ? SortOrder::Descending : SortOrder::Ascending;
  sorted_ = true;
  sort();
  notify(Property::Sort);
}

bool ListView::clickItem(int i, int shift) {
  if (i < 0 || i >= count()) return false;
  if (!beginUserAction()) return false;
  if (i >= count()) return false;  // a focus handler changed the rows
  if (multiSelect_ && (shift & vbCtrlMask)) {
    select(i, !item(i).selected);
  } else {
    // Cleared here because select() clears the other rows only when multiSelect_ is off.
    for (auto& it : items_) it->selected = false;
    select(i, true);
  }
  // select() notifies listeners, which may have removed rows, so the index is tested once more.
  if (i < count()) ItemClick.raise(item(i));
  return true;
}

bool ListView::clickColumn(int i) {
  if (i < 0 || i >= columnCount()) return false;
  if (!beginUserAction()) return false;
  ColumnClick.raise(column(i));
  return true;
}

bool ListView::pressKey(int keyCode, int shift) {
  if (!beginUserAction()) return false;
  KeyDown.raise(keyCode, shift);
  return true;
}

// ---- WebBrowser -----------------------------------------------------------------

WebBrowser::WebBrowser(Form& form, std::u16string_view name) : Control(form, name, Kind::WebBrowser) {}

void WebBrowser::navigate(std::u16string_view url) {
  std::u16string u(url);
  // An offset of 0 means a new address; goBack() and goForward() send an empty one with -1 or +1.
  navigationRequested.raise(u, 0);
  if (simulated_) simulateGo(0, u);
}

void WebBrowser::goBack() {
  navigationRequested.raise(std::u16string(), -1);
  if (simulated_) simulateGo(-1, {});
}

void WebBrowser::goForward() {
  navigationRequested.raise(std::u16string(), +1);
  if (simulated_) simulateGo(+1, {});
}

void WebBrowser::scroll(int x, int y) {
  scroll_ = {x, y};
  scrollRequested.raise(x, y);
}

void WebBrowser::reportCommandState(int command, bool enabled) { CommandStateChange.raise(command, enabled); }

void WebBrowser::reportDocumentComplete(std::u16string_view url) {
  location_ = url;
  // A new page drops the old selection without raising SelectionChange.
  selection_.clear();
  // The handlers get a copy, because url may point into history_, which a handler that navigates
  // can reallocate.
  std::u16string u(url);
  DocumentComplete.raise(u);
}

void WebBrowser::reportSelection(std::u16string_view text) {
  selection_ = text;
  SelectionChange.raise();
}

void WebBrowser::simulateGo(int delta, std::u16string_view url) {
  if (delta == 0) {
    // A new address drops the pages ahead: with three pages and position 0, one is kept, the new
    // one is added and the position becomes 1.
    history_.resize(static_cast<std::size_t>(position_ + 1));
    history_.emplace_back(url);
    position_ = static_cast<int>(history_.size()) - 1;
  } else {
    int to = position_ + delta;
    if (to < 0 || to >= static_cast<int>(history_.size())) return;  // as a browser: nothing to go to
    position_ = to;
  }
  reportCommandState(CSC_NAVIGATEFORWARD, position_ + 1 < static_cast<int>(history_.size()));
  reportCommandState(CSC_NAVIGATEBACK, position_ > 0);
  reportDocumentComplete(history_[static_cast<std::size_t>(position_)]);
}

}  // namespace sonavel::ui
