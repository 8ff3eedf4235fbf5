/*
 * Gives an event its colour and its date-and-time text. The packed colour and QColor convert both
 * ways, and the palette supplies the fallback for an unknown text. The time text rewrites the
 * locale's own format strings and hands them back to that locale, so field order and separators
 * stay regional.
 */
#include "EventText.h"
#include <QGuiApplication>
#include <QPalette>

TColor ColorFromQColor(const QColor& c)
{
  return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

QColor ToQColor(TColor c)
{
  // Bits above the low 24 are ignored: 0x00CC33 gives red 0x33, green 0xCC, blue 0.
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

QString LongTimeFormatWithoutZone(const QLocale& locale)
{
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == u'\'') {
      // A t inside quotes is literal text, not a zone field. A doubled quote flips the flag twice
      // and so leaves it unchanged.
      quoted = !quoted;
      out += c;
    } else if (!quoted && c == u't') {
      // The zone field, possibly repeated ("tt"), is left out.
    } else {
      out += c;
    }
  }
  // Remove brackets that framed only the zone, then the spaces left behind.
  out.replace(QStringLiteral("()"), QString());
  out.replace(QStringLiteral("[]"), QString());
  // One pass turns three spaces into two, so it repeats until no pair is left.
  while (out.contains(QStringLiteral("  ")))
    out.replace(QStringLiteral("  "), QStringLiteral(" "));
  // A separator that stood between the time and the zone ("h:mm:ss AP, t").
  out = out.trimmed();
  while (out.endsWith(u',') || out.endsWith(u' '))
    out.chop(1);
  while (out.startsWith(u',') || out.startsWith(u' '))
    out.remove(0, 1);
  return out;
}

QString ShortDateFormatWithFullYear(const QLocale& locale)
{
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == u'\'')
      quoted = !quoted;
    if (quoted || c != u'y') {
      out += c;
      ++i;
      continue;
    }
    // The whole run is taken at once: "M/d/yy" has a run of 2 and becomes "M/d/yyyy", a run of 4
    // is copied.
    qsizetype run = 0;
    while (i + run < format.size() && format[i + run] == u'y')
      ++run;
    // "yy" is the two-digit year; every other run already gives all digits.
    out += run == 2 ? QStringLiteral("yyyy") : QString(run, u'y');
    i += run;
  }
  return out;
}

QString EventDateTimeText(const QDateTime& dateTime, const QLocale& locale)
{
  const QString date = locale.toString(dateTime.date(), ShortDateFormatWithFullYear(locale));
  const QTime t = dateTime.time();
  // Milliseconds are not looked at, so 00:00:00.500 also shows the date alone.
  if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
    return date;
  return date + u' ' + locale.toString(t, LongTimeFormatWithoutZone(locale));
}
