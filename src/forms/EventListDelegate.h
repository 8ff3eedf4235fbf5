#pragma once
// Paints the event list's cells from work done once per record. A record
// never changes once stored, so its texts and their colours are made the
// first time the record is painted and reused while it moves down the list.
// The laid-out glyphs of a text (elided to the column's width) are shared
// by every record that shows the same text: a process that runs again, the
// same kind, the same second cost no new layout. Numbers (the row's number,
// the PID), new on almost every row, are not laid out at all: their glyphs
// are placed from each digit's advance, measured once per font, where the
// font places digits without kerning. Every cell still looks as
// the style draws an item: its selection panel, focus frame and highlighted
// text.
#include <QGlyphRun>
#include <QHash>
#include <QLocale>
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
    // Instead of Shown where the text is a number that fits: its glyphs,
    // placed from the top left of the text, and its width.
    std::optional<QGlyphRun> Digits;
    qreal DigitsWidth = 0;
  };
  // The digits' glyphs and advances in one font, as the font lays them out.
  struct TDigitGlyphs {
    QFont Font;
    bool Usable = false;  // false: the font kerns or shapes digits
    QRawFont Raw;
    quint32 Glyph[10] = {};
    qreal Advance[10] = {};
    qreal Baseline = 0;
  };
  struct TRow {
    quint64 Serial = 0;  // the record's; 0: the slot is free
    std::vector<TCell> Cells;
  };
  struct TLaidOut {
    int Width = -1;
    QStaticText Shown;
  };
  TCell& Cell(int row, int column) const;
  // `text` laid out in `font`, elided to `width` where it is wider.
  QStaticText LaidOut(const QString& text, int width, const QFont& font, const QFontMetrics& metrics) const;
  QString DateText(const QDateTime& time) const;
  // Places a text of digits that fits in `width` in `cell`; false for any
  // other text, which is laid out.
  bool PlaceDigits(TCell& cell, int width, const QFont& font) const;
  void MeasureDigits(const QFont& font) const;
  // Whether the style draws nothing for the panel of a cell that looks as
  // `option` says (found once per look).
  bool PanelDrawsNothing(const QStyleOptionViewItem& option, const QStyle& style) const;

  const TEventListModel& FModel;
  // Direct-mapped by record serial: consecutive records (the rows on screen)
  // never share a slot while fewer rows than slots are visible.
  mutable std::vector<TRow> FRows;
  // Laid-out texts by text, in two generations: when the newer is full it
  // becomes the older, and what is still used moves back to the newer.
  mutable QHash<QString, TLaidOut> FLaidOut;
  mutable QHash<QString, TLaidOut> FLaidOutBefore;
  mutable QLocale FLocale = QLocale::system();
  // Records of one second share their date's text.
  mutable qint64 FDateSecond = 0;
  mutable int FDateOffset = 0;
  mutable QString FDateText;
  mutable std::optional<TDigitGlyphs> FDigits;
  struct TPanelLook {
    const QStyle* Style = nullptr;
    qint64 Palette = 0;
    quint32 State = 0;
    quint32 Features = 0;
    int Position = 0;
    QSize Size;
    Qt::LayoutDirection Direction = Qt::LeftToRight;
    bool operator==(const TPanelLook&) const = default;
  };
  mutable std::vector<std::pair<TPanelLook, bool>> FPanels;  // a look, and whether its panel is empty
};
