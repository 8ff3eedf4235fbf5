#include "LocalClock.h"

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
}

QDateTime TLocalClock::At(qint64 utcMs)
{
  // Floor, also before the epoch.
  const qint64 minute = utcMs - ((utcMs % kMinuteMs) + kMinuteMs) % kMinuteMs;
  if (!FValid || minute != FMinuteStart) {
    // The one look at the time zone this minute.
    FOffsetSeconds = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc();
    FMinuteStart = minute;
    FValid = true;
  }
  return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::OffsetFromUTC, FOffsetSeconds);
}
