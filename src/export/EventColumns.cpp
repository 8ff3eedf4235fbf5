/*
 * Turns a record's fields into the text and colour of its list cells. The functions in
 * EventColumnText share one signature so that kEventColumns can hold a pointer to each;
 * EventCellText and EventCellColor call them through the table. Only the date and the lifetime use
 * the locale.
 */
#include "EventColumns.h"

namespace EventColumnText {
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
  return EventTypeToText(r.EventType);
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
  // No parent known gives an empty cell; a parent without a name shows its number alone, otherwise
  // "make (812)".
  if (r.ParentPid <= 0)
    return QString();
  return r.ParentName.isEmpty() ? QString::number(r.ParentPid)
                                : r.ParentName + QStringLiteral(" (") + QString::number(r.ParentPid) + u')';
}
QString User(const TProcessRecord& r, const QLocale&)
{
  return r.User;
}
QString ExitCode(const TProcessRecord& r, const QLocale&)
{
  return ExitStatusText(r.ExitStatus);
}
QString Lifetime(const TProcessRecord& r, const QLocale& locale)
{
  return LifetimeText(r.LifetimeMs, locale);
}
}  // namespace EventColumnText

QString LifetimeText(qint64 ms, const QLocale& locale)
{
  // Zero is a real lifetime, shown with two decimals; only a negative value means none.
  if (ms < 0)
    return QString();
  if (ms < 60000)
    return locale.toString(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
  // Whole units from here on, cut and not rounded: 185999 ms is 185 s, shown as "3 min 05 s".
  const qint64 s = ms / 1000;
  const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
  if (s < 3600)
    return QString::number(s / 60) + QStringLiteral(" min ") + two(s % 60) + QStringLiteral(" s");
  if (s < 86400)
    return QString::number(s / 3600) + QStringLiteral(" h ") + two(s / 60 % 60) + QStringLiteral(" min");
  // 356400 s gives 4 days, and 99 hours modulo 24 leaves 3: "4 d 03 h".
  return QString::number(s / 86400) + QStringLiteral(" d ") + two(s / 3600 % 24) + QStringLiteral(" h");
}

std::optional<TColor> EventCellColor(const TColumnEntry& column, const TProcessRecord& record, const QLocale& locale)
{
  switch (column.Color) {
  case TColumnColor::ListText:
    return std::nullopt;
  case TColumnColor::WindowText:
    return WindowTextColor();
  case TColumnColor::EventKind:
    // The colour is looked up from the cell's own text, so this is the one case that calls Text.
    return EventTypeColor(column.Text(record, locale));
  }
  return std::nullopt;
}
