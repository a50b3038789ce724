/*
 * Serves text, colours and alignment straight from the list on each request, while the row and
 * column counts it gives the views are its own copies. After construction those copies move only
 * between a begin call and its end call, so a view is never surprised by a new count. Row reports
 * arrive through the connection made in the constructor; column changes must be passed in through
 * columnsChanged(). After release() the list pointer is null and the model answers as an empty
 * table.
 */
#include "list_view_model.h"

#include <QColor>

namespace sonavel::desktop {

namespace {
QString qstr(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

Qt::Alignment alignmentOf(ui::Alignment a) {
  switch (a) {
    case ui::Alignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case ui::Alignment::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case ui::Alignment::Left: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}
}  // namespace

ListViewModel::ListViewModel(ui::ListView& list, QObject* parent)
    : QAbstractTableModel(parent), list_(&list), rowCount_(list.count()), columnCount_(list.columnCount()) {
  rows_ = list.rowsChanged.connect([this](ui::RowChange c, int row) { rowsChanged(c, row); });
}

ListViewModel::~ListViewModel() { release(false); }

// With listGone true the list's signal is left alone, since it goes with the list. A second call
// returns at the null pointer, so the destructor may follow an earlier release.
void ListViewModel::release(bool listGone) {
  if (!list_) return;
  if (!listGone) list_->rowsChanged.disconnect(rows_);
  beginResetModel();
  list_ = nullptr;
  rowCount_ = columnCount_ = 0;
  endResetModel();
}

int ListViewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rowCount_; }

int ListViewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
  // Checked against the list itself, not the copied counts: a removal is reported after it
  // happened, so a view may still ask for a row that is gone.
  if (!list_ || !index.isValid() || index.row() >= list_->count() || index.column() >= list_->columnCount())
    return {};
  const ui::ListItem& item = list_->item(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return qstr(index.column() == 0 ? item.text : item.subItem(index.column()));
    // The lowest byte is red: 0x0000FF gives QColor(255, 0, 0).
    case Qt::ForegroundRole:
      // The row's colour (red for words the dictionary lacks), blue-green-red.
      return QColor(item.foreColor & 0xFF, (item.foreColor >> 8) & 0xFF, (item.foreColor >> 16) & 0xFF);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(alignmentOf(list_->column(index.column()).alignment));
    default:
      return {};
  }
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!list_ || orientation != Qt::Horizontal || section < 0 || section >= list_->columnCount()) return {};
  if (role == Qt::DisplayRole) return qstr(list_->column(section).text);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(list_->column(section).alignment));
  return {};
}

void ListViewModel::columnsChanged() {
  if (!list_) return;
  // With the same number of columns only the headings are announced, and the views keep their
  // selection and scroll position.
  if (list_->columnCount() == columnCount_) {
    if (columnCount_ > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1);
    return;
  }
  beginResetModel();
  columnCount_ = list_->columnCount();
  rowCount_ = list_->count();
  endResetModel();
}

void ListViewModel::rowsChanged(ui::RowChange change, int row) {
  if (!list_) return;
  // The list reports after the change; the views are told begin and end
  // together, with the count they knew before in between.
  switch (change) {
    case ui::RowChange::Added:
      // Row 3 of 3 known rows is an append; row 4 would mean the copies are out of step, and the
      // break leads to the full reset below.
      if (row < 0 || row > rowCount_) break;
      beginInsertRows({}, row, row);
      ++rowCount_;
      endInsertRows();
      return;
    case ui::RowChange::Removed:
      if (row < 0 || row >= rowCount_) break;
      beginRemoveRows({}, row, row);
      --rowCount_;
      endRemoveRows();
      return;
    case ui::RowChange::Changed:
      if (row < 0 || row >= rowCount_) break;
      emit dataChanged(index(row, 0), index(row, std::max(columnCount_ - 1, 0)));
      return;
    case ui::RowChange::Reset:
      break;
  }
  beginResetModel();
  rowCount_ = list_->count();
  columnCount_ = list_->columnCount();
  endResetModel();
}

}  // namespace sonavel::desktop
