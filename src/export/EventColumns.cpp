/*
 * Turns a column's colour rule into a colour for one record's cell.
 */
#include "EventColumns.h"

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
  // Reached only by a value outside the enumerators; the list's colour stays.
  return std::nullopt;
}
