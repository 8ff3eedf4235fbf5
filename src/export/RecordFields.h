#pragma once
// The fields of an event record as scripts read them, in one table: every
// field under a name of its own (the key of JSON Lines) and under the list
// column's caption (the heading of CSV). Values are the record's own, not the
// list's display forms: the time in ISO 8601 with its UTC offset, names,
// paths and users as the system gave them (CSV and JSON carry any character,
// so the list's escapes are undone), the command line as shell text, numbers
// as numbers (a lifetime in seconds, to the millisecond); what a record does
// not have is null.
// QtCore only, so that a program without a display writes the same lines.
#include "model/ProcessRecord.h"

#include <QString>
#include <array>

// One field's value. Not a QVariant: a log writes thirteen for every event,
// and a text here is the record's own, shared rather than copied.
struct TFieldValue {
  enum TKind : std::uint8_t {
    Null,
    Integer,
    Seconds,  // Number holds milliseconds; written as seconds, to the millisecond
    Text,
    Time,  // String is unused; the record's DateTime, as IsoTimeWithOffset writes it
  };
  TKind Kind = Null;
  qint64 Number = 0;
  QString String;
  const QDateTime* DateTime = nullptr;
};

struct TRecordField {
  const char* Key;
  const char* Caption;
  TFieldValue (*Value)(const TProcessRecord& record);  // a number, a text, a time or null
};

namespace RecordFieldValue {
TFieldValue Number(const TProcessRecord& r);
TFieldValue ProcessName(const TProcessRecord& r);
TFieldValue EventType(const TProcessRecord& r);
TFieldValue DateTime(const TProcessRecord& r);
TFieldValue Path(const TProcessRecord& r);
TFieldValue ProcessId(const TProcessRecord& r);
TFieldValue CommandLine(const TProcessRecord& r);
TFieldValue ParentName(const TProcessRecord& r);
TFieldValue ParentPid(const TProcessRecord& r);
TFieldValue User(const TProcessRecord& r);
TFieldValue ExitCode(const TProcessRecord& r);
TFieldValue ExitSignal(const TProcessRecord& r);
TFieldValue Lifetime(const TProcessRecord& r);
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
// The same text, ASCII, put at `out` (room for kIsoTimeMaxLength bytes);
// returns its length.
constexpr int kIsoTimeMaxLength = 48;
int WriteIsoTimeWithOffset(const QDateTime& time, char* out);
