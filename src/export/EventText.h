#pragma once
// How an event looks wherever it is shown: the colour of its kind and its
// date and time in the user's regional form. The list and the report share
// these so that both always agree.
#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

// A colour laid out as 0x00BBGGRR, red in the low byte.
using TColor = std::uint32_t;

constexpr TColor kAccessedColor = 0xFF0000;  // blue
constexpr TColor kStartedColor = 0x00CC33;  // green 51, 204, 0
constexpr TColor kStoppedColor = 0x0000FF;  // red

TColor ColorFromQColor(const QColor& c);
QColor ToQColor(TColor c);

// The palette's window-text colour, read at each call.
TColor WindowTextColor();

// The colour of an event text: exact, case-sensitive match on the whole
// text; any other text takes the window-text colour.
TColor EventTypeColor(const QString& text);

// The locale's short date with the year in full, then, unless the time is midnight to the second,
// one space and the long time without its time zone. Never milliseconds.
QString EventDateTimeText(const QDateTime& dateTime, const QLocale& locale = QLocale::system());

// A locale's short date format with a two-digit year ("yy") made a
// four-digit one; "3/14/11" reads "3/14/2011", as the system's short date
// shows it.
QString ShortDateFormatWithFullYear(const QLocale& locale);

// A locale's long time format with the time-zone field and what only
// framed it (parentheses, spaces) taken out.
QString LongTimeFormatWithoutZone(const QLocale& locale);
