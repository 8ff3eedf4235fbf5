/*
 * Checks how process records become CSV and JSON lines, and how a store of them is saved to a
 * file. Rows built by hand are compared byte for byte with the writers' text, and JSON is also put
 * through Qt's parser, so a mistake in layout and one in syntax both show. The later tests fill a
 * TEventStore, save it over a file with known content and read that file back, also where the save
 * must fail. What a failed save must leave behind is checked along with its message. Each test
 * builds its own records and temporary folder, so no order among them is needed.
 */
#include "export/EventColumns.h"
#include "export/RecordWriters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// The moment is fixed, with an offset of its own, so the expected text can spell it out and does
// not depend on the machine's time zone. Fields not set here keep their defaults, which the
// writers show as empty or null.
TProcessRecord Record(qint32 number, const QString& name, TProcessEventType type, const QString& path, qint32 pid)
{
  TProcessRecord r;
  r.Number = number;
  r.ProcessName = name;
  r.EventType = type;
  // 14 March 2011, 10:15:30.250 at UTC+01:00.
  r.DateTime = QDateTime(QDate(2011, 3, 14), QTime(10, 15, 30, 250), Qt::OffsetFromUTC, 3600);
  r.Path = path;
  r.ProcessID = pid;
  return r;
}
}  // namespace

// Qt Test runs a slot once for each row its _data partner adds. A failed QVERIFY or QCOMPARE
// returns from the slot at once, so clean-up has to hang on destructors and scope guards.
class TestRecords : public QObject {
  Q_OBJECT
private slots:
  // Hostile names and paths go through each format's own escaping.
  void lines_data()
  {
    // The expected texts stop after the PID; lines() adds the tail of optional fields, which is
    // the same for all rows.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("json");
    const QByteArray time = "2011-03-14T10:15:30.250+01:00";
    QTest::newRow("plain") << "BASH"
                           << "/usr/bin/bash"
                           << "7,BASH,Started," + time + ",/usr/bin/bash,42\r\n"
                           << "{\"number\":7,\"name\":\"BASH\",\"event\":\"Started\",\"time\":\"" + time
            + "\",\"path\":\"/usr/bin/bash\",\"pid\":42}" + "\n";
    // CSV writes a missing path as nothing between two commas, while JSON says null, so a script
    // can tell it from an empty text.
    QTest::newRow("no path is empty, or null") << "KWORKER"
                                               << ""
                                               << "7,KWORKER,Started," + time + ",,42\r\n"
                                               << "{\"number\":7,\"name\":\"KWORKER\",\"event\":\"Started\",\"time\":\""
            + time + "\",\"path\":null,\"pid\":42}" + "\n";
    // A comma or a quote puts the CSV field in quotes and doubles the quotes within: A,"B" becomes
    // "A,""B""". The space in the path calls for no quoting.
    QTest::newRow("comma and quote") << "A,\"B\""
                                     << "/tmp/x y"
                                     << "7,\"A,\"\"B\"\"\",Started," + time + ",/tmp/x y,42\r\n"
                                     << "{\"number\":7,\"name\":\"A,\\\"B\\\"\",\"event\":\"Started\",\"time\":\""
            + time + "\",\"path\":\"/tmp/x y\",\"pid\":42}" + "\n";
    // Line ends are kept inside a quoted CSV field, so one record may span two text lines; tab,
    // escape and backslash stay bare there. JSON escapes all of them, which keeps a record on one
    // line.
    QTest::newRow("line ends, tab, escape, backslash")
        << "EVIL\r\nX" << QString::fromUtf8("/tmp/a\tb\x1b[31m\\c")
        << "7,\"EVIL\r\nX\",Started," + time + ",/tmp/a\tb\x1b[31m\\c,42\r\n"
        << "{\"number\":7,\"name\":\"EVIL\\r\\nX\",\"event\":\"Started\",\"time\":\"" + time
            + "\",\"path\":\"/tmp/a\\tb\\u001b[31m\\\\c\",\"pid\":42}" + "\n";
    QTest::newRow("UTF-8") << QString::fromUtf8("CAFÉ") << QString::fromUtf8("/opt/日本/café")
                           << QByteArray("7,CAFÉ,Started,") + time + ",/opt/日本/café,42\r\n"
                           << QByteArray("{\"number\":7,\"name\":\"CAFÉ\",\"event\":\"Started\",\"time\":\"") + time
            + "\",\"path\":\"/opt/日本/café\",\"pid\":42}" + "\n";
  }
  void lines()
  {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, json);
    const TProcessRecord r = Record(7, name, etStarted, path, 42);
    // A record without the optional columns' fields: empty, or null.
    QCOMPARE(CsvLine(r), csv.chopped(2) + ",,,,,,,,,\r\n");
    // Both chops take two bytes, but different ones: the line end in CSV, the closing brace and
    // newline in JSON. The nine optional fields then go in before the ending is put back.
    QCOMPARE(JsonLine(r),
             json.chopped(2)
                 + ",\"commandLine\":null,\"parent\":null,\"parentPid\":null,\"user\":null,"
                   "\"exitCode\":null,\"exitSignal\":null,\"lifetime\":null,\"workingDirectory\":null,"
                   "\"unit\":null}\n");
    // An independent reader gets every field back.
    QJsonParseError error{};
    // This parses the row's expected text, which the comparison above has just tied to the
    // writer's output.
    const QJsonObject o = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.value(QStringLiteral("name")).toString(), name);
    // toString() gives an empty text for null as well, so null needs its own check. A missing key
    // would be undefined, not null, and fail here.
    QCOMPARE(o.value(QStringLiteral("path")).isNull(), path.isEmpty());
    QCOMPARE(o.value(QStringLiteral("path")).toString(), path);
    QCOMPARE(QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs), r.DateTime);
  }

  // How a process ended, for scripts: the exit code as a number, or the
  // signal's name; the lifetime in seconds.
  void optionalFields_data()
  {
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("lifetimeMs");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("json");
    // The status is in the form wait() reports: the exit code sits in the second byte, so 3 << 8 =
    // 768 means exit code 3. 1500 ms become 1.500 seconds.
    QTest::newRow("exited 3") << (3 << 8) << qint64(1500) << QByteArray("sh -c 'exit 3',BASH,1,root,3,,1.500,/home/ann/my src,session-2.scope")
                              << QByteArray("\"sh -c 'exit 3'\",\"parent\":\"BASH\",\"parentPid\":1,\"user\":\"root\","
                                            "\"exitCode\":3,\"exitSignal\":null,\"lifetime\":1.500,"
                                            "\"workingDirectory\":\"/home/ann/my src\",\"unit\":\"session-2.scope\"");
    // A signal sits in the low bits of the status, so a bare 9 is SIGKILL and the exit code stays
    // empty. A lifetime of 0 is a known value and is written as 0.000, not left out.
    QTest::newRow("killed") << 9 << qint64(0) << QByteArray("sh -c 'exit 3',BASH,1,root,,SIGKILL,0.000,/home/ann/my src,session-2.scope")
                            << QByteArray("\"sh -c 'exit 3'\",\"parent\":\"BASH\",\"parentPid\":1,\"user\":\"root\","
                                          "\"exitCode\":null,\"exitSignal\":\"SIGKILL\",\"lifetime\":0.000,"
                                          "\"workingDirectory\":\"/home/ann/my src\",\"unit\":\"session-2.scope\"");
    // Its process ran another program: no exit, no signal.
    QTest::newRow("ended by exec") << kExitStatusExec << qint64(20)
                                   << QByteArray("sh -c 'exit 3',BASH,1,root,exec,,0.020,/home/ann/my src,session-2.scope")
                                   << QByteArray("\"sh -c 'exit 3'\",\"parent\":\"BASH\",\"parentPid\":1,\"user\":\"root\","
                                                 "\"exitCode\":\"exec\",\"exitSignal\":null,\"lifetime\":0.020,"
                                                 "\"workingDirectory\":\"/home/ann/my src\",\"unit\":\"session-2.scope\"");
  }
  void optionalFields()
  {
    QFETCH(int, status);
    QFETCH(qint64, lifetimeMs);
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, json);
    TProcessRecord r = Record(7, QStringLiteral("SH"), etStopped, QStringLiteral("/bin/sh"), 42);
    r.CommandLine = QStringLiteral("sh -c 'exit 3'");
    r.ParentName = QStringLiteral("BASH");
    r.ParentPid = 1;
    r.User = QStringLiteral("root");
    r.ExitStatus = status;
    r.LifetimeMs = lifetimeMs;
    r.WorkingDirectory = QStringLiteral("/home/ann/my src");
    r.Unit = QStringLiteral("session-2.scope");
    // The PID in front anchors the comparison at the first optional field, so a surplus or missing
    // column before it is noticed.
    QVERIFY(CsvLine(r).endsWith(",42," + csv + "\r\n"));
    const QByteArray line = JsonLine(r);
    // Compared as text because a parser would read 1.500 and 1.5 as the same number, and the three
    // decimals are part of the format.
    QVERIFY2(line.endsWith(",\"pid\":42,\"commandLine\":" + json + "}\n"), line.constData());
    QJsonParseError error{};
    QJsonDocument::fromJson(line, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
  }

  void timesCarryTheirOffset_data()
  {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("iso");
    const QDate d(2011, 3, 14);
    // UTC is written as +00:00, not as Z, so the offset has the same width in every row.
    QTest::newRow("UTC") << QDateTime(d, QTime(0, 0), Qt::UTC) << "2011-03-14T00:00:00.000+00:00";
    // The offset is -12600 seconds; the sign holds for hours and minutes together, which gives
    // -03:30.
    QTest::newRow("behind, half hour") << QDateTime(d, QTime(23, 59, 59, 999), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
                                       << "2011-03-14T23:59:59.999-03:30";
    // One zone has two offsets: this row and the next show that the offset comes from the date
    // being written, not from the present.
    QTest::newRow("zone, summer") << QDateTime(QDate(2011, 7, 1), QTime(12, 0), QTimeZone("Europe/Berlin"))
                                  << "2011-07-01T12:00:00.000+02:00";
    QTest::newRow("zone, winter") << QDateTime(QDate(2011, 1, 1), QTime(12, 0), QTimeZone("Europe/Berlin"))
                                  << "2011-01-01T12:00:00.000+01:00";
    // The date is worked out from the instant: days that calendars get wrong.
    QTest::newRow("leap day, far ahead") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::OffsetFromUTC,
                                                      14 * 3600)
                                         << "2024-02-29T23:59:59.999+14:00";
    // 2000 is divisible by 400 and so has a 29 February; a wrong century rule would shift this
    // date by a day. The single millisecond checks the padding to .001.
    QTest::newRow("century leap day") << QDateTime(QDate(2000, 3, 1), QTime(0, 0, 0, 1), Qt::UTC)
                                      << "2000-03-01T00:00:00.001+00:00";
    // Local time lies before 1970 although the instant is 5 ms after it: 5 - 3600000 = -3599995
    // ms. Splitting that into day and time has to round down, to day -1, where plain integer
    // division would give day 0.
    QTest::newRow("before the epoch") << QDateTime(QDate(1969, 12, 31), QTime(23, 0, 0, 5), Qt::OffsetFromUTC, -3600)
                                      << "1969-12-31T23:00:00.005-01:00";
  }
  void timesCarryTheirOffset()
  {
    QFETCH(QDateTime, time);
    QFETCH(QString, iso);
    QCOMPARE(IsoTimeWithOffset(time), iso);
    // QDateTime compares instants, so this alone would accept another offset for the same moment;
    // the text comparison above pins the offset.
    QCOMPARE(QDateTime::fromString(iso, Qt::ISODateWithMs), time);
  }

  // Every column of the list is in the CSV under its caption.
  void csvHasEveryColumn()
  {
    const QByteArray heading = CsvHeading();
    QVERIFY(heading.endsWith("\r\n"));
    // Splitting at each comma works as long as no caption holds one.
    const QList<QByteArray> captions = heading.chopped(2).split(',');
    for (const TColumnEntry& c : kEventColumns)
      QVERIFY2(captions.contains(QByteArray(c.Caption())), c.Caption());
    // The size is held against kEventFields rather than kEventColumns: the loop asks only that the
    // list's captions are among those of the CSV.
    QCOMPARE(captions.size(), qsizetype(kEventFields.size()));
  }

  // The whole store in the list's order, saved over an existing file; a
  // file that cannot be written leaves the old one and says why.
  void savesTheStore()
  {
    TEventStore store;
    // InsertHead puts a record at index 0, so the one inserted last comes first in the file.
    store.InsertHead(std::make_unique<TProcessRecord>(Record(1, QStringLiteral("OLD"), etStarted, QString(), 10)));
    store.InsertHead(std::make_unique<TProcessRecord>(Record(2, QStringLiteral("NEW"), etStopped, QString(), 11)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.jsonl"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    SaveRecordsFile(path, store, TRecordFormat::JsonLines);
    // Opening by path again reads whatever file now stands there, also when the save put a new one
    // in the old one's place.
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = old.readAll().split('\n');
    // Two records make three parts, as each line ends in a newline and nothing follows the last.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].contains("\"name\":\"NEW\",\"event\":\"Stopped\""));
    QVERIFY(lines[1].contains("\"name\":\"OLD\",\"event\":\"Started\""));
    QCOMPARE(lines[2], QByteArray());
    QCOMPARE(RecordsText(store, TRecordFormat::Csv), CsvHeading() + CsvLine(store.At(0)) + CsvLine(store.At(1)));

    const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.csv"));
    try {
      SaveRecordsFile(missing, store, TRecordFormat::Csv);
      QFAIL("a save into a missing folder must fail");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString::fromStdString(e.what()).startsWith(QStringLiteral("Cannot save \"") + missing), e.what());
    }
  }

  // A save through a link: a link of one's own to one's own file (a
  // dotfiles folder) writes that file and keeps the link; a link another
  // user made, or one to another user's file, writes nothing and says so.
  void savesThroughLinksOfOnesOwnOnly_data()
  {
    QTest::addColumn<bool>("linkMine");
    QTest::addColumn<bool>("targetMine");
    QTest::addColumn<QString>("refusal");  // empty: saved through the link
    QTest::newRow("mine to mine") << true << true << QString();
    QTest::newRow("mine to another's") << true << false
                                       << QStringLiteral("it is a link to \"%1\", a file of another user (nobody)");
    QTest::newRow("another's to mine") << false << true << QStringLiteral("it is a link of another user (nobody)");
  }
  void savesThroughLinksOfOnesOwnOnly()
  {
    QFETCH(bool, linkMine);
    QFETCH(bool, targetMine);
    QFETCH(QString, refusal);
    // Only the row with both flags true runs without root.
    if ((!linkMine || !targetMine) && ::geteuid() != 0)
      QSKIP("giving a file or a link to another user needs root");
    // The expected messages name this user, so the machine's user database has to call 65534
    // "nobody".
    const uid_t nobody = 65534;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kept.txt"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("precious") == 8);
    old.close();
    const QString link = dir.filePath(QStringLiteral("export.csv"));
    QVERIFY(QFile::link(target, link));
    if (!targetMine)
      QCOMPARE(::chown(QFile::encodeName(target).constData(), nobody, nobody), 0);
    // lchown changes the link itself, where chown above follows a path to the file it names.
    if (!linkMine)
      QCOMPARE(::lchown(QFile::encodeName(link).constData(), nobody, nobody), 0);
    TEventStore store;
    store.InsertHead(std::make_unique<TProcessRecord>(Record(1, QStringLiteral("NEW"), etStarted, QString(), 10)));
    QString said;
    try {
      SaveRecordsFile(link, store, TRecordFormat::Csv);
    } catch (const std::runtime_error& e) {
      said = QString::fromStdString(e.what());
    }
    // Opened by the target's own path, so the check does not pass through the link.
    QVERIFY(old.open(QIODevice::ReadOnly));
    if (refusal.isEmpty()) {
      QCOMPARE(said, QString());
      QCOMPARE(old.readAll(), RecordsText(store, TRecordFormat::Csv));
    } else {
      // The inner arg() fills in the target where the refusal has a place for it. The outer call
      // replaces both markers in one pass, so a percent sign in a path is not taken for a marker.
      QCOMPARE(said, QStringLiteral("Cannot save \"%1\": %2; nothing was written").arg(link, refusal.arg(target)));
      QCOMPARE(old.readAll(), QByteArray("precious"));
    }
    // A save that renamed a new file over the link's path would have turned it into a regular
    // file.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 2);  // no temporary file left
  }

  // A save that runs out of room says why, as a refused one does, and
  // leaves the old file whole: the space a disk had left, or the file size
  // a process may write.
  void saysWhyTheDiskTookNoMore_data()
  {
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own texts for ENOSPC and EFBIG.
    QTest::newRow("full disk") << true << QStringLiteral("No space left on device");
    QTest::newRow("file size limit") << false << QStringLiteral("File too large");
  }
  void saysWhyTheDiskTookNoMore()
  {
    QFETCH(bool, fullDisk);
    QFETCH(QString, reason);
    constexpr qsizetype kRoom = 16 * 1024;
    QTemporaryDir dir;
    QString folder = dir.path();
    QProcess mount;
    // The mount has to come before the old file is written, since it hides what the folder held.
    if (fullDisk) {
      if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
      mount.start(QStringLiteral("mount"),
                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=%1").arg(kRoom), QStringLiteral("tmpfs"), folder});
      if (!mount.waitForFinished() || mount.exitCode() != 0)
        QSKIP("a tmpfs cannot be mounted here");
    }
    // Declared after `dir` and before `old`: destruction runs backwards, so the file is closed
    // first, then the file system unmounted, then the folder removed. An open file would keep the
    // mount busy.
    const auto unmount = qScopeGuard([&] {
      if (fullDisk)
        QProcess::execute(QStringLiteral("umount"), {folder});
    });
    const QString path = folder + QStringLiteral("/events.jsonl");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    TEventStore store;
    // Counts 60 bytes a record, less than a JSON line takes, and stops at 1093 records (65580 >=
    // 65536), so the text is at least four times the room.
    for (qint32 i = 1; store.Count() * 60 < 4 * kRoom; ++i)
      store.InsertHead(
          std::make_unique<TProcessRecord>(Record(i, QStringLiteral("PROG%1").arg(i), etStarted, "/usr/bin/prog", i)));

    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    // The limit holds for the whole process, so it has to be lifted on every way out, or later
    // writes of the test run would fail too.
    const auto restore = qScopeGuard([&] {
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::signal(SIGXFSZ, SIG_DFL);
    });
    if (!fullDisk) {
      std::signal(SIGXFSZ, SIG_IGN);  // the write fails rather than ending the process
      // Only the soft limit is lowered; with the hard limit kept, the guard can raise it again
      // without root.
      const rlimit small{rlim_t(kRoom), limit.rlim_max};
      QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    }
    try {
      SaveRecordsFile(path, store, TRecordFormat::JsonLines);
      QFAIL("saved");
    } catch (const std::runtime_error& e) {
      QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("Cannot save \"%1\": %2").arg(path, reason));
    }
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The old content can survive only if the save does not truncate the file before the new text
    // is fully written.
    QCOMPARE(old.readAll(), QByteArray("old"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("events.jsonl")});
  }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included because a class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
