#pragma once
// A saved capture read back: the JSON Lines the window's save dialog writes
// (newest first) or `wendle --log --json` writes (oldest first, in either
// schema), as records in the order the store takes them. QtCore only.
//
// Contract:
// - ReadCaptureFile throws std::runtime_error with a message for the user
//   where the file cannot be opened or read, is no regular file (a FIFO or a
//   device would never end, or never begin) or is larger than
//   kMaxCaptureBytes (it is read whole); a line it cannot read as an
//   event (not JSON, no event kind or PID, an unknown kind) is left out and
//   counted, and the first few of their numbers are kept: never a failure.
// - A record read back holds what the line says, in the form the intake
//   gives it (names upper case and escaped as the list shows them), so
//   saving it again writes the same line.
// - At most kMaxCaptureRecords are kept, the newest; the rest are counted.
#include "model/ProcessRecord.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

inline constexpr qsizetype kMaxCaptureRecords = 1000000;
// About three times what kMaxCaptureRecords lines of a log take.
inline constexpr qint64 kMaxCaptureBytes = qint64(1) << 30;

struct TCaptureContents {
  std::vector<std::unique_ptr<TProcessRecord>> Records;  // oldest first
  qsizetype BadLines = 0;
  QList<qsizetype> BadLineNumbers;  // the first ten, counting from 1
  qsizetype LeftOut = 0;  // readable, but past kMaxCaptureRecords
};

TCaptureContents ReadCaptureFile(const QString& path);
// The same from the file's bytes.
TCaptureContents ReadCaptureText(const QByteArray& text);

// One sentence naming what was left out ("2 lines of events.jsonl could not
// be read (lines 4 and 9) and are left out."); empty when nothing was.
QString CaptureReadProblems(const TCaptureContents& contents, const QString& fileName);
