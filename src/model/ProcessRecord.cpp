#include "ProcessRecord.h"

QString EventTypeToText(TProcessEventType type)
{
  switch (type) {
  case etAccessed:
    return QStringLiteral("Accessed");
  case etStarted:
    return QStringLiteral("Started");
  case etStopped:
    return QStringLiteral("Stopped");
  }
  return QString();
}
