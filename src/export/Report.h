#pragma once
// The report of the event store: one line per record, newest first, in
// which every event word with a space on each side is coloured, together
// with the space before it, like the list's "Event Type" cells. The Rich
// Text, the clipboard's plain text and the printed page are all made from
// the runs of one report.
#include "EventText.h"
#include "model/EventStore.h"

#include <QString>
#include <optional>
#include <vector>

struct TReportRun {
  QString Text;
  std::optional<TColor> Color;  // none: the reader's automatic colour
};
using TReportLine = std::vector<TReportRun>;

class TReport {
public:
  // The lines in order, before colouring.
  explicit TReport(QStringList lines);

  // Colours every occurrence of " word " in the whole text, case-sensitive:
  // the space before and the word itself. The search goes on from the word's
  // last letter, so the space after a match may open the next one.
  void ColorizeReportWord(const QString& word);

  const QStringList& Lines() const { return FLines; }
  // The whole text: the lines joined by LF.
  QString PlainText() const;
  // Each line cut into runs of one colour.
  std::vector<TReportLine> Runs() const;

private:
  QStringList FLines;
  QString FText;  // lines joined by one line-end character
  std::vector<std::uint8_t> FColors;  // per character: 0 automatic, else index into FPalette
  std::vector<TColor> FPalette;
};

// One report line: the texts of the report's columns, each after its
// prefix: "%d - %s %s %s %s %d" from number, name, event text, date and
// time, path and process ID.
QString ReportLine(const TProcessRecord& record, const QLocale& locale = QLocale::system());

// The whole store in store order, coloured for Accessed, Started and Stopped
// in that order. Holds the pause flag set while it reads the store.
TReport BuildReport(TEventStore& store, const QLocale& locale = QLocale::system());
// The same report of some records only: those at `positions` of the store,
// in the order given.
TReport BuildReport(TEventStore& store, const std::vector<qsizetype>& positions,
                    const QLocale& locale = QLocale::system());
