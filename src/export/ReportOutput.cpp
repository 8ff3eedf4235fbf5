#include "ReportOutput.h"
#include "RecordWriters.h"
#include "RtfWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <stdexcept>

namespace {
QFont ReportFont()
{
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  // If the named family is not installed, the hint steers the substitute towards a sans-serif
  // face.
  font.setStyleHint(QFont::SansSerif);
  return font;
}
[[noreturn]] void Fail(const QString& message)
{
  throw std::runtime_error(message.toStdString());
}
}  // namespace

std::unique_ptr<QMimeData> ReportMimeData(const TReport& report)
{
  const QByteArray rtf = WriteRtf(report.Runs());
  auto data = std::make_unique<QMimeData>();
  data->setData(QStringLiteral("text/rtf"), rtf);
  data->setData(QStringLiteral("application/rtf"), rtf);
  data->setData(QStringLiteral("text/richtext"), rtf);
  data->setText(report.PlainText());
  return data;
}

void CopyReportToClipboard(const TReport& report)
{
  // The clipboard takes ownership of the data, hence release().
  QGuiApplication::clipboard()->setMimeData(ReportMimeData(report).release());
}

std::unique_ptr<QTextDocument> ReportDocument(const TReport& report)
{
  auto doc = std::make_unique<QTextDocument>();
  doc->setDefaultFont(ReportFont());
  doc->setDocumentMargin(0);
  QTextCursor cursor(doc.get());
  bool first = true;
  for (const TReportLine& line : report.Runs()) {
    // A new document already has one empty block, which takes the first line; inserting one here
    // would put a blank paragraph on top.
    if (!first)
      cursor.insertBlock();
    first = false;
    for (const TReportRun& run : line) {
      // Made anew for each run, so that a colour does not carry over into an uncoloured one.
      QTextCharFormat format;
      if (run.Color)
        format.setForeground(ToQColor(*run.Color));
      cursor.insertText(run.Text, format);
    }
  }
  return doc;
}

void PrintReport(QPrinter& printer, const TReport& report)
{
  const std::unique_ptr<QTextDocument> doc = ReportDocument(report);
  QPainter painter;
  if (!painter.begin(&printer))
    Fail(QCoreApplication::translate("PrintReport", "The printer could not be started."));
  doc->documentLayout()->setPaintDevice(&printer);
  const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
  doc->setPageSize(page);
  const int pages = qMax(1, doc->pageCount());
  for (int p = 0; p < pages; ++p) {
    if (p > 0 && !printer.newPage())
      Fail(QCoreApplication::translate("PrintReport", "The printer could not start a new page."));
    painter.save();
    painter.translate(0, -p * page.height());
    doc->drawContents(&painter, QRectF(QPointF(0, p * page.height()), page));
    painter.restore();
  }
  if (!painter.end())
    Fail(QCoreApplication::translate("PrintReport", "The print job could not be finished."));
}

void PrintReportWithDialog(QWidget* parent, const std::function<TReport()>& build)
{
  QPrinter printer;
  QPrintDialog dialog(&printer, parent);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  // Preview takes the dialog's choices as Print does, then shows the pages
  // instead. Where the platform's dialog has no button box, there is none.
  bool preview = false;
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    QPushButton* button = buttons->addButton(QCoreApplication::translate("PrintReport", "Pre&view..."), QDialogButtonBox::ActionRole);
    button->setObjectName(QStringLiteral("btnPrintPreview"));
    QObject::connect(button, &QPushButton::clicked, &dialog, [&] {
      preview = true;
      dialog.accept();
    });
  }
  if (dialog.exec() != QDialog::Accepted)
    return;
  printer.setDocName(QCoreApplication::applicationName());
  const TReport report = build();
  if (!preview) {
    PrintReport(printer, report);
    return;
  }
  QPrintPreviewDialog pages(&printer, parent);
  // The preview asks for the pages from inside Qt: a failure is kept and
  // reported once the preview is closed.
  QString failure;
  QObject::connect(&pages, &QPrintPreviewDialog::paintRequested, &pages, [&](QPrinter* target) {
    try {
      PrintReport(*target, report);
    } catch (const std::exception& e) {
      failure = QString::fromLocal8Bit(e.what());
    }
  });
  pages.exec();
  if (!failure.isEmpty())
    Fail(failure);
}

void SaveReportFile(const QString& path, const TReport& report)
{
  SaveWholeFile(path, WriteRtf(report.Runs()));
}
