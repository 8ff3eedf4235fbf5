/*
 * Checks the data model behind a process event list: bounded texts, the line cap and its
 * normalized text, the event store, the list of normal process names and a cached-zone local
 * clock. Most tests build a fresh object, drive it through its public calls and compare what it
 * then answers; table-driven ones take their inputs and expected results from a function of the
 * same name ending in _data, which Qt Test runs first. Two static helpers make numbered records
 * for the store tests. The clock test also changes the process's TZ variable and puts it back when
 * it leaves.
 */
#include "model/EventStore.h"
#include "model/LineCap.h"
#include "model/LocalClock.h"
#include "model/NormalProcessList.h"
#include "model/BoundedText.h"
#include <QtTest>

class TestModel : public QObject {
  Q_OBJECT

  static std::unique_ptr<TProcessRecord> Record(qint32 number)
  {
    auto r = std::make_unique<TProcessRecord>();
    r->Number = number;
    return r;
  }
  // Numbers run from 1 at the tail to count at the head, so after Fill(store, 5) index 0 holds
  // number 5 and index 4 holds number 1. The trim test relies on this.
  static void Fill(TEventStore& store, int count)
  {
    for (int i = 1; i <= count; ++i)
      store.InsertHead(Record(i));
  }

private slots:
  // The limit counts UTF-8 bytes, while the text is held in UTF-16 units; the rows differ in how
  // many bytes a character takes.
  void boundedText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("bounded");
    QTest::newRow("short") << "abc" << 255 << "abc";
    QTest::newRow("ascii") << QString(300, u'a') << 255 << QString(255, u'a');
    // Each character takes two bytes: 127 of them make 254, and a 128th would make 256, past the
    // limit of 255.
    QTest::newRow("two-byte characters") << QStringLiteral("é").repeated(200) << 255
                                         << QStringLiteral("é").repeated(127);
    // The last character takes four bytes and is a surrogate pair in UTF-16. 2 + 4 = 6 exceeds 5,
    // so the pair goes as a whole and nothing of it stays behind.
    QTest::newRow("no half pair") << QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") << 5 << "ab";
    // 1 + 4 = 5 bytes, which exactly meets the limit, so the pair stays.
    QTest::newRow("whole pair") << QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") << 5
                                << QStringLiteral("a") + QString::fromUcs4(U"\U0001F600");
  }
  void boundedText()
  {
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QFETCH(QString, bounded);
    QCOMPARE(BoundedText(text, bytes), bounded);
    QVERIFY(BoundedText(text, bytes).toUtf8().size() <= bytes);
  }

  // 1000 is the answer for a text that is not a number, so a row expecting 1000 means the text was
  // refused.
  void lineCapText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cap");
    QTest::newRow("plain") << "250" << 250;
    QTest::newRow("leading zeros") << "0042" << 42;
    QTest::newRow("leading blanks") << "   7" << 7;
    // Blanks are skipped before the number but refused after it.
    QTest::newRow("trailing blank") << "7 " << 1000;
    QTest::newRow("plus") << "+12" << 12;
    // Negative values pass through unclamped; the store takes a negative cap as no limit.
    QTest::newRow("minus") << "-5" << -5;
    QTest::newRow("dollar hex") << "$1F" << 31;
    QTest::newRow("x hex") << "x10" << 16;
    QTest::newRow("X hex") << "X10" << 16;
    QTest::newRow("0x hex") << "0x10" << 16;
    QTest::newRow("0X hex") << "0Xff" << 255;
    QTest::newRow("negative hex") << "-$10" << -16;
    QTest::newRow("empty") << "" << 1000;
    QTest::newRow("blanks only") << "   " << 1000;
    QTest::newRow("sign only") << "-" << 1000;
    QTest::newRow("prefix only") << "0x" << 1000;
    QTest::newRow("letters") << "abc" << 1000;
    QTest::newRow("digits then letters") << "12a" << 1000;
    QTest::newRow("hex digit in decimal") << "1f" << 1000;
    QTest::newRow("int32 max") << "2147483647" << 2147483647;
    // 2147483648 does not fit an int, so a minimum written as a negated literal would have a wider
    // type than the int column.
    QTest::newRow("int32 min") << "-2147483648" << int(INT32_MIN);
    QTest::newRow("above int32") << "2147483648" << 1000;
    QTest::newRow("far above int32") << "99999999999999999999999" << 1000;
    // Hex 80000000 is 2147483648, one above the int32 maximum; it must be refused and not wrap to
    // a negative cap.
    QTest::newRow("hex above int32") << "$80000000" << 1000;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("tab is not a blank") << "\t5" << 1000;
  }
  void lineCapText()
  {
    QFETCH(QString, text);
    QFETCH(int, cap);
    QCOMPARE(LineCapFromText(text), cap);
  }

  void trimKeepsNewest_data()
  {
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("left");
    QTest::newRow("at cap, one more") << 1001 << 1000 << 1000;
    // One call has to drop 491 records, not just one, and leave numbers 501 down to 492.
    QTest::newRow("lowered cap") << 501 << 10 << 10;
    QTest::newRow("below cap") << 5 << 10 << 5;
    QTest::newRow("cap zero empties") << 3 << 0 << 0;
    QTest::newRow("negative keeps all") << 7 << -1 << 7;
  }
  void trimKeepsNewest()
  {
    QFETCH(int, held);
    QFETCH(int, cap);
    QFETCH(int, left);
    TEventStore store;
    Fill(store, held);
    store.TrimEvents(cap);
    QCOMPARE(store.Count(), left);
    for (int i = 0; i < left; ++i)
      QCOMPARE(store.At(i).Number, held - i);  // newest first, no gaps here
  }

  // A window that slides over many more records than it keeps: each kept
  // record stays where it was put, with its texts, and each trimmed or
  // cleared one lets go of them.
  void slidingWindowKeepsRecordsInPlace_data()
  {
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("total");
    QTest::newRow("cap 100") << 100 << 1000;
    QTest::newRow("cap 64") << 64 << 500;
    QTest::newRow("cap 65") << 65 << 500;
    QTest::newRow("cap 1") << 1 << 200;
    QTest::newRow("cap 0") << 0 << 50;
  }
  void slidingWindowKeepsRecordsInPlace()
  {
    QFETCH(int, cap);
    QFETCH(int, total);
    TEventStore store;
    std::vector<QString> texts;  // copies share the record's text while it lives
    std::vector<const TProcessRecord*> places;
    for (int i = 1; i <= total; ++i) {
      auto r = Record(i);
      r->CommandLine = QStringLiteral("run %1").arg(i);
      // The copy is taken before the record moves into the store. From here two QStrings share one
      // buffer, so the test can tell later whether the store still holds its own.
      texts.push_back(r->CommandLine);
      store.InsertHead(std::move(r));
      // The address is noted before the trim. With cap 0 the record is gone right after, but then
      // the loop below has no index to visit and the pointer is not used.
      places.push_back(&store.At(0));
      store.TrimEvents(cap);
      QCOMPARE(store.Count(), qMin(i, cap));
      for (qsizetype k = 0; k < store.Count(); ++k) {
        // Index 0 is the newest record. With i = 150 and cap 100, index 99 holds number 51, whose
        // address was noted at places[50].
        const int number = i - int(k);
        QCOMPARE(&store.At(k), places[size_t(number - 1)]);
        QCOMPARE(store.At(k).Number, number);
        QCOMPARE(store.At(k).CommandLine, QStringLiteral("run %1").arg(number));
        if (k > 0)
          QVERIFY(store.At(k).Serial < store.At(k - 1).Serial);
      }
      // With i = 150 and cap 100, gone is 50: texts 1 to 50 must be the last holders of their
      // buffers, while 51 to 150 are still shared with the store. A trimmed record that kept its
      // text would show here.
      const int gone = i - qMin(i, cap);
      for (int n = 1; n <= i; ++n)
        QCOMPARE(texts[size_t(n - 1)].isDetached(), n <= gone);
    }
    store.ClearEvents();
    QCOMPARE(store.Count(), 0);
    for (const QString& t : texts)
      QVERIFY(t.isDetached());
    // A cleared store must take records again and count from an empty state.
    store.InsertHead(Record(total + 1));
    QCOMPARE(store.Count(), 1);
    QCOMPARE(store.At(0).Number, total + 1);
  }

  // ClearEvents keeps the numbering; Clear starts it again at 1.
  void clearingAndNumbering()
  {
    // The twelve NextNumber calls hand out 1 to 12. Fill sets its record numbers itself and does
    // not advance the counter, which is why 13 comes next.
    TEventStore store;
    for (int i = 0; i < 12; ++i)
      store.NextNumber();
    Fill(store, 12);
    store.ClearEvents();
    QCOMPARE(store.Count(), 0);
    QCOMPARE(store.NextNumber(), 13);
    store.Clear();
    // LastNumber is read first because NextNumber moves the counter on.
    QCOMPARE(store.LastNumber(), 0);
    QCOMPARE(store.NextNumber(), 1);
  }

  // Both starting states are tried, since a guard that simply unpaused at the end would pass only
  // when the store was running before. The inner block ends the guard's life before the last
  // check.
  void pauseGuardRestores()
  {
    TEventStore store;
    for (bool before : {false, true}) {
      store.SetPaused(before);
      {
        TPauseGuard hold(store);
        QVERIFY(store.Paused());
      }
      QCOMPARE(store.Paused(), before);
    }
  }

  void eventTypeTexts()
  {
    QCOMPARE(EventTypeToText(etAccessed), QStringLiteral("Accessed"));
    QCOMPARE(EventTypeToText(etStarted), QStringLiteral("Started"));
    QCOMPARE(EventTypeToText(etStopped), QStringLiteral("Stopped"));
    QCOMPARE(EventTypeToText(etLost), QStringLiteral("Lost"));
    // Values outside the named event types give an empty text.
    QCOMPARE(EventTypeToText(TProcessEventType(4)), QString());
    QCOMPARE(EventTypeToText(TProcessEventType(255)), QString());
  }

  void asciiUpper()
  {
    QCOMPARE(AsciiUpper(QStringLiteral("notepad.exe")), QStringLiteral("NOTEPAD.EXE"));
    // Only a to z change. Full Unicode upper-casing would also turn é into É and the dotless ı
    // into I.
    QCOMPARE(AsciiUpper(QStringLiteral("café-ı")), QStringLiteral("CAFé-ı"));
  }

  void normalListIgnoresCase()
  {
    // Turkish casing pairs i with a dotted capital, so a comparison by that locale's rules would
    // not match firefox with FIREFOX. The list must answer alike in each locale.
    for (const char* name : {"en_US", "tr_TR", "de_DE"}) {
      TNormalProcessList list{QLocale(QString::fromLatin1(name))};
      list.Add(QStringLiteral("firefox"));
      list.Add(QStringLiteral("BASH"));
      list.Add(QStringLiteral("Xorg"));
      // Adding a name already held returns the index of the existing entry, and the count of 3
      // below shows that nothing was inserted.
      QCOMPARE(list.Add(QStringLiteral("FIREFOX")), list.IndexOf(QStringLiteral("firefox")));
      QCOMPARE(list.Count(), 3);
      QVERIFY2(list.Contains(QStringLiteral("FIREFOX")), name);
      QVERIFY(list.Contains(QStringLiteral("bash")));
      QVERIFY(list.Contains(QStringLiteral("XORG")));
      QVERIFY(!list.Contains(QStringLiteral("fire")));
      QCOMPARE(list.At(list.IndexOf(QStringLiteral("FIREFOX"))), QStringLiteral("firefox"));
      // The order ignores case too: by plain character codes Xorg would come before firefox.
      QCOMPARE(list.Names(), QStringList({"BASH", "firefox", "Xorg"}));
    }
  }

  // The text is rewritten only when its value falls outside 1 to 9999; otherwise it keeps its
  // spelling, apart from blanks at the ends.
  void normalizeLineCapText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normal");
    QTest::newRow("unchanged") << "250"
                               << "250";
    QTest::newRow("leading zeros kept") << "0042"
                                        << "0042";
    // Empty text becomes 1 here, although LineCapFromText reads it as 1000.
    QTest::newRow("empty") << ""
                           << "1";
    QTest::newRow("zero") << "0"
                          << "1";
    QTest::newRow("zeros") << "0000"
                           << "1";
    QTest::newRow("negative") << "-5"
                              << "1";
    QTest::newRow("five digits") << "99999"
                                 << "9999";
    QTest::newRow("huge") << "123456789012"
                          << "123456789012";  // no number: value 1000
    // A tab is trimmed here, while LineCapFromText refuses a text that starts with one.
    QTest::newRow("blanks trimmed") << " \t12 "
                                    << "12";
    QTest::newRow("blanks only") << "   "
                                 << "1";
    QTest::newRow("not a number") << "abc"
                                  << "abc";
    // Hex FFFF is 65535, so the upper bound replaces it, written in decimal.
    QTest::newRow("hex above range") << "$FFFF"
                                     << "9999";
  }
  void normalizeLineCapText()
  {
    QFETCH(QString, text);
    QFETCH(QString, normal);
    QCOMPARE(NormalizeLineCapText(text), normal);
  }

  void normalListAddRules_data()
  {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("held");
    QTest::newRow("first spelling kept") << QStringList{"Explorer.exe", "EXPLORER.EXE", "explorer.exe"}
                                         << QStringList{"Explorer.exe"};
    QTest::newRow("sorted whatever the order") << QStringList{"b", "C", "a"} << QStringList{"a", "b", "C"};
    QTest::newRow("empty name is a name") << QStringList{"", "x", ""} << QStringList{"", "x"};
  }
  void normalListAddRules()
  {
    QFETCH(QStringList, added);
    QFETCH(QStringList, held);
    TNormalProcessList list;
    for (const QString& n : added)
      list.Add(n);
    QCOMPARE(list.Names(), held);
    // Each name added must be found in upper case, including those dropped as duplicates, whose
    // first spelling answers for them.
    for (const QString& n : added)
      QVERIFY(list.IndexOf(AsciiUpper(n)) >= 0);
  }

  // Answers follow every change of the list, whatever was asked before.
  void normalListLookupFollowsChanges()
  {
    TNormalProcessList list;
    const QString name = QStringLiteral("MAKE");
    // This asks before the name exists, so that a remembered miss would spoil the lookup after the
    // adds.
    QCOMPARE(list.IndexOf(name), -1);
    list.Add(QStringLiteral("cc"));
    list.Add(QStringLiteral("make"));
    QCOMPARE(list.IndexOf(name), 1);
    list.Add(QStringLiteral("as"));  // sorts first: make moves down
    QCOMPARE(list.IndexOf(name), 2);
    list.RemoveAt(2);
    QVERIFY(!list.Contains(name));
    // Replaces the remaining as and cc as well, so the name is now found at 0.
    list.SetText(QStringLiteral("Make\r\n"));
    QCOMPARE(list.IndexOf(name), 0);
    list.Clear();
    QVERIFY(!list.Contains(name));
  }

  void normalListReading_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("CR LF") << "B\r\nA\r\n" << QStringList{"A", "B"};
    QTest::newRow("LF only") << "B\nA\n" << QStringList{"A", "B"};
    QTest::newRow("CR only") << "B\rA\r" << QStringList{"A", "B"};
    QTest::newRow("no final line end") << "B\r\nA" << QStringList{"A", "B"};
    QTest::newRow("one empty line") << "\r\n" << QStringList{""};
    QTest::newRow("empty line between") << "A\r\n\r\nB\r\n" << QStringList{"", "A", "B"};
    // LF ends A, then CR ends an empty line, and B follows without a line end. Only CR followed by
    // LF counts as one.
    QTest::newRow("LF CR is two line ends") << "A\n\rB" << QStringList{"", "A", "B"};
    // The length is passed explicitly; without it the conversion would stop at the NUL and the
    // list would not be given the C that it must ignore.
    QTest::newRow("NUL ends the text") << QString::fromUtf16(u"A\r\nB\0C\r\n", 9) << QStringList{"A", "B"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("duplicates") << "a\r\nA\r\n" << QStringList{"a"};
  }
  void normalListReading()
  {
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    TNormalProcessList list;
    // An entry from before the reading shows that SetText replaces the list; no row expects OLD,
    // not even the one with empty text.
    list.Add(QStringLiteral("OLD"));
    list.SetText(text);
    QCOMPARE(list.Names(), names);
  }

  // Each name is followed by CR LF, the last one included, and an empty list writes nothing.
  void normalListWriting()
  {
    TNormalProcessList list;
    QCOMPARE(list.Text(), QString());
    list.Add(QStringLiteral("A"));
    QCOMPARE(list.Text(), QStringLiteral("A\r\n"));
    list.Add(QStringLiteral("c"));
    list.Add(QStringLiteral("B"));
    QCOMPARE(list.Text(), QStringLiteral("A\r\nB\r\nc\r\n"));
  }

  void defaultSet()
  {
    TNormalProcessList list;
    // The file name of the path given joins the 14 fixed names in upper case, here as TRACKER.EXE,
    // making 15.
    for (const QString& n : DefaultProcessNames(QStringLiteral("/opt/t/tracker.exe")))
      list.Add(n);
    QCOMPARE(list.Names(),
             QStringList({"CSRSS.EXE", "EXPLORER.EXE", "LSASS.EXE", "MSHTA.EXE", "RPCSS.EXE", "SERVICES.EXE",
                          "SMSS.EXE", "SNMP.EXE", "SVCHOST.EXE", "SYSTEM", "SYSTEM IDLE PROCESS", "TRACKER.EXE",
                          "UNSECAPP.EXE", "WINMGMT.EXE", "WMIPRVSE.EXE"}));
    list.Clear();
    // This program's name is already among the fixed ones, so the count stays at 14.
    for (const QString& n : DefaultProcessNames(QStringLiteral("/usr/bin/svchost.exe")))
      list.Add(n);
    QCOMPARE(list.Count(), 14);

    RestoreDefaultProcessList(list);  // the running program: this test's own file name
    QCOMPARE(list.Count(), 15);
    QVERIFY(list.Contains(QStringLiteral("TEST_MODEL")));
  }
  // One clock taken through a zone's daylight-saving change and on into
  // another zone: each instant reads as the system's local time reads it.
  void localClockFollowsTheZone()
  {
    // A null result means TZ was not set, which differs from set but empty; the guard below unsets
    // it in the first case. As a scope guard it also runs when a failed QCOMPARE returns early.
    const QByteArray saved = qgetenv("TZ");
    const auto restore = qScopeGuard([&] {
      if (saved.isNull())
        qunsetenv("TZ");
      else
        qputenv("TZ", saved);
    });
    const auto utc = [](const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); };
    struct TStep {
      const char* Zone;  // POSIX rules, so that no zone files are needed
      const char* Utc;
      int Offset;
    };
    // POSIX offsets count westward, so CET-1 is one hour east of UTC. Summer time there starts at
    // 2:00 standard and ends at 3:00 summer time, both 01:00 UTC, and the steps sit on either side
    // of those instants.
    const TStep steps[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T00:59:59.999Z", 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T01:00:00.000Z", 7200},  // summer time begins
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T01:00:59.000Z", 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T00:59:59.000Z", 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T01:00:00.000Z", 3600},  // and ends
        {"EST5EDT,M3.2.0,M11.1.0", "2026-10-25T01:01:00.000Z", -4 * 3600},  // another zone, next minute
        {"EST5EDT,M3.2.0,M11.1.0", "1969-12-31T23:59:30.500Z", -5 * 3600},
    };
    // One clock serves all steps, so whatever it keeps from one step must not leak into the next
    // when the offset or the zone changes.
    TLocalClock clock;
    for (const TStep& step : steps) {
      qputenv("TZ", step.Zone);
      // The last step lies before the epoch and gives -29500 ms, where rounding toward zero would
      // pick the wrong minute or second.
      const qint64 ms = utc(step.Utc).toMSecsSinceEpoch();
      const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
      const QDateTime got = clock.At(ms);
      QCOMPARE(local.offsetFromUtc(), step.Offset);  // the rules are read as meant
      QCOMPARE(got.offsetFromUtc(), step.Offset);
      QCOMPARE(got.date(), local.date());
      QCOMPARE(got.time(), local.time());
      QCOMPARE(got.toMSecsSinceEpoch(), ms);
    }
  }
};

// Supplies a main with a core application and no GUI. The moc output is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
