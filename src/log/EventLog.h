#pragma once
// The mode without a display: the process events taken in as the window
// takes them in (the same capture, kinds and normal-process rule), each
// written to standard output as one line as it happens. QtCore only.
//
// Contract:
// - Start() connects and subscribes; false, with a message, where the
//   process events cannot be had.
// - A line is never split or lost: lines are buffered while the event loop
//   is busy and written when it is idle (at once under a light load), and
//   Flush() writes what is left. Into a file (or /dev/null), where nobody
//   waits on each line, they are gathered up to kLogFileChunk bytes and
//   written at the latest kLogFileDelayMs after the first of them.
// - Names and paths keep one event on one line: JSON escapes control
//   characters, the plain form writes them as visible escapes.
// - An output that cannot take more for a while (a pipe or terminal nobody
//   reads) never holds up the capture: its lines wait in memory, at most
//   MostPendingBytes of them, and are written as it takes them. Lines
//   beyond that are not written; once there is room again, a line says
//   where and how many were lost. Where the capture itself lost events (the
//   kernel's queue overflowed), a line says so among the others.
#include "EcsLine.h"
#include "capture/EventIntake.h"
#include "capture/WmiConnection.h"
#include "model/EventStore.h"
#include "model/NormalProcessList.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <optional>

struct TLogOptions {
  bool Json = false;
  bool Ecs = false;  // JSON with the Elastic Common Schema's fields (EcsLine.h)
  bool Placement = false;  // read working directories and units (ECS does anyway)
  bool Started = true;
  bool Stopped = true;
  bool Accessed = true;
  bool HideNormal = false;
  QString ProcRoot = QStringLiteral("/proc");
  QString SettingsFile;  // empty: the user's settings file
  // The most that waits for an output that takes nothing.
  qsizetype MostPendingBytes = 8 << 20;
};

// Reads the options after the program name (--log itself is allowed and
// means nothing more); nullopt with a message for anything it does not know,
// and for a list of kinds that names none.
std::optional<TLogOptions> ParseLogOptions(const QStringList& arguments, QString& error);

// The normal-process list as the window stored it, or the defaults.
void LoadStoredNormalList(const QString& settingsFile, TNormalProcessList& list);

// "17 - BASH Started 2011-03-14T10:15:30.250+01:00 /usr/bin/bash 2468": the
// report's line, with the time in ISO 8601 for logs, added to `out`.
void AppendPlainLogLine(QByteArray& out, const TProcessRecord& record);

// What a file's lines are gathered to, and how long the first may wait.
constexpr qsizetype kLogFileChunk = 32 * 1024;
constexpr int kLogFileDelayMs = 1000;

class TEventLog : public QObject {
public:
  TEventLog(const TLogOptions& options, int fd);
  ~TEventLog() override;

  bool Start(QString& error);
  // After Start: the capture looks at /proc once a second (no privilege).
  bool LooksOnceASecond() const;
  // ... though this user may run the capture helper: the helper failed.
  bool HelperRefused() const;
  // ... and why, where that is more than a want of privilege; else empty.
  QString Refusal() const;
  // ... why the kernel's programs did not load here (CaptureKernelRefusal),
  // where the process connector serves in this process instead; else empty.
  QString KernelRefusal() const;
  // Which feed serves the events (CaptureFeed); empty while it looks once a second.
  QString Feed() const;
  // Writes what is buffered, waiting at most a second or two for an
  // output that takes nothing; false once the output cannot be written.
  bool Flush();
  // The errno of the write that failed, 0 while every write succeeded.
  int WriteError() const { return FWriteError; }

private:
  void Take(const TSWbemObject& event, const TSWbemNamedValueSet* context);
  // Writes the newest record's line, or counts it lost where too much waits.
  void WriteNewest(const TGivenNames& given = {});
  // Says where lines were lost, once there is room again.
  void MarkUnwritten();
  void FlushOrEnd();
  // Writes what it can; with `waitMs`, waits that long at most for an output
  // that takes nothing. False on a failed write.
  bool Drain(int waitMs);

  TLogOptions FOptions;
  int FFd;
  int FOut;  // FFd, or a description of its own that does not block
  bool FSocket = false;  // written with send(), which can be told not to block
  QSocketNotifier* FWritable = nullptr;  // while lines wait for the output
  qsizetype FSent = 0;  // of FPending, written already
  quint64 FUnwritten = 0;  // lines lost since the output last took them
  TNormalProcessList FNormal;
  TEventStore FStore;
  TIntake FIntake{FStore, FNormal};
  TWmiConnection FWmi;
  QByteArray FPending;
  bool FFlushQueued = false;
  bool FFlushWhenIdle = false;  // the event loop's dispatcher says when it waits
  bool FToFile = false;
  int FWriteError = 0;
};
