#include "EventTimeText.h"

#include <cstdio>

QString LongTimeFormatWithoutZone(const QLocale& locale)
{
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == u'\'') {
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
  if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
    return date;
  return date + u' ' + locale.toString(t, LongTimeFormatWithoutZone(locale));
}

namespace {
// Two digits of 0..99 at `p`.
char* Put2(char* p, int n)
{
  p[0] = char('0' + n / 10);
  p[1] = char('0' + n % 10);
  return p + 2;
}
}  // namespace

int WriteIsoTimeWithOffset(const QDateTime& time, char* out)
{
  // A record's time carries a fixed offset (the intake's clock): reading it
  // is no zone lookup. Other times ask their zone here.
  const int offset = time.offsetFromUtc();
  const int minutes = qAbs(offset) / 60;
  const char sign = offset < 0 ? '-' : '+';
  // Local milliseconds since the epoch, split into days and the time of day.
  const qint64 localMs = time.toMSecsSinceEpoch() + qint64(offset) * 1000;
  qint64 days = localMs / 86400000;
  qint64 ms = localMs % 86400000;
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  // The civil date of a day count (proleptic Gregorian, as QDate counts),
  // after H. Hinnant's days_from_civil inverse.
  const qint64 z = days + 719468;
  const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
  const qint64 doe = z - era * 146097;
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const int msec = int(ms % 1000);
  const int second = int(ms / 1000 % 60);
  const int minute = int(ms / 60000 % 60);
  const int hour = int(ms / 3600000);
  if (year < 0 || year > 9999 || minutes / 60 > 99) {
    return std::snprintf(out, kIsoTimeMaxLength, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                         static_cast<long long>(year), month, day, hour, minute, second, msec, sign, minutes / 60,
                         minutes % 60);
  }
  // Every line of a log has one: made without a general formatter.
  char* p = Put2(out, int(year / 100));
  p = Put2(p, int(year % 100));
  *p++ = '-';
  p = Put2(p, month);
  *p++ = '-';
  p = Put2(p, day);
  *p++ = 'T';
  p = Put2(p, hour);
  *p++ = ':';
  p = Put2(p, minute);
  *p++ = ':';
  p = Put2(p, second);
  *p++ = '.';
  *p++ = char('0' + msec / 100);
  p = Put2(p, msec % 100);
  *p++ = sign;
  p = Put2(p, minutes / 60);
  *p++ = ':';
  p = Put2(p, minutes % 60);
  return int(p - out);
}

QString IsoTimeWithOffset(const QDateTime& time)
{
  char text[kIsoTimeMaxLength];
  return QString::fromLatin1(text, WriteIsoTimeWithOffset(time, text));
}
