#pragma once
// The event list's view. New records push the rows down: the pixels already
// painted move down with them and only the rows uncovered at the top are
// painted, instead of the whole list. What belongs to a row position rather
// than to its record (the selection, the current row, the row under the
// mouse) is painted again where it was and where its pixels went. The #
// column grows with the numbers, so that none is cut short.
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <optional>

// A scroll bar that paints its picture again only when the picture changes.
// New records change the range on every batch while the handle stays on
// the same pixels, and the bars are painted again with the rows beside
// them; the styles draw the groove's long edges span by span, which costs
// more than the rows painted for the batch.
class TListScrollBar : public QScrollBar {
  Q_OBJECT
public:
  using QScrollBar::QScrollBar;
  int Drawn() const { return FDrawn; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  struct TLook {
    QSize Size;
    qreal Ratio = 1;
    QStyle::State State;
    QRect Handle;
    bool Empty = false;
    qint64 Palette = 0;
    const QStyle* Style = nullptr;
    bool operator==(const TLook&) const = default;
  };
  std::optional<TLook> FLook;
  QPixmap FPicture;
  int FDrawn = 0;  // pictures drawn by the style
};

class TEventListView : public QTableView {
  Q_OBJECT
public:
  explicit TEventListView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

protected:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
  void rowsInserted(const QModelIndex& parent, int first, int last) override;
  bool viewportEvent(QEvent* event) override;

private:
  // Whether what is painted can move `rows` rows down.
  bool CanMoveRows(int rows) const;
  // Moves what is painted `rows` rows down; false where it cannot.
  bool MoveRowsDown(int rows);
  void OnRowCountChanged(int oldCount, int newCount);
  // Widens the # column until the widest number shown fits whole; never
  // narrows it (the user's width stays where it is wide enough).
  void FitNumberColumn();

  std::optional<QPoint> FHovered;  // where the mouse is over the rows, as hover events say
};
