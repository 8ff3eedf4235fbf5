// The end of a session as the system signals it, sent to a real Wendle.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

namespace {
// Whether the process has a handler for the signal (its SigCgt mask): then
// it has passed its start-up far enough to treat the signal.
bool Catches(qint64 pid, int signal)
{
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:"))
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// A user's session for real Wendle processes: a configuration folder and
// a runtime folder (mode 0700) of its own.
class TSessionFolders {
public:
  TSessionFolders()
  {
    QDir(Home.path()).mkpath(QStringLiteral("config/Quistel"));
    QDir(Home.path()).mkdir(QStringLiteral("run"));
    QFile::setPermissions(Home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString Settings() const { return Home.filePath(QStringLiteral("config/Quistel/Wendle.reg")); }
  QString Runtime() const { return Home.filePath(QStringLiteral("run")); }
  void WriteSettings(const QByteArray& values) const
  {
    QFile settings(Settings());
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\n"
                   + values);
  }
  // Wendle on the offscreen platform, or on the Wayland display named.
  void Start(QProcess& wendle, const QStringList& arguments = {}, const QString& wayland = QString()) const
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), wayland.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("wayland"));
    if (!wayland.isEmpty()) {
      env.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
      // Under the leak checker: what Qt's Wayland plugin keeps to the end is
      // allocated in libraries it loads, named only with full stacks.
      if (env.contains(QStringLiteral("LSAN_OPTIONS")))
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   env.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
    }
    wendle.setProcessEnvironment(env);
    wendle.start(QStringLiteral(WENDLE_EXECUTABLE), arguments);
  }

  QTemporaryDir Home;
};
}  // namespace

class TestSession : public QObject {
  Q_OBJECT
private slots:
  // SIGTERM, SIGINT and SIGHUP end Wendle as its Exit command does: the
  // settings are saved, then it quits with status 0. When the save fails,
  // the error goes to standard error (no box waits for a user who is gone)
  // and the status is 1.
  void signalsSaveAndQuit_data()
  {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    QTest::newRow("SIGTERM, the settings folder blocked") << SIGTERM << true;
  }
  void signalsSaveAndQuit()
  {
    QFETCH(int, signal);
    QFETCH(bool, blocked);
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("Quistel/Wendle.reg"));
    if (blocked) {
      QFile blocker(config.filePath(QStringLiteral("Quistel")));  // a file where the folder goes
      QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QProcess wendle;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    wendle.setProcessEnvironment(env);
    wendle.start(QStringLiteral(WENDLE_EXECUTABLE), {});
    QVERIFY(wendle.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(wendle.processId(), signal), 15000);
    QCOMPARE(::kill(pid_t(wendle.processId()), signal), 0);
    QVERIFY2(wendle.waitForFinished(15000), "Wendle did not end");
    QCOMPARE(wendle.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(wendle.readAllStandardError());
    if (blocked) {
      QCOMPARE(wendle.exitCode(), 1);
      const QString said = QStringLiteral("Unable to create key 'Software\\Quistel\\Wendle\\MainForm': cannot make the "
                                          "folder \"%1/Quistel\": %2")
                               .arg(config.path(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
      QVERIFY2(err.contains(said), qPrintable(err));
    } else {
      QCOMPARE(wendle.exitCode(), 0);
      QFile saved(file);
      QVERIFY(saved.open(QIODevice::ReadOnly));
      const QByteArray text = saved.readAll();
      QVERIFY(text.contains("\"FormVersion\"=dword:00000000"));
      QVERIFY(text.contains("\"Count\"=dword:00000006"));
    }
  }

  // One window per user and settings: a second start shows the first
  // window (here it was minimised) and ends; `wendle --log` runs beside it.
  void secondStartShowsTheFirstWindow()
  {
    TSessionFolders session;
    session.WriteSettings("\"ShowCmd\"=dword:00000002\n");
    QProcess first;
    session.Start(first);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(first.processId(), SIGTERM), 15000);

    QProcess second;
    session.Start(second);
    QVERIFY2(second.waitForFinished(15000), "a second window opened");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(second.readAllStandardError()), QString());

    QProcess log;
    session.Start(log, {QStringLiteral("--log")});
    QVERIFY(log.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(log.processId(), SIGTERM), 15000);
    QCOMPARE(::kill(pid_t(log.processId()), SIGTERM), 0);
    QVERIFY(log.waitForFinished(15000));
    QCOMPARE(log.exitCode(), 0);

    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
    QVERIFY(first.waitForFinished(15000));
    QCOMPARE(first.exitCode(), 0);
    QFile saved(session.Settings());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY2(saved.readAll().contains("\"ShowCmd\"=dword:00000001"), "the first window was not shown");
  }

  // A window killed outright leaves its socket behind: the next start takes
  // its place (its socket for this user only), and the one after that
  // shows the new window.
  void killedWindowLeavesNoBlock()
  {
    TSessionFolders session;
    QProcess killed;
    session.Start(killed);
    QVERIFY(killed.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(killed.processId(), SIGTERM), 15000);
    QCOMPARE(::kill(pid_t(killed.processId()), SIGKILL), 0);
    QVERIFY(killed.waitForFinished(15000));
    const QStringList left = QDir(session.Runtime()).entryList({QStringLiteral("wendle-*")}, QDir::System);
    QCOMPARE(left.size(), 1);  // the socket, without its server

    QProcess next;
    session.Start(next);
    QVERIFY(next.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(next.processId(), SIGTERM), 15000);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(QDir(session.Runtime()).filePath(left[0])).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 077, mode_t(0));

    QProcess third;
    session.Start(third);
    QVERIFY2(third.waitForFinished(15000), "a second window opened");
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(next.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(next.processId()), SIGTERM), 0);
    QVERIFY(next.waitForFinished(15000));
    QCOMPARE(next.exitCode(), 0);
    // The window that ends takes its socket with it.
    QCOMPARE(QDir(session.Runtime()).entryList({QStringLiteral("wendle-*")}, QDir::System), QStringList());
  }

  // Two starts at the same moment: one window stays, the other start ends.
  void startsAtOnceLeaveOneWindow()
  {
    TSessionFolders session;
    QProcess starts[2];
    for (QProcess& p : starts)
      session.Start(p);
    auto ended = [&] { return int(starts[0].state() == QProcess::NotRunning) + int(starts[1].state() == QProcess::NotRunning); };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 1, 15000);
    QProcess& left = starts[0].state() == QProcess::NotRunning ? starts[1] : starts[0];
    QProcess& gone = &left == &starts[0] ? starts[1] : starts[0];
    QCOMPARE(gone.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Catches(left.processId(), SIGTERM), 15000);
    QTest::qWait(500);
    QCOMPARE(left.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(left.processId()), SIGTERM), 0);
    QVERIFY(left.waitForFinished(15000));
    QCOMPARE(left.exitCode(), 0);
  }

  // On Wayland a window never learns where it stands: the position stored
  // before stays (with the window's size) for the next start on X11,
  // instead of becoming 0,0. A headless weston is the compositor.
  void waylandKeepsTheStoredPosition()
  {
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty())
      QSKIP("weston is not installed (scripts/install-deps installs it)");
    if (QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
            .entryList({QStringLiteral("libqwayland-*.so")})
            .isEmpty())
      QSKIP("Qt's Wayland plugin is not installed (qt6-wayland)");
    TSessionFolders session;
    session.WriteSettings("\"NormPos\"=\"100,120,700,570\"\n");
    QProcess compositor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.Runtime());
    compositor.setProcessEnvironment(env);
    compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=wayland-wendle"),
                              QStringLiteral("--no-config")});
    const auto stop = qScopeGuard([&] {
      compositor.terminate();
      if (!compositor.waitForFinished(5000))
        compositor.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(session.Runtime() + QStringLiteral("/wayland-wendle"))
                                 || compositor.state() == QProcess::NotRunning,
                             10000);
    if (compositor.state() == QProcess::NotRunning)
      QSKIP(qPrintable(u"weston did not start: "_qs + QString::fromLocal8Bit(compositor.readAllStandardError())));

    QProcess wendle;
    session.Start(wendle, {}, QStringLiteral("wayland-wendle"));
    QTRY_VERIFY_WITH_TIMEOUT(Catches(wendle.processId(), SIGTERM), 15000);
    QTest::qWait(1000);  // the window is mapped and configured
    QCOMPARE(::kill(pid_t(wendle.processId()), SIGTERM), 0);
    QVERIFY(wendle.waitForFinished(15000));
    QVERIFY2(wendle.exitCode() == 0, wendle.readAllStandardError().constData());
    QFile saved(session.Settings());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QVERIFY2(text.contains("\"NormPos\"=\"100,120,700,570\""), text.constData());
  }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
