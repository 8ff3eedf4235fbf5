/*
 * Reads single values out of an event record and writes its times as ISO 8601 text. Number, name,
 * event kind and process ID are passed on as they are; the other getters return null where the
 * record holds no usable value. They keep no state, so they can be called in any order.
 */
#include "RecordFields.h"

#include <cstdio>
#include <sys/wait.h>

namespace RecordFieldValue {
QVariant Number(const TProcessRecord& r)
{
  return r.Number;
}
QVariant ProcessName(const TProcessRecord& r)
{
  return r.ProcessName;
}
QVariant EventType(const TProcessRecord& r)
{
  return EventTypeToText(r.EventType);
}
QVariant DateTime(const TProcessRecord& r)
{
  return r.DateTime.isValid() ? QVariant(IsoTimeWithOffset(r.DateTime)) : QVariant();
}
QVariant Path(const TProcessRecord& r)
{
  return r.Path.isEmpty() ? QVariant() : QVariant(r.Path);
}
QVariant ProcessId(const TProcessRecord& r)
{
  return r.ProcessID;
}
namespace {
QVariant TextOrNull(const QString& text)
{
  return text.isEmpty() ? QVariant() : QVariant(text);
}
}  // namespace
QVariant CommandLine(const TProcessRecord& r)
{
  return TextOrNull(r.CommandLine);
}
QVariant ParentName(const TProcessRecord& r)
{
  return TextOrNull(r.ParentName);
}
QVariant ParentPid(const TProcessRecord& r)
{
  // Zero and negative values mean that no parent is known.
  return r.ParentPid > 0 ? QVariant(r.ParentPid) : QVariant();
}
QVariant User(const TProcessRecord& r)
{
  return TextOrNull(r.User);
}
QVariant ExitCode(const TProcessRecord& r)
{
  // ExitStatus is a wait status, negative when there is none: 256 gives exit code 1, while 9 is
  // death by a signal and gives null here and a text in ExitSignal.
  return r.ExitStatus >= 0 && WIFEXITED(r.ExitStatus) ? QVariant(WEXITSTATUS(r.ExitStatus)) : QVariant();
}
QVariant ExitSignal(const TProcessRecord& r)
{
  return r.ExitStatus >= 0 && WIFSIGNALED(r.ExitStatus) ? TextOrNull(ExitStatusText(r.ExitStatus)) : QVariant();
}
QVariant Lifetime(const TProcessRecord& r)
{
  // Zero is a real lifetime and is kept; 1500 ms gives 1.5.
  return r.LifetimeMs >= 0 ? QVariant(double(r.LifetimeMs) / 1000.0) : QVariant();
}
}  // namespace RecordFieldValue

QString IsoTimeWithOffset(const QDateTime& time)
{
  const int offset = time.offsetFromUtc();
  // Converted once: the date and time of a fixed offset need no zone lookup.
  const QDateTime local = time.toOffsetFromUtc(offset);
  // The sign is written separately, so the minutes must be positive: an offset of -12600 s gives
  // 210, written "-03:30".
  const int minutes = qAbs(offset) / 60;
  const QDate d = local.date();
  const QTime t = local.time();
  // Every line of a log has one: made without Qt's general formatter.
  char text[40];
  // The returned count is the text's length, 29 for a four-digit year.
  const int n =
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", d.year(), d.month(), d.day(),
                    t.hour(), t.minute(), t.second(), t.msec(), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return QString::fromLatin1(text, n);
}
