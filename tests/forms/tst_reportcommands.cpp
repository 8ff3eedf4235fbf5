#include "common/QuietForm.h"
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "export/RecordWriters.h"
#include "export/RtfWriter.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinterInfo>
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

  void printWithoutPrinterSaysSo()
  {
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
      QSKIP("this machine has a printer");
    TPausedForm f;
    TModalAnswer box;
    f.Form->MenuPrint()->trigger();
    QCOMPARE(box.Shown, 1);
    QVERIFY(box.Text.contains(QStringLiteral("No printer is available")));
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
