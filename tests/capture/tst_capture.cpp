#include "capture/EventIntake.h"
#include "capture/WmiConnection.h"
#include "common/FakeProc.h"
#include <QtTest>
#include <unistd.h>
#include "common/ProcessEvents.h"
#include "common/TestPrograms.h"
#include "platform/procfs/ProcessSource.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

namespace {
TSWbemNamedValueSet Context(const QString& kind)
{
  TSWbemNamedValueSet c;
  c.Add(kEventTypeContextName, kind);
  return c;
}
// The capture of /proc by the way of `mode`, each event to `handler`. With
// the kernel's events, no look at /proc while the test runs: on a loaded
// machine a look may find a process gone before its exit event arrives,
// and only that event tells how it ended.
void ConnectEvents(TWmiConnection& wmi, TEventMode mode, TSWbemSink::ObjectReadyHandler handler)
{
  ConnectWmi(wmi, QStringLiteral("/proc"), std::move(handler), [mode](const QString& root) {
    auto source = std::make_shared<TProcessSource>(root);
    source->SetEventMode(mode);
    source->SetHelperPath(QStringLiteral(WENDLE_HELPER));
    return source;
  });
  TEventQueries queries = DefaultEventQueries();
  if (mode != TEventMode::PollingOnly)
    for (TEventQuery& q : queries)
      q.Query.replace(QStringLiteral("WITHIN 1 "), QStringLiteral("WITHIN 3600 "));
  SubscribeWmiEvents(wmi, queries);
}
}  // namespace

class TestCapture : public QObject {
  Q_OBJECT
private slots:
  void filters_data()
  {
    QTest::addColumn<QString>("kind");  // "<none>": no context at all
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("unticked");  // the kind box left unticked, if any
    QTest::addColumn<bool>("hideNormal");
    QTest::addColumn<bool>("stored");
    QTest::newRow("started") << "Started"
                             << "prog" << false << "" << true << true;
    QTest::newRow("stopped") << "Stopped"
                             << "prog" << false << "" << true << true;
    QTest::newRow("accessed") << "Accessed"
                              << "prog" << false << "" << true << true;
    QTest::newRow("paused") << "Started"
                            << "prog" << true << "" << true << false;
    QTest::newRow("kind unticked") << "Accessed"
                                   << "prog" << false << "Accessed" << true << false;
    QTest::newRow("other kind unticked") << "Started"
                                         << "prog" << false << "Accessed" << true << true;
    QTest::newRow("normal, hidden") << "Started"
                                    << "bash" << false << "" << true << false;
    QTest::newRow("normal, shown") << "Started"
                                   << "bash" << false << "" << false << true;
    QTest::newRow("kind in other case") << "started"
                                        << "prog" << false << "" << true << false;
    QTest::newRow("unknown kind") << "Created"
                                  << "prog" << false << "" << true << false;
    QTest::newRow("no context") << "<none>"
                                << "prog" << false << "" << true << false;
    QTest::newRow("null value") << "<null>"
                                << "prog" << false << "" << true << false;
  }
  void filters()
  {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, paused);
    QFETCH(QString, unticked);
    QFETCH(bool, hideNormal);
    QFETCH(bool, stored);
    TEventStore store;
    store.SetPaused(paused);
    TNormalProcessList normal;
    normal.Add(QStringLiteral("BASH"));
    TIntake intake(store, normal);
    TIntakeOptions options;
    options.Kinds.setFlag(TEventKind::Started, unticked != u"Started");
    options.Kinds.setFlag(TEventKind::Stopped, unticked != u"Stopped");
    options.Kinds.setFlag(TEventKind::Accessed, unticked != u"Accessed");
    options.HideNormalProcesses = hideNormal;
    intake.SetOptions(options);
    TSWbemNamedValueSet context;
    if (kind == u"<null>")
      context.Add(kEventTypeContextName, QVariant());
    else
      context = Context(kind);
    const TIntakeResult result =
        intake.Take(MakeProcessEvent(name, QStringLiteral("/x"), 7), kind == u"<none>" ? nullptr : &context);
    QCOMPARE(result == TIntakeResult::Stored, stored);
    QCOMPARE(store.Count(), stored ? 1 : 0);
    QCOMPARE(store.LastNumber(), stored ? 1 : 0);  // a dropped event uses no number
    if (stored) {
      const TProcessRecord& r = store.At(0);
      QCOMPARE(r.Number, 1);
      QCOMPARE(EventTypeToText(r.EventType), kind);
      QCOMPARE(r.ProcessName, AsciiUpper(name));
      QCOMPARE(r.Path, QStringLiteral("/x"));
      QCOMPARE(r.ProcessID, 7);
      QVERIFY(qAbs(r.DateTime.secsTo(QDateTime::currentDateTime())) < 5);
    }
  }

  // The kind read from a context is kept for its next events, never for
  // another context (a subscription made again, more subscriptions than
  // kinds kept) nor once the context has changed.
  void kindFollowsItsContext()
  {
    TEventStore store;
    TNormalProcessList normal;
    TIntake intake(store, normal);
    const auto taken = [&](const TSWbemNamedValueSet& context) {
      const qsizetype before = store.Count();
      intake.Take(MakeProcessEvent(QStringLiteral("p"), std::nullopt, 1), &context);
      return store.Count() > before ? EventTypeToText(store.At(0).EventType) : QStringLiteral("dropped");
    };
    TSWbemNamedValueSet context = Context(QStringLiteral("Started"));
    QCOMPARE(taken(context), QStringLiteral("Started"));
    QCOMPARE(taken(context), QStringLiteral("Started"));
    context.Add(kEventTypeContextName, QStringLiteral("Stopped"));
    QCOMPARE(taken(context), QStringLiteral("Stopped"));
    for (const QString kind : {"Accessed", "Started", "Created", "Stopped", "Accessed", "Started"}) {
      const TSWbemNamedValueSet made = Context(kind);
      QCOMPARE(taken(made), kind == u"Created" ? QStringLiteral("dropped") : kind);
    }
  }

  void recordContents()
  {
    TEventStore store;
    TNormalProcessList normal;
    TIntake intake(store, normal);
    const TSWbemNamedValueSet started = Context(QStringLiteral("Started"));
    intake.Take(MakeProcessEvent(QStringLiteral("notepad.exe"), std::nullopt, 4), &started);
    intake.Take(MakeProcessEvent(QStringLiteral("café"), QStringLiteral("/opt/café"), -3), &started);
    QCOMPARE(store.At(1).ProcessName, QStringLiteral("NOTEPAD.EXE"));
    QCOMPARE(store.At(1).Path, QString());  // no path from the source
    QCOMPARE(store.At(0).ProcessName, QStringLiteral("CAFé"));
    QCOMPARE(store.At(0).ProcessID, -3);
    QCOMPARE(store.At(0).Number, 2);
  }

  // An event without a process instance fails before it is counted: one
  // without a target, one whose target is no instance of the source.
  void instanceFailurePropagatesUncounted()
  {
    TEventStore store;
    TNormalProcessList normal;
    TIntake intake(store, normal);
    const TSWbemNamedValueSet started = Context(QStringLiteral("Started"));
    const TSWbemObject noTarget = TSWbemObject::SpawnInstance(QStringLiteral("__InstanceCreationEvent"));
    QVERIFY_THROWS_EXCEPTION(EWbemError, intake.Take(noTarget, &started));
    const TSWbemObject notAProcess = TSWbemObject::Event(QStringLiteral("__InstanceCreationEvent"),
                                                         TSWbemObject::SpawnInstance(QStringLiteral("Win32_Process")));
    QVERIFY_THROWS_EXCEPTION(EWbemError, intake.Take(notAProcess, &started));
    QCOMPARE(store.LastNumber(), 0);
    QCOMPARE(intake.Take(MakeProcessEvent(QStringLiteral("p"), std::nullopt, 1), &started), TIntakeResult::Stored);
    QCOMPARE(store.At(0).Number, 1);
  }

  void trimsToTheLineCap_data()
  {
    QTest::addColumn<int>("cap");  // -2: the options' default
    QTest::addColumn<int>("left");
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("default 1000") << -2 << 10;
    QTest::newRow("zero empties") << 0 << 0;
    QTest::newRow("negative keeps all") << -1 << 10;
  }
  void trimsToTheLineCap()
  {
    QFETCH(int, cap);
    QFETCH(int, left);
    TEventStore store;
    TNormalProcessList normal;
    TIntake intake(store, normal);
    TIntakeOptions options;
    if (cap != -2)
      options.LineCap = cap;
    intake.SetOptions(options);
    const TSWbemNamedValueSet started = Context(QStringLiteral("Started"));
    for (int i = 0; i < 10; ++i)
      intake.Take(MakeProcessEvent(QStringLiteral("p"), std::nullopt, i), &started);
    QCOMPARE(store.Count(), left);
    QCOMPARE(store.LastNumber(), 10);
    if (left)
      QCOMPARE(store.At(0).Number, 10);
  }

  // The second of the queries is refused, so the first subscription stands and the third is not
  // reached. The connection is left half set up after the exception, and DisconnectWmi must still
  // clear it.
  void subscribesInOrderAndStopsAtRefusal()
  {
    TFakeProc proc;
    proc.Write(TFakeProcess{});
    TWmiConnection wmi;
    ConnectWmi(wmi, proc.Root(), [](TSWbemSink&, const TSWbemObject&, const TSWbemNamedValueSet*) {});
    TEventQueries queries = DefaultEventQueries();
    queries[1].Query = QStringLiteral("SELECT * FROM __InstanceDeletionEvent");  // no WITHIN: refused
    QVERIFY_THROWS_EXCEPTION(EWbemError, SubscribeWmiEvents(wmi, queries));
    QCOMPARE(wmi.FSink->ActiveSubscriptions(), 1);
    QCOMPARE(wmi.FStartedContext->Item(kEventTypeContextName).toString(), QStringLiteral("Started"));
    // The context object exists already, but its kind is still null because its subscription was
    // never made.
    QVERIFY(wmi.FAccessedContext->Item(kEventTypeContextName).isNull());
    DisconnectWmi(wmi);
    QVERIFY(!wmi.FSink && !wmi.FLocator && !wmi.FStartedContext);
  }

  // The user is told which capture runs once the subscriptions stand: a
  // tree that is not the kernel's /proc is only looked at.
  void describesTheCaptureThatRuns()
  {
    TFakeProc proc;
    proc.Write(TFakeProcess{});
    TWmiConnection wmi;
    QVERIFY(DescribeCapture(wmi).isEmpty());
    ConnectWmi(wmi, proc.Root(), [](TSWbemSink&, const TSWbemObject&, const TSWbemNamedValueSet*) {});
    SubscribeWmiEvents(wmi);
    QVERIFY(DescribeCapture(wmi).startsWith(QStringLiteral("Looks once a second; to see every process:")));
    DisconnectWmi(wmi);
    if (::geteuid() != 0)
      return;  // the kernel's events need root or the helper's capability
    ConnectWmi(wmi, QStringLiteral("/proc"), [](TSWbemSink&, const TSWbemObject&, const TSWbemNamedValueSet*) {});
    SubscribeWmiEvents(wmi);
    QVERIFY(DescribeCapture(wmi).startsWith(QStringLiteral("Sees every process as it starts, from the ")));
    DisconnectWmi(wmi);
  }

  // Real programs, watched by each way of capture: the command line with a
  // quoted argument, the parent, the user, and how and when they ended. Only
  // the kernel's events say how a process ended; polling leaves it empty.
  void optionalFieldsOfRealPrograms_data()
  {
    QTest::addColumn<int>("mode");
    QTest::newRow("connector") << int(TEventMode::Direct);
    QTest::newRow("helper") << int(TEventMode::Helper);
    QTest::newRow("polling") << int(TEventMode::PollingOnly);
  }
  void optionalFieldsOfRealPrograms()
  {
    QFETCH(int, mode);
    if (mode != int(TEventMode::PollingOnly) && ::geteuid() != 0)
      QSKIP("the kernel's events need root or the helper's capability");
    TEventStore store;
    TNormalProcessList normal;
    TIntake intake(store, normal);
    TIntakeOptions options;
    options.HideNormalProcesses = false;
    options.Kinds.setFlag(TEventKind::Accessed, false);
    intake.SetOptions(options);
    // The test's own records, kept apart: the machine's other processes may
    // push them out of the store.
    std::vector<TProcessRecord> mine;
    TWmiConnection wmi;
    ConnectEvents(wmi, TEventMode(mode), [&](TSWbemSink&, const TSWbemObject& event, const TSWbemNamedValueSet* context) {
      if (intake.Take(event, context) == TIntakeResult::Stored
          && store.At(0).ProcessName.startsWith(QStringLiteral("WENDLE-PROBE-")))
        mine.push_back(store.At(0));
    });
    const bool events = mode != int(TEventMode::PollingOnly);
    QCOMPARE(wmi.FServices->Source().ActiveEventSource() != u"polling", events);

    // Long enough for a look once a second to see it.
    TTestProgram shell(QStringLiteral("/bin/sh"));
    TTestProgram sleeper(QStringLiteral("/bin/sleep"));
    // Its last argument makes the command line longer than a record keeps.
    const QString longWord(5000, u'a');
    QVERIFY(shell.Start(
        {QStringLiteral("-c"), QStringLiteral("sleep 1.5; exit 3"), QStringLiteral("two words"), longWord}));
    QVERIFY(sleeper.Start({QStringLiteral("30")}));
    const auto find = [&](const TTestProgram& p, TProcessEventType kind) -> const TProcessRecord* {
      for (const TProcessRecord& r : mine)
        if (r.ProcessID == p.Pid && r.EventType == kind)
          return &r;
      return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(find(sleeper, etStarted), 5000);
    QTest::qWait(300);
    sleeper.Stop();  // SIGKILL
    QVERIFY(shell.WaitForFinished());
    const auto seen = [&] {
      QStringList rows;
      for (const TProcessRecord& r : mine)
        rows << r.ProcessName + u' ' + EventTypeToText(r.EventType) + u' ' + QString::number(r.ProcessID);
      return rows.join(QStringLiteral(", "));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(find(shell, etStopped) && find(sleeper, etStopped), qPrintable(seen()), 5000);

    const QString me = AsciiUpper(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    struct TExpected {
      const TTestProgram& Program;
      QString CommandLine;
      QString Ended;
      qint64 MinLifetimeMs;
    };
    const TExpected expected[] = {
        {shell, (shell.Path + QStringLiteral(" -c 'sleep 1.5; exit 3' 'two words' ") + longWord).left(4092) + u'\u2026',
         QStringLiteral("3"), 1400},
        {sleeper, sleeper.Path + QStringLiteral(" 30"), QStringLiteral("SIGKILL"), 250},
    };
    for (const TExpected& e : expected) {
      for (const TProcessEventType kind : {etStarted, etStopped}) {
        const TProcessRecord* found = find(e.Program, kind);
        QVERIFY2(found, qPrintable(seen()));
        const TProcessRecord& r = *found;
        QCOMPARE(r.ProcessName, AsciiUpper(e.Program.Name));
        QCOMPARE(r.CommandLine, e.CommandLine);
        QCOMPARE(r.ParentPid, qint32(::getpid()));
        QCOMPARE(r.ParentName, me);
        QCOMPARE(r.User, user);
        if (kind == etStarted) {
          QCOMPARE(r.ExitStatus, -1);
          QCOMPARE(r.LifetimeMs, -1);
          continue;
        }
        QCOMPARE(ExitStatusText(r.ExitStatus), events ? e.Ended : QString());
        QVERIFY2(r.LifetimeMs >= e.MinLifetimeMs && r.LifetimeMs < 10000, qPrintable(QString::number(r.LifetimeMs)));
      }
    }
    DisconnectWmi(wmi);
  }

  // Where the kernel's events time a program, its Lifetime is theirs, not
  // /proc's 10 ms ticks: a program of 5 ms lived about 0.005 s, and its
  // Started and Stopped rows stand that far apart.
  void lifetimeOfAShortProgram_data()
  {
    QTest::addColumn<int>("mode");
    QTest::newRow("kernel") << int(TEventMode::Kernel);
    QTest::newRow("connector") << int(TEventMode::Direct);
    QTest::newRow("helper") << int(TEventMode::Helper);
  }
  void lifetimeOfAShortProgram()
  {
    QFETCH(int, mode);
    TEventStore store;
    TNormalProcessList normal;
    TIntake intake(store, normal);
    TIntakeOptions options;
    options.HideNormalProcesses = false;
    intake.SetOptions(options);
    // Only the probe's events: the intake keeps a record's time from going
    // before the one above it, which other programs' events would move.
    pid_t probe = 0;
    std::vector<TProcessRecord> mine;
    TWmiConnection wmi;
    ConnectEvents(wmi, TEventMode(mode), [&](TSWbemSink&, const TSWbemObject& event, const TSWbemNamedValueSet* context) {
      const TProcSnapshot* s = event.TargetInstance().Snapshot();
      if (probe > 0 && s && s->Pid == probe && intake.Take(event, context) == TIntakeResult::Stored)
        mine.push_back(store.At(0));
    });
    const QString feed = wmi.FServices->Source().ActiveEventSource();
    if (feed == u"polling")
      QSKIP("the kernel's events cannot be had here (they need root or the helper's capability)");
    const QByteArray path = QFile::encodeName(QStringLiteral(WENDLE_TINY));
    // A few runs: a tick of 10 ms may happen to fit one of them.
    for (int run = 0; run < 3; ++run) {
      mine.clear();
      const auto ms = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
      };
      const double before = ms();
      char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>("sleep"), const_cast<char*>("5000"),
                      nullptr};
      QCOMPARE(posix_spawn(&probe, argv[0], nullptr, nullptr, argv, environ), 0);
      QCOMPARE(waitpid(probe, nullptr, 0), probe);
      const double lived = ms() - before;
      QTRY_COMPARE_WITH_TIMEOUT(mine.size(), size_t(2), 5000);
      const TProcessRecord& started = mine[0];
      const TProcessRecord& stopped = mine[1];
      QCOMPARE(started.EventType, etStarted);
      QCOMPARE(stopped.EventType, etStopped);
      const QString told = QStringLiteral("%1 lifetime %2 ms, lived at most %3 ms, rows %4 ms apart")
                               .arg(feed)
                               .arg(stopped.LifetimeMs)
                               .arg(lived)
                               .arg(started.DateTime.msecsTo(stopped.DateTime));
      QVERIFY2(stopped.LifetimeMs >= 5 && double(stopped.LifetimeMs) <= lived + 1, qPrintable(told));
      QVERIFY2(qAbs(started.DateTime.msecsTo(stopped.DateTime) - stopped.LifetimeMs) <= 1, qPrintable(told));
    }
    DisconnectWmi(wmi);
  }

  void connectFailsWithoutProc()
  {
    TWmiConnection wmi;
    QVERIFY_THROWS_EXCEPTION(EWbemError, ConnectWmi(wmi, QStringLiteral("/nonexistent"), {}));
    QVERIFY(!wmi.FServices);
    // Disconnecting must also work on a connection that never came about.
    DisconnectWmi(wmi);
  }
};

// The waits need an event loop and applicationFilePath() an application object, but nothing here
// needs a display.
QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
