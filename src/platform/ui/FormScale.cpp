/*
 * Enlarges a form's designed geometry for the font in use and then makes room for captions that
 * are still too long. FormScaleFor gives the factors and ScaleForm applies them. FitCaptions
 * belongs after scaling, because it compares each caption with the control's present size.
 */
#include "FormScale.h"
#include <QFontMetricsF>
#include <QCheckBox>
#include <QLabel>
#include <QWidget>

QSizeF FormScaleFor(const QFont& font)
{
  const QFontMetricsF fm(font);
  const qreal averageWidth =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
  // An average letter 8 pixels wide gives 8 / 6.15 = 1.3, and a height of 16 gives 16 / 13 = 1.23.
  // Smaller fonts stay at 1, so a form never shrinks.
  const qreal designedWidth = 320.0 / 52.0;
  const qreal designedHeight = 13.0;
  return {qMax<qreal>(1.0, averageWidth / designedWidth), qMax<qreal>(1.0, fm.height() / designedHeight)};
}

// Multiplies the present geometry, so a second call would scale the form again.
void ScaleForm(QWidget* form, QSizeF f)
{
  if (f.width() == 1.0 && f.height() == 1.0)
    return;
  auto sx = [&](int v) { return qRound(v * f.width()); };
  auto sy = [&](int v) { return qRound(v * f.height()); };
  for (QObject* o : form->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // A child that is a window of its own has its position on the screen, not within the form.
    if (!w || w->isWindow())
      continue;
    const QRect r = w->geometry();
    w->setGeometry(sx(r.x()), sy(r.y()), sx(r.width()), sy(r.height()));
  }
  form->resize(sx(form->width()), sy(form->height()));
  if (form->minimumWidth() > 0 || form->minimumHeight() > 0)
    form->setMinimumSize(sx(form->minimumWidth()), sy(form->minimumHeight()));
}

void FitCaption(QWidget* control)
{
  // Push buttons report a generous minimum width in their size hint; their
  // designed width, scaled, already holds their short captions.
  if (!qobject_cast<QLabel*>(control) && !qobject_cast<QCheckBox*>(control))
    return;
  QRect r = control->geometry();
  const auto* wrapped = qobject_cast<QLabel*>(control);
  if (wrapped && wrapped->wordWrap()) {
    // A wrapping caption keeps its width and grows downwards.
    const int height = wrapped->heightForWidth(r.width());
    if (height > r.height()) {
      r.setHeight(height);
      control->setGeometry(r);
    }
    return;
  }
  const int needed = control->sizeHint().width();
  if (needed <= r.width())
    return;
  const auto* label = qobject_cast<QLabel*>(control);
  QRect right = r;
  right.setWidth(needed);
  QRect left = r;
  // Keeps the right edge: a control at 100, 50 wide, that needs 70 moves to 80 and still ends at
  // 149.
  left.setLeft(r.right() + 1 - needed);
  // A caption grows away from what stands beside it: a longer translation
  // of a caption with a button at its right grows to the left.
  const auto blocked = [control](const QRect& g) {
    QWidget* parent = control->parentWidget();
    if (g.left() < 0 || (parent && g.right() >= parent->width()))
      return true;
    for (QObject* o : parent ? parent->children() : QObjectList()) {
      const auto* w = qobject_cast<QWidget*>(o);
      // A sibling that overlaps the control already does not count, since growing is not what
      // makes them meet.
      if (w && w != control && !w->isWindow() && !w->isHidden() && w->geometry().intersects(g)
          && !w->geometry().intersects(control->geometry()))
        return true;
    }
    return false;
  };
  const bool towardsLeft = label && (label->alignment() & Qt::AlignRight);
  // The preferred side is given up only if it alone is blocked; with both blocked, the caption
  // grows that way regardless.
  if (towardsLeft)
    r = blocked(left) && !blocked(right) ? right : left;
  else
    r = blocked(right) && !blocked(left) ? left : right;
  control->setGeometry(r);
}

void FitCaptions(QWidget* form)
{
  // Children are fitted in turn, so a later one sees the room its earlier siblings have already
  // taken.
  for (QObject* o : form->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
      FitCaption(w);
}
