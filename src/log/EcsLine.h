#pragma once
// One event as a line in the Elastic Common Schema (ECS 8), for log
// pipelines that take its field names and types as they are: `@timestamp`
// (date), `event.kind` "event", `event.category` ["process"], `event.type`
// ["start"], ["end"] or ["change"], and what the record knows of
// `process.*` (pid, name, executable, args, args_count, command_line,
// working_directory, start, end, exit_code, uptime, parent.pid,
// parent.name) and `user.*` (name, id), nested as ECS documents are. A field
// the record does not have is left out rather than null. QtCore only.
#include "model/ProcessRecord.h"

#include <QByteArray>
#include <QStringList>

inline constexpr char kEcsVersion[] = "8.11.0";

// The names the capture gave a process and its parent, before the list
// upper-cased them: ECS wants a program's own name. Empty where none was
// given (the record's are used then).
struct TGivenNames {
  QString Name;
  QString ParentName;
};

void AppendEcsLine(QByteArray& out, const TProcessRecord& record, const TGivenNames& given);

// The arguments a shell reads from `commandLine` as the record writes it
// (plain words, '...' and $'...' quotes, backslash escapes).
QStringList ShellWords(const QString& commandLine);
