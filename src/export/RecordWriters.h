#pragma once
// Event records for scripts: CSV (RFC 4180: a heading line of the column
// captions, CRLF line ends, a field quoted when it holds a comma, a quote or
// a line end, quotes doubled) and JSON Lines (one object per record, every
// field, ended by LF), both UTF-8 without a byte-order mark. Control
// characters in names and paths pass through the formats' own escaping; a
// byte that is not UTF-8 is written "\xHH", as the list shows it.
// A CSV text that a spreadsheet would read as a formula (it begins with =,
// +, -, @, a tab or a carriage return) is written after a ' that keeps it
// text; JSON Lines carries every text exactly.
//
// Contract of SaveRecordsFile: the file is replaced atomically; every failure
// is thrown as std::runtime_error with a message for the user.
#include "model/EventFields.h"
#include "model/EventTimeText.h"
#include "model/EventStore.h"

#include <QByteArray>

enum class TRecordFormat { Csv, JsonLines };

QByteArray CsvHeading();
QByteArray CsvLine(const TProcessRecord& record);
QByteArray JsonLine(const TProcessRecord& record);
// JsonLine(record) added to `out`, without a line of its own in between.
void AppendJsonLine(QByteArray& out, const TProcessRecord& record);

// Replaces the file at `path` with `data` atomically; a failure throws
// std::runtime_error "Cannot save "<path>": <the system's reason>" and leaves
// the old file as it was.
void SaveWholeFile(const QString& path, const QByteArray& data);

// Every record of the store, in the list's order (newest first).
QByteArray RecordsText(const TEventStore& store, TRecordFormat format);
void SaveRecordsFile(const QString& path, const TEventStore& store, TRecordFormat format);
