#pragma once
// Where a report goes: the clipboard, a printer, a file.
//
// Contract: every failure is thrown as std::runtime_error with a message for
// the user; nothing is half done silently. A file is replaced atomically:
// after a failed save the file that was there is unchanged.
#include "Report.h"

#include <QByteArray>
#include <functional>
#include <memory>

class QMimeData;
class QPrinter;
class QTextDocument;
class QWidget;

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

// The Print command: the platform's print dialog, which offers the printers
// there are and printing to a PDF file (so there is always somewhere to
// print, with no printer too), with a Preview button that shows the pages
// in Qt's print preview, from which they can be printed. The report is
// built by `build` only once a printer is chosen; cancelling builds nothing.
// The job is named after the application.
void PrintReportWithDialog(QWidget* parent, const std::function<TReport()>& build);

// Writes the Rich Text to `path`, replacing any file there.
void SaveReportFile(const QString& path, const TReport& report);
