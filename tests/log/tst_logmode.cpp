// `wendle --log` run as a user runs it, reading its output while the test
// starts real programs.
#include "common/TestPrograms.h"
#include "common/TestUser.h"
#include "settings/Scramble.h"
#include "BuildSettings.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>

extern char** environ;

namespace {
// A running `wendle --log ...` with its own settings folder.
class TLogRun {
public:
  // `outputFile`: standard output goes there rather than to a pipe;
  // `childSetup`: runs in the child before the program starts.
  TLogRun(const QStringList& options, const QByteArray& storedNormalList = {}, const QString& outputFile = {},
          const std::function<void()>& childSetup = {})
      : FOutputFile(outputFile)
  {
    if (!storedNormalList.isEmpty()) {
      QDir().mkpath(FConfig.filePath(QStringLiteral("Quistel")));
      QFile reg(FConfig.filePath(QStringLiteral("Quistel/Wendle.reg")));
      if (reg.open(QIODevice::WriteOnly))
        reg.write(
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\r\n"
            "\"NormalProcessList\"=\""
            + ScrambleToHex(QByteArrayLiteral(WENDLE_SCRAMBLE_KEY), storedNormalList).toLatin1() + "\"\r\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Process.setProcessEnvironment(env);
    if (!outputFile.isEmpty())
      Process.setStandardOutputFile(outputFile);
    if (childSetup)
      Process.setChildProcessModifier(childSetup);
    Process.start(QStringLiteral(WENDLE_BIN), QStringList{QStringLiteral("--log")} + options);
  }
  ~TLogRun()
  {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished(5000);
    }
  }
  // Waits for the capture to be listening: a program started now is seen.
  // `listed`: the output names programs as the list does (upper case).
  bool WaitListening(const QString& probeName, bool listed = true)
  {
    for (int attempt = 0; attempt < 50; ++attempt) {
      TTestProgram probe(QStringLiteral("/bin/sleep"), probeName);
      if (!probe.Start({QStringLiteral("0.2")}) || !probe.WaitForFinished())
        return false;
      const QByteArray name = (listed ? probe.Name.toUpper() : probe.Name).toUtf8();
      if (WaitFor([&] { return Text().contains(name); }, 300))
        return true;
    }
    return false;
  }
  template <typename Condition>
  bool WaitFor(Condition done, int ms = 5000)
  {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
      Process.waitForReadyRead(50);
      Text();
    }
    return done();
  }
  const QByteArray& Text()
  {
    if (FOutputFile.isEmpty()) {
      FOut += Process.readAllStandardOutput();
    } else if (QFile file(FOutputFile); file.open(QIODevice::ReadOnly)) {
      FOut = file.readAll();
    }
    return FOut;
  }
  // The lines that name `text`.
  QList<QByteArray> LinesWith(const QByteArray& text)
  {
    QList<QByteArray> lines;
    for (const QByteArray& line : Text().split('\n'))
      if (line.contains(text))
        lines << line;
    return lines;
  }
  // Its Started and Stopped lines: on a loaded machine the scan may see a
  // program's counters change as it starts, an Accessed line between them.
  QList<QByteArray> StartAndEnd(const QByteArray& name)
  {
    QList<QByteArray> lines = LinesWith(name);
    lines.removeIf([](const QByteArray& line) { return line.contains("\"event\":\"Accessed\""); });
    return lines;
  }

  QProcess Process;

private:
  QTemporaryDir FConfig;
  QString FOutputFile;
  QByteArray FOut;
};

constexpr QFile::Permissions kAll =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;

// The log program and a helper beside it, copied from the build into a
// folder any user may enter, as if installed there.
struct TInstalledCopy {
  explicit TInstalledCopy(QFile::Permissions helperPermissions)
  {
    const QString built = QFileInfo(QStringLiteral(WENDLE_BIN)).path();
    Log = FDir.filePath(QStringLiteral("wendle-log"));
    Helper = FDir.filePath(QStringLiteral("wendle-proc-helper"));
    Made = QFile::setPermissions(FDir.path(), kAll) && QFile::copy(built + QStringLiteral("/wendle-log"), Log)
        && QFile::setPermissions(Log, kAll) && QFile::copy(built + QStringLiteral("/wendle-proc-helper"), Helper)
        && QFile::setPermissions(Helper, helperPermissions);
  }
  QTemporaryDir FDir;
  QString Log, Helper;
  bool Made = false;
};

// A user made for the test, and the programs installed for it as the
// package installs them: the helper with the connector's capability (not
// the BPF programs', so it serves with the connector).
struct TUserInstall {
  TTestUser User;
  TInstalledCopy Programs{kAll};
  QTemporaryDir Home;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();

  // Empty where all is ready; else why it cannot be had here.
  QString Missing()
  {
    if (geteuid() != 0)
      return QStringLiteral("making a user and granting a capability need root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("setcap")).isEmpty())
      return QStringLiteral("setpriv (util-linux) and setcap (libcap2-bin) are needed");
    if (!User.Made || !Programs.Made)
      return QStringLiteral("the user or the copy of the programs could not be made");
    if (QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_net_admin+ep"), Programs.Helper}) != 0)
      return QStringLiteral("this file system keeps no file capabilities");
    QFile::setPermissions(Home.path(), kAll | QFile::WriteOther);
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.path());
    return {};
  }
};

QByteArray Maps(qint64 pid)
{
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}
}  // namespace

class TestLogMode : public QObject {
  Q_OBJECT
private slots:
  // JSON Lines: one object per event with the export's fields, as it
  // happens; no GUI library in the process; SIGTERM ends it with status 0
  // and whole lines.
  void jsonLinesOfRealPrograms()
  {
    TLogRun run({QStringLiteral("--json")});
    QVERIFY(run.Process.waitForStarted(5000));
    QVERIFY2(run.WaitListening(QStringLiteral("wendle-log-probe")), run.Process.readAllStandardError().constData());

    const QByteArray maps = Maps(run.Process.processId());
    QVERIFY(maps.contains("libQt6Core"));
    QVERIFY2(!maps.contains("libQt6Gui") && !maps.contains("libQt6Widgets"), "a GUI library is loaded");

    TTestProgram prog(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-log-json"));
    QVERIFY(prog.Start({QStringLiteral("30")}));
    const QByteArray name = prog.Name.toUpper().toUtf8();
    const auto startAndEnd = [&] { return run.StartAndEnd(name); };
    QVERIFY(run.WaitFor([&] { return startAndEnd().size() == 1; }));
    prog.Stop();
    QVERIFY(run.WaitFor([&] { return startAndEnd().size() == 2; }));

    const QList<QByteArray> lines = startAndEnd();
    const QStringList kinds{QStringLiteral("Started"), QStringLiteral("Stopped")};
    qint64 lastNumber = 0;
    for (int i = 0; i < 2; ++i) {
      QJsonParseError error{};
      const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
      QCOMPARE(error.error, QJsonParseError::NoError);
      QCOMPARE(o.value(QStringLiteral("event")).toString(), kinds[i]);
      QCOMPARE(o.value(QStringLiteral("name")).toString(), QString::fromUtf8(name));
      QCOMPARE(o.value(QStringLiteral("pid")).toInteger(), prog.Pid);
      QCOMPARE(o.value(QStringLiteral("path")).toString(), prog.Path);
      const QDateTime time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
      QVERIFY(time.isValid());
      QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 60);
      QVERIFY(o.value(QStringLiteral("number")).toInteger() > lastNumber);
      lastNumber = o.value(QStringLiteral("number")).toInteger();
    }

    ::kill(pid_t(run.Process.processId()), SIGTERM);
    QVERIFY(run.Process.waitForFinished(5000));
    QCOMPARE(run.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.Process.exitCode(), 0);
    QVERIFY(run.Text().endsWith('\n'));
  }

  // --schema ecs: every line holds only fields of the Elastic Common Schema,
  // each of the type ECS gives it (the fixture), and a shell the test
  // starts is told with its own name, its arguments and its exit code, and
  // its parent with its own name.
  void ecsLinesMatchTheSchema()
  {
    QMap<QString, QString> types;
    QFile fixture(QStringLiteral(WENDLE_FIXTURES "/ecs-fields.txt"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    for (const QByteArray& line : fixture.readAll().split('\n'))
      if (!line.isEmpty() && !line.startsWith('#'))
        types.insert(QString::fromUtf8(line.split(' ')[0]), QString::fromUtf8(line.split(' ')[1]));

    TLogRun run({QStringLiteral("--json"), QStringLiteral("--schema"), QStringLiteral("ecs")});
    QVERIFY(run.Process.waitForStarted(5000));
    QVERIFY2(run.WaitListening(QStringLiteral("wendle-ecs-probe"), false), run.Process.readAllStandardError().constData());
    TTestProgram shell(QStringLiteral("/bin/sh"), QStringLiteral("wendle-ecs"));
    QVERIFY(shell.Start({QStringLiteral("-c"), QStringLiteral("exit 3"), QStringLiteral("two words"),
                         QStringLiteral("new\nline")}));
    QVERIFY(shell.WaitForFinished());
    const QByteArray path = shell.Path.toUtf8();
    QVERIFY(run.WaitFor([&] { return run.LinesWith("\"end\"").size() > 0 && run.LinesWith(path).size() >= 2; }));
    ::kill(pid_t(run.Process.processId()), SIGTERM);
    QVERIFY(run.Process.waitForFinished(5000));

    // Flattened to ECS's dotted names.
    std::function<void(const QJsonObject&, const QString&, QMap<QString, QJsonValue>&)> flatten =
        [&](const QJsonObject& o, const QString& prefix, QMap<QString, QJsonValue>& out) {
          for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.value().isObject())
              flatten(it.value().toObject(), prefix + it.key() + u'.', out);
            else
              out.insert(prefix + it.key(), it.value());
          }
        };
    auto ofType = [](const QJsonValue& v, const QString& type) {
      if (type.endsWith(u"[]")) {
        const QJsonArray a = v.toArray();
        return v.isArray() && std::all_of(a.begin(), a.end(), [](const QJsonValue& e) { return e.isString(); });
      }
      if (type == u"long")
        return v.isDouble() && v.toDouble() == double(v.toInteger());
      if (type == u"date")
        return v.isString() && QDateTime::fromString(v.toString(), Qt::ISODateWithMs).isValid();
      return v.isString();
    };
    int lines = 0;
    QList<QMap<QString, QJsonValue>> shellLines;
    for (const QByteArray& line : run.Text().split('\n')) {
      if (line.isEmpty())
        continue;
      ++lines;
      QJsonParseError error{};
      const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
      QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
      QMap<QString, QJsonValue> fields;
      flatten(o, QString(), fields);
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        QVERIFY2(types.contains(it.key()), qPrintable(it.key() + QStringLiteral(" is no ECS field here")));
        QVERIFY2(ofType(it.value(), types[it.key()]), qPrintable(it.key() + QStringLiteral(" in ") + line));
      }
      for (const char* always : {"@timestamp", "event.kind", "event.category", "event.type", "process.pid",
                                 "process.name"})
        QVERIFY2(fields.contains(QLatin1String(always)), line.constData());
      if (fields.value(QStringLiteral("process.pid")).toInteger() == shell.Pid)
        shellLines << fields;
    }
    QVERIFY(lines > 2);

    // Its start and its end, as ECS names them.
    QStringList kinds;
    for (const auto& f : shellLines)
      kinds << f.value(QStringLiteral("event.type")).toArray().first().toString();
    QVERIFY2(kinds.contains(u"start") && kinds.contains(u"end"), qPrintable(kinds.join(u',')));
    for (const auto& f : shellLines) {
      QCOMPARE(f.value(QStringLiteral("event.kind")).toString(), QStringLiteral("event"));
      QCOMPARE(f.value(QStringLiteral("event.category")).toArray(), QJsonArray{QStringLiteral("process")});
      QCOMPARE(f.value(QStringLiteral("process.name")).toString(), shell.Name);
      QCOMPARE(f.value(QStringLiteral("process.executable")).toString(), shell.Path);
      QCOMPARE(f.value(QStringLiteral("process.args")).toArray(),
               QJsonArray({shell.Path, QStringLiteral("-c"), QStringLiteral("exit 3"), QStringLiteral("two words"),
                           QStringLiteral("new\nline")}));
      QCOMPARE(f.value(QStringLiteral("process.args_count")).toInteger(), 5);
      QCOMPARE(f.value(QStringLiteral("process.parent.pid")).toInteger(), QCoreApplication::applicationPid());
      // A parent that started before the log, no line of its own: its own name too, not the list's.
      QCOMPARE(f.value(QStringLiteral("process.parent.name")).toString(),
               QFileInfo(QCoreApplication::applicationFilePath()).fileName());
      QCOMPARE(f.value(QStringLiteral("user.id")).toString(), QString::number(::getuid()));
      if (f.value(QStringLiteral("event.type")).toArray().first().toString() == u"end") {
        QCOMPARE(f.value(QStringLiteral("process.exit_code")).toInteger(), 3);
        QVERIFY(f.contains(QStringLiteral("process.end")));
        QVERIFY(f.contains(QStringLiteral("process.uptime")));
      }
    }
  }

  // Into a file the lines are gathered, yet reach it while the log runs
  // (nobody ends it to read them), in order, and SIGTERM writes the rest.
  void linesReachAFile()
  {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.jsonl"));
    TLogRun run({QStringLiteral("--json")}, {}, file);
    QVERIFY(run.Process.waitForStarted(5000));
    QVERIFY2(run.WaitListening(QStringLiteral("wendle-log-probe")), run.Process.readAllStandardError().constData());
    TTestProgram prog(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-log-file"));
    QVERIFY(prog.Start({QStringLiteral("0.1")}) && prog.WaitForFinished());
    const QByteArray name = prog.Name.toUpper().toUtf8();
    QVERIFY(run.WaitFor([&] { return run.StartAndEnd(name).size() == 2; }));
    const QList<QByteArray> lines = run.StartAndEnd(name);
    QVERIFY(lines[0].contains("\"event\":\"Started\"") && lines[1].contains("\"event\":\"Stopped\""));
    QVERIFY(run.Text().endsWith('\n'));

    // What the last moment gathered is not left behind at the end.
    TTestProgram last(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-log-last"));
    QVERIFY(last.Start({QStringLiteral("0.01")}) && last.WaitForFinished());
    QThread::msleep(200);  // its events read, not yet written
    ::kill(pid_t(run.Process.processId()), SIGTERM);
    QVERIFY(run.Process.waitForFinished(5000));
    QCOMPARE(run.Process.exitCode(), 0);
    QCOMPARE(run.StartAndEnd(last.Name.toUpper().toUtf8()).size(), 2);
    QVERIFY(run.Text().endsWith('\n'));
  }

  // The plain form, the kinds asked for and the stored normal-process list.
  void choosesWhatToWrite_data()
  {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("normal");  // the program's name is on the stored list
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("stem");
    const QString kind = QStringLiteral("wendle-log-kind");
    QTest::newRow("plain") << QStringList{} << false << QStringList{"Started", "Stopped"} << kind;
    QTest::newRow("stopped only") << QStringList{"--kinds", "stopped"} << false << QStringList{"Stopped"} << kind;
    QTest::newRow("hide normal") << QStringList{"--hide-normal"} << true << QStringList{} << kind;
    QTest::newRow("normal, not hidden") << QStringList{"--kinds=started,stopped"} << true
                                        << QStringList{"Started", "Stopped"} << kind;
    // A line end in a program's file name must not start a made-up event.
    QTest::newRow("forged line") << QStringList{} << false << QStringList{"Started", "Stopped"}
                                 << QStringLiteral("wendle-log\n999-SSHD-Stopped");
  }
  void choosesWhatToWrite()
  {
    QFETCH(QStringList, options);
    QFETCH(bool, normal);
    QFETCH(QStringList, expected);
    QFETCH(QString, stem);
    TTestProgram prog(QStringLiteral("/bin/sleep"), stem);
    const auto shown = [](QString text) { return text.replace(u'\n', QStringLiteral("\\n")).toUtf8(); };
    const QByteArray name = shown(prog.Name.toUpper());
    TLogRun run(options, normal ? name + "\r\n" : QByteArray());
    QVERIFY(run.Process.waitForStarted(5000));
    QVERIFY2(run.WaitListening(QStringLiteral("wendle-log-probe")), run.Process.readAllStandardError().constData());
    QVERIFY(prog.Start({QStringLiteral("0.2")}) && prog.WaitForFinished());
    // A program started after it is seen only once everything before it is.
    TTestProgram after(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-log-after"));
    QVERIFY(after.Start({QStringLiteral("0.05")}) && after.WaitForFinished());
    QVERIFY(run.WaitFor([&] { return !run.LinesWith(after.Name.toUpper().toUtf8()).isEmpty(); }));
    QVERIFY(run.WaitFor([&] { return run.LinesWith(name).size() >= expected.size(); }, 1000) || expected.isEmpty());

    QStringList kinds;
    for (const QByteArray& line : run.LinesWith(name)) {
      // "17 - NAME Started 2026-...+00:00 /path 1234"
      const QList<QByteArray> words = line.split(' ');
      QCOMPARE(words.size(), 7);
      QCOMPARE(words[2], name);
      QCOMPARE(words[5], shown(prog.Path));
      QCOMPARE(words[6].toInt(), prog.Pid);
      // With every kind asked for, an Accessed line may come as its counters
      // change while it starts (on a loaded machine); with --kinds, never.
      if (words[3] != "Accessed" || !options.filter(QStringLiteral("--kinds")).isEmpty())
        kinds << QString::fromLatin1(words[3]);
    }
    QCOMPARE(kinds, expected);
    QVERIFY(!run.Text().contains("\n999-SSHD"));
  }

  // Refused with status 2, a message in the window's words and the usage;
  // a list of kinds that names none would log nothing, for ever.
  void refusesWhatItDoesNotKnow_data()
  {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    const QByteArray kinds = " (started, stopped, accessed)\n";
    QTest::newRow("unknown kind") << QStringList{"--kinds", "forked"} << "unknown kind of event 'forked'" + kinds;
    QTest::newRow("empty list of kinds") << QStringList{"--kinds", ""} << "no kind of event given" + kinds;
    QTest::newRow("commas only") << QStringList{"--kinds=,"} << "no kind of event given" + kinds;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QByteArray("unknown option '--bogus'\n");
    QTest::newRow("missing value") << QStringList{"--kinds"} << QByteArray("option '--kinds' needs a value\n");
    QTest::newRow("value on a flag") << QStringList{"--json=yes"} << QByteArray("option '--json' takes no value\n");
    QTest::newRow("unknown schema") << QStringList{"--schema", "xml"}
                                    << QByteArray("unknown schema 'xml' (wendle, ecs)\n");
    QTest::newRow("stray word") << QStringList{"extra"} << QByteArray("unexpected argument 'extra'\n");
  }
  void refusesWhatItDoesNotKnow()
  {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    TLogRun run(arguments);
    QVERIFY(run.Process.waitForFinished(5000));
    QCOMPARE(run.Process.exitCode(), 2);
    QVERIFY(run.Text().isEmpty());
    const QByteArray err = run.Process.readAllStandardError();
    QCOMPARE(err.left(err.indexOf('\n') + 1), "wendle: " + message);
    QVERIFY(err.mid(err.indexOf('\n') + 1).startsWith("Usage: wendle --log"));
  }

  // A reader that goes away ends the log quietly; any other failed write
  // says why and ends it with a non-zero status, for a service manager to
  // restart it.
  void endsWhenItCannotWrite_data()
  {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("full disk") << QStringLiteral("/dev/full") << 1
                               << QByteArray("wendle: cannot write the log: No space left on device\n");
    QTest::newRow("output closed") << QStringLiteral("closed") << 1
                                   << QByteArray("wendle: cannot write the log: Bad file descriptor\n");
    QTest::newRow("reader gone") << QStringLiteral("reader gone") << 0 << QByteArray();
  }
  void endsWhenItCannotWrite()
  {
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    std::function<void()> setup;
    if (output == u"closed")
      setup = [] { ::close(STDOUT_FILENO); };
    else if (output == u"reader gone")
      setup = [] {  // a pipe whose reading end is closed, as after `| head`
        int pipe[2];
        if (::pipe(pipe) == 0 && ::dup2(pipe[1], STDOUT_FILENO) == STDOUT_FILENO)
          ::close(pipe[0]);
      };
    TLogRun run({QStringLiteral("--json")}, {}, output.startsWith(u'/') ? output : QString(), setup);
    QVERIFY(run.Process.waitForStarted(5000));
    // Programs to write about until it ends.
    for (int i = 0; i < 100 && run.Process.state() != QProcess::NotRunning; ++i) {
      TTestProgram prog(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-log-nowhere"));
      QVERIFY(prog.Start({QStringLiteral("0.01")}) && prog.WaitForFinished());
      run.Process.waitForFinished(100);
    }
    QCOMPARE(run.Process.state(), QProcess::NotRunning);
    QCOMPARE(run.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.Process.exitCode(), status);
    // Its last words, after the line that says how it sees the processes.
    const QByteArray err = run.Process.readAllStandardError();
    QVERIFY2(err.startsWith("wendle: ") && err.endsWith(message) && err.count('\n') <= 2, err.constData());
  }

  // The first line says which feed serves, the first the system allows: the
  // kernel's programs, else (bpf() refused by a seccomp filter, for real)
  // the process connector, and why the kernel's were refused.
  void firstLineSaysWhichFeedServes_data()
  {
    QTest::addColumn<bool>("bpfRefused");
    QTest::addColumn<QString>("language");  // empty: the test's own
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("kernel") << false << QString()
                            << QByteArray("wendle: every process is seen as it starts, from the kernel's process events "
                                          "(BPF).\n");
    // With why, in libbpf's words: errno alone would not say it was bpf().
    QTest::newRow("bpf() refused") << true << QString()
                                   << QByteArray("wendle: every process is seen as it starts, from the process "
                                                 "connector; the kernel's process events were refused: loading the "
                                                 "programs: Operation not permitted (libbpf: Error in "
                                                 "bpf_object__probe_loading():Operation not permitted(1). Couldn't "
                                                 "load trivial BPF program. Make sure your kernel supports BPF "
                                                 "(CONFIG_BPF_SYSCALL=y) and/or that RLIMIT_MEMLOCK is set to big "
                                                 "enough value.).\n");
    QTest::newRow("kernel, German") << false << QStringLiteral("de")
                                    << QByteArray("wendle: sieht jeden Prozess, sobald er startet, aus den "
                                                  "Prozessereignissen des Kernels (BPF).\n");
  }
  void firstLineSaysWhichFeedServes()
  {
    QFETCH(bool, bpfRefused);
    QFETCH(QString, language);
    QFETCH(QByteArray, line);
    if (::geteuid() != 0)
      QSKIP("the kernel's events in this process need root");
    QProcess log;
    if (!language.isEmpty()) {
      // Qt reads the language from the environment, generated locale or not.
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.remove(QStringLiteral("LC_ALL"));
      env.remove(QStringLiteral("LC_MESSAGES"));
      env.insert(QStringLiteral("LANGUAGE"), language);
      env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
      log.setProcessEnvironment(env);
    }
    const QStringList command = {QStringLiteral(WENDLE_BIN), QStringLiteral("--log")};
    if (bpfRefused)
      log.start(QStringLiteral(WENDLE_NOBPF), command);
    else
      log.start(command[0], command.mid(1));
    QVERIFY(log.waitForStarted());
    QByteArray err;
    for (QDeadlineTimer deadline(5000); !err.contains('\n') && !deadline.hasExpired();) {
      log.waitForReadyRead(100);
      err += log.readAllStandardError();
    }
    log.terminate();
    log.waitForFinished();
    QCOMPARE(err.left(err.indexOf('\n') + 1), line);
  }

  // Through a helper that holds the BPF programs' capabilities, the first
  // line names that feed alone: that the log's own process may not load
  // the programs is no refusal of the kernel's events.
  void firstLineThroughTheHelpersKernelFeed()
  {
    TUserInstall install;
    if (const QString missing = install.Missing(); !missing.isEmpty())
      QSKIP(qPrintable(missing));
    if (QProcess::execute(QStringLiteral("setcap"),
                          {QStringLiteral("cap_bpf,cap_perfmon,cap_net_admin+ep"), install.Programs.Helper})
        != 0)
      QSKIP("this setcap knows no CAP_BPF");
    QProcess log;
    log.setProcessEnvironment(install.Env);
    log.start(QStringLiteral("setpriv"), install.User.RunAs() << install.Programs.Log << QStringLiteral("--log"));
    QVERIFY(log.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += log.readAllStandardError()).contains('\n'), 10000);
    log.terminate();
    QVERIFY(log.waitForFinished(5000));
    QCOMPARE(err.left(err.indexOf('\n') + 1),
             QByteArray("wendle: every process is seen as it starts, from the kernel's process events (BPF) through "
                        "the capture helper.\n"));
  }

  // A program run by an exec wrapper has a Started line of its own, with
  // its path: the wrapper's run ends at the exec.
  void wrappedProgramsAreStarted()
  {
    if (QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty())
      QSKIP("jq is not installed (scripts/install-deps installs it)");
    const QString example = QStringLiteral("wendle --log --json --kinds started | jq -r --unbuffered .path");
    QTemporaryDir config;
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"),
               QFileInfo(QStringLiteral(WENDLE_BIN)).path() + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    shell.setProcessEnvironment(env);
    shell.setChildProcessModifier([] { ::setpgid(0, 0); });  // the pipeline ends as one
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), example});
    QVERIFY(shell.waitForStarted());
    const auto ends = qScopeGuard([&] {
      ::kill(-pid_t(shell.processId()), SIGTERM);
      shell.kill();
      shell.waitForFinished(5000);
    });
    QByteArray out;
    const auto printed = [&](const QString& path) {
      QElapsedTimer t;
      t.start();
      while (!(out += shell.readAllStandardOutput()).split('\n').contains(path.toUtf8()) && t.elapsed() < 5000)
        shell.waitForReadyRead(100);
      return out.split('\n').contains(path.toUtf8());
    };
    bool listening = false;
    for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
      TTestProgram probe(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-log-probe"));
      QVERIFY(probe.Start({QStringLiteral("0.2")}) && probe.WaitForFinished());
      listening = printed(probe.Path);
    }
    QVERIFY2(listening, shell.readAllStandardError().constData());
    for (const QStringList& wrapper : {QStringList{"nice", "-n", "5"}, QStringList{"env", "A=1"}}) {
      TTestProgram prog(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-log-wrapped"));
      QProcess run;
      // Long enough to be seen by a capture that looks once a second.
      run.start(wrapper[0], wrapper.mid(1) + QStringList{prog.Path, QStringLiteral("1.2")});
      QVERIFY(run.waitForFinished(5000));
      QVERIFY2(printed(prog.Path), qPrintable(wrapper[0]));
    }
  }

  // Without privilege the log looks once a second, and says so, as the
  // window does, with what would see every process: the group where the
  // user may not run the capture helper, its capability where the user may
  // run it but it could not open the process connector. With the events it
  // says nothing.
  void saysWhenItLooksOnceASecond_data()
  {
    QTest::addColumn<bool>("helperRunnable");
    QTest::addColumn<QByteArray>("message");
    const QByteArray missed = "wendle: processes are looked at once a second, so programs that live less are missed. ";
    QTest::newRow("helper out of reach") << false
                                         << missed
            + "To see every process, run as root or join the group wendle (sudo usermod -aG wendle $USER) and "
              "log in again.\n";
    QTest::newRow("helper without its capability") << true
                                                   << missed
            + "The capture helper could not open the process connector, usually for want of its capability: "
              "the administrator grants it with sudo dpkg-reconfigure wendle.\n";
  }
  void saysWhenItLooksOnceASecond()
  {
    QFETCH(bool, helperRunnable);
    QFETCH(QByteArray, message);
    TLogRun root({});
    QVERIFY(root.WaitListening(QStringLiteral("wendle-lr")));
    root.Process.terminate();
    QVERIFY(root.Process.waitForFinished(5000));
    QVERIFY(!root.Process.readAllStandardError().contains("once a second"));

    if (geteuid() != 0)
      QSKIP("changing user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
      QSKIP("setpriv (util-linux) is needed");
    // The log program with a helper of its own beside it, as installed: one
    // this user may run (a member of the group wendle) or one it may not.
    TInstalledCopy programs(helperRunnable ? kAll : QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(programs.Made);
    const QString log = programs.Log;
    const auto all = kAll;
    QTemporaryDir home;
    QFile::setPermissions(home.path(), all | QFile::WriteOther);
    QProcess nobody;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    nobody.setProcessEnvironment(env);
    nobody.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  log, QStringLiteral("--log")});
    QVERIFY(nobody.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += nobody.readAllStandardError()).contains("\n"), 10000);
    QCOMPARE(err, message);
    nobody.terminate();
    QVERIFY(nobody.waitForFinished(5000));
    QCOMPARE(nobody.exitCode(), 0);
  }

  // Into a FIFO nobody reads for a while, the log goes on taking events in
  // as they happen (not once the reader is back) and loses none of them.
  void keepsCapturingWhileAFifoIsUnread()
  {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("out"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);  // full after a dozen lines
    TLogRun run({QStringLiteral("--json"), QStringLiteral("--kinds"), QStringLiteral("started")}, {}, fifo);
    QVERIFY(run.Process.waitForStarted(5000));
    QByteArray out;
    const auto read = [&] {
      char buf[65536];
      for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
        out.append(buf, n);
      return out;
    };
    const auto shown = [&](const QString& name) { return read().contains("\"name\":\"" + name.toUpper().toUtf8()); };
    bool listening = false;
    for (int attempt = 0; attempt < 50 && !listening; ++attempt) {
      TTestProgram probe(QStringLiteral("/bin/true"), QStringLiteral("wendle-fifo-probe"));
      QVERIFY(probe.Start({}) && probe.WaitForFinished());
      for (int i = 0; i < 30 && !(listening = shown(probe.Name)); ++i)
        QTest::qWait(10);
    }
    QVERIFY(listening);

    // Nobody reads from here on: the FIFO fills, then the programs come.
    std::vector<std::unique_ptr<TTestProgram>> programs;
    std::vector<QDateTime> started;
    for (int i = 0; i < 60; ++i) {
      programs.push_back(std::make_unique<TTestProgram>(QStringLiteral("/bin/true"), QStringLiteral("wendle-unread")));
      started.push_back(QDateTime::currentDateTime());
      QVERIFY(programs.back()->Start({}) && programs.back()->WaitForFinished());
    }
    QTest::qWait(3000);
    const QDateTime back = QDateTime::currentDateTime();
    // The reader is back, with a pipe of the usual size: through the small
    // one, a few KiB a poll, a busy machine's lines came faster than it drained.
    ::fcntl(reader, F_SETPIPE_SZ, 1 << 20);
    // The last line whole: the log may be between two writes of it.
    const auto shownWhole = [&](const QString& name) {
      const qsizetype at = read().indexOf("\"name\":\"" + name.toUpper().toUtf8());
      return at >= 0 && out.indexOf('\n', at) >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownWhole(programs.back()->Name), 10000);
    for (size_t i = 0; i < programs.size(); ++i) {
      const QByteArray name = programs[i]->Name.toUpper().toUtf8();
      const qsizetype at = out.indexOf("\"name\":\"" + name);
      QVERIFY2(at >= 0, name.constData());
      const qsizetype begin = out.lastIndexOf('\n', at) + 1;
      const QJsonObject line = QJsonDocument::fromJson(out.mid(begin, out.indexOf('\n', at) - begin)).object();
      const QDateTime time = QDateTime::fromString(line.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
      QVERIFY(time.isValid());
      // Taken in when it ran, not when the reader came back three seconds later.
      QVERIFY2(time.msecsTo(back) > 1500, qPrintable(time.toString(Qt::ISODateWithMs)));
      QVERIFY(time >= started[i].addMSecs(-1000));
    }
    QVERIFY(!out.contains("\"event\":\"Lost\""));
    ::close(reader);
  }

  // A user runs a few capture helpers at most: the next log is told why it
  // looks once a second, and once one has gone another may start.
  void boundsTheHelpersOfOneUser()
  {
    TUserInstall install;
    if (const QString missing = install.Missing(); !missing.isEmpty())
      QSKIP(qPrintable(missing));
    const TTestUser& user = install.User;
    const QString log = install.Programs.Log, helper = install.Programs.Helper;
    const QProcessEnvironment& env = install.Env;

    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int i = 0; i < 4; ++i) {
      helpers.push_back(std::make_unique<QProcess>());
      helpers.back()->start(QStringLiteral("setpriv"), user.RunAs() << helper);
      QVERIFY(helpers.back()->waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(helpers.back()->bytesAvailable() > 0, 20000);  // it listens
    }
    const auto startLog = [&](QProcess& p) {
      p.setProcessEnvironment(env);
      p.start(QStringLiteral("setpriv"), user.RunAs() << log << QStringLiteral("--log"));
      return p.waitForStarted();
    };
    QProcess refused;
    QVERIFY(startLog(refused));
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += refused.readAllStandardError()).contains("\n"), 10000);
    QCOMPARE(err, QByteArray("wendle: processes are looked at once a second, so programs that live less are missed: "
                             "this user runs 4 capture helpers already, the most one user may run (each holds "
                             "kernel memory); close another Wendle or wendle --log.\n"));
    refused.terminate();
    QVERIFY(refused.waitForFinished(5000));

    helpers.back()->kill();
    QVERIFY(helpers.back()->waitForFinished(5000));
    QProcess served;
    QVERIFY(startLog(served));
    // Not refused now: it serves (a program of two seconds is seen however,
    // its end at least, should it run before the log listens).
    TTestProgram program(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-bound"));
    QVERIFY(program.Start({QStringLiteral("2")}));
    QByteArray servedOut;  // whole lines: a read may end inside one
    QTRY_VERIFY_WITH_TIMEOUT((servedOut += served.readAllStandardOutput()).contains(program.Name.toUpper().toUtf8()),
                             20000);
    QVERIFY(!served.readAllStandardError().contains("the most one user may run"));
    served.terminate();
    QVERIFY(served.waitForFinished(5000));
    for (auto& h : helpers) {
      h->kill();
      h->waitForFinished(5000);
    }
  }

  // A capture helper stopped for a while loses events in the kernel's full
  // queue: once it goes on, a Lost line says how many, where it happened.
  void stoppedHelperLosesEventsWithAWord()
  {
    TUserInstall install;
    if (const QString missing = install.Missing(); !missing.isEmpty())
      QSKIP(qPrintable(missing));
    QProcess log;
    log.setProcessEnvironment(install.Env);
    log.start(QStringLiteral("setpriv"), install.User.RunAs() << install.Programs.Log << QStringLiteral("--log")
                                                      << QStringLiteral("--kinds") << QStringLiteral("stopped"));
    QVERIFY(log.waitForStarted());
    // Its helper: the child of the log.
    pid_t helper = 0;
    const auto childOf = [](qint64 parent) {
      for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().split(')').value(1).split(' ').value(2).toLongLong() == parent)
          return pid_t(pid.toInt());
      }
      return pid_t(0);
    };
    QTRY_VERIFY_WITH_TIMEOUT((helper = childOf(log.processId())) > 0, 5000);
    QByteArray out;
    // It listens once a program of ours is seen to stop: a quiet machine
    // stops nothing of its own for many seconds.
    for (int i = 0; i < 100 && !(out += log.readAllStandardOutput()).contains(" Stopped "); ++i) {
      TTestProgram first(QStringLiteral("/bin/true"), QStringLiteral("wendle-first"));
      first.Start({});
      first.WaitForFinished();
      QTest::qWait(200);
    }
    QVERIFY2(out.contains(" Stopped "), out.right(2000).constData());
    QCOMPARE(::kill(helper, SIGSTOP), 0);
    // More than the helper's queue holds: some 5,000 events (three a program) fit.
    for (int i = 0; i < 2200; ++i) {
      pid_t pid = 0;
      char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
      QCOMPARE(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
      waitpid(pid, nullptr, 0);
    }
    QCOMPARE(::kill(helper, SIGCONT), 0);
    // The socket says it overflowed as soon as the helper reads again; the
    // count comes with the first event after the gap, which may come later.
    const auto counted = [&] {
      for (const QByteArray& line : (out += log.readAllStandardOutput()).split('\n'))
        if (const qsizetype at = line.indexOf("events were lost here: "); at >= 0 && line.contains(" Lost ")
            && line.mid(at + 23).split(' ').value(0).toLongLong() > 0)
          return true;
      return false;
    };
    for (int i = 0; i < 100 && !counted(); ++i) {
      TTestProgram later(QStringLiteral("/bin/true"), QStringLiteral("wendle-later"));
      later.Start({});
      later.WaitForFinished();
      QTest::qWait(100);
    }
    QVERIFY2(counted(), out.right(2000).constData());
    log.terminate();
    QVERIFY(log.waitForFinished(5000));
  }

  // Inside a PID namespace of its own with its own /proc, the kernel's
  // events name the processes by the PIDs of the namespace outside: the log
  // looks once a second instead, says so, and names a program there by the
  // PID /proc shows.
  void looksOnceASecondInAnotherPidNamespace()
  {
    if (geteuid() != 0)
      QSKIP("a PID namespace of its own needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
      QSKIP("unshare (util-linux) is needed");
    TTestProgram program(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-inner"));
    QProcess inside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir home;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    inside.setProcessEnvironment(env);
    inside.start(QStringLiteral("unshare"),
                 {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                  QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("'%1' --log & sleep 1.5; '%2' 1.5 & echo \"inner=$!\" >&2; sleep 2.5; kill $(jobs -p)")
                      .arg(QStringLiteral(WENDLE_BIN), program.Path)});
    QVERIFY(inside.waitForStarted());
    QVERIFY(inside.waitForFinished(15000));
    const QByteArray err = inside.readAllStandardError();
    const QByteArray out = inside.readAllStandardOutput();
    QVERIFY2(err.contains("wendle: processes are looked at once a second, so programs that live less are missed: "
                          "the kernel's process events speak of another PID namespace than the one /proc shows (in "
                          "a container).\n"),
             err.constData());
    const QByteArray inner = err.mid(err.indexOf("inner=") + 6).split('\n').value(0);
    QVERIFY(inner.toInt() > 0);
    QList<QByteArray> started;
    for (const QByteArray& line : out.split('\n'))
      if (line.contains(program.Name.toUpper().toUtf8() + " Started"))
        started << line;
    QCOMPARE(started.size(), 1);
    QVERIFY2(started[0].endsWith(" " + inner), started[0].constData());
  }
};

QTEST_GUILESS_MAIN(TestLogMode)
#include "tst_logmode.moc"
