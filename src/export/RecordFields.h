#pragma once
// The fields of an event record as scripts read them, in one table: every
// field under a name of its own (the key of JSON Lines) and under the list
// column's caption (the heading of CSV). Values are the record's own, not the
// list's display forms: the time in ISO 8601 with its UTC offset, names and
// paths as stored, numbers as numbers (a lifetime in seconds, to the
// millisecond); what a record does not have is null.
// QtCore only, so that a program without a display writes the same lines.
#include "model/ProcessRecord.h"

#include <QVariant>
#include <array>

struct TRecordField {
  const char* Key;
  const char* Caption;
  QVariant (*Value)(const TProcessRecord& record);  // a number, a text or null
};

namespace RecordFieldValue {
QVariant Number(const TProcessRecord& r);
QVariant ProcessName(const TProcessRecord& r);
QVariant EventType(const TProcessRecord& r);
QVariant DateTime(const TProcessRecord& r);
QVariant Path(const TProcessRecord& r);
QVariant ProcessId(const TProcessRecord& r);
QVariant CommandLine(const TProcessRecord& r);
QVariant ParentName(const TProcessRecord& r);
QVariant ParentPid(const TProcessRecord& r);
QVariant User(const TProcessRecord& r);
QVariant ExitCode(const TProcessRecord& r);
QVariant ExitSignal(const TProcessRecord& r);
QVariant Lifetime(const TProcessRecord& r);
}  // namespace RecordFieldValue

inline constexpr std::array kRecordFields{
    // clang-format off
    TRecordField{"number", "#",            RecordFieldValue::Number},
    TRecordField{"name",   "Process Name", RecordFieldValue::ProcessName},
    TRecordField{"event",  "Event Type",   RecordFieldValue::EventType},
    TRecordField{"time",   "Date/Time",    RecordFieldValue::DateTime},
    TRecordField{"path",   "Path",         RecordFieldValue::Path},
    TRecordField{"pid",    "Process ID",   RecordFieldValue::ProcessId},
    TRecordField{"commandLine", "Command Line", RecordFieldValue::CommandLine},
    TRecordField{"parent",      "Parent",       RecordFieldValue::ParentName},
    TRecordField{"parentPid",   "Parent ID",    RecordFieldValue::ParentPid},
    TRecordField{"user",        "User",         RecordFieldValue::User},
    TRecordField{"exitCode",    "Exit Code",    RecordFieldValue::ExitCode},  // a number, when it exited
    TRecordField{"exitSignal",  "Exit Signal",  RecordFieldValue::ExitSignal},  // "SIGKILL", when killed
    TRecordField{"lifetime",    "Lifetime",     RecordFieldValue::Lifetime},  // seconds, to the millisecond
    // clang-format on
};

// "2011-03-14T10:15:30.250+01:00": local time to the millisecond and its
// offset from UTC, "+00:00" rather than "Z".
QString IsoTimeWithOffset(const QDateTime& time);
