#include "EventListView.h"
#include "EventListModel.h"

#include <QAccessible>
#include <QHeaderView>
#include <QHoverEvent>
#include <QPainter>
#include <QStyleOptionSlider>

void TListScrollBar::paintEvent(QPaintEvent* event)
{
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_All;
  // Pressed or under the mouse, a part of it may be lit: drawn as usual.
  if (isSliderDown() || underMouse() || (option.state & QStyle::State_MouseOver)) {
    FLook.reset();
    ++FDrawn;
    QScrollBar::paintEvent(event);
    return;
  }
  option.activeSubControls = QStyle::SC_None;
  const TLook look{size(),
                   devicePixelRatioF(),
                   option.state,
                   style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                   minimum() == maximum(),
                   palette().cacheKey(),
                   style()};
  if (look != FLook) {
    FPicture = QPixmap(size() * look.Ratio);
    FPicture.setDevicePixelRatio(look.Ratio);
    FPicture.fill(Qt::transparent);
    QPainter painter(&FPicture);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    FLook = look;
    ++FDrawn;
  }
  QPainter(this).drawPixmap(0, 0, FPicture);
}

TEventListView::TEventListView(QWidget* parent) : QTableView(parent)
{
  setVerticalScrollBar(new TListScrollBar(Qt::Vertical, this));
  setHorizontalScrollBar(new TListScrollBar(Qt::Horizontal, this));
  // Rows added below the cap would lay the whole list out and paint it
  // again; where the rows only move, the move paints what changed.
  disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this, SLOT(rowCountChanged(int, int)));
  connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &TEventListView::OnRowCountChanged);
}

void TEventListView::setModel(QAbstractItemModel* model)
{
  QTableView::setModel(model);
  // The headers show captions, not cells: a batch of new cells would make
  // them measure every caption again at the next layout.
  if (model)
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()})
      disconnect(model, SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)), header,
                 SLOT(dataChanged(QModelIndex, QModelIndex, QList<int>)));
}

void TEventListView::OnRowCountChanged(int oldCount, int newCount)
{
  const auto* events = qobject_cast<const TEventListModel*>(model());
  // The model's rows grew because new records pushed the others down: the
  // change of data that follows moves them.
  if (events && newCount > oldCount && oldCount > 0 && events->RowsMovedDown() > 0
      && CanMoveRows(events->RowsMovedDown())) {
    updateGeometries();  // the scroll bar's range
    return;
  }
  rowCountChanged(oldCount, newCount);
}

void TEventListView::FitNumberColumn()
{
  const auto* events = qobject_cast<const TEventListModel*>(model());
  const int column = events ? events->ColumnOf(colNumber) : -1;
  // Numbers fall along the rows: the first row holds the longest.
  const TProcessRecord* newest = events ? events->Record(0) : nullptr;
  if (column < 0 || !newest)
    return;
  const QString shown = EventCellText(*newest, colNumber);
  // Every digit as wide as the widest, so that the column grows once per
  // digit rather than with each number, and any number of that length fits.
  int digit = 0;
  const QFontMetrics metrics(font());
  for (char16_t c = u'0'; c <= u'9'; ++c)
    digit = qMax(digit, metrics.horizontalAdvance(QChar(c)));
  // The cell's text keeps the delegate's margin on either side.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const int needed = int(shown.size()) * digit + 2 * margin;
  if (columnWidth(column) < needed)
    setColumnWidth(column, needed);
}

void TEventListView::rowsInserted(const QModelIndex& parent, int first, int last)
{
  QTableView::rowsInserted(parent, first, last);
  FitNumberColumn();
}

void TEventListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
  FitNumberColumn();
  const auto* events = qobject_cast<const TEventListModel*>(model());
  const bool everyRow = topLeft.row() == 0 && bottomRight.row() == model()->rowCount() - 1;
  if (!events || !everyRow || events->RowsMovedDown() <= 0 || !MoveRowsDown(events->RowsMovedDown())) {
    QTableView::dataChanged(topLeft, bottomRight, roles);
    return;
  }
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
    event.setFirstRow(topLeft.row());
    event.setFirstColumn(topLeft.column());
    event.setLastRow(bottomRight.row());
    event.setLastColumn(bottomRight.column());
    QAccessible::updateAccessibility(&event);
  }
}

bool TEventListView::viewportEvent(QEvent* event)
{
  // The view paints the row under the mouse as hovered where the style
  // asks for hover events; they say where that row is, without asking the
  // display where the mouse is.
  switch (event->type()) {
  case QEvent::HoverEnter:
  case QEvent::HoverMove:
    FHovered = static_cast<QHoverEvent*>(event)->position().toPoint();
    break;
  case QEvent::HoverLeave:
  case QEvent::Leave:
    FHovered.reset();
    break;
  default:
    break;
  }
  return QTableView::viewportEvent(event);
}

bool TEventListView::CanMoveRows(int rows) const
{
  // Rows of one height, and no stripes that a move by an odd count would swap.
  return isVisible() && verticalHeader()->sectionResizeMode(0) == QHeaderView::Fixed
      && !(alternatingRowColors() && rows % 2 != 0);
}

bool TEventListView::MoveRowsDown(int rows)
{
  QWidget* port = viewport();
  if (!CanMoveRows(rows))
    return false;
  const qint64 dy = qint64(rows) * rowHeight(0);
  if (dy >= port->height()) {
    port->update();
    return true;
  }
  // What is still to be painted moves along (Qt moves the pending region).
  port->scroll(0, int(dy), port->rect());
  // Rows trimmed at the end (a lower line cap) moved down with the rest:
  // below the last row there is nothing to show.
  const int last = model()->rowCount() - 1;
  const int end = last >= 0 ? rowViewportPosition(last) + rowHeight(last) : 0;
  if (end < port->height())
    port->update(0, end, port->width(), port->height() - end);
  const auto paintRows = [&](int first, int last) {
    const QRect band(0, rowViewportPosition(first), port->width(),
                     rowViewportPosition(last) + rowHeight(last) - rowViewportPosition(first));
    port->update(band);
    port->update(band.translated(0, int(dy)));
  };
  if (const QItemSelectionModel* selection = selectionModel()) {
    for (const QItemSelectionRange& range : selection->selection())
      paintRows(range.top(), range.bottom());
    if (selection->currentIndex().isValid())
      paintRows(selection->currentIndex().row(), selection->currentIndex().row());
  }
  if (FHovered) {
    const int hovered = rowAt(FHovered->y());
    if (hovered >= 0)
      paintRows(hovered, hovered);
  }
  return true;
}
