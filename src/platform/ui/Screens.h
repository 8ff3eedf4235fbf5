#pragma once
// Where a restored window may stand: on a screen that is there now, as the
// system's own placement call puts it.
#include <QList>
#include <QRect>

// The window's rectangle no larger than the available area of the screen it
// is most on (the nearest screen when it is on none), moved as little as
// needed to lie wholly on that area. No screens: the rectangle as it is.
QRect FitOnScreens(const QRect& window, const QList<QRect>& available);

// The available areas of the screens the application has now.
QList<QRect> AvailableScreenAreas();
