#pragma once
// The event list's view. New records push the rows down: the pixels already
// painted move down with them and only the rows uncovered at the top are
// painted, instead of the whole list. What belongs to a row position rather
// than to its record (the selection, the current row, the row under the
// mouse) is painted again where it was and where its pixels went.
#include <QTableView>
#include <optional>

class TEventListView : public QTableView {
  Q_OBJECT
public:
  explicit TEventListView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

protected:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
  bool viewportEvent(QEvent* event) override;

private:
  // Whether what is painted can move `rows` rows down.
  bool CanMoveRows(int rows) const;
  // Moves what is painted `rows` rows down; false where it cannot.
  bool MoveRowsDown(int rows);
  void OnRowCountChanged(int oldCount, int newCount);

  std::optional<QPoint> FHovered;  // where the mouse is over the rows, as hover events say
};
