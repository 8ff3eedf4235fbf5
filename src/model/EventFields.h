#pragma once
// The fields of an event record, in one table: what each is called in the
// list (its caption), in JSON Lines (its key) and in CSV (its heading); its
// raw value for scripts; the text the list and the report show; and which
// read of the capture fills it. The list's columns (export/EventColumns.h)
// refer to these entries for their captions and texts, and the CSV, JSON
// Lines and log writers go through the table, so a field is added by one
// entry here, its member in TProcessRecord and where the intake fills it.
//
// Raw values are the record's own, not the list's display forms: the time in
// ISO 8601 with its UTC offset, names, paths and users as the system gave
// them (CSV and JSON carry any character, so the list's escapes are undone),
// the command line as shell text, numbers as numbers (a lifetime in seconds,
// to the millisecond); what a record does not have is null.
// QtCore only, so that a program without a display writes the same lines.
#include "ProcessRecord.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>

// One field's raw value. Not a QVariant: a log writes thirteen for every
// event, and a text here is the record's own, shared rather than copied.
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

// The fields, in the order of the table (and of CSV's columns and a JSON
// line's keys).
enum class TFieldId : std::uint8_t {
  Number,
  ProcessName,
  EventType,
  DateTime,
  Path,
  ProcessId,
  CommandLine,
  ParentName,
  ParentPid,
  User,
  ExitCode,
  ExitSignal,
  Lifetime,
  WorkingDirectory,
  Unit,
  Count
};

// Which read of the capture fills a field; the intake fills each read in a
// place of its own (capture/EventIntake.cpp), in this order.
enum class TCaptureRead : std::uint8_t {
  Intake,  // the intake itself: the counter, the subscription's kind, the clock
  Identity,  // the instance's name, path and PID, which every event has
  CommandLine,  // the arguments, read at the event
  Parent,  // the parent's PID and name
  User,  // the user's id, named once per user
  Exit,  // a stopped process's wait status and start time
  Placement,  // its working directory and unit, read once with its program
  Count  // not a read: how many there are
};

struct TEventField {
  TFieldId Id;
  const char* Caption;  // what the list calls it (translated where it is shown)
  const char* JsonKey;
  const char* CsvCaption;  // the same as Caption; fixed, so scripts keep finding it
  TFieldValue (*Value)(const TProcessRecord& record);  // a number, a text, a time or null
  QString (*Text)(const TProcessRecord& record, const QLocale& locale);  // as the list shows it
  TCaptureRead Read;
};

namespace EventFieldValue {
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
TFieldValue WorkingDirectory(const TProcessRecord& r);
TFieldValue Unit(const TProcessRecord& r);
}  // namespace EventFieldValue

namespace EventFieldText {
QString Number(const TProcessRecord& r, const QLocale&);
QString ProcessName(const TProcessRecord& r, const QLocale&);
QString EventType(const TProcessRecord& r, const QLocale&);
QString DateTime(const TProcessRecord& r, const QLocale& locale);
QString Path(const TProcessRecord& r, const QLocale&);
QString ProcessId(const TProcessRecord& r, const QLocale&);
QString CommandLine(const TProcessRecord& r, const QLocale&);
QString Parent(const TProcessRecord& r, const QLocale&);  // "NAME (pid)"
QString ParentPid(const TProcessRecord& r, const QLocale&);
QString User(const TProcessRecord& r, const QLocale&);
QString ExitStatus(const TProcessRecord& r, const QLocale&);  // "3", "SIGKILL"
QString ExitSignal(const TProcessRecord& r, const QLocale&);
QString Lifetime(const TProcessRecord& r, const QLocale& locale);
QString WorkingDirectory(const TProcessRecord& r, const QLocale&);
QString Unit(const TProcessRecord& r, const QLocale&);
}  // namespace EventFieldText

// "0.25 s", "3 min 05 s", "2 h 07 min", "4 d 03 h"; empty for none (< 0).
QString LifetimeText(qint64 ms, const QLocale& locale);

inline constexpr std::array<TEventField, size_t(TFieldId::Count)> kEventFields{{
    // clang-format off
    {TFieldId::Number,      QT_TRANSLATE_NOOP("EventFields", "#"),            "number",      "#",            EventFieldValue::Number,      EventFieldText::Number,      TCaptureRead::Intake},
    {TFieldId::ProcessName, QT_TRANSLATE_NOOP("EventFields", "Process Name"), "name",        "Process Name", EventFieldValue::ProcessName, EventFieldText::ProcessName, TCaptureRead::Identity},
    {TFieldId::EventType,   QT_TRANSLATE_NOOP("EventFields", "Event Type"),   "event",       "Event Type",   EventFieldValue::EventType,   EventFieldText::EventType,   TCaptureRead::Intake},
    {TFieldId::DateTime,    QT_TRANSLATE_NOOP("EventFields", "Date/Time"),    "time",        "Date/Time",    EventFieldValue::DateTime,    EventFieldText::DateTime,    TCaptureRead::Intake},
    {TFieldId::Path,        QT_TRANSLATE_NOOP("EventFields", "Path"),         "path",        "Path",         EventFieldValue::Path,        EventFieldText::Path,        TCaptureRead::Identity},
    {TFieldId::ProcessId,   QT_TRANSLATE_NOOP("EventFields", "Process ID"),   "pid",         "Process ID",   EventFieldValue::ProcessId,   EventFieldText::ProcessId,   TCaptureRead::Identity},
    {TFieldId::CommandLine, QT_TRANSLATE_NOOP("EventFields", "Command Line"), "commandLine", "Command Line", EventFieldValue::CommandLine, EventFieldText::CommandLine, TCaptureRead::CommandLine},
    // The list's Parent column shows the name and the PID together.
    {TFieldId::ParentName,  QT_TRANSLATE_NOOP("EventFields", "Parent"),       "parent",      "Parent",       EventFieldValue::ParentName,  EventFieldText::Parent,      TCaptureRead::Parent},
    {TFieldId::ParentPid,   QT_TRANSLATE_NOOP("EventFields", "Parent ID"),    "parentPid",   "Parent ID",    EventFieldValue::ParentPid,   EventFieldText::ParentPid,   TCaptureRead::Parent},
    {TFieldId::User,        QT_TRANSLATE_NOOP("EventFields", "User"),         "user",        "User",         EventFieldValue::User,        EventFieldText::User,        TCaptureRead::User},
    // A number, when it exited; the list's text tells a signal too.
    {TFieldId::ExitCode,    QT_TRANSLATE_NOOP("EventFields", "Exit Code"),    "exitCode",    "Exit Code",    EventFieldValue::ExitCode,    EventFieldText::ExitStatus,  TCaptureRead::Exit},
    // "SIGKILL", when killed.
    {TFieldId::ExitSignal,  QT_TRANSLATE_NOOP("EventFields", "Exit Signal"),  "exitSignal",  "Exit Signal",  EventFieldValue::ExitSignal,  EventFieldText::ExitSignal,  TCaptureRead::Exit},
    // Seconds, to the millisecond.
    {TFieldId::Lifetime,    QT_TRANSLATE_NOOP("EventFields", "Lifetime"),     "lifetime",    "Lifetime",     EventFieldValue::Lifetime,    EventFieldText::Lifetime,    TCaptureRead::Exit},
    {TFieldId::WorkingDirectory, QT_TRANSLATE_NOOP("EventFields", "Working Directory"), "workingDirectory", "Working Directory", EventFieldValue::WorkingDirectory, EventFieldText::WorkingDirectory, TCaptureRead::Placement},
    // The systemd unit, or the container.
    {TFieldId::Unit,        QT_TRANSLATE_NOOP("EventFields", "Unit"),         "unit",        "Unit",         EventFieldValue::Unit,        EventFieldText::Unit,        TCaptureRead::Placement},
    // clang-format on
}};

namespace EventFieldChecks {
constexpr bool SameText(const char* a, const char* b)
{
  while (*a && *a == *b)
    ++a, ++b;
  return *a == *b;
}
constexpr bool IdsFollowTheTable()
{
  for (size_t i = 0; i < kEventFields.size(); ++i) {
    const TEventField& f = kEventFields[i];
    // The functions are not checked here: a function's address is not a
    // constant under the undefined-behaviour sanitizer.
    if (f.Id != TFieldId(i) || !f.Caption || !f.JsonKey || !f.CsvCaption || !f.JsonKey[0]
        || f.Read >= TCaptureRead::Count)
      return false;
  }
  return true;
}
constexpr bool KeysAreUnique()
{
  for (size_t i = 0; i < kEventFields.size(); ++i)
    for (size_t j = i + 1; j < kEventFields.size(); ++j)
      if (SameText(kEventFields[i].JsonKey, kEventFields[j].JsonKey)
          || SameText(kEventFields[i].CsvCaption, kEventFields[j].CsvCaption))
        return false;
  return true;
}
}  // namespace EventFieldChecks
static_assert(EventFieldChecks::IdsFollowTheTable(), "each entry at its id's position, with its names and a read");
static_assert(EventFieldChecks::KeysAreUnique(), "a JSON key or CSV heading names one field");

constexpr const TEventField& EventField(TFieldId id)
{
  return kEventFields[size_t(id)];
}
