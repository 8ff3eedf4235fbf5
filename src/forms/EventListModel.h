#pragma once
// The event list's rows, read straight from the store: row i is the record
// i places below the newest one the last Refresh showed. Nothing is copied
// or cached; texts and colours are made at each request, by the column table.
//
// A find pattern narrows the rows to the records it matches, still newest
// first: the model then keeps the serials of those records, so a new event
// costs one match and a trimmed one a pop, whatever the number of rows.
#include "export/EventColumns.h"
#include "model/EventStore.h"
#include "model/FindPattern.h"
#include <QAbstractTableModel>
#include <deque>
#include <functional>
#include <vector>

// The tooltip of a Path or Exit Code cell left empty because the process is
// another user's.
// Translated where it is shown.
inline constexpr const char* kWithheldToolTip =
    QT_TRANSLATE_NOOP("TEventListModel", "Another user's process: Linux shows its program's path and how it ended "
                                         "only to that user and to root.");

class TEventListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TEventListModel(const TEventStore& store, QObject* parent = nullptr);

  // A column of the list as the user has it: its caption, its alignment and
  // the table column whose texts it shows (none: the column stays empty).
  struct TColumn {
    QString Caption;
    Qt::Alignment Alignment = Qt::AlignLeft;
    const TColumnEntry* Entry = nullptr;
  };
  // The table's columns that are shown by default, as designed.
  static std::vector<TColumn> DesignedColumns();
  // The list's columns: those of the stored column settings, then the
  // optional columns the user chose to show, in the table's order.
  const std::vector<TColumn>& Columns() const { return FColumns; }
  // Replaces the stored columns; the optional ones shown stay.
  void SetColumns(std::vector<TColumn> columns);
  int StoredColumnCount() const { return FStoredCount; }
  // Shows or hides a column that is not shown by default (its entry's Shown
  // is false), as columns inserted or removed: a selection stays.
  void ShowOptionalColumn(TEventColumn id, bool shown);
  // Where a column of the table is in the list; -1: not shown.
  int ColumnOf(TEventColumn id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The record shown in a row, as of the last Refresh; nullptr past the rows
  // or where the record has left the store since.
  const TProcessRecord* Record(int row) const;
  // Where that record is in the store; -1 where Record is nullptr. Rows
  // and store places differ while rows are found, and while the list has
  // not yet taken the newest records.
  qsizetype StorePosition(int row) const;

  // Shows only the records the pattern matches in the shown columns' texts;
  // a pattern that matches all shows every record again.
  void SetFindPattern(const TFindPattern& pattern);
  // Shows only the records `scope` holds (and the pattern matches); an
  // empty scope holds all. Records are all still kept, as when finding.
  using TScope = std::function<bool(const TProcessRecord&)>;
  void SetScope(TScope scope);
  bool Scoped() const { return bool(FScope); }
  bool Finding() const { return FFinding; }

  // Tells the view the store's new size. Growth is signalled as rows appended
  // at the end and shrinking as rows removed at the end, then every row as
  // changed: a selection thus stays at its row position while the records
  // under it move, and the view repaints once.
  void Refresh();
  // While Refresh tells the view that every row changed: how many rows down
  // each record shown before has moved (the new ones took the rows above
  // it); -1 when the rows cannot be told apart so (a reset, a clear, more
  // new records than rows).
  int RowsMovedDown() const { return FMovedDown; }
  // How many rows the last Refresh put above those shown before: every row
  // where none of those stayed.
  int NewRows() const { return FNewRows; }

private:
  struct TDateTexts {
    QLocale Locale = QLocale::system();
    qint64 Second = 0;
    QString Text;
  };
  bool RowMatches(const TProcessRecord& record, TDateTexts& dates) const;
  // Takes the records stored since the last call and drops those trimmed.
  void FollowStore();
  void FindAll();
  // The serial of the record at row 0 (0: none), and the row of a serial
  // (-1: not shown).
  quint64 HeadSerial() const;
  int RowOfSerial(quint64 serial) const;

  const TEventStore& FStore;
  std::vector<TColumn> FColumns;
  int FStoredCount = 0;
  int FRows = 0;
  TFindPattern FPattern;
  TScope FScope;
  bool FFinding = false;
  std::deque<quint64> FFound;  // serials of the matching records, newest first
  quint64 FSeenSerial = 0;  // the newest record looked at
  quint64 FHeadSerial = 0;  // the record at row 0 after the last Refresh; 0: none
  int FMovedDown = -1;
  int FNewRows = 0;
};
