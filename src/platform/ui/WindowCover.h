#pragma once
// Whether a top-level window is wholly covered by other windows, where the
// window system says so: X11 without a compositor (VisibilityNotify). A
// window drawn there while covered paints for nobody, and the X server
// throws the picture away. Elsewhere (Wayland, a compositing X11 desktop,
// the offscreen platform) a window is never taken as covered: a compositor
// keeps each window's picture for its overviews and thumbnails, and says
// nothing of what covers it.
//
// Contract:
// - Covered() is false until the window system has said otherwise, and
//   again once any part of the window can be seen.
// - `changed` is emitted on every change, from the event loop.
// - The window's own events reach Qt as before: the filter only reads.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWindow;

class TWindowCover : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
public:
  // Watches `window`, whose native window must exist.
  explicit TWindowCover(QWindow& window);
  ~TWindowCover() override;
  bool Covered() const { return FCovered; }
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
  void changed(bool covered);

private:
  QPointer<QWindow> FWindow;
  quint32 FNativeId = 0;  // the X window; 0 where none is watched
  bool FCovered = false;
};
