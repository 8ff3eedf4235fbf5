#pragma once
// The event list's columns, in one table: what each column is called, how
// wide it is designed, how it aligns, what text a record shows in it, which
// colour that text takes and where it stands in a report line. The list
// model, the main window, the stored column settings and the report all read
// this table, so a column is added by one entry here (and its field in
// TProcessRecord, filled by the intake).
//
// Rules a new entry must keep:
// - Its id is the next value of TEventColumn, before ColumnCount; the table's
//   order is the list's designed column order (checked below).
// - A column that is not in the report has no ReportPrefix.
// - A column that is not shown by default (Shown false) must come after the
//   designed ones: stored column settings are positional, and the designed
//   columns keep their positions.
#include "EventText.h"
#include "model/ProcessRecord.h"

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
  const char* Caption;
  int Width;  // designed, in pixels at 96 dpi
  Qt::Alignment Alignment;
  TColumnColor Color;
  // The text that stands before this column's text in a report line;
  // nullptr: the column is not in the report.
  const char* ReportPrefix;
  bool Shown;  // shown unless the user's stored settings say otherwise
  QString (*Text)(const TProcessRecord& record, const QLocale& locale);
};

namespace EventColumnText {
QString Number(const TProcessRecord& r, const QLocale&);
QString ProcessName(const TProcessRecord& r, const QLocale&);
QString EventType(const TProcessRecord& r, const QLocale&);
QString DateTime(const TProcessRecord& r, const QLocale& locale);
QString Path(const TProcessRecord& r, const QLocale&);
QString ProcessId(const TProcessRecord& r, const QLocale&);
QString CommandLine(const TProcessRecord& r, const QLocale&);
QString Parent(const TProcessRecord& r, const QLocale&);
QString User(const TProcessRecord& r, const QLocale&);
QString ExitCode(const TProcessRecord& r, const QLocale&);
QString Lifetime(const TProcessRecord& r, const QLocale& locale);
}  // namespace EventColumnText

// "0.25 s", "3 min 05 s", "2 h 07 min", "4 d 03 h"; empty for none (< 0).
QString LifetimeText(qint64 ms, const QLocale& locale);

inline constexpr std::array<TColumnEntry, ColumnCount> kEventColumns{{
    // clang-format off
    {colNumber,      "#",            40,  Qt::AlignLeft, TColumnColor::ListText,   "",    true, EventColumnText::Number},
    {colProcessName, "Process Name", 140, Qt::AlignLeft, TColumnColor::WindowText, " - ", true, EventColumnText::ProcessName},
    {colEventType,   "Event Type",   80,  Qt::AlignLeft, TColumnColor::EventKind,  " ",   true, EventColumnText::EventType},
    {colDateTime,    "Date/Time",    135, Qt::AlignLeft, TColumnColor::WindowText, " ",   true, EventColumnText::DateTime},
    {colPath,        "Path",         380, Qt::AlignLeft, TColumnColor::WindowText, " ",   true, EventColumnText::Path},
    {colProcessId,   "Process ID",   80,  Qt::AlignLeft, TColumnColor::WindowText, " ",   true, EventColumnText::ProcessId},
    {colCommandLine, "Command Line", 300, Qt::AlignLeft, TColumnColor::WindowText, nullptr, false, EventColumnText::CommandLine},
    {colParent,      "Parent",       140, Qt::AlignLeft, TColumnColor::WindowText, nullptr, false, EventColumnText::Parent},
    {colUser,        "User",         80,  Qt::AlignLeft, TColumnColor::WindowText, nullptr, false, EventColumnText::User},
    {colExitCode,    "Exit Code",    70,  Qt::AlignLeft, TColumnColor::WindowText, nullptr, false, EventColumnText::ExitCode},
    {colLifetime,    "Lifetime",     80,  Qt::AlignLeft, TColumnColor::WindowText, nullptr, false, EventColumnText::Lifetime},
    // clang-format on
}};

namespace EventColumnChecks {
constexpr bool IdsFollowTheTable()
{
  for (size_t i = 0; i < kEventColumns.size(); ++i)
    // The text function is not checked here: a function's address is not a
    // constant under the undefined-behaviour sanitizer.
    if (kEventColumns[i].Id != TEventColumn(i) || !kEventColumns[i].Caption || kEventColumns[i].Width <= 0)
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
static_assert(EventColumnChecks::IdsFollowTheTable(), "each entry at its id's position, with caption and width");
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
