#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

// The kind of a process event. One byte; values outside the three named ones
// can occur (a damaged record) and must still be handled by the texts below.
enum TProcessEventType : std::uint8_t {
  etAccessed = 0,
  etStarted = 1,
  etStopped = 2,
  // No process's event: a mark where events were lost, its name telling
  // how many and why.
  etLost = 3,
};

// "Accessed", "Started", "Stopped", "Lost"; the empty text for any other value.
// The words scripts read (CSV, JSON Lines, the log).
QString EventTypeToText(TProcessEventType type);
// The same word in the user's language, as the list and the report show it.
QString EventTypeDisplayText(TProcessEventType type);

// How a process ended from its wait status: "3" (its exit code), "SIGKILL"
// (the signal that ended it; "SIGSEGV, core dumped"); empty for none (-1).
QString ExitStatusText(qint32 status);
// The ExitStatus of a program run that ended because its process exec'd
// another program ("exec"); beyond any wait status.
constexpr qint32 kExitStatusExec = 0x10000;
// Whether `status` is a wait status (a process that ended).
inline bool IsWaitStatus(qint32 status)
{
  return status >= 0 && status < kExitStatusExec;
}

// One event, filled once by the intake and never changed afterwards.
struct TProcessRecord {
  qint32 Number = 0;
  QString ProcessName;
  TProcessEventType EventType = etAccessed;
  QDateTime DateTime;  // local time at which the event was taken in
  QString Path;  // empty when the source had none
  qint32 ProcessID = 0;
  // What the optional columns show; empty where the source did not tell.
  QString CommandLine;  // arguments joined by spaces, quoted where needed
  qint32 ParentPid = 0;  // 0: none known
  QString ParentName;
  QString User;  // the user's name, else the number
  qint32 ExitStatus = -1;  // Stopped rows from the kernel's events: the wait status
  qint64 LifetimeMs = -1;  // Stopped rows: from its start to the event
  // Another user's process: Linux shows its path and exit status to that
  // user and root alone, so they are empty here.
  bool PrivateWithheld = false;
  QString WorkingDirectory;  // escaped as the list shows it
  QString Unit;  // the systemd unit or container; escaped likewise
  // Set by the store as it takes the record: unique for the run and never
  // reused, unlike Number (restarted by Clear). Lets a view keep work done
  // for a record while it moves down the list.
  quint64 Serial = 0;
};
