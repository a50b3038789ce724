// A ui::ListView as Qt's table model: rows and columns are read from the
// form model when drawn, and its row reports (added, removed, changed,
// reset) become the matching model signals, so a list of thousands of rows
// costs one signal per change and draws only the rows on screen.
#pragma once

#include <QAbstractTableModel>

#include "ui/controls.h"

namespace sonavel::desktop {

class ListViewModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ListViewModel(ui::ListView& list, QObject* parent = nullptr);
  ~ListViewModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The list's columns changed (added, cleared, widths).
  void columnsChanged();
  // The list is going away: the model becomes empty and reads nothing more.
  void release(bool listGone);

 private:
  void rowsChanged(ui::RowChange change, int row);

  ui::ListView* list_;
  ui::Connection rows_ = 0;
  // What the views were last told, so that a report after the fact still
  // gives them a consistent begin/end pair.
  int rowCount_ = 0;
  int columnCount_ = 0;
};

}  // namespace sonavel::desktop
