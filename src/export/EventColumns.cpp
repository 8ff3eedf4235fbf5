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
}  // namespace EventColumnText

std::optional<TColor> EventCellColor(const TColumnEntry& column, const TProcessRecord& record, const QLocale& locale)
{
  switch (column.Color) {
  case TColumnColor::ListText:
    return std::nullopt;
  case TColumnColor::WindowText:
    return WindowTextColor();
  case TColumnColor::EventKind:
    return EventTypeColor(column.Text(record, locale));
  }
  return std::nullopt;
}
