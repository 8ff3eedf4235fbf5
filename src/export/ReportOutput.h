#pragma once
// Where a report goes: the clipboard, a printer, a file.
//
// Contract: every failure is thrown as std::runtime_error with a message for
// the user; nothing is half done silently. A file is replaced atomically:
// after a failed save the file that was there is unchanged.
#include "Report.h"

#include <QByteArray>
#include <memory>

class QMimeData;
class QPrinter;
class QTextDocument;

// The report as Rich Text under text/rtf, application/rtf and text/richtext,
// with the same text as plain text beside it.
std::unique_ptr<QMimeData> ReportMimeData(const TReport& report);
void CopyReportToClipboard(const TReport& report);

// The report as a text document: the base font, the runs in their colours,
// one paragraph per line, no margin.
std::unique_ptr<QTextDocument> ReportDocument(const TReport& report);

// Prints from the top of the printable area, page after page, with no
// margins, headers or footers of its own.
void PrintReport(QPrinter& printer, const TReport& report);

// Writes the Rich Text to `path`, replacing any file there.
void SaveReportFile(const QString& path, const TReport& report);
