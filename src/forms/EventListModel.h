#pragma once
// The event list's rows, read straight from the store: row i is the record
// at position i (the newest first). Nothing is copied or cached; texts and
// colours are made at each request.
#include "model/EventStore.h"
#include <QAbstractTableModel>

class TEventListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { colNumber, colProcessName, colEventType, colDateTime, colPath, colProcessId, ColumnCount };

  explicit TEventListModel(const TEventStore& store, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Tells the view the store's new size. Growth is signalled as rows appended
  // at the end and shrinking as rows removed at the end, then every row as
  // changed: a selection thus stays at its row position while the records
  // under it move, and the view repaints once.
  void Refresh();

  static QString CellText(const TProcessRecord& r, int column);

private:
  const TEventStore& FStore;
  int FRows = 0;
};
