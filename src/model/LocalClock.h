#pragma once
// The local date and time of an instant, without asking the system's time
// zone for each one: the zone's offset from UTC is taken once a minute. Zone
// rules (daylight saving) change the offset only at whole minutes, so within
// a minute the offset taken at its start holds; a change of the zone itself
// shows from the next minute on.
#include <QDateTime>

class TLocalClock {
public:
  // Now, in local time.
  QDateTime Now() { return At(QDateTime::currentMSecsSinceEpoch()); }
  // The instant `utcMs` (milliseconds since the epoch) in local time: the
  // same date, time and offset from UTC as QDateTime's local time gives.
  QDateTime At(qint64 utcMs);

private:
  qint64 FMinuteStart = 0;  // UTC; the offset below holds until a minute later
  bool FValid = false;
  int FOffsetSeconds = 0;
};
