// The end of a session as the system signals it, sent to a real Wendle.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>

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
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
