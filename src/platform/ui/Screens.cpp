/*
 * Places a window rectangle on the screens that exist. FitOnScreens picks one screen, cuts the
 * size to it and then shifts the position; FitFrameOnScreens wraps this for a client rectangle by
 * adding the frame before and taking it off after.
 */
#include "Screens.h"
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <limits>

namespace {
qint64 Area(const QRect& r)
{
  return r.isValid() ? qint64(r.width()) * r.height() : 0;
}
// Squared distance between the nearest points of two rectangles.
qint64 Distance(const QRect& a, const QRect& b)
{
  // right() is the last pixel inside, so rectangles that touch are 1 apart: 99 against 100.
  const qint64 dx = qMax<qint64>(0, qMax<qint64>(qint64(b.left()) - a.right(), qint64(a.left()) - b.right()));
  const qint64 dy = qMax<qint64>(0, qMax<qint64>(qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()));
  return dx * dx + dy * dy;
}
}  // namespace

QRect FitOnScreens(const QRect& window, const QList<QRect>& available)
{
  if (available.isEmpty() || !window.isValid())
    return window;
  const QRect* best = nullptr;
  qint64 bestArea = 0;
  qint64 bestDistance = std::numeric_limits<qint64>::max();
  for (const QRect& screen : available) {
    const qint64 area = Area(window.intersected(screen));
    const qint64 distance = Distance(window, screen);
    // Distance decides only while no screen overlaps the window. The first screen always passes
    // one of the two tests, so best is set after the loop; on a tie the earlier screen stays.
    if (area > bestArea || (bestArea == 0 && area == 0 && distance < bestDistance)) {
      best = &screen;
      bestArea = area;
      bestDistance = distance;
    }
  }
  const QRect& s = *best;
  const QSize size(qMin(window.width(), s.width()), qMin(window.height(), s.height()));
  // The size is cut first, so the upper bound cannot fall below the lower. On a screen from 0 to
  // 1920, a window 400 wide at 1800 moves to 1520.
  const int x = qBound(s.left(), window.left(), s.left() + s.width() - size.width());
  const int y = qBound(s.top(), window.top(), s.top() + s.height() - size.height());
  return {QPoint(x, y), size};
}

QList<QRect> AvailableScreenAreas()
{
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas << screen->availableGeometry();
  return areas;
}

QRect FitFrameOnScreens(const QRect& client, const QMargins& frame, const QList<QRect>& available)
{
  if (!client.isValid())
    return client;
  return FitOnScreens(client.marginsAdded(frame), available).marginsRemoved(frame);
}

QMargins WindowFrame(const QWidget& window)
{
  // Margins of zero may mean that the window is not framed yet, so the style's measures are used
  // instead.
  if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
    return handle->frameMargins();
  const QStyle* style = window.style();
  const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
  return {border, style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window) + border, border, border};
}

bool WindowPositionsKnown()
{
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
