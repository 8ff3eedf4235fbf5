#include "EventListModel.h"
#include "export/EventText.h"

TEventListModel::TEventListModel(const TEventStore& store, QObject* parent)
  : QAbstractTableModel(parent), FStore(store)
{
}

int TEventListModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : FRows;
}

int TEventListModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : ColumnCount;
}

QString TEventListModel::CellText(const TProcessRecord& r, int column)
{
  switch (column) {
  case colNumber: return QString::number(r.Number);
  case colProcessName: return r.ProcessName;
  case colEventType: return EventTypeToText(r.EventType);
  case colDateTime: return EventDateTimeText(r.DateTime);
  case colPath: return r.Path;
  case colProcessId: return QString::number(r.ProcessID);
  }
  return {};
}

QVariant TEventListModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.row() >= FRows || index.row() >= FStore.Count())
    return {};
  const TProcessRecord& r = FStore.At(index.row());
  switch (role) {
  case Qt::DisplayRole:
    return CellText(r, index.column());
  case Qt::ForegroundRole:
    if (index.column() == colNumber)
      return {};  // the list's own text colour
    if (index.column() == colEventType)
      return ToQColor(EventTypeColor(EventTypeToText(r.EventType)));
    return ToQColor(WindowTextColor());
  default:
    return {};
  }
}

QVariant TEventListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  static const char* const captions[ColumnCount] = {"#", "Process Name", "Event Type", "Date/Time", "Path",
                                                    "Process ID"};
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(captions[section]) : QVariant();
}

void TEventListModel::Refresh()
{
  const int count = int(FStore.Count());
  if (count > FRows) {
    beginInsertRows({}, FRows, count - 1);
    FRows = count;
    endInsertRows();
  } else if (count < FRows) {
    beginRemoveRows({}, count, FRows - 1);
    FRows = count;
    endRemoveRows();
  }
  if (FRows > 0)
    emit dataChanged(index(0, 0), index(FRows - 1, ColumnCount - 1), {Qt::DisplayRole, Qt::ForegroundRole});
}
