// The command line: the parser's cases, and the real program asked for help,
// its version or an unknown option without any display.
#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class TestCommandLine : public QObject {
  Q_OBJECT

  struct TRun {
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Out, Err;
  };

  // The program with no way to a display, unless `variables` name one.
  static TRun Run(const QStringList& arguments, const QStringList& variables = {})
  {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test may itself run inside a desktop session, so the variables that could lead Qt to a
    // display are taken out of the copied environment. The caller's own come after that, so that a
    // row can put one back.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
      env.remove(QString::fromLatin1(name));
    // Splits at the first equals sign only, so a value may hold others: "A=b=c" sets A to "b=c".
    for (const QString& variable : variables)
      env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(WENDLE_PROGRAM), arguments);
    // A program that opens its window instead of answering would not end by itself; after 20
    // seconds it is killed.
    if (!p.waitForFinished(20000))
      p.kill();
    return {p.exitCode(), p.exitStatus(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
  }

  // An X display number with no server.
  static int FreeDisplay()
  {
    int display = 140;
    // Either the socket or the lock file marks a number as taken, so 140 is used only when both
    // are absent; otherwise 141 is tried, and so on.
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
           || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
      ++display;
    return display;
  }

private slots:
  void parses_data()
  {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("set");  // own option expected set, or the error's start
    QTest::newRow("nothing") << QStringList() << true << QString();
    QTest::newRow("help") << QStringList{"--help"} << true << "help";
    QTest::newRow("short help") << QStringList{"-h"} << true << "help";
    QTest::newRow("version") << QStringList{"--version"} << true << "version";
    QTest::newRow("Qt options with values")
        << QStringList{"-platform", "offscreen", "-style=fusion", "--display", ":3", "-reverse", "--version"} << true
        << "version";
    QTest::newRow("help after Qt's value") << QStringList{"-qwindowtitle", "--version", "--help"} << true << "help";
    QTest::newRow("unknown long") << QStringList{"--frobnicate"} << false << "unknown option '--frobnicate'";
    QTest::newRow("unknown short") << QStringList{"-x"} << false << "unknown option '-x'";
    QTest::newRow("capture files") << QStringList{"a.jsonl", "-platform", "offscreen", "b.jsonl"} << true << QString();
    QTest::newRow("lone dash") << QStringList{"-"} << false << "unexpected argument '-'";
    QTest::newRow("value on a flag") << QStringList{"--version=2"} << false << "option '--version' takes no value";
    QTest::newRow("Qt option without its value")
        << QStringList{"-platform"} << false << "option '-platform' needs a value";
    QTest::newRow("Qt flag with a value") << QStringList{"-reverse=1"} << false << "unknown option '-reverse=1'";
    QTest::newRow("log option without --log")
        << QStringList{"--kinds=started"} << false << "option '--kinds' needs --log";
  }

  void parses()
  {
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(QString, set);
    TCommandLine line;
    QCOMPARE(line.Parse(arguments), ok);
    if (ok) {
      QVERIFY(line.Error().isEmpty());
      if (!set.isEmpty())
        QVERIFY(line.IsSet(set));
      QCOMPARE(line.IsSet(QStringLiteral("help")), set == u"help");
    } else {
      // The whole message has to match, not just its start.
      QCOMPARE(line.Error(), set);
    }
  }

  // The window's arguments that are no options name captures to open; the
  // log mode has none.
  void captureFilesAreKept()
  {
    TCommandLine window;
    QVERIFY(
        window.Parse({QStringLiteral("a.jsonl"), QStringLiteral("-style=fusion"), QStringLiteral("/tmp/b c.jsonl")}));
    QCOMPARE(window.Files(), QStringList({QStringLiteral("a.jsonl"), QStringLiteral("/tmp/b c.jsonl")}));
    TCommandLine log(TCommandLine::LogOptions(), false);
    QVERIFY(!log.Parse({QStringLiteral("a.jsonl")}));
    QCOMPARE(log.Error(), QStringLiteral("unexpected argument 'a.jsonl'"));
  }

  void usageListsEveryOptionAndTheManualPages()
  {
    const QString usage = TCommandLine::Usage();
    // Walking the option tables means that an option added there without a mention in the usage
    // text fails here.
    for (const TOptionSpec& o : TCommandLine::Options())
      QVERIFY2(usage.contains(QStringLiteral("--") + o.Name), qPrintable(o.Name));
    for (const TOptionSpec& o : TCommandLine::LogOptions())
      QVERIFY2(TCommandLine::LogUsage().contains(QStringLiteral("--") + o.Name), qPrintable(o.Name));
    QVERIFY(usage.contains(QStringLiteral("wendle(1)")));
    QVERIFY(usage.contains(QStringLiteral("wendle-proc-helper(8)")));
  }

  // The help and the complaints about options speak the user's language,
  // the window's and the log's alike; the options themselves do not change.
  void helpSpeaksTheUsersLanguage_data()
  {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");  // on standard output for the help, else on standard error
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << QStringLiteral("de") << 0
                          << QStringLiteral("  -h, --help              Zeigt diese Hilfe und endet.\n");
    QTest::newRow("log help") << QStringList{QStringLiteral("--log"), QStringLiteral("--help")} << QStringLiteral("de")
                              << 0 << QStringLiteral("Aufruf: wendle --log [OPTION]...\n");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << QStringLiteral("de") << 2
                                    << QStringLiteral("wendle: unbekannte Option „--bogus“\n");
    QTest::newRow("unknown kind") << QStringList{QStringLiteral("--log"), QStringLiteral("--kinds"),
                                                 QStringLiteral("foo")}
                                  << QStringLiteral("de") << 2
                                  << QStringLiteral("wendle: unbekannte Art von Ereignis „foo“ (started, stopped, "
                                                    "accessed)\n");
    QTest::newRow("help, English") << QStringList{QStringLiteral("--help")} << QString() << 0
                                   << QStringLiteral("  -h, --help              Show this help and exit.\n");
  }
  void helpSpeaksTheUsersLanguage()
  {
    QFETCH(QStringList, arguments);
    QFETCH(QString, language);
    QFETCH(int, status);
    QFETCH(QString, said);
    // Qt reads the language from the environment, generated locale or not.
    const TRun run =
        Run(arguments,
            language.isEmpty() ? QStringList{QStringLiteral("LANGUAGE="), QStringLiteral("LC_ALL=C.UTF-8")}
                               : QStringList{QStringLiteral("LANGUAGE=") + language, QStringLiteral("LC_ALL="),
                                             QStringLiteral("LC_MESSAGES="), QStringLiteral("LANG=de_DE.UTF-8")});
    QCOMPARE(run.ExitCode, status);
    const QString text = status == 0 ? run.Out : run.Err;
    QVERIFY2(text.contains(said), qPrintable(text));
  }

  void programAnswersWithoutDisplay_data()
  {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Status 0 goes with text on standard output alone, 2 with a refused command line and 1 with a
    // missing display, the last two with text on standard error alone.
    QTest::newRow("help") << QStringList{"--help"} << 0 << TCommandLine::Usage() << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << TCommandLine::VersionText() << QString();
    // xcb could not start without a display, so this passes only if the version is printed before
    // Qt opens its platform.
    QTest::newRow("version after Qt options")
        << QStringList{"-platform", "xcb", "--version"} << 0 << TCommandLine::VersionText() << QString();
    QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << QString()
                             << "wendle: unknown option '--bogus'\n" + TCommandLine::Usage();
    // Qt would abort and suggest reinstalling.
    QTest::newRow("the window") << QStringList() << 1 << QString()
                                << "wendle: there is no display to show the window on (neither DISPLAY nor "
                                   "WAYLAND_DISPLAY is set).\nUse 'wendle --log' to watch processes without one.\n";
    // Each option of the log mode, given without --log, is named as one that needs it.
    for (const TOptionSpec& o : TCommandLine::LogOptions())
      if (o.Name != u"log" && o.Name != u"help")
        QTest::addRow("--%s without --log", qPrintable(o.Name))
            << QStringList{"--" + o.Name} << 2 << QString()
            << "wendle: option '--" + o.Name + "' needs --log\n" + TCommandLine::Usage();
    QTest::newRow("log help") << QStringList{"--log", "--help"} << 0 << TCommandLine::LogUsage() << QString();
  }

  void programAnswersWithoutDisplay()
  {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const TRun run = Run(arguments);
    // Compared first, since the exit code means nothing after a crash.
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.ExitCode, exitCode);
    QCOMPARE(run.Out, out);
    QCOMPARE(run.Err, err);
    // The rows take their expected text from VersionText() itself and would follow any change to
    // it; this line pins the version number.
    QVERIFY(TCommandLine::VersionText().startsWith(QStringLiteral("wendle 1.1\n")));
  }

  // A display named that cannot be opened (a stale DISPLAY after an ssh -X
  // session ended): the same kind of message and status as with none, where
  // Qt would abort and suggest reinstalling.
  void namesTheDisplayThatCannotOpen_data()
  {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("displays");
    // No server is expected on this number and no compositor under the name below, so each
    // connection has to fail.
    const QString x = QStringLiteral(":%1").arg(FreeDisplay());
    const QString wayland = QStringLiteral("wendle-no-such-wayland");
    QTest::newRow("X") << QStringList() << QStringList{"DISPLAY=" + x} << x + " (DISPLAY)";
    QTest::newRow("Wayland") << QStringList() << QStringList{"WAYLAND_DISPLAY=" + wayland, "XDG_SESSION_TYPE=wayland"}
                             << wayland + " (WAYLAND_DISPLAY)";
    // With both variables set, the message names the Wayland display before the X one.
    QTest::newRow("both") << QStringList() << QStringList{"WAYLAND_DISPLAY=" + wayland, "DISPLAY=" + x}
                          << wayland + " (WAYLAND_DISPLAY) or " + x + " (DISPLAY)";
    QTest::newRow("xcb chosen") << QStringList() << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x}
                                << x + " (DISPLAY)";
    // The display comes from an argument here, so the message names no variable after it.
    QTest::newRow("-display") << QStringList{"-display", x} << QStringList() << x;
  }
  void namesTheDisplayThatCannotOpen()
  {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, variables);
    QFETCH(QString, displays);
    // A fresh configuration directory keeps the user's own settings out of the run.
    QTemporaryDir config;
    const TRun run = Run(arguments, variables + QStringList{"XDG_CONFIG_HOME=" + config.path()});
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.ExitCode, 1);
    // Only the end is compared, because Qt may print its own complaint about the connection first.
    QVERIFY2(run.Err.endsWith("wendle: cannot open the display " + displays
                              + " to show the window on.\nUse 'wendle --log' to watch processes without one.\n"),
             qPrintable(run.Err));
    QVERIFY(!run.Err.contains(QStringLiteral("Reinstalling")));
  }

  // The X server goes (ended, or an ssh -X link dropped): Qt ends the
  // program, and the settings are saved first, as at any end of a session.
  void savesWhenTheDisplayGoes()
  {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
      QSKIP("Xvfb is not installed (scripts/install-deps installs it)");
    const int display = FreeDisplay();
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted());
    // A started process is not yet a server that takes connections; the socket file appearing is
    // the sign that clients can try.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)), 10000);

    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("run")));
    // Qt expects the runtime directory to be open to its owner alone and warns about other
    // permissions.
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Either variable could lead the program away from the Xvfb server, and then killing that
    // server would prove nothing.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(WENDLE_PROGRAM), QStringList());
    QVERIFY(p.waitForStarted());
    // The window is up once the program still runs a while after its start.
    QVERIFY2(!p.waitForFinished(2000), qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
    const QString settings = home.filePath(QStringLiteral("Quistel/Wendle.reg"));
    // No file yet, so the one read below has to come from a save made after this point.
    QVERIFY(!QFile::exists(settings));
    server.kill();
    server.waitForFinished(5000);
    // The program has to end by itself once its connection is lost. Its status is not compared, as
    // Qt decides how it ends.
    QVERIFY(p.waitForFinished(10000));
    QFile file(settings);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
    // One control's state stands for the whole save. The underscore takes the place of the dot in
    // the stored property's name, and TRUE is the word written for a true boolean.
    QVERIFY(file.readAll().contains("\"cbShowAppAccess_Checked\"=\"TRUE\""));
  }

  // `wendle FILE` opens a saved capture; one that cannot be read, or a file
  // that is no capture at all, is said on standard error, with status 1 and
  // no window.
  void aCaptureThatCannotBeReadIsSaid_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");  // null: no such file, or what "make" makes
    QTest::addColumn<QString>("make");  // "fifo", or "sparse" (a file of 3 GiB)
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << QStringLiteral("nonexistent/capture.jsonl") << QByteArray() << QString()
                             << QStringLiteral("Cannot open \"%1\": ");
    QTest::newRow("text") << QStringLiteral("notes.txt") << QByteArray("Shopping:\n- milk\n{\"a\":1}\n") << QString()
                          << QStringLiteral("\"%1\" is not a Wendle capture: none of its lines could be read");
    // A FIFO would wait for a writer, a device never end: neither is read.
    const QString notAFile = QStringLiteral("\"%1\" is not a file that can be opened as a capture.");
    QTest::newRow("fifo") << QStringLiteral("live.jsonl") << QByteArray() << QStringLiteral("fifo") << notAFile;
    QTest::newRow("device") << QStringLiteral("/dev/zero") << QByteArray() << QString() << notAFile;
    QTest::newRow("too large") << QStringLiteral("huge.jsonl") << QByteArray() << QStringLiteral("sparse")
                               << QStringLiteral("\"%1\" is too large to open: 3072 MiB, at most 1024 MiB.");
  }
  void aCaptureThatCannotBeReadIsSaid()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, make);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = name.startsWith(u'/') ? name : dir.filePath(name);
    if (!contents.isNull()) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(contents);
    }
    if (make == u"fifo")
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (make == u"sparse") {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(3) << 30));
    }
    const TRun run = Run({path}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(QStringLiteral("wendle: ") + said.arg(path)), qPrintable(run.Err));
  }

  // Qt's options pass through to Qt: a platform that does not exist is
  // Qt's complaint, not ours; an existing one opens the window.
  void qtOptionsReachQt()
  {
    const TRun missing = Run({QStringLiteral("-platform"), QStringLiteral("nosuchplatform")});
    QVERIFY2(missing.Err.contains(QStringLiteral("\"nosuchplatform\"")), qPrintable(missing.Err));
    QVERIFY(!missing.Err.contains(QStringLiteral("unknown option")));

    QTemporaryDir config;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    p.setProcessEnvironment(env);
    // The offscreen platform needs no display, so this part also runs on a machine without one.
    // The arguments mix options that take a value with a flag that takes none.
    p.start(QStringLiteral(WENDLE_PROGRAM),
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
             QStringLiteral("fusion"), QStringLiteral("-reverse")});
    QVERIFY(p.waitForStarted());
    // Still running after the options were read: the window is up.
    QVERIFY2(!p.waitForFinished(1500), qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
  }
};

// Creates no GUI application object, so the test itself starts without a display. The moc output
// is included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
