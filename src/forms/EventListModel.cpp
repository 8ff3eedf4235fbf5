#include "EventListModel.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>

// All designed columns start as stored ones. There are no rows until the first Refresh or reset.
TEventListModel::TEventListModel(const TEventStore& store, QObject* parent)
    : QAbstractTableModel(parent), FStore(store), FColumns(DesignedColumns()), FStoredCount(int(FColumns.size()))
{}

std::vector<TEventListModel::TColumn> TEventListModel::DesignedColumns()
{
  std::vector<TColumn> columns;
  for (const TColumnEntry& c : kEventColumns)
    if (c.Shown)
      columns.push_back({QString::fromLatin1(c.Caption()), c.Alignment, &c});
  return columns;
}

void TEventListModel::SetColumns(std::vector<TColumn> columns)
{
  beginResetModel();
  // Carries the optional tail over. With 5 stored and 2 optional columns, 4 new ones make 6 in
  // all, and the next line gets 6 - (7 - 5) = 4 stored.
  columns.insert(columns.end(), FColumns.begin() + qMin(FStoredCount, int(FColumns.size())), FColumns.end());
  FStoredCount = int(columns.size()) - (int(FColumns.size()) - FStoredCount);
  FColumns = std::move(columns);
  if (FFinding)
    FindAll();  // other columns, other texts to match
  endResetModel();
}

int TEventListModel::ColumnOf(TEventColumn id) const
{
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Entry && FColumns[i].Entry->Id == id)
      return int(i);
  return -1;
}

void TEventListModel::ShowOptionalColumn(TEventColumn id, bool shown)
{
  const TColumnEntry* entry = EventColumn(id);
  const int at = ColumnOf(id);
  if (!entry || entry->Shown || shown == (at >= 0))
    return;
  // Other texts to match: the rows found change with the columns.
  if (FFinding)
    beginResetModel();
  if (shown) {
    // After the stored columns, in the table's order among the optional ones.
    int before = FStoredCount;
    while (before < int(FColumns.size()) && FColumns[size_t(before)].Entry && FColumns[size_t(before)].Entry->Id < id)
      ++before;
    if (!FFinding)
      beginInsertColumns({}, before, before);
    FColumns.insert(FColumns.begin() + before, TColumn{QString::fromLatin1(entry->Caption()), entry->Alignment, entry});
  } else {
    if (!FFinding)
      beginRemoveColumns({}, at, at);
    FColumns.erase(FColumns.begin() + at);
  }
  if (FFinding) {
    FindAll();
    endResetModel();
  } else if (shown) {
    endInsertColumns();
  } else {
    endRemoveColumns();
  }
}

const TProcessRecord* TEventListModel::Record(int row) const
{
  if (row < 0 || row >= FRows)
    return nullptr;
  // The rows stay as the last Refresh left them, whatever came since: a
  // part of the list painted between two batches shows what the rest shows.
  quint64 serial = 0;
  // Outside a search, row 3 under head serial 100 is serial 97.
  if (FFinding)
    serial = size_t(row) < FFound.size() ? FFound[size_t(row)] : 0;
  else
    serial = FHeadSerial > quint64(row) ? FHeadSerial - quint64(row) : 0;
  // Serials count down by one from the head of the store.
  if (serial == 0 || FStore.Count() == 0)
    return nullptr;
  const quint64 head = FStore.At(0).Serial;
  // The first test keeps the unsigned subtraction from wrapping; the second catches records
  // already trimmed. If the head is now 104, serial 97 is at place 7, which needs at least 8
  // records in the store.
  if (serial > head || head - serial >= quint64(FStore.Count()))
    return nullptr;
  return &FStore.At(qsizetype(head - serial));
}

qsizetype TEventListModel::StorePosition(int row) const
{
  const TProcessRecord* record = Record(row);
  return record ? qsizetype(FStore.At(0).Serial - record->Serial) : -1;
}

bool TEventListModel::RowMatches(const TProcessRecord& record, TDateTexts& dates) const
{
  if (FScope && !FScope(record))
    return false;
  return FPattern.Matches(int(FColumns.size()), [&](int i) {
    const TColumn& c = FColumns[size_t(i)];
    if (!c.Entry)
      return QString();
    if (c.Entry->Id != colDateTime)
      return c.Entry->Text(record, dates.Locale);
    // Neighbouring records mostly share their second, and its text is the
    // dearest of a row: made once per second within one pass.
    const qint64 second = record.DateTime.toMSecsSinceEpoch() / 1000;
    if (second != dates.Second || dates.Text.isNull()) {
      dates.Second = second;
      dates.Text = c.Entry->Text(record, dates.Locale);
    }
    return dates.Text;
  });
}

void TEventListModel::SetFindPattern(const TFindPattern& pattern)
{
  // Nothing to find before or after: the rows and their selection stay.
  if (!FFinding && pattern.MatchesAll())
    return;
  beginResetModel();
  FPattern = pattern;
  FFinding = !pattern.MatchesAll() || FScope;
  FindAll();
  endResetModel();
}

void TEventListModel::SetScope(TScope scope)
{
  if (!FFinding && !scope)
    return;
  beginResetModel();
  FScope = std::move(scope);
  FFinding = !FPattern.MatchesAll() || FScope;
  FindAll();
  endResetModel();
}

void TEventListModel::FindAll()
{
  FFound.clear();
  // With nothing seen yet, FollowStore takes every stored record as new.
  FSeenSerial = 0;
  if (FFinding)
    FollowStore();
  FRows = FFinding ? int(FFound.size()) : int(FStore.Count());
  FHeadSerial = HeadSerial();
}

void TEventListModel::FollowStore()
{
  const qsizetype count = FStore.Count();
  qsizetype fresh = 0;
  // New records are at the front, so counting stops at the first one already seen.
  while (fresh < count && FStore.At(fresh).Serial > FSeenSerial)
    ++fresh;
  TDateTexts dates;
  // Goes from oldest to newest, each match pushed to the front: 101, 102, 103 end up as 103, 102,
  // 101.
  for (qsizetype i = fresh - 1; i >= 0; --i)
    if (RowMatches(FStore.At(i), dates))
      FFound.push_front(FStore.At(i).Serial);
  if (count > 0)
    FSeenSerial = FStore.At(0).Serial;
  // For an empty store this lies above every serial found, so the loop below drops them all.
  const quint64 oldest = count > 0 ? FStore.At(count - 1).Serial : FSeenSerial + 1;
  while (!FFound.empty() && FFound.back() < oldest)
    FFound.pop_back();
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
  const TProcessRecord* record = index.isValid() ? Record(index.row()) : nullptr;
  if (!record || index.column() >= int(FColumns.size()))
    return {};
  const TProcessRecord& r = *record;
  const TColumn& column = FColumns[size_t(index.column())];
  switch (role) {
  case Qt::DisplayRole:
    return column.Entry ? column.Entry->Text(r, QLocale::system()) : QString();
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
  case Qt::ForegroundRole: {
    if (!column.Entry)
      return ToQColor(WindowTextColor());
    const auto color = EventCellColor(*column.Entry, r);
    return color ? QVariant(ToQColor(*color)) : QVariant();
  }
  case Qt::ToolTipRole:
    // An empty cell says why, where it is empty by Linux's rule.
    if (r.PrivateWithheld && column.Entry
        && ((column.Entry->Id == colPath && r.Path.isEmpty())
            || (column.Entry->Id == colExitCode && r.EventType == etStopped && r.ExitStatus < 0)))
      return tr(kWithheldToolTip);
    return {};
  default:
    return {};
  }
}

QVariant TEventListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= int(FColumns.size()))
    return {};
  if (role == Qt::DisplayRole) {
    // The designed caption in the user's language; the settings keep the
    // caption as written, so that they read the same in any language.
    const TColumn& c = FColumns[size_t(section)];
    if (c.Entry && c.Caption == QLatin1String(c.Entry->Caption()))
      return QCoreApplication::translate("EventFields", c.Entry->Caption());
    return c.Caption;
  }
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(FColumns[size_t(section)].Alignment | Qt::AlignVCenter);
  return {};
}

quint64 TEventListModel::HeadSerial() const
{
  if (FFinding)
    return FFound.empty() ? 0 : FFound.front();
  return FStore.Count() > 0 ? FStore.At(0).Serial : 0;
}

// The inverse of Record's mapping, but against the store or found list as it is now, not as of the
// last Refresh.
int TEventListModel::RowOfSerial(quint64 serial) const
{
  if (serial == 0)
    return -1;
  if (FFinding) {
    // Newest first: the serials count down along the rows.
    const auto at = std::lower_bound(FFound.begin(), FFound.end(), serial, std::greater<>());
    // The search gives the place where the serial would be, so equality decides whether it is
    // really there.
    return at != FFound.end() && *at == serial ? int(at - FFound.begin()) : -1;
  }
  if (FStore.Count() == 0)
    return -1;
  const quint64 head = FStore.At(0).Serial;
  return serial <= head && head - serial < quint64(FStore.Count()) ? int(head - serial) : -1;
}

void TEventListModel::Refresh()
{
  if (FFinding)
    FollowStore();
  const int count = FFinding ? int(FFound.size()) : int(FStore.Count());
  // Where the record at row 0 went; rows below it hold what was below it.
  const int moved = FRows > 0 ? RowOfSerial(FHeadSerial) : -1;
  FMovedDown = moved >= 0 && moved < count ? moved : -1;
  FNewRows = FMovedDown >= 0 ? FMovedDown : count;
  FHeadSerial = HeadSerial();
  if (count > FRows) {
    beginInsertRows({}, FRows, count - 1);
    FRows = count;
    endInsertRows();
  } else if (count < FRows) {
    beginRemoveRows({}, count, FRows - 1);
    FRows = count;
    endRemoveRows();
  }
  if (FRows > 0 && FMovedDown != 0)
    emit dataChanged(index(0, 0), index(FRows - 1, qMax(0, columnCount() - 1)), {Qt::DisplayRole, Qt::ForegroundRole});
  FMovedDown = -1;
}
