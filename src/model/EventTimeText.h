#pragma once
// How a record's time is written: for people, in the user's regional form
// (the list, the report), and for scripts, in ISO 8601 with its offset (CSV,
// JSON Lines, the log). QtCore only.
#include <QDateTime>
#include <QLocale>
#include <QString>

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

// "2011-03-14T10:15:30.250+01:00": local time to the millisecond and its
// offset from UTC, "+00:00" rather than "Z".
QString IsoTimeWithOffset(const QDateTime& time);
// The same text, ASCII, put at `out` (room for kIsoTimeMaxLength bytes);
// returns its length.
constexpr int kIsoTimeMaxLength = 48;
int WriteIsoTimeWithOffset(const QDateTime& time, char* out);
