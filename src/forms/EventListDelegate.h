#pragma once
// Paints the event list's cells from work done once per record. A record
// never changes once stored, so its texts, their colours and their laid-out
// glyphs (elided to the column's width) are made the first time the record
// is painted and reused while it moves down the list; a repaint then lays
// out only the rows that are new. Every cell still looks as the style draws
// an item: its selection panel, focus frame and highlighted text.
#include <QStaticText>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

class TEventListModel;

class TEventListDelegate : public QStyledItemDelegate {
public:
  TEventListDelegate(const TEventListModel& model, QWidget* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Drops every cell made so far; the next paint makes them again.
  void Forget();

  // The colour a cell's text is painted in when not selected; none: the
  // list's own text colour.
  std::optional<QColor> TextColor(int row, int column) const { return Cell(row, column).Color; }

protected:
  // The view's font, palette or style changed: what was made is stale.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TCell {
    bool Made = false;
    QString Text;
    std::optional<QColor> Color;  // none: the list's own text colour
    int ElidedWidth = -1;  // the width Shown was elided to
    QStaticText Shown;
  };
  struct TRow {
    quint64 Serial = 0;  // the record's; 0: the slot is free
    std::vector<TCell> Cells;
  };
  TCell& Cell(int row, int column) const;

  const TEventListModel& FModel;
  // Direct-mapped by record serial: consecutive records (the rows on screen)
  // never share a slot while fewer rows than slots are visible.
  mutable std::vector<TRow> FRows;
};
