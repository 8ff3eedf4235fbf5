#include "ProcessRecord.h"

#include <cstring>
#include <sys/wait.h>

QString EventTypeToText(TProcessEventType type)
{
  switch (type) {
  case etAccessed:
    return QStringLiteral("Accessed");
  case etStarted:
    return QStringLiteral("Started");
  case etStopped:
    return QStringLiteral("Stopped");
  case etLost:
    return QStringLiteral("Lost");
  }
  return QString();
}

QString ExitStatusText(qint32 status)
{
  if (status < 0)
    return QString();
  if (status == kExitStatusExec)
    return QStringLiteral("exec");
  if (WIFEXITED(status))
    return QString::number(WEXITSTATUS(status));
  if (!WIFSIGNALED(status))
    return QString::number(status);
  const int signal = WTERMSIG(status);
  const char* abbrev = sigabbrev_np(signal);
  QString text = abbrev ? QStringLiteral("SIG") + QLatin1String(abbrev) : QStringLiteral("signal %1").arg(signal);
  if (WCOREDUMP(status))
    text += QStringLiteral(", core dumped");
  return text;
}
