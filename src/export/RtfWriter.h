#pragma once
// Rich Text of a report: a font table with "MS Sans Serif" at 8 points, a
// colour table with the colours the runs use, one paragraph per line, base
// text in the reader's automatic colour. Every character that could change
// the document's structure is escaped: backslash and braces, control
// characters, and everything outside ASCII as \uN with an ASCII fallback,
// so the document is pure ASCII whatever the names and paths hold.
#include "Report.h"
#include <QByteArray>

QByteArray WriteRtf(const std::vector<TReportLine>& lines);
