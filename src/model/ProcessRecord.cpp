/*
 * Turns event types and wait statuses into text; the script word and the translated one come from
 * the same switch, so they cannot drift apart.
 */
#include "ProcessRecord.h"

#include <QCoreApplication>
#include <cstring>
#include <sys/wait.h>

namespace {
const char* EventTypeWord(TProcessEventType type)
{
  switch (type) {
  case etAccessed:
    return QT_TRANSLATE_NOOP("EventType", "Accessed");
  case etStarted:
    return QT_TRANSLATE_NOOP("EventType", "Started");
  case etStopped:
    return QT_TRANSLATE_NOOP("EventType", "Stopped");
  case etLost:
    return QT_TRANSLATE_NOOP("EventType", "Lost");
  }
  // Reached by a value outside the enumerators; both callers turn the null into an empty text.
  return nullptr;
}
}  // namespace

QString EventTypeDisplayText(TProcessEventType type)
{
  const char* word = EventTypeWord(type);
  return word ? QCoreApplication::translate("EventType", word) : QString();
}

QString EventTypeToText(TProcessEventType type)
{
  const char* word = EventTypeWord(type);
  return word ? QString::fromLatin1(word) : QString();
}

QString ExitStatusText(qint32 status)
{
  if (status < 0)
    return QString();
  // Must come before WIFEXITED: 0x10000 has its low seven bits clear and would read as exit code
  // 0.
  if (status == kExitStatusExec)
    return QStringLiteral("exec");
  if (WIFEXITED(status))
    return QString::number(WEXITSTATUS(status));
  if (!WIFSIGNALED(status))
    return QString::number(status);
  const int signal = WTERMSIG(status);
  const char* abbrev = sigabbrev_np(signal);
  // The abbreviation lacks "SIG" and is null for real-time signals: status 139 gives "SIGSEGV,
  // core dumped", 34 gives "signal 34".
  QString text = abbrev ? QStringLiteral("SIG") + QLatin1String(abbrev) : QStringLiteral("signal %1").arg(signal);
  if (WCOREDUMP(status))
    text += QStringLiteral(", core dumped");
  return text;
}
