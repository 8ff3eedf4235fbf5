// Saved captures reopened in a window of their own: real programs captured,
// saved, reopened, compared field by field; lines of `wendle --log --json`
// in both schemas; lines that cannot be read; files dropped on the window.
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "common/TestPrograms.h"
#include "export/CaptureFile.h"
#include "export/RecordWriters.h"
#include "export/Report.h"
#include "model/BoundedText.h"
#include "model/EventStore.h"
#include "forms/CaptureWindow.h"
#include "forms/EventListModel.h"
#include "forms/MainFM.h"
#include "forms/ProcessTreeFM.h"
#include "forms/ProcessTreeModel.h"
#include "ui_MainFM.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <csignal>

namespace {
TMainForm* CaptureWindowOf(TMainForm& owner)
{
  for (TMainForm* f : owner.findChildren<TMainForm*>(QString(), Qt::FindDirectChildrenOnly))
    if (f->IsCapture())
      return f;
  return nullptr;
}

QString ReportText(TEventStore& store)
{
  return BuildReport(store).PlainText();
}

// Writes these lines as a capture file into `dir`: its path, or empty.
QString WrittenCapture(const QTemporaryDir& dir, const QString& name, const QByteArray& lines)
{
  const QString file = dir.filePath(name);
  QFile out(file);
  return out.open(QIODevice::WriteOnly) && out.write(lines) == lines.size() ? file : QString();
}

}  // namespace

class TestReopen : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    IsolateUserConfig();
    QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  }

  // Real programs captured and saved; reopened, the same rows and fields,
  // the same report and files again; read-only; its tree has the shell
  // over its child; the live window goes on capturing.
  void roundTrip()
  {
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TTestProgram shell(QStringLiteral("/bin/sh"), QStringLiteral("reopenshell"));
    TTestProgram sleeper(QStringLiteral("/bin/sleep"), QStringLiteral("reopensleeper"));
    QVERIFY(shell.Start({QStringLiteral("-c"), sleeper.Path + QStringLiteral(" 0.2; exit 4")}));
    QVERIFY(shell.WaitForFinished());
    const QString shellName = shell.Name.toUpper();
    auto stopped = [&] {
      for (qsizetype i = 0; i < form.Store().Count(); ++i)
        if (form.Store().At(i).ProcessID == shell.Pid && form.Store().At(i).EventType == etStopped)
          return true;
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stopped(), 10000);
    form.btnPauseClick();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("saved capture.jsonl"));
    SaveRecordsFile(file, form.Store(), TRecordFormat::JsonLines);
    TMainForm* capture = OpenCaptureWindow(file, &form, {});
    QVERIFY(capture);
    QCOMPARE(CaptureWindowOf(form), capture);
    QVERIFY(capture->windowTitle().startsWith(QStringLiteral("saved capture.jsonl")));
    QVERIFY(capture->isWindow());

    const TEventStore& live = form.Store();
    const TEventStore& back = capture->Store();
    QCOMPARE(back.Count(), live.Count());
    // Every field the file holds, record by record.
    for (qsizetype i = 0; i < live.Count(); ++i)
      QCOMPARE(JsonLine(back.At(i)), JsonLine(live.At(i)));
    QCOMPARE(RecordsText(back, TRecordFormat::JsonLines), RecordsText(live, TRecordFormat::JsonLines));
    QCOMPARE(RecordsText(back, TRecordFormat::Csv), RecordsText(live, TRecordFormat::Csv));
    QCOMPARE(ReportText(capture->Store()), ReportText(form.Store()));
    QCOMPARE(capture->ListModel()->rowCount(), int(live.Count()));
    // The shell's exit code came back with it.
    bool exitSeen = false;
    for (qsizetype i = 0; i < back.Count(); ++i)
      exitSeen |= back.At(i).ProcessID == shell.Pid && back.At(i).EventType == etStopped
          && ExitStatusText(back.At(i).ExitStatus) == u"4";
    QVERIFY(exitSeen);

    // Read-only: nothing to pause, clear or choose; the exports are on.
    Ui::MainForm& ui = capture->Controls();
    for (QWidget* w : std::initializer_list<QWidget*>{ui.btnPause, ui.btnClear, ui.cbShowAppStart,
                                                      ui.cbHideNormalProcesses, ui.EditMaxLineCount})
      QVERIFY(!w->isEnabled());
    emit capture->PopupMenuRichEdit()->aboutToShow();
    QVERIFY(capture->MenuSaveToFile()->isEnabled());
    QVERIFY(capture->Wmi().FSink == nullptr || capture->Wmi().FSink->ActiveSubscriptions() == 0);

    // Its process tree: the shell over its child. (Opened a while after the
    // capture ended, so that a clock going on would show.)
    QTest::qWait(1500);
    TProcessTreeForm* tree = OpenProcessTree(*capture);
    const TProcessTreeModel& m = *tree->Model();
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
      for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        if (i.data().toString() == shellName)
          return i;
        if (const QModelIndex below = find(i); below.isValid())
          return below;
      }
      return {};
    };
    const QModelIndex sh = find({});
    QVERIFY(sh.isValid());
    QCOMPARE(m.rowCount(sh), 1);
    QCOMPARE(m.index(0, 0, sh).data().toString(), sleeper.Name.toUpper());
    // Frozen at the capture's last record: the time line ends there, and
    // nothing is new or just ended.
    const TProcessTreeModel::TSpan span = m.TimeLineSpan(m.SlotOf(sh));
    QVERIFY(span.End > 0.5 && span.End <= 1.0);
    QVERIFY(!sh.data(Qt::BackgroundRole).isValid());
    QVERIFY(!m.index(0, 0, sh).data(Qt::BackgroundRole).isValid());

    // The live window goes on.
    form.btnPauseClick();
    const quint64 before = form.Store().At(0).Serial;
    TTestProgram later(QStringLiteral("/bin/true"), QStringLiteral("reopenlater"));
    QVERIFY(later.Start({}));
    QTRY_VERIFY_WITH_TIMEOUT(form.Store().At(0).Serial > before, 10000);
    QCOMPARE(capture->Store().Count(), back.Count());
    // Closing the capture saves nothing: no settings file appears.
    capture->close();
    QTRY_VERIFY(!CaptureWindowOf(form));
  }

  // What `wendle --log --json` wrote, oldest first, in either schema, opens
  // newest first as the list shows it, with the shell's fields.
  void logOutputReopens_data()
  {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("wendle") << QStringList{QStringLiteral("--json")};
    QTest::newRow("ecs") << QStringList{QStringLiteral("--json"), QStringLiteral("--schema"), QStringLiteral("ecs")};
  }
  void logOutputReopens()
  {
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.jsonl"));
    QProcess log;
    log.setStandardOutputFile(file);
    log.start(QStringLiteral(WENDLE_BIN), QStringList{QStringLiteral("--log")} + options);
    QVERIFY(log.waitForStarted());
    TTestProgram shell(QStringLiteral("/bin/sh"), QStringLiteral("reopenlog"));
    auto logged = [&] {
      QFile f(file);
      return f.open(QIODevice::ReadOnly) && f.readAll().contains(shell.Path.toUtf8());
    };
    // Until the log listens, programs go unseen: start until one is.
    for (int i = 0; i < 50 && !logged(); ++i) {
      // Alive long enough for its arguments to be read, without a child.
      QVERIFY(shell.Start({QStringLiteral("-c"), QStringLiteral("read x; exit 7"), QStringLiteral("two words")}));
      QTest::qWait(100);
      shell.CloseInput();
      QVERIFY(shell.WaitForFinished());
      QTest::qWait(100);
    }
    QTest::qWait(1500);  // a file's lines wait up to a second
    ::kill(pid_t(log.processId()), SIGTERM);
    QVERIFY(log.waitForFinished(5000));
    QVERIFY(logged());

    const TCaptureContents read = ReadCaptureFile(file);
    QCOMPARE(read.BadLines, 0);
    QVERIFY(read.Records.size() >= 2);
    for (size_t i = 1; i < read.Records.size(); ++i)
      QVERIFY(read.Records[i - 1]->DateTime <= read.Records[i]->DateTime);  // oldest first, for the store
    const TProcessRecord* end = nullptr;
    for (const auto& r : read.Records)
      if (r->ProcessID == shell.Pid && r->EventType == etStopped)
        end = r.get();
    QVERIFY(end);
    QCOMPARE(end->ProcessName, shell.Name.toUpper());
    QCOMPARE(end->Path, shell.Path);
    QCOMPARE(end->CommandLine, shell.Path + QStringLiteral(" -c 'read x; exit 7' 'two words'"));
    QCOMPARE(ExitStatusText(end->ExitStatus), QStringLiteral("7"));
    QCOMPARE(end->ParentPid, qint32(QCoreApplication::applicationPid()));
    QVERIFY(end->LifetimeMs >= 0);
  }

  // Lines that are no events are left out and named in one message; the
  // rest open. A file that cannot be read opens nothing and says why.
  void unreadableLinesAreNamed()
  {
    QTemporaryDir dir;
    const QString file = WrittenCapture(dir, QStringLiteral("damaged.jsonl"),
                                        "{\"number\":2,\"name\":\"B\",\"event\":\"Stopped\",\"time\":\"2026-12-14T15:40:01.000+01:00\",\"pid\":11}\n"
                                        "not json at all\n"
                                        "{\"number\":1,\"name\":\"A\",\"event\":\"Started\",\"time\":\"2026-12-14T15:40:00.000+01:00\",\"pid\":10}\n"
                                        "{}\n"
                                        "{\"number\":3,\"name\":\"C\",\"event\":\"Exploded\",\"pid\":12}\n"
                                        "{\"number\":4,\"name\":\"D\",\"event\":\"Started\",\"pid\":\"twelve\"}\n"
                                        "{\"number\":5,\"name\":\"E\",\"event\":\"Sta\n");
    QVERIFY(!file.isEmpty());
    TMainForm form;
    TModalAnswer answer;
    TMainForm* capture = OpenCaptureWindow(file, &form, {});
    QTRY_COMPARE(answer.Shown, 1);
    QCOMPARE(answer.Text, QStringLiteral("5 lines of damaged.jsonl could not be read as events (lines 2, 4, 5, 6 "
                                         "and 7) and are left out."));
    QCOMPARE(capture->Store().Count(), 2);
    QCOMPARE(capture->Store().At(0).ProcessName, QStringLiteral("B"));  // newest first

    TModalAnswer refused;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, OpenCaptureWindow(dir.filePath(QStringLiteral("none.jsonl")), &form, {}));
    QAction* open = form.PopupMenuRichEdit()->findChild<QAction*>(QStringLiteral("MenuOpenCapture"));
    QVERIFY(open);
  }

  // A mark of lost events is read back as a mark, in either schema (not
  // counted as a line that cannot be read); a text longer than the capture
  // keeps is cut as the capture cuts it.
  void marksAndLongTextsReopen()
  {
    TEventStore store;
    auto lost = std::make_unique<TProcessRecord>();
    lost->EventType = etLost;
    lost->Number = 1;
    lost->ProcessName = QStringLiteral("events were lost here: the lines of 12 events were not written");
    lost->DateTime = QDateTime::fromString(QStringLiteral("2026-12-14T15:40:00.000+01:00"), Qt::ISODateWithMs);
    store.InsertHead(std::move(lost));
    auto big = std::make_unique<TProcessRecord>();
    big->EventType = etStarted;
    big->Number = 2;
    big->ProcessID = 42;
    big->ProcessName = QString(300000, u'A');
    big->Path = u'/' + QString(300000, u'p');
    big->CommandLine = QString(1000000, u'c');
    big->User = QString(300000, u'u');
    big->WorkingDirectory = u'/' + QString(300000, u'w');
    big->DateTime = QDateTime::fromString(QStringLiteral("2026-12-14T15:40:01.000+01:00"), Qt::ISODateWithMs);
    store.InsertHead(std::move(big));
    QByteArray text = RecordsText(store, TRecordFormat::JsonLines);
    // The log's ECS mark, as `--schema ecs` writes it.
    text += "{\"@timestamp\":\"2026-12-14T15:40:02.000+01:00\",\"ecs\":{\"version\":\"8.11.0\"},"
            "\"event\":{\"category\":[\"process\"],\"kind\":\"pipeline_error\"},"
            "\"message\":\"events were lost here: 3\"}\n";

    const TCaptureContents read = ReadCaptureText(text);
    QCOMPARE(read.BadLines, 0);
    QCOMPARE(read.Records.size(), size_t(3));
    QStringList marks;
    const TProcessRecord* started = nullptr;
    for (const auto& r : read.Records) {
      if (r->EventType == etLost)
        marks << r->ProcessName;
      else
        started = r.get();
    }
    QCOMPARE(marks, QStringList({QStringLiteral("events were lost here: the lines of 12 events were not written"),
                                 QStringLiteral("events were lost here: 3")}));
    QVERIFY(started);
    QCOMPARE(started->ProcessName, QString(kMaxNameBytes, u'A'));
    QCOMPARE(started->Path.toUtf8().size(), kMaxPathBytes);
    QCOMPARE(started->WorkingDirectory.toUtf8().size(), kMaxPathBytes);
    QCOMPARE(started->User.toUtf8().size(), kMaxNameBytes);
    QVERIFY(started->CommandLine.toUtf8().size() <= kMaxCommandLineBytes);
    QVERIFY(started->CommandLine.endsWith(u'\u2026'));  // a cut is marked, as the capture marks it

    // Opened, the marks are rows of the list but no processes of its tree.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("marked.jsonl"));
    SaveWholeFile(file, text);
    TMainForm form;
    TMainForm* capture = OpenCaptureWindow(file, &form, {});
    QVERIFY(capture);
    QCOMPARE(capture->Store().Count(), 3);
    QCOMPARE(capture->History().Count(), 1);
  }

  // A file's name and a process's command line are anyone's text: the
  // message, the caption and the tooltips show them as written, never as
  // rich text (which showed a name with <h1> in it as a heading).
  void anyonesTextIsShownAsWritten()
  {
    const auto shown = [](const QString& text) {  // as a label or a tooltip renders it
      if (!Qt::mightBeRichText(text))
        return text;
      QTextDocument doc;
      doc.setHtml(text);
      return doc.toPlainText();
    };
    QTemporaryDir dir;
    const QString name = QStringLiteral("<h1>BIG<\\h1><font color=red>x.jsonl");
    const QString commandLine = QStringLiteral("<b>bold<\\b> <img src=x>");
    const QString file = WrittenCapture(dir, name,
                                        "{\"number\":1,\"name\":\"A\",\"event\":\"Started\",\"time\":\"2026-12-14T15:40:00.000+01:00\",\"pid\":10,"
                                        "\"commandLine\":\"" + commandLine.toUtf8().replace("\\", "\\\\") + "\"}\nnot an event\n");
    QVERIFY(!file.isEmpty());
    TMainForm form;
    TModalAnswer answer;
    TMainForm* capture = OpenCaptureWindow(file, &form, {});
    QTRY_COMPARE(answer.Shown, 1);
    QVERIFY2(answer.Text.contains(name), qPrintable(answer.Text));
    QCOMPARE(answer.Format, Qt::PlainText);
    const QLabel* caption = capture->Controls().lblStarted;
    QCOMPARE(caption->textFormat() == Qt::PlainText ? caption->text() : shown(caption->text()),
             QStringLiteral("Capture saved in ") + name);
    QCOMPARE(shown(caption->toolTip()), QFileInfo(file).absoluteFilePath());
    TProcessTreeForm* tree = OpenProcessTree(*capture);
    const TProcessTreeModel& m = *tree->Model();
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(shown(m.index(0, TProcessTreeModel::colCommandLine).data(Qt::ToolTipRole).toString()), commandLine);
  }

  // The live window's Exit closes the capture windows it opened: Qt only
  // hides them with it, which kept the program running with nothing shown.
  void exitClosesTheCaptureWindows()
  {
    QTemporaryDir dir;
    const QString file = WrittenCapture(dir, QStringLiteral("one.jsonl"),
                                        "{\"number\":1,\"name\":\"A\",\"event\":\"Started\",\"time\":\"2026-12-14T15:40:00.000+01:00\","
                                        "\"pid\":10}\n");
    QVERIFY(!file.isEmpty());
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QPointer<TMainForm> capture = OpenCaptureWindow(file, &form, {});
    QVERIFY(capture);
    QVERIFY(QTest::qWaitForWindowExposed(capture));
    form.btnExitClick();
    QTRY_VERIFY(!form.isVisible());
    QTRY_VERIFY(!capture);
  }

  // A capture window shows its file's whole name above the list, also once
  // resized, and opens cascaded from the live window (or, alone, from its
  // own first place), each next one a step further.
  void captionAndPlace_data()
  {
    QTest::addColumn<bool>("fromLiveWindow");
    QTest::newRow("from the live window") << true;
    QTest::newRow("alone") << false;
  }
  void captionAndPlace()
  {
    QFETCH(bool, fromLiveWindow);
    QTemporaryDir dir;
    const QString file = WrittenCapture(dir, QStringLiteral("trialf-a-long-name-of-today.jsonl"),
                                        "{\"number\":1,\"name\":\"A\",\"event\":\"Started\",\"time\":\"2026-12-14T15:40:00.000+00:00\",\"pid\":5}\n");
    QVERIFY(!file.isEmpty());
    TMainForm live;
    live.show();
    QVERIFY(QTest::qWaitForWindowExposed(&live));
    std::vector<std::unique_ptr<TMainForm>> alone;  // those opened alone have no owner to close them
    QList<QPoint> places;
    for (int i = 0; i < 2; ++i) {
      TMainForm* capture = OpenCaptureWindow(file, fromLiveWindow ? &live : nullptr, {});
      if (!fromLiveWindow)
        alone.emplace_back(capture);
      QVERIFY(QTest::qWaitForWindowExposed(capture));
      QLabel* caption = capture->Controls().lblStarted;
      QCOMPARE(caption->text(), QStringLiteral("Capture saved in trialf-a-long-name-of-today.jsonl"));
      QVERIFY2(caption->width() >= caption->sizeHint().width(), qPrintable(QString::number(caption->width())));
      capture->resize(capture->size() + QSize(40, 30));
      QTRY_VERIFY(caption->width() >= caption->sizeHint().width());
      places << capture->pos();
    }
    QVERIFY(places[0] != live.pos());
    QVERIFY(places[1] != places[0]);
    const QPoint step = places[1] - places[0];
    QVERIFY(step.x() > 0 && step.y() > 0);
    if (fromLiveWindow)
      QCOMPARE(places[0], live.pos() + step);
  }

  // A file dropped on the live window opens beside it.
  void droppedFileOpens()
  {
    QTemporaryDir dir;
    const QString file = WrittenCapture(dir, QStringLiteral("dropped.jsonl"),
                                        "{\"number\":1,\"name\":\"DROPPED\",\"event\":\"Started\",\"time\":\"2026-12-14T15:40:00.000+00:00\",\"pid\":5}\n");
    QVERIFY(!file.isEmpty());
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = form.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    QTRY_VERIFY(CaptureWindowOf(form));
    QCOMPARE(CaptureWindowOf(form)->Store().At(0).ProcessName, QStringLiteral("DROPPED"));
  }
};

QTEST_MAIN(TestReopen)
#include "tst_reopen.moc"
