#pragma once
// Runs the event loop until a widget has painted, for benches that time a
// command to the pixels it changes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

// The clock's reading once `widget` has painted (at most 20 s on).
inline qint64 UntilPainted(QWidget* widget, QElapsedTimer& clock)
{
  class TPainted : public QObject {
  public:
    bool Seen = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
      if (e->type() == QEvent::Paint)
        Seen = true;
      return false;
    }
  } painted;
  widget->installEventFilter(&painted);
  while (!painted.Seen && clock.elapsed() < 20000)
    QCoreApplication::processEvents();
  widget->removeEventFilter(&painted);
  return clock.elapsed();
}
