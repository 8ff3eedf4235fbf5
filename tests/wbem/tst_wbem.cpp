/*
 * Checks the parser for process event queries, the rules for connecting, the small value
 * containers and the delivery of events to a sink. Control runs from a locator, whose
 * ConnectServer gives a services object, to ExecNotificationQueryAsync, which ties a query and an
 * optional context to a sink; the sink then calls OnObjectReady for each event. One delivery test
 * watches real programs on the event loop, and another writes made-up processes into a fake proc
 * folder and polls by hand. Refusals are expected as EWbemError.
 */
#include "common/FakeProc.h"
#include "common/TestPrograms.h"
#include "platform/wbem/Wbem.h"
#include "platform/wbem/Wql.h"
#include <QtTest>

class TestWbem : public QObject {
  Q_OBJECT

  struct Received {
    // Class of the event, such as __InstanceCreationEvent, and not that of the process it carries.
    QString Class;
    QString Name;
    QVariant Path;
    qint32 Pid;
    // Word from the context of the subscription; stays an invalid QVariant when the event came
    // without a context.
    QVariant Kind;
  };

private slots:
  void parsesEventQueries_data()
  {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("within");
    QTest::newRow("creation")
        << "SELECT * FROM __InstanceCreationEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'"
        << int(TProcessEventKind::Creation) << 1.0;
    QTest::newRow("deletion")
        << "SELECT * FROM __InstanceDeletionEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'"
        << int(TProcessEventKind::Deletion) << 1.0;
    // Keywords and class names are taken in any case, a line break counts as a blank, the string
    // may stand in double quotes and the interval may be a fraction.
    QTest::newRow("modification, case and spacing")
        << "select  *\nfrom __instancemodificationevent within 2.5 where targetinstance isa \"WIN32_PROCESS\""
        << int(TProcessEventKind::Modification) << 2.5;
  }
  void parsesEventQueries()
  {
    QFETCH(QString, query);
    QFETCH(int, kind);
    QFETCH(double, within);
    const TWqlEventQuery q = ParseWqlEventQuery(query);
    QCOMPARE(int(q.Kind), kind);
    QCOMPARE(q.WithinSeconds, within);
  }

  void refusesOtherQueries_data()
  {
    QTest::addColumn<QString>("query");
    // Only a part of the message, so its wording around this may change.
    QTest::addColumn<QString>("reason");
    const QString tail = QStringLiteral(" WHERE TargetInstance ISA 'Win32_Process'");
    QTest::newRow("data query") << "SELECT * FROM Win32_Process"
                                << "unsupported event class";
    QTest::newRow("other event class") << "SELECT * FROM __InstanceOperationEvent WITHIN 1" + tail
                                       << "unsupported event class";
    // The WHERE clause is in order here, so the missing interval is the only thing to complain
    // about.
    QTest::newRow("no WITHIN") << "SELECT * FROM __InstanceCreationEvent" + tail << "WITHIN clause is required";
    QTest::newRow("zero WITHIN") << "SELECT * FROM __InstanceCreationEvent WITHIN 0" + tail << "invalid WITHIN";
    QTest::newRow("bad number") << "SELECT * FROM __InstanceCreationEvent WITHIN 1.2.3" + tail << "invalid WITHIN";
    QTest::newRow("no WHERE") << "SELECT * FROM __InstanceCreationEvent WITHIN 1"
                              << "WHERE TargetInstance ISA";
    QTest::newRow("other class")
        << "SELECT * FROM __InstanceCreationEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Service'"
        << "unsupported class 'Win32_Service'";
    QTest::newRow("property list") << "SELECT Name FROM __InstanceCreationEvent WITHIN 1" + tail << "only SELECT *";
    // A query that is valid up to this point is still refused as a whole; the extra condition is
    // not silently ignored.
    QTest::newRow("trailing words") << "SELECT * FROM __InstanceCreationEvent WITHIN 1" + tail + " AND 1"
                                    << "unexpected 'AND'";
    QTest::newRow("open string") << "SELECT * FROM __InstanceCreationEvent WITHIN 1 WHERE TargetInstance ISA 'Win32"
                                 << "unterminated string";
    QTest::newRow("empty") << ""
                           << "expected SELECT";
  }
  void refusesOtherQueries()
  {
    QFETCH(QString, query);
    QFETCH(QString, reason);
    try {
      ParseWqlEventQuery(query);
      QFAIL("accepted");
    } catch (const EWbemError& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
    }
  }

  void connectsOnlyLocally_data()
  {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("nameSpace");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("ok");
    QTest::newRow("local") << "."
                           << "root/cimv2"
                           << "" << true;
    QTest::newRow("backslash, case") << "."
                                     << "ROOT\\CIMV2"
                                     << "" << true;
    QTest::newRow("remote") << "otherhost"
                            << "root/cimv2"
                            << "" << false;
    QTest::newRow("other namespace") << "."
                                     << "root/default"
                                     << "" << false;
    QTest::newRow("credentials") << "."
                                 << "root/cimv2"
                                 << "admin" << false;
  }
  void connectsOnlyLocally()
  {
    QFETCH(QString, server);
    QFETCH(QString, nameSpace);
    QFETCH(QString, user);
    QFETCH(bool, ok);
    TSWbemLocator locator;
    bool connected = false;
    // A refusal may show as an exception or as a null result; both leave connected false, and the
    // comparison after the block decides for every row.
    try {
      connected = locator.ConnectServer(server, nameSpace, user) != nullptr;
    } catch (const EWbemError&) {
    }
    QCOMPARE(connected, ok);
  }

  void failsWithoutProc()
  {
    TSWbemLocator missing(QStringLiteral("/nonexistent/proc"));
    QVERIFY_THROWS_EXCEPTION(EWbemError, missing.ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2")));
    QTemporaryDir empty;
    // The folder exists but holds no processes, so its existence alone must not be enough to
    // connect.
    TSWbemLocator noProcesses(empty.path());
    QVERIFY_THROWS_EXCEPTION(EWbemError, noProcesses.ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2")));
  }

  void refusesOtherLanguages()
  {
    TSWbemLocator locator;
    auto services = locator.ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2"));
    TSWbemSink sink;
    // The query itself is one that the parser accepts, so the language name "SQL" is what gets it
    // refused.
    QVERIFY_THROWS_EXCEPTION(
        EWbemError,
        services->ExecNotificationQueryAsync(
            sink,
            QStringLiteral("SELECT * FROM __InstanceCreationEvent WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'"),
            QStringLiteral("SQL")));
    // A refused request must not leave a half-made subscription behind in the sink.
    QCOMPARE(sink.ActiveSubscriptions(), 0);
  }

  void namedValuesIgnoreCase()
  {
    TSWbemNamedValueSet set;
    set.Add(QStringLiteral("RarIdi_Event_Type"), QStringLiteral("Started"));
    QCOMPARE(set.Item(QStringLiteral("rarIDI_event_type")).toString(), QStringLiteral("Started"));
    // The other spelling means the same entry, so this replaces "Started" and does not add a
    // second value.
    set.Add(QStringLiteral("RARIDI_EVENT_TYPE"), QStringLiteral("Stopped"));
    QCOMPARE(set.Item(QStringLiteral("RarIdi_Event_Type")).toString(), QStringLiteral("Stopped"));
    // An unknown name gives a null value here, while Property of an object throws for one, as the
    // next test shows.
    QVERIFY(set.Item(QStringLiteral("other")).isNull());
  }

  void objectProperties()
  {
    TSWbemObject o = TSWbemObject::SpawnInstance(QStringLiteral("Win32_Process"));
    o.SetProperty(QStringLiteral("Name"), QStringLiteral("x"));
    QCOMPARE(o.Property(QStringLiteral("NAME")).toString(), QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(EWbemError, o.Property(QStringLiteral("ProcessID")));
    // A plain process object is not an event and carries no target, so asking for one is an error.
    QVERIFY_THROWS_EXCEPTION(EWbemError, o.TargetInstance());
  }

  // Real programs, seen Started, Accessed and Stopped with the context of
  // their subscription, on the thread's event loop.
  void deliversRealProcessEvents()
  {
    TSWbemLocator locator;
    auto services = locator.ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2"));
    TSWbemSink sink;
    std::vector<Received> got;
    // Copies the fields out of the event, so the checks below do not depend on the event object
    // after the handler returns.
    sink.OnObjectReady = [&](TSWbemSink& sender, const TSWbemObject& event, const TSWbemNamedValueSet* context) {
      QCOMPARE(&sender, &sink);
      const TSWbemObject& t = event.TargetInstance();
      got.push_back({event.Class(), t.Property(QStringLiteral("Name")).toString(),
                     t.Property(QStringLiteral("ExecutablePath")), t.Property(QStringLiteral("ProcessID")).toInt(),
                     context ? context->Item(QStringLiteral("Kind")) : QVariant()});
    };
    // The two arrays run in parallel, and the index k computed further down relies on the same
    // order.
    const char* classes[] = {"__InstanceCreationEvent", "__InstanceDeletionEvent", "__InstanceModificationEvent"};
    const char* kinds[] = {"Started", "Stopped", "Accessed"};
    TSWbemNamedValueSet contexts[3];
    // One sink serves three queries, each with a context of its own, so the word in an event tells
    // which subscription it came through.
    for (int i = 0; i < 3; ++i) {
      contexts[i].Add(QStringLiteral("Kind"), QString::fromLatin1(kinds[i]));
      services->ExecNotificationQueryAsync(
          sink,
          QStringLiteral("SELECT * FROM %1 WITHIN 0.2 WHERE TargetInstance ISA 'Win32_Process'")
              .arg(QLatin1String(classes[i])),
          QStringLiteral("WQL"), 0, nullptr, &contexts[i]);
    }
    QCOMPARE(sink.ActiveSubscriptions(), 3);

    TTestProgram busy(QStringLiteral("/bin/sh"));
    // A shell that loops without sleeping keeps using processor time, so its process data go on
    // changing while the test waits for Accessed.
    QVERIFY(busy.Start({QStringLiteral("-c"), QStringLiteral("while :; do :; done")}));
    auto seen = [&](const char* kind, qint32 pid) {
      return std::count_if(got.begin(), got.end(),
                           [&](const Received& r) { return r.Pid == pid && r.Kind.toString() == QLatin1String(kind); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen("Started", busy.Pid) == 1, 5000);
    // Start and stop must each be seen once, but a change may be reported again at later polls, so
    // any number from one up will do.
    QTRY_VERIFY_WITH_TIMEOUT(seen("Accessed", busy.Pid) >= 1, 5000);
    busy.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(seen("Stopped", busy.Pid) == 1, 5000);
    // The queries match every process on the machine, so events of other programs are skipped.
    for (const Received& r : got) {
      if (r.Pid != busy.Pid)
        continue;
      QCOMPARE(r.Name, busy.Name);
      QCOMPARE(r.Path.toString(), busy.Path);
      const int k = r.Kind.toString() == u"Started" ? 0 : r.Kind.toString() == u"Stopped" ? 1 : 2;
      QCOMPARE(r.Class, QString::fromLatin1(classes[k]));
    }

    // Cancel ends every subscription: nothing more arrives, while a sink
    // still subscribed to the same connection hears of a new program.
    TSWbemSink other;
    std::vector<qint32> otherSaw;
    other.OnObjectReady = [&](TSWbemSink&, const TSWbemObject& event, const TSWbemNamedValueSet*) {
      otherSaw.push_back(event.TargetInstance().Property(QStringLiteral("ProcessID")).toInt());
    };
    // Subscribed before the Cancel, so that the connection still has a listener when the first
    // sink leaves.
    services->ExecNotificationQueryAsync(
        other,
        QStringLiteral("SELECT * FROM __InstanceCreationEvent WITHIN 0.2 WHERE TargetInstance ISA 'Win32_Process'"));
    sink.Cancel();
    QCOMPARE(sink.ActiveSubscriptions(), 0);
    const size_t before = got.size();
    TTestProgram late(QStringLiteral("/bin/sleep"));
    QVERIFY(late.Start({QStringLiteral("5")}));
    // Once the other sink has seen the new program, a poll has certainly taken place. Only then
    // does an unchanged count show that the cancelled sink was left out, and not merely that the
    // event was late.
    QTRY_VERIFY_WITH_TIMEOUT(std::count(otherSaw.begin(), otherSaw.end(), late.Pid) == 1, 5000);
    QCOMPARE(got.size(), before);
  }

  void handlerFailureDoesNotStopDelivery()
  {
    TFakeProc proc;
    TFakeProcess p;
    // This process is there before the subscription and so is not new: the expected count below is
    // 2, not 3.
    proc.Write(p);
    TSWbemLocator locator(proc.Root());
    auto services = locator.ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2"));
    TSWbemSink sink;
    int calls = 0;
    sink.OnObjectReady = [&](TSWbemSink&, const TSWbemObject&, const TSWbemNamedValueSet*) {
      ++calls;
      throw std::runtime_error("handler failed");
    };
    // An interval of an hour keeps the timer out of the test, so events come only from the
    // explicit Poll.
    services->ExecNotificationQueryAsync(
        sink,
        QStringLiteral("SELECT * FROM __InstanceCreationEvent WITHIN 3600 WHERE TargetInstance ISA 'Win32_Process'"));
    // Two new processes found in a single poll: the exception thrown for the first must neither
    // escape from Poll nor cost the second its event.
    for (int pid : {201, 202}) {
      p.Pid = pid;
      proc.Write(p);
    }
    services->Source().Poll();
    QCOMPARE(calls, 2);
  }
};

// The application object made here provides the event loop on which the real process events are
// delivered.
QTEST_GUILESS_MAIN(TestWbem)
#include "tst_wbem.moc"
