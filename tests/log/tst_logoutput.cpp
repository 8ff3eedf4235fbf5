// The log's output that takes nothing for a while: a pipe nobody reads.
#include "log/EventLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Reads what waits in the pipe, letting the log write meanwhile.
QByteArray ReadFor(int fd, int ms)
{
  QByteArray got;
  QElapsedTimer t;
  t.start();
  char buf[65536];
  while (t.elapsed() < ms) {
    // The loop waits, as the log's does, which writes then.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
    const ssize_t n = fd < 0 ? 0 : ::read(fd, buf, sizeof buf);
    if (n > 0)
      got.append(buf, n);
  }
  return got;
}
}  // namespace

class TestLogOutput : public QObject {
  Q_OBJECT
private slots:
  // While nobody reads, the capture goes on into a bounded buffer; what is
  // beyond the bound is counted, and once the reader takes the lines a line
  // says how many were lost there, before the lines of later events.
  void unreadOutputLosesLinesWithAWord_data()
  {
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("ecs");
    QTest::addColumn<QByteArray>("markedBy");  // what else the mark's line holds
    QTest::newRow("plain") << false << false << QByteArray(" Lost ");
    QTest::newRow("json") << true << false << QByteArray("\"event\":\"Lost\"");
    QTest::newRow("ecs") << true << true << QByteArray("\"kind\":\"pipeline_error\"");
  }
  void unreadOutputLosesLinesWithAWord()
  {
    QFETCH(bool, json);
    QFETCH(bool, ecs);
    QFETCH(QByteArray, markedBy);
    int pipe[2];
    QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);  // the test's end; the log's blocks, as a standard output does
    ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);  // the smallest: full after a few lines
    TLogOptions options;
    options.Accessed = options.Stopped = false;
    options.MostPendingBytes = 16 * 1024;
    options.Json = json;
    options.Ecs = ecs;
    QTemporaryDir dir;
    options.SettingsFile = dir.filePath(QStringLiteral("none.reg"));
    const QString name = QStringLiteral("wendle-flood-%1").arg(QRandomGenerator::global()->generate(), 0, 16);
    const QString program = dir.filePath(name);
    QVERIFY(QFile::copy(QStringLiteral("/bin/true"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    {
      TEventLog log(options, pipe[1]);
      QString error;
      QVERIFY2(log.Start(error), qPrintable(error));
      const QByteArray program8 = QFile::encodeName(program);
      const auto run = [&](int times) {
        for (int i = 0; i < times; ++i) {
          char* argv[] = {const_cast<char*>(program8.constData()), nullptr};
          pid_t pid = 0;
          QCOMPARE(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
          while (waitpid(pid, nullptr, WNOHANG) == 0)
            QCoreApplication::processEvents();
          QCoreApplication::processEvents();
        }
      };
      const int flood = 400;  // lines of 120 bytes or so: far beyond the bound
      run(flood);
      ReadFor(-1, 1500);  // the last ones seen by the look once a second, if need be
      QByteArray out = ReadFor(pipe[0], 2000);
      const QByteArray upper = name.toUpper().toUtf8();
      QList<QByteArray> lines;
      qsizetype mark = -1, written = 0, after = -1;
      quint64 lost = 0;
      // Once the reader is back, a program's line comes after the mark.
      for (int attempt = 0; attempt < 5 && after < 0; ++attempt) {
        run(1);
        out += ReadFor(pipe[0], 1000);
        lines = out.split('\n');
        lines.removeLast();  // whole lines only: a read may end inside one
        mark = -1, written = 0, after = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
          const QByteArray& line = lines[i];
          if (const qsizetype at = line.indexOf("events were lost here: the lines of "); at >= 0 && mark < 0) {
            mark = i;
            lost = line.mid(at + 36).split(' ').value(0).toULongLong();
            QVERIFY2(line.contains(markedBy), line.constData());
          } else if (line.toUpper().contains(upper)) {
            ++written;
            if (mark >= 0)
              after = i;
          }
        }
      }
      QVERIFY2(mark >= 0, "no line says that lines were lost");
      QVERIFY(lost > 0);
      QVERIFY2(written + qsizetype(lost) >= flood + 1, qPrintable(QStringLiteral("%1 + %2").arg(written).arg(lost)));
      QVERIFY2(after > mark, "no line of a later event after the mark");
      QVERIFY(written < flood);
      if (json && !ecs) {
        // Each mark stands where its lines went missing: a gap in the
        // numbers ends at a mark as long as it says, and nothing else has one.
        QString wrong;
        qint64 previous = -1;
        for (const QByteArray& line : lines) {
          if (line.isEmpty())
            continue;
          const QJsonObject o = QJsonDocument::fromJson(line).object();
          const qint64 number = o.value(QStringLiteral("number")).toInteger();
          const qint64 gap = previous < 0 ? 0 : number - previous - 1;
          const bool isMark = o.value(QStringLiteral("event")).toString() == QStringLiteral("Lost");
          const qint64 said =
              isMark ? o.value(QStringLiteral("name")).toString().section(QLatin1Char(' '), 7, 7).toLongLong() : 0;
          if (gap != said)
            wrong += QStringLiteral(" %1 after %2%3")
                         .arg(number)
                         .arg(previous)
                         .arg(isMark ? QStringLiteral(" (a mark of %1)").arg(said) : QString());
          previous = number;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
      }
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
};

QTEST_GUILESS_MAIN(TestLogOutput)
#include "tst_logoutput.moc"
