#include "common/QuietForm.h"
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "export/RecordWriters.h"
#include "export/RtfWriter.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QtTest>

namespace {
// Types a name into the dialog's name field, as a user does. (selectFile
// may pick the folder instead while the dialog is still listing it.)
void TypeFileName(QFileDialog* dialog, const QString& path)
{
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(edit);
  edit->setText(path);
}
QByteArray ReadAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// In the print dialog, chooses printing to a PDF file at `path`, as a user
// does; `choices` gets what the printer box offered.
void ChoosePdfFile(QWidget* dialog, const QString& path, QStringList& choices)
{
  auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
  QVERIFY(printers);
  for (int i = 0; i < printers->count(); ++i)
    choices << printers->itemText(i);
  const int pdf = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
  QVERIFY2(pdf >= 0, qPrintable(choices.join(u',')));
  printers->setCurrentIndex(pdf);
  auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
  QVERIFY(file && file->isEnabled());
  file->setText(path);
}

// The text of a PDF file as pdftotext reads it, a line each, blanks folded.
QStringList PdfText(const QString& path)
{
  QProcess reader;
  reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!reader.waitForFinished(30000))
    return {};
  QStringList lines;
  for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n'))
    if (!line.simplified().isEmpty())
      lines << line.simplified();
  return lines;
}
}  // namespace

// A paused main window on a quiet fake /proc holding three records.
class TPausedForm : public TQuietForm {
public:
  TPausedForm()
  {
    Start().show();
    for (int i = 1; i <= 3; ++i)
      Send(QStringLiteral("Started"), QStringLiteral("prog%1").arg(i), i, QStringLiteral("/opt/prog%1").arg(i));
    Form->btnPauseClick();
  }
  QByteArray ExpectedRtf() { return WriteRtf(BuildReport(Form->Store()).Runs()); }
};

class TestReportCommands : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Wendle")); }

  void copyToClipboard()
  {
    TPausedForm f;
    QGuiApplication::clipboard()->clear();
    f.Form->MenuCopyToClipboard()->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(data->data(QStringLiteral("text/rtf")), f.ExpectedRtf());
    QVERIFY(data->text().startsWith(QStringLiteral("3 - PROG3 Started ")));
    QVERIFY(f.Form->Store().Paused());  // still paused afterwards
  }

  void saveToFile()
  {
    TPausedForm f;
    QTemporaryDir dir;
    QString title;
    TOnModal save([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      title = dialog->windowTitle();
      QCOMPARE(dialog->defaultSuffix(), QStringLiteral("rtf"));
      QCOMPARE(dialog->nameFilters().value(0), QStringLiteral("Rich Text Files (*.rtf)"));
      QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Rich Text Files (*.rtf)"));
      TypeFileName(dialog, dir.filePath(QStringLiteral("events")));
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
    f.Form->MenuSaveToFile()->trigger();
    QVERIFY(save.Seen);
    QCOMPARE(title, QStringLiteral("Save Process List"));
    const QString saved = dir.filePath(QStringLiteral("events.rtf"));
    QCOMPARE(ReadAll(saved), f.ExpectedRtf());

    // The next save proposes the same name and asks before replacing it.
    QStringList proposed;
    TModalAnswer overwrite(QMessageBox::Yes);
    TOnModal again([&](QWidget* w) {
      auto* dialog = static_cast<QFileDialog*>(w);
      proposed = dialog->selectedFiles();
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
    f.Form->btnClearClick();
    f.Form->MenuSaveToFile()->trigger();
    QCOMPARE(proposed, QStringList{saved});
    QCOMPARE(overwrite.Shown, 1);
    QCOMPARE(ReadAll(saved), WriteRtf({}));  // the store is empty now
  }

  // The formats for scripts, chosen in the dialog's file type box or by
  // the extension typed, as a user does: a typed extension of one of the
  // formats decides the content; else the chosen type gives the extension
  // and the content.
  void saveForScripts_data()
  {
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("format");
    QTest::newRow("CSV") << 1 << "events"
                         << "events.csv" << int(TRecordFormat::Csv);
    QTest::newRow("JSON Lines") << 2 << "events"
                                << "events.jsonl" << int(TRecordFormat::JsonLines);
    QTest::newRow("JSON Lines named .RTF") << 2 << "events.RTF"
                                           << "events.RTF" << -1;
    QTest::newRow("Rich Text named .csv") << 0 << "events.csv"
                                          << "events.csv" << int(TRecordFormat::Csv);
    QTest::newRow("Rich Text named .jsonl") << 0 << "events.jsonl"
                                            << "events.jsonl" << int(TRecordFormat::JsonLines);
    QTest::newRow("CSV named .txt") << 1 << "events.txt"
                                    << "events.txt" << int(TRecordFormat::Csv);
  }
  void saveForScripts()
  {
    QFETCH(int, downs);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(int, format);
    TPausedForm f;
    QTemporaryDir dir;
    QStringList filters;
    TOnModal save([&](QWidget* w) {
      auto* dialog = static_cast<QFileDialog*>(w);
      filters = dialog->nameFilters();
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      QVERIFY(types);
      for (int i = 0; i < downs; ++i)
        QTest::keyClick(types, Qt::Key_Down);
      TypeFileName(dialog, dir.filePath(typed));
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
    f.Form->MenuSaveToFile()->trigger();
    QVERIFY(save.Seen);
    QCOMPARE(filters, QStringList({"Rich Text Files (*.rtf)", "CSV Files (*.csv)", "JSON Lines Files (*.jsonl)"}));
    const QByteArray expected = format < 0 ? f.ExpectedRtf() : RecordsText(f.Form->Store(), TRecordFormat(format));
    QCOMPARE(ReadAll(dir.filePath(saved)), expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{saved});
    QVERIFY(f.Form->Store().Paused());
  }

  void cancelledSaveWritesNothing()
  {
    TPausedForm f;
    QTemporaryDir dir;
    TOnModal cancel([&](QWidget* w) {
      auto* dialog = static_cast<QFileDialog*>(w);
      TypeFileName(dialog, dir.filePath(QStringLiteral("x.rtf")));
      dialog->reject();
    });
    f.Form->MenuSaveToFile()->trigger();
    QVERIFY(cancel.Seen);
    QVERIFY(QDir(dir.path()).isEmpty());
  }

  // The save dialog itself refuses a name in a folder that does not exist:
  // it says so and stays open, and nothing is written.
  void saveRefusesAMissingFolder()
  {
    TPausedForm f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/report.rtf"));
    TModalAnswer boxes;
    bool stayedOpen = false;
    TOnModal save([&](QWidget* w) {
      auto* dialog = static_cast<QFileDialog*>(w);
      TypeFileName(dialog, path);
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
      stayedOpen = dialog->isVisible() && dialog->result() != QDialog::Accepted;
      dialog->reject();
    });
    f.Form->MenuSaveToFile()->trigger();
    QVERIFY(save.Seen);
    QVERIFY(stayedOpen);
    QCOMPARE(boxes.Shown, 1);
    QVERIFY2(boxes.Text.contains(QStringLiteral("does not exist")), qPrintable(boxes.Text));
    QCOMPARE(boxes.Icon, QMessageBox::Warning);
    QVERIFY(QDir(dir.path()).isEmpty());
  }

  void failedSaveKeepsTheOldFile()
  {
    TPausedForm f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(251, u'w') + QStringLiteral(".rtf"));
    {
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("previous report");
    }
    TModalAnswer boxes(QMessageBox::Yes);  // yes to replacing, then OK to the warning
    TOnModal save([&](QWidget* w) {
      auto* dialog = static_cast<QFileDialog*>(w);
      TypeFileName(dialog, path);
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
    f.Form->MenuSaveToFile()->trigger();
    QTRY_COMPARE(boxes.Shown, 2);
    QVERIFY2(boxes.Text.startsWith(QStringLiteral("Wendle encountered an error: \r\nCannot save")),
             qPrintable(boxes.Text));
    QCOMPARE(ReadAll(path), QByteArray("previous report"));
  }

  // Print offers printing to a PDF file with no printer as with one: the
  // dialog's own choices, and the file holds the report's lines.
  void printsToAPdfFile()
  {
    TPausedForm f;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("events.pdf"));
    QStringList choices;
    TOnModal print([&](QWidget* w) {
      QVERIFY(qobject_cast<QPrintDialog*>(w));
      ChoosePdfFile(w, pdf, choices);
      auto* buttons = w->findChild<QDialogButtonBox*>();
      QVERIFY(buttons);
      buttons->button(QDialogButtonBox::Ok)->click();
    });
    f.Form->MenuPrint()->trigger();
    QVERIFY(print.Seen);
    for (const QString& printer : QPrinterInfo::availablePrinterNames())
      QVERIFY2(choices.contains(printer), qPrintable(choices.join(u',')));
    const QStringList text = PdfText(pdf);
    const QStringList report = BuildReport(f.Form->Store()).Lines();
    QCOMPARE(report.size(), 3);
    for (const QString& line : report)
      QVERIFY2(text.contains(line.simplified()), qPrintable(text.join(u'\n')));
    QVERIFY(f.Form->Store().Paused());
  }

  // Preview shows the pages before they are printed, and prints them from there.
  void previewShowsThePagesAndPrintsThem()
  {
    TPausedForm f;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    QStringList choices;
    int pages = 0;
    TOnModal print([&](QWidget* w) {
      ChoosePdfFile(w, pdf, choices);
      auto* preview = w->findChild<QPushButton*>(QStringLiteral("btnPrintPreview"));
      QVERIFY(preview);
      preview->click();
    });
    TOnModal shown([&](QWidget* w) {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(w);
      QVERIFY(dialog);
      auto* widget = dialog->findChild<QPrintPreviewWidget*>();
      QVERIFY(widget);
      pages = widget->pageCount();
      // Its Print button asks once more where to print, then prints.
      TOnModal again([&](QWidget* d) {
        QVERIFY(qobject_cast<QPrintDialog*>(d));
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      }, dialog);
      const auto actions = dialog->findChildren<QAction*>();
      const auto printAction = std::find_if(actions.cbegin(), actions.cend(), [](QAction* a) {
        return a->text().remove(u'&') == u"Print";
      });
      QVERIFY(printAction != actions.cend());
      (*printAction)->trigger();
      QTRY_VERIFY(again.Seen);
    }, nullptr);
    f.Form->MenuPrint()->trigger();
    QVERIFY(print.Seen);
    QTRY_VERIFY(shown.Seen);
    QCOMPARE(pages, 1);
    const QStringList text = PdfText(pdf);
    const TReport report = BuildReport(f.Form->Store());
    QCOMPARE(report.Lines().size(), 3);
    for (const QString& line : report.Lines())
      QVERIFY2(text.contains(line.simplified()), qPrintable(text.join(u'\n')));
  }
};

int main(int argc, char** argv)
{
  IsolateUserConfig();
  TApplication app(argc, argv);
  TestReportCommands test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_reportcommands.moc"
