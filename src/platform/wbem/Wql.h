#pragma once
// A parser for the WQL event queries the process source can answer:
//
//   SELECT * FROM <event class> WITHIN <seconds>
//     WHERE TargetInstance ISA 'Win32_Process'
//
// where the event class is __InstanceCreationEvent, __InstanceDeletionEvent
// or __InstanceModificationEvent. Keywords and class names ignore case; the
// class in ISA may be quoted with ' or ". Anything else is refused with an
// EWbemError that says what was wrong and where.
#include "platform/procfs/ProcessSource.h"
#include <QString>

struct TWqlEventQuery {
  TProcessEventKind Kind;
  double WithinSeconds;
};

TWqlEventQuery ParseWqlEventQuery(const QString& query);
