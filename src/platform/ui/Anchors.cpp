/*
 * Places children from their designed rectangles plus the parent's growth since Capture(), never
 * from their current geometry, so repeated resizes add up no error.
 */
#include "Anchors.h"
#include <QEvent>

TAnchors::TAnchors(QWidget* parent) : QObject(parent), FParent(parent)
{
  parent->installEventFilter(this);
}

void TAnchors::Add(QWidget* child, int edges)
{
  // A child added while the parent is off its designed size needs Recapture() afterwards.
  FEntries.push_back({child, edges, child->geometry()});
}

void TAnchors::Capture()
{
  FDesignedSize = FParent->size();
  for (Entry& e : FEntries)
    if (e.Child)
      e.Designed = e.Child->geometry();
}

// Reverses the shift of Apply(): with the parent 50 wider than designed, a child anchored right
// only and now at left 250 is stored at 200.
void TAnchors::Recapture(QWidget* child)
{
  const int dw = FParent->width() - FDesignedSize.width();
  const int dh = FParent->height() - FDesignedSize.height();
  for (Entry& e : FEntries) {
    if (e.Child != child)
      continue;
    QRect r = child->geometry();
    if (e.Edges & Right) {
      if (e.Edges & Left)
        r.setWidth(r.width() - dw);
      else
        r.moveLeft(r.left() - dw);
    }
    if (e.Edges & Bottom) {
      if (e.Edges & Top)
        r.setHeight(r.height() - dh);
      else
        r.moveTop(r.top() - dh);
    }
    e.Designed = r;
  }
}

void TAnchors::Apply()
{
  // The size is invalid until Capture(), so earlier resizes move nothing.
  if (!FDesignedSize.isValid())
    return;
  const int dw = FParent->width() - FDesignedSize.width();
  const int dh = FParent->height() - FDesignedSize.height();
  for (const Entry& e : FEntries) {
    if (!e.Child)
      continue;
    QRect r = e.Designed;
    if (e.Edges & Right) {
      if (e.Edges & Left)
        r.setWidth(qMax(0, r.width() + dw));
      else
        r.moveLeft(r.left() + dw);
    }
    if (e.Edges & Bottom) {
      if (e.Edges & Top)
        r.setHeight(qMax(0, r.height() + dh));
      else
        r.moveTop(r.top() + dh);
    }
    e.Child->setGeometry(r);
  }
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == FParent && event->type() == QEvent::Resize)
    Apply();
  return QObject::eventFilter(watched, event);
}
