#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

// The kind of a process event. One byte; values outside the three named ones
// can occur (a damaged record) and must still be handled by the texts below.
enum TProcessEventType : std::uint8_t {
  etAccessed = 0,
  etStarted = 1,
  etStopped = 2,
};

// "Accessed", "Started", "Stopped"; the empty text for any other value.
QString EventTypeToText(TProcessEventType type);

// One event, filled once by the intake and never changed afterwards.
struct TProcessRecord {
  qint32 Number = 0;
  QString ProcessName;
  TProcessEventType EventType = etAccessed;
  QDateTime DateTime;  // local time at which the event was taken in
  QString Path;  // empty when the source had none
  qint32 ProcessID = 0;
  // Set by the store as it takes the record: unique for the run and never
  // reused, unlike Number (restarted by Clear). Lets a view keep work done
  // for a record while it moves down the list.
  quint64 Serial = 0;
};
