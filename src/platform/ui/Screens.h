#pragma once
// Where a restored window may stand: on a screen that is there now, as the
// system's own placement call puts it.
#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

// The window's rectangle no larger than the available area of the screen it
// is most on (the nearest screen when it is on none), moved as little as
// needed to lie wholly on that area. No screens: the rectangle as it is.
QRect FitOnScreens(const QRect& window, const QList<QRect>& available);

// The available areas of the screens the application has now.
QList<QRect> AvailableScreenAreas();

// The window's client rectangle moved and shrunk as little as needed for
// its frame (title bar and borders, `frame` around the client) to lie on
// the screens by the rule of FitOnScreens.
QRect FitFrameOnScreens(const QRect& client, const QMargins& frame, const QList<QRect>& available);

// The frame the window system draws around a top-level window: its own
// figures where it has them (once the window is made and framed), else room
// for a title bar and borders as the style draws them.
QMargins WindowFrame(const QWidget& window);

// Whether the window system tells a window where it stands; on Wayland a
// window never learns its position.
bool WindowPositionsKnown();
