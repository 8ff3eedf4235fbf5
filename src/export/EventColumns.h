#pragma once
// The event list's columns, in one table: which field of the record each
// shows (its caption and text come from the field table, model/EventFields.h)
// and how it looks: how wide it is designed, how it aligns, which colour its
// text takes and where it stands in a report line. The list model, the main
// window, the stored column settings and the report all read this table, so
// a field is made a column by one entry here.
//
// Rules a new entry must keep:
// - Its id is the next value of TEventColumn, before ColumnCount; the table's
//   order is the list's designed column order (checked below).
// - A column that is not in the report has no ReportPrefix.
// - A column that is not shown by default (Shown false) must come after the
//   designed ones: stored column settings are positional, and the designed
//   columns keep their positions.
#include "EventText.h"
#include "model/EventFields.h"

#include <QLocale>
#include <QString>
#include <array>
#include <optional>

enum TEventColumn {
  colNumber,
  colProcessName,
  colEventType,
  colDateTime,
  colPath,
  colProcessId,
  // Optional: hidden unless the user shows them.
  colCommandLine,
  colParent,
  colUser,
  colExitCode,
  colLifetime,
  colWorkingDirectory,
  colUnit,
  ColumnCount
};

// Which colour a cell's text takes.
enum class TColumnColor {
  ListText,  // the list's own text colour: the cell sets none
  WindowText,  // the system's window-text colour, read for each cell
  EventKind,  // the colour of the event kind the cell's text names
};

struct TColumnEntry {
  TEventColumn Id;
  TFieldId Field;
  int Width;  // designed, in pixels at 96 dpi
  Qt::Alignment Alignment;
  TColumnColor Color;
  // The text that stands before this column's text in a report line;
  // nullptr: the column is not in the report.
  const char* ReportPrefix;
  bool Shown;  // shown unless the user's stored settings say otherwise

  // The field's caption and its text for a record.
  constexpr const char* Caption() const { return EventField(Field).Caption; }
  QString Text(const TProcessRecord& record, const QLocale& locale) const
  {
    return EventField(Field).Text(record, locale);
  }
};

inline constexpr std::array<TColumnEntry, ColumnCount> kEventColumns{{
    // clang-format off
    {colNumber,      TFieldId::Number,      40,  Qt::AlignLeft, TColumnColor::ListText,   "",      true},
    {colProcessName, TFieldId::ProcessName, 140, Qt::AlignLeft, TColumnColor::WindowText, " - ",   true},
    {colEventType,   TFieldId::EventType,   80,  Qt::AlignLeft, TColumnColor::EventKind,  " ",     true},
    {colDateTime,    TFieldId::DateTime,    135, Qt::AlignLeft, TColumnColor::WindowText, " ",     true},
    {colPath,        TFieldId::Path,        380, Qt::AlignLeft, TColumnColor::WindowText, " ",     true},
    {colProcessId,   TFieldId::ProcessId,   80,  Qt::AlignLeft, TColumnColor::WindowText, " ",     true},
    {colCommandLine, TFieldId::CommandLine, 300, Qt::AlignLeft, TColumnColor::WindowText, nullptr, false},
    {colParent,      TFieldId::ParentName,  140, Qt::AlignLeft, TColumnColor::WindowText, nullptr, false},
    {colUser,        TFieldId::User,        80,  Qt::AlignLeft, TColumnColor::WindowText, nullptr, false},
    {colExitCode,    TFieldId::ExitCode,    70,  Qt::AlignLeft, TColumnColor::WindowText, nullptr, false},
    {colLifetime,    TFieldId::Lifetime,    80,  Qt::AlignLeft, TColumnColor::WindowText, nullptr, false},
    {colWorkingDirectory, TFieldId::WorkingDirectory, 200, Qt::AlignLeft, TColumnColor::WindowText, nullptr, false},
    {colUnit,        TFieldId::Unit,        140, Qt::AlignLeft, TColumnColor::WindowText, nullptr, false},
    // clang-format on
}};

namespace EventColumnChecks {
constexpr bool IdsFollowTheTable()
{
  for (size_t i = 0; i < kEventColumns.size(); ++i)
    if (kEventColumns[i].Id != TEventColumn(i) || kEventColumns[i].Field >= TFieldId::Count
        || kEventColumns[i].Width <= 0)
      return false;
  return true;
}
constexpr bool HiddenColumnsComeLast()
{
  bool hiddenSeen = false;
  for (const TColumnEntry& c : kEventColumns) {
    if (hiddenSeen && c.Shown)
      return false;
    hiddenSeen = hiddenSeen || !c.Shown;
  }
  return true;
}
}  // namespace EventColumnChecks
static_assert(kEventColumns.size() == ColumnCount, "one entry per column");
static_assert(EventColumnChecks::IdsFollowTheTable(), "each entry at its id's position, with a field and a width");
static_assert(EventColumnChecks::HiddenColumnsComeLast(), "columns hidden by default follow the shown ones");
static_assert(kEventColumns[0].ReportPrefix && kEventColumns[0].ReportPrefix[0] == '\0',
              "a report line starts with the first column");

// The columns shown by default, in order.
constexpr int ShownColumnCount()
{
  int n = 0;
  for (const TColumnEntry& c : kEventColumns)
    n += c.Shown ? 1 : 0;
  return n;
}

// A column's table entry; nullptr for an id past the table.
inline const TColumnEntry* EventColumn(int id)
{
  return id >= 0 && id < ColumnCount ? &kEventColumns[size_t(id)] : nullptr;
}

// A record's text in a column; the empty text past the table.
inline QString EventCellText(const TProcessRecord& record, int id, const QLocale& locale = QLocale::system())
{
  const TColumnEntry* c = EventColumn(id);
  return c ? c->Text(record, locale) : QString();
}

// The colour of a record's text in a column; nullopt where the list's own
// colour stays. The text is made only where the colour depends on it.
std::optional<TColor> EventCellColor(const TColumnEntry& column, const TProcessRecord& record,
                                     const QLocale& locale = QLocale::system());
