/*
 * Turns a process record into field values in two forms: typed ones for scripts in
 * EventFieldValue, and display strings in EventFieldText. The kEventFields table points at these
 * functions; each reads only the record it is given, and the display ones may use the locale too,
 * so they can be called in any order. Escaped names, paths and users are undone by RealText on the
 * raw side and returned as stored on the display side.
 */
#include "EventFields.h"
#include "EventTimeText.h"
#include "platform/core/TextEscapes.h"

#include <sys/wait.h>

namespace {
TFieldValue IntegerValue(qint64 n)
{
  TFieldValue v;
  v.Kind = TFieldValue::Integer;
  v.Number = n;
  return v;
}
TFieldValue TextValue(const QString& text)
{
  TFieldValue v;
  v.Kind = TFieldValue::Text;
  v.String = text;
  return v;
}
TFieldValue TextOrNull(const QString& text)
{
  return text.isEmpty() ? TFieldValue() : TextValue(text);
}
// A name, path or user as the system gave it: the record keeps it escaped
// as the list shows it.
TFieldValue RealTextOrNull(const QString& shown)
{
  return TextOrNull(RealText(shown));
}
}  // namespace

namespace EventFieldValue {
TFieldValue Number(const TProcessRecord& r)
{
  return IntegerValue(r.Number);
}
TFieldValue ProcessName(const TProcessRecord& r)
{
  // Unlike the other texts, an empty name stays an empty text here and does not become null.
  return TextValue(RealText(r.ProcessName));
}
TFieldValue EventType(const TProcessRecord& r)
{
  return TextValue(EventTypeToText(r.EventType));
}
TFieldValue DateTime(const TProcessRecord& r)
{
  TFieldValue v;
  if (r.DateTime.isValid()) {
    v.Kind = TFieldValue::Time;
    // This points into the record, so the value must be used before the record is trimmed, moved
    // or destroyed. An invalid time leaves the value null.
    v.DateTime = &r.DateTime;
  }
  return v;
}
TFieldValue Path(const TProcessRecord& r)
{
  return RealTextOrNull(r.Path);
}
TFieldValue ProcessId(const TProcessRecord& r)
{
  return IntegerValue(r.ProcessID);
}
TFieldValue CommandLine(const TProcessRecord& r)
{
  return TextOrNull(r.CommandLine);
}
TFieldValue ParentName(const TProcessRecord& r)
{
  return RealTextOrNull(r.ParentName);
}
TFieldValue ParentPid(const TProcessRecord& r)
{
  return r.ParentPid > 0 ? IntegerValue(r.ParentPid) : TFieldValue();
}
TFieldValue User(const TProcessRecord& r)
{
  return RealTextOrNull(r.User);
}
TFieldValue ExitCode(const TProcessRecord& r)
{
  // Tested before the wait macros, because the exec marker is reported as text and not as a code.
  // After that, an exit with 3 gives the integer 3, and a process killed by a signal gives null.
  if (r.ExitStatus == kExitStatusExec)
    return TextOrNull(ExitStatusText(r.ExitStatus));  // "exec": its process ran another program
  return IsWaitStatus(r.ExitStatus) && WIFEXITED(r.ExitStatus) ? IntegerValue(WEXITSTATUS(r.ExitStatus)) : TFieldValue();
}
TFieldValue ExitSignal(const TProcessRecord& r)
{
  // IsWaitStatus comes first so that the macro only sees values that really are wait statuses.
  return IsWaitStatus(r.ExitStatus) && WIFSIGNALED(r.ExitStatus) ? TextOrNull(ExitStatusText(r.ExitStatus)) : TFieldValue();
}
TFieldValue WorkingDirectory(const TProcessRecord& r)
{
  return RealTextOrNull(r.WorkingDirectory);
}
TFieldValue Unit(const TProcessRecord& r)
{
  return RealTextOrNull(r.Unit);
}
TFieldValue Lifetime(const TProcessRecord& r)
{
  TFieldValue v;
  // Zero is a real lifetime; only a negative one means there is none.
  if (r.LifetimeMs >= 0) {
    v.Kind = TFieldValue::Seconds;
    v.Number = r.LifetimeMs;
  }
  return v;
}
}  // namespace EventFieldValue

namespace EventFieldText {
QString Number(const TProcessRecord& r, const QLocale&)
{
  return QString::number(r.Number);
}
QString ProcessName(const TProcessRecord& r, const QLocale&)
{
  return r.ProcessName;
}
QString EventType(const TProcessRecord& r, const QLocale&)
{
  return EventTypeDisplayText(r.EventType);
}
QString DateTime(const TProcessRecord& r, const QLocale& locale)
{
  return EventDateTimeText(r.DateTime, locale);
}
QString Path(const TProcessRecord& r, const QLocale&)
{
  return r.Path;
}
QString ProcessId(const TProcessRecord& r, const QLocale&)
{
  return QString::number(r.ProcessID);
}
QString CommandLine(const TProcessRecord& r, const QLocale&)
{
  return r.CommandLine;
}
QString Parent(const TProcessRecord& r, const QLocale&)
{
  // Without a parent PID the name is not shown either; with a PID but no name, the PID stands
  // alone.
  if (r.ParentPid <= 0)
    return QString();
  return r.ParentName.isEmpty() ? QString::number(r.ParentPid)
                                : r.ParentName + QStringLiteral(" (") + QString::number(r.ParentPid) + u')';
}
QString ParentPid(const TProcessRecord& r, const QLocale&)
{
  return r.ParentPid > 0 ? QString::number(r.ParentPid) : QString();
}
QString User(const TProcessRecord& r, const QLocale&)
{
  return r.User;
}
QString ExitStatus(const TProcessRecord& r, const QLocale&)
{
  return ExitStatusText(r.ExitStatus);
}
QString ExitSignal(const TProcessRecord& r, const QLocale&)
{
  return IsWaitStatus(r.ExitStatus) && WIFSIGNALED(r.ExitStatus) ? ExitStatusText(r.ExitStatus) : QString();
}
QString Lifetime(const TProcessRecord& r, const QLocale& locale)
{
  return LifetimeText(r.LifetimeMs, locale);
}
QString WorkingDirectory(const TProcessRecord& r, const QLocale&)
{
  return r.WorkingDirectory;
}
QString Unit(const TProcessRecord& r, const QLocale&)
{
  return r.Unit;
}
}  // namespace EventFieldText

// Shows the two largest units and drops the rest: 7620000 ms is 7620 s, so 2 h and 7620 / 60 % 60
// = 7, "2 h 07 min".
QString LifetimeText(qint64 ms, const QLocale& locale)
{
  if (ms < 0)
    return QString();
  // Two decimals are rounded, so 59999 ms reads as 60.00 s, while 60000 ms takes the next form, "1
  // min 00 s".
  if (ms < 60000)
    return locale.toString(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
  const qint64 s = ms / 1000;
  const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
  if (s < 3600)
    return QString::number(s / 60) + QStringLiteral(" min ") + two(s % 60) + QStringLiteral(" s");
  if (s < 86400)
    return QString::number(s / 3600) + QStringLiteral(" h ") + two(s / 60 % 60) + QStringLiteral(" min");
  return QString::number(s / 86400) + QStringLiteral(" d ") + two(s / 3600 % 24) + QStringLiteral(" h");
}
