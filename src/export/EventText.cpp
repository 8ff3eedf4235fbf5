/*
 * Converts between QColor and the packed colour form and picks the colour for an event word,
 * falling back to the palette's window text.
 */
#include "EventText.h"
#include "model/ProcessRecord.h"
#include <QGuiApplication>
#include <QPalette>

TColor ColorFromQColor(const QColor& c)
{
  // Alpha is dropped: QColor(51, 204, 0) gives 0x00CC33.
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
  // The word as written, or as the user's language shows it.
  const auto is = [&text](TProcessEventType type) {
    // Either form matches, so stored and translated words take the same colour.
    return text == EventTypeToText(type) || text == EventTypeDisplayText(type);
  };
  if (is(etAccessed))
    return kAccessedColor;
  if (is(etStarted))
    return kStartedColor;
  if (is(etStopped))
    return kStoppedColor;
  return WindowTextColor();
}
