#include "EventListDelegate.h"
#include "EventListModel.h"
#include "export/EventText.h"
#include "platform/ui/Contrast.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

namespace {
// A power of two above the rows any screen shows at once.
constexpr size_t kSlots = 1024;
// Texts kept laid out, per generation: a few screens of distinct texts.
constexpr qsizetype kLaidOutTexts = 2048;
}  // namespace

TEventListDelegate::TEventListDelegate(const TEventListModel& model, QWidget* view)
    : QStyledItemDelegate(view), FModel(model), FRows(kSlots)
{
  // The view is also this object's parent: eventFilter compares against it, and Cell reads its
  // palette.
  view->installEventFilter(this);
  // Other columns: other texts.
  connect(&model, &QAbstractItemModel::modelReset, this, &TEventListDelegate::Forget);
  connect(&model, &QAbstractItemModel::columnsInserted, this, &TEventListDelegate::Forget);
  connect(&model, &QAbstractItemModel::columnsRemoved, this, &TEventListDelegate::Forget);
}

void TEventListDelegate::Forget()
{
  for (TRow& row : FRows) {
    row.Serial = 0;
    row.Cells.clear();
  }
  FLaidOut.clear();
  FLaidOutBefore.clear();
  FLocale = QLocale::system();
  FDateText.clear();
  FDigits.reset();
  FPanels.clear();
}

bool TEventListDelegate::eventFilter(QObject* watched, QEvent* event)
{
  // The view is no editor: its events are only watched, never handled.
  if (watched != parent())
    return QStyledItemDelegate::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::FontChange:
  case QEvent::PaletteChange:
  case QEvent::StyleChange:
  case QEvent::LocaleChange:
    Forget();
    break;
  default:
    break;
  }
  return false;
}

// The row must have a record, as the pointer is used unchecked; paint tests that before it calls.
// The reference is good until the slot is taken over or Forget runs.
TEventListDelegate::TCell& TEventListDelegate::Cell(int row, int column) const
{
  const TProcessRecord& record = *FModel.Record(row);
  // The mask keeps the low ten bits: serial 5000 uses slot 904, and so does serial 6024, which
  // then replaces it.
  TRow& slot = FRows[record.Serial & (kSlots - 1)];
  if (slot.Serial != record.Serial) {
    slot.Serial = record.Serial;
    // Fresh cells also carry ElidedWidth -1, so the old record's glyphs are not reused.
    slot.Cells.assign(size_t(FModel.columnCount()), TCell{});
  }
  TCell& cell = slot.Cells[size_t(column)];
  if (!cell.Made) {
    const TEventListModel::TColumn& c = FModel.Columns()[size_t(column)];
    if (c.Entry) {
      cell.Text = c.Entry->Id == colDateTime ? DateText(record.DateTime) : c.Entry->Text(record, FLocale);
      if (const auto color = EventCellColor(*c.Entry, record))
        cell.Color = ToQColor(*color);
    } else {
      // Such a column has no text to paint; the colour is there for TextColor.
      cell.Color = ToQColor(WindowTextColor());
    }
    // On a dark list, lighter variants of the same hues (a palette change
    // makes the cells again).
    if (cell.Color)
      cell.Color = ReadableOn(*cell.Color, static_cast<QWidget*>(parent())->palette().color(QPalette::Base));
    cell.Made = true;
  }
  return cell;
}

QString TEventListDelegate::DateText(const QDateTime& time) const
{
  const qint64 ms = time.toMSecsSinceEpoch();
  // Rounds down for times before 1970 too: -500 ms gives second -1. Plain division would give 0,
  // the same as for +500 ms.
  const qint64 second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  const int offset = time.offsetFromUtc();
  // The UTC offset belongs to the key because one instant reads differently under another offset.
  // A null text, as Forget leaves it, forces a new one.
  if (FDateText.isNull() || second != FDateSecond || offset != FDateOffset) {
    FDateText = EventDateTimeText(time, FLocale);
    FDateSecond = second;
    FDateOffset = offset;
  }
  return FDateText;
}

QStaticText TEventListDelegate::LaidOut(const QString& text, int width, const QFont& font,
                                        const QFontMetrics& metrics) const
{
  auto found = FLaidOut.constFind(text);
  // The text alone is the key, so one text shown at two widths keeps just the latest layout. The
  // font is in neither test: Forget has to run when it changes.
  if (found != FLaidOut.constEnd() && found->Width == width)
    return found->Shown;
  auto before = FLaidOutBefore.constFind(text);
  TLaidOut laidOut;
  if (before != FLaidOutBefore.constEnd() && before->Width == width) {
    laidOut = *before;
  } else {
    laidOut.Width = width;
    laidOut.Shown.setTextFormat(Qt::PlainText);
    laidOut.Shown.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out whole first: most texts fit, and then once is enough.
    laidOut.Shown.setText(text);
    // Prepared with the real font, so that the size read next is the painted one.
    laidOut.Shown.prepare(QTransform(), font);
    if (laidOut.Shown.size().width() > width) {
      laidOut.Shown.setText(metrics.elidedText(text, Qt::ElideRight, width));
      laidOut.Shown.prepare(QTransform(), font);
    }
  }
  // The older generation is dropped here, which bounds the two together at 4096 texts. The entry
  // being inserted is already a copy, so the exchange cannot harm it.
  if (FLaidOut.size() >= kLaidOutTexts) {
    FLaidOutBefore = std::exchange(FLaidOut, {});
    FLaidOut.reserve(kLaidOutTexts);
  }
  FLaidOut.insert(text, laidOut);
  return laidOut.Shown;
}

// Usable stays false on every early return, yet FDigits is filled, so a font that fails is not
// measured again for each number.
void TEventListDelegate::MeasureDigits(const QFont& font) const
{
  FDigits.emplace();
  FDigits->Font = font;
  // Every ordered pair of digits, laid out as any text is: the glyph of
  // each digit and where the next one goes must not depend on its
  // neighbours.
  QString pairs;
  for (int i = 0; i < 100; ++i) {
    pairs += QChar(u'0' + i / 10);
    pairs += QChar(u'0' + i % 10);
  }
  // Gives the last 9 a follower, so the loop below checks its advance too.
  pairs += u'0';
  QTextLayout layout(pairs, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  // One raw font is kept for all ten digits, so they must come as a single run.
  if (runs.size() != 1)
    return;
  const QList<quint32> glyphs = runs[0].glyphIndexes();
  const QList<QPointF> at = runs[0].positions();
  // Needs exactly one glyph per character, or the indexes below would not line up with the digits.
  if (glyphs.size() != pairs.size() || at.size() != pairs.size())
    return;
  for (qsizetype i = 0; i < 10; ++i) {
    // The pairs "00" to "09" hold each digit second, followed by a digit.
    FDigits->Glyph[i] = glyphs[2 * i + 1];
    // For 7 this is the distance from place 15 to place 16: the pair "07" sits at 14 and 15.
    FDigits->Advance[i] = at[2 * i + 2].x() - at[2 * i + 1].x();
  }
  FDigits->Baseline = at[0].y();
  qreal x = at[0].x();
  // Replays the whole line from the measured values; a single glyph that differs or sits elsewhere
  // rules the font out.
  for (qsizetype i = 0; i < pairs.size(); ++i) {
    const int digit = pairs[i].unicode() - u'0';
    // Advances are whole 64ths of a pixel: sums are exact.
    if (glyphs[i] != FDigits->Glyph[digit] || at[i].x() != x || at[i].y() != FDigits->Baseline)
      return;
    x += FDigits->Advance[digit];
  }
  FDigits->Raw = runs[0].rawFont();
  FDigits->Usable = true;
}

bool TEventListDelegate::PlaceDigits(TCell& cell, int width, const QFont& font) const
{
  // Cleared first because paint prefers Digits to Shown: after narrowing the column, old glyphs
  // would hide the elided text.
  cell.Digits.reset();
  if (cell.Text.isEmpty() || cell.Text.size() > 20)
    return false;
  for (QChar c : cell.Text)
    if (c < u'0' || c > u'9')
      return false;
  // Measurements are kept for one font at a time; another font replaces them.
  if (!FDigits || FDigits->Font != font)
    MeasureDigits(font);
  if (!FDigits->Usable)
    return false;
  QList<quint32> glyphs;
  QList<QPointF> at;
  glyphs.reserve(cell.Text.size());
  at.reserve(cell.Text.size());
  qreal x = 0;
  for (QChar c : cell.Text) {
    const int digit = c.unicode() - u'0';
    glyphs.append(FDigits->Glyph[digit]);
    at.append(QPointF(x, FDigits->Baseline));
    x += FDigits->Advance[digit];
  }
  // Three digits of 7 pixels need 21, so a width of 20 leaves the number to LaidOut.
  if (x > width)
    return false;  // elided as any text
  QGlyphRun run;
  run.setRawFont(FDigits->Raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(at);
  cell.Digits = std::move(run);
  cell.DigitsWidth = x;
  return true;
}

bool TEventListDelegate::PanelDrawsNothing(const QStyleOptionViewItem& option, const QStyle& style) const
{
  // A brush of the cell's own, or a look that follows the mouse, is always drawn.
  if (option.backgroundBrush.style() != Qt::NoBrush || (option.state & QStyle::State_MouseOver))
    return false;
  const TPanelLook look{&style,
                        option.palette.cacheKey(),
                        quint32(option.state),
                        quint32(option.features | QStyleOptionViewItem::HasDisplay),
                        int(option.viewItemPosition),
                        option.rect.size(),
                        option.direction};
  for (const auto& [known, empty] : FPanels)
    if (known == look)
      return empty;
  // The style draws the panel once into a clear picture: where it leaves
  // every pixel clear, it draws nothing for a cell in this state.
  QImage picture(look.Size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    QStyleOptionViewItem probe = option;
    probe.features |= QStyleOptionViewItem::HasDisplay;
    probe.rect = picture.rect();
    style.drawPrimitive(QStyle::PE_PanelItemViewItem, &probe, &painter, option.widget);
  }
  bool empty = true;
  for (int y = 0; y < picture.height() && empty; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width() && empty; ++x)
      empty = line[x] == 0;
  }
  // A few looks per column and state; a bound keeps a resize from growing it.
  if (FPanels.size() >= 64)
    FPanels.clear();
  FPanels.emplace_back(look, empty);
  return empty;
}

void TEventListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
  if (!FModel.Record(index.row()) || index.column() >= FModel.columnCount()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  TCell& cell = Cell(index.row(), index.column());
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();

  // The selection panel and the focus frame as the style draws an item's.
  // Most cells are plain, and there most styles draw no panel at all: asked
  // once per look, not per cell (some styles work out their colours anew at
  // every call).
  if (!PanelDrawsNothing(option, *style)) {
    QStyleOptionViewItem opt = option;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  }
  const QStyleOptionViewItem& opt = option;

  QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
    group = QPalette::Inactive;
  const bool selected = opt.state & QStyle::State_Selected;

  if (!cell.Text.isEmpty()) {
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    if (cell.ElidedWidth != textRect.width()) {
      if (!PlaceDigits(cell, textRect.width(), opt.font))
        cell.Shown = LaidOut(cell.Text, textRect.width(), opt.font, opt.fontMetrics);
      cell.ElidedWidth = textRect.width();
    }
    const QSize size = cell.Digits ? QSizeF(cell.DigitsWidth, 0).toSize() : cell.Shown.size().toSize();
    const Qt::Alignment alignment = FModel.Columns()[size_t(index.column())].Alignment | Qt::AlignVCenter;
    const QRect at =
        QStyle::alignedRect(opt.direction, alignment, QSize(size.width(), opt.fontMetrics.height()), textRect);
    const QColor color = selected     ? opt.palette.color(group, QPalette::HighlightedText)
                         : cell.Color ? *cell.Color
                                      : opt.palette.color(group, QPalette::Text);
    // The view paints without a clip of its own: the cell's is set and taken
    // off again, and its font and pen set only where they differ, instead of
    // saving and restoring the painter's whole state for every cell.
    const bool ownState = painter->hasClipping();
    if (ownState)
      painter->save();
    painter->setClipRect(textRect);
    if (painter->font() != opt.font)
      painter->setFont(opt.font);
    const QPen& pen = painter->pen();
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color() != color)
      painter->setPen(color);
    if (cell.Digits)
      painter->drawGlyphRun(at.topLeft(), *cell.Digits);
    else
      painter->drawStaticText(at.topLeft(), cell.Shown);
    if (ownState)
      painter->restore();
    else
      painter->setClipping(false);
  }

  if (opt.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(opt);
    focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
    focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}
