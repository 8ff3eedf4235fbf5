#include "EventListModel.h"

TEventListModel::TEventListModel(const TEventStore& store, QObject* parent)
    : QAbstractTableModel(parent), FStore(store), FColumns(DesignedColumns())
{}

std::vector<TEventListModel::TColumn> TEventListModel::DesignedColumns()
{
  std::vector<TColumn> columns;
  for (const TColumnSpec& c : kEventColumns)
    if (c.Shown)
      columns.push_back({QString::fromLatin1(c.Caption), c.Alignment, &c});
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

QVariant TEventListModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.row() >= FRows || index.row() >= FStore.Count()
      || index.column() >= int(FColumns.size()))
    return {};
  const TProcessRecord& r = FStore.At(index.row());
  const TColumn& column = FColumns[size_t(index.column())];
  switch (role) {
  case Qt::DisplayRole:
    return column.Spec ? column.Spec->Text(r, QLocale::system()) : QString();
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
  case Qt::ForegroundRole: {
    if (!column.Spec)
      return ToQColor(WindowTextColor());
    const auto color = EventCellColor(*column.Spec, r);
    return color ? QVariant(ToQColor(*color)) : QVariant();
  }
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
