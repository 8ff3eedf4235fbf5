#include "EventListModel.h"
#include "export/EventText.h"

TEventListModel::TEventListModel(const TEventStore& store, QObject* parent)
    : QAbstractTableModel(parent), FStore(store), FColumns(DesignedColumns())
{}

std::vector<TEventListModel::TColumn> TEventListModel::DesignedColumns()
{
  std::vector<TColumn> columns;
  for (const char* caption : {"#", "Process Name", "Event Type", "Date/Time", "Path", "Process ID"})
    columns.push_back({QString::fromLatin1(caption), Qt::AlignLeft});
  return columns;
}

void TEventListModel::SetColumns(std::vector<TColumn> columns)
{
  beginResetModel();
  FColumns = std::move(columns);
  endResetModel();
}

int TEventListModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : FRows;
}

int TEventListModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : int(FColumns.size());
}

QString TEventListModel::CellText(const TProcessRecord& r, int column)
{
  switch (column) {
  case colNumber:
    return QString::number(r.Number);
  case colProcessName:
    return r.ProcessName;
  case colEventType:
    return EventTypeToText(r.EventType);
  case colDateTime:
    return EventDateTimeText(r.DateTime);
  case colPath:
    return r.Path;
  case colProcessId:
    return QString::number(r.ProcessID);
  }
  return {};
}

QVariant TEventListModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.row() >= FRows || index.row() >= FStore.Count()
      || index.column() >= int(FColumns.size()))
    return {};
  const TProcessRecord& r = FStore.At(index.row());
  switch (role) {
  case Qt::DisplayRole:
    return CellText(r, index.column());
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(FColumns[size_t(index.column())].Alignment | Qt::AlignVCenter);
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
  if (orientation != Qt::Horizontal || section < 0 || section >= int(FColumns.size()))
    return {};
  if (role == Qt::DisplayRole)
    return FColumns[size_t(section)].Caption;
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(FColumns[size_t(section)].Alignment | Qt::AlignVCenter);
  return {};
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
    emit dataChanged(index(0, 0), index(FRows - 1, qMax(0, columnCount() - 1)), {Qt::DisplayRole, Qt::ForegroundRole});
}
