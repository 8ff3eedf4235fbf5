/*
 * Renders records as lines of text with their event words coloured. BuildReport makes the lines,
 * the constructor joins them into one text with a colour index beside each character, and
 * ColorizeReportWord fills in those indices. Runs then cuts the text back into lines of equally
 * coloured pieces, so colouring has to come first.
 */
#include "Report.h"
#include "EventColumns.h"

#include <numeric>

TReport::TReport(QStringList lines) : FLines(std::move(lines))
{
  FText = FLines.join(u'\n');
  FColors.assign(size_t(FText.size()), 0);
}

void TReport::ColorizeReportWord(const QString& word)
{
  // In a report line the event word stands between its own column's prefix and the next one's,
  // both a space.
  const QString pattern = u' ' + word + u' ';
  const TColor color = EventTypeColor(word);
  auto it = std::find(FPalette.begin(), FPalette.end(), color);
  if (it == FPalette.end())
    it = FPalette.insert(FPalette.end(), color);
  // Index 0 is kept for uncoloured text, so palette entries count from 1.
  const auto index = std::uint8_t(it - FPalette.begin() + 1);

  qsizetype p = FText.indexOf(pattern, 0, Qt::CaseSensitive);
  while (p >= 0) {
    // The leading space is coloured with the word, hence the extra character.
    std::fill_n(FColors.begin() + p, word.size() + 1, index);
    // Resumes at the word's last letter, so that its trailing space can open the next match.
    p = FText.indexOf(pattern, p + word.size(), Qt::CaseSensitive);
  }
}

QString TReport::PlainText() const
{
  return FText;
}

std::vector<TReportLine> TReport::Runs() const
{
  std::vector<TReportLine> lines;
  lines.reserve(size_t(FLines.size()));
  qsizetype pos = 0;
  for (const QString& line : FLines) {
    TReportLine runs;
    qsizetype start = 0;
    while (start < line.size()) {
      const std::uint8_t c = FColors[size_t(pos + start)];
      qsizetype end = start + 1;
      while (end < line.size() && FColors[size_t(pos + end)] == c)
        ++end;
      runs.push_back({line.mid(start, end - start), c ? std::optional<TColor>(FPalette[c - 1]) : std::nullopt});
      start = end;
    }
    lines.push_back(std::move(runs));
    // One more than the line, to step over the line feed that joins it to the next.
    pos += line.size() + 1;
  }
  return lines;
}

QString ReportLine(const TProcessRecord& r, const QLocale& locale)
{
  QString line;
  for (const TColumnEntry& c : kEventColumns)
    if (c.ReportPrefix)
      line += QLatin1String(c.ReportPrefix) + c.Text(r, locale);
  return line;
}

TReport BuildReport(TEventStore& store, const QLocale& locale)
{
  std::vector<qsizetype> all(size_t(store.Count()));
  std::iota(all.begin(), all.end(), qsizetype(0));
  return BuildReport(store, all, locale);
}

TReport BuildReport(TEventStore& store, const std::vector<qsizetype>& positions, const QLocale& locale)
{
  // Held until the return: positions are plain indices, and must name the same records throughout
  // the loop.
  TPauseGuard hold(store);
  QStringList lines;
  lines.reserve(qsizetype(positions.size()));
  for (const qsizetype i : positions)
    lines << ReportLine(store.At(i), locale);
  TReport report(std::move(lines));
  for (const TProcessEventType type : {etAccessed, etStarted, etStopped})
    report.ColorizeReportWord(EventTypeDisplayText(type));
  return report;
}
