#pragma once
// Real programs with names no other process on the machine has: a copy of a
// system binary under a unique file name in a temporary folder, started and
// stopped by the test.
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TTestProgram {
public:
  // Copies `binary` to a fresh folder as "<stem>-<random hex>".
  explicit TTestProgram(const QString& binary, const QString& stem = QStringLiteral("wendle-probe"))
  {
    Name = stem + u'-' + QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 16);
    Path = FDir.path() + u'/' + Name;
    FOk = FDir.isValid() && QFile::copy(binary, Path)
        && QFile::setPermissions(
              Path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::ExeUser);
  }
  ~TTestProgram() { Stop(); }

  bool Start(const QStringList& args)
  {
    if (!FOk)
      return false;
    FProcess = std::make_unique<QProcess>();
    if (!WorkingDirectory.isEmpty())
      FProcess->setWorkingDirectory(WorkingDirectory);
    FProcess->start(Path, args);
    if (!FProcess->waitForStarted(5000))
      return false;
    Pid = qint32(FProcess->processId());
    return true;
  }
  void Stop()
  {
    if (FProcess && FProcess->state() != QProcess::NotRunning) {
      FProcess->kill();
      FProcess->waitForFinished(5000);
    }
  }
  bool WaitForFinished(int ms = 10000) { return FProcess && FProcess->waitForFinished(ms); }
  // Ends what the program reads on its standard input.
  void CloseInput()
  {
    if (FProcess)
      FProcess->closeWriteChannel();
  }

  QString Name;
  QString Path;
  qint32 Pid = 0;
  QString WorkingDirectory;  // where it starts; empty: the test's own

private:
  QTemporaryDir FDir;
  bool FOk = false;
  std::unique_ptr<QProcess> FProcess;
};
