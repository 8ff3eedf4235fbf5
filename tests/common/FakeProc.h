#pragma once
// A small /proc tree in a temporary folder: one folder per process with the
// files the reader uses. Lets tests set up names, links and counters that a
// real system would not produce on demand.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

struct TFakeProcess {
  int Pid = 100;
  QByteArray Comm = "prog";
  int ParentPid = 1;
  unsigned Flags = 0x00400100;  // an ordinary user process
  unsigned long long StartTicks = 1000;
  unsigned long long UserTicks = 0;
  int Threads = 1;
  QByteArray Cmdline;  // NUL-separated, as the kernel writes it
  QByteArray ExeTarget;  // empty: no exe link (unreadable)
};

class TFakeProc {
public:
  TFakeProc() { QVERIFY(FDir.isValid()); }
  QString Root() const { return FDir.path(); }

  void Write(const TFakeProcess& p)
  {
    const QString dir = Root() + u'/' + QString::number(p.Pid);
    QDir().mkpath(dir);
    const QByteArray stat = QByteArray::number(p.Pid) + " (" + p.Comm + ") S " + QByteArray::number(p.ParentPid)
        + " 1 1 0 -1 " + QByteArray::number(p.Flags) + " 10 0 0 0 " + QByteArray::number(p.UserTicks) + " 0 0 0 20 0 "
        + QByteArray::number(p.Threads) + " 0 " + QByteArray::number(p.StartTicks)
        + " 1000000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
    WriteFile(dir + QStringLiteral("/stat"), stat);
    WriteFile(dir + QStringLiteral("/cmdline"), p.Cmdline);
    QFile::remove(dir + QStringLiteral("/exe"));
    if (!p.ExeTarget.isEmpty())
      QVERIFY(QFile::link(QFile::decodeName(p.ExeTarget), dir + QStringLiteral("/exe")));
  }
  void Remove(int pid) { QDir(Root() + u'/' + QString::number(pid)).removeRecursively(); }

private:
  static void WriteFile(const QString& path, const QByteArray& data)
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
  }
  QTemporaryDir FDir;
};
