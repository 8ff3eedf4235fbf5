#include "EventText.h"
#include <QGuiApplication>
#include <QPalette>

TColor ColorFromQColor(const QColor& c)
{
  return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

QColor ToQColor(TColor c)
{
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor WindowTextColor()
{
  return ColorFromQColor(QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));
}

TColor EventTypeColor(const QString& text)
{
  if (text == u"Accessed")
    return kAccessedColor;
  if (text == u"Started")
    return kStartedColor;
  if (text == u"Stopped")
    return kStoppedColor;
  return WindowTextColor();
}
