/*
 * Reads a saved capture, one JSON object to a line, back into process records and words what had
 * to be left out. ReadCaptureFile checks and loads the file, ReadCaptureText splits it and hands
 * each line to FromEcsLine or FromWendleLine, and CaptureReadProblems turns the counts into
 * sentences. A line that is no event is counted rather than thrown, so it does not cost the
 * others; exceptions are for a file that is refused or cannot be opened or read.
 */
#include "CaptureFile.h"
#include "model/BoundedText.h"
#include "model/NormalProcessList.h"
#include "platform/core/TextEscapes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
QDateTime TimeOf(const QJsonValue& v)
{
  // A missing, non-string or unreadable time gives an invalid QDateTime; the line is still taken,
  // and later code tests isValid().
  return v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODateWithMs) : QDateTime();
}

// Shown as the intake shows what the system gave: bounded as it bounds it,
// escaped, names upper case. A file is anyone's text.
QString Shown(const QJsonValue& v, qsizetype maxBytes = kMaxPathBytes)
{
  return v.isString() ? VisibleText(BoundedText(v.toString(), maxBytes)) : QString();
}

QString ShownName(const QJsonValue& v)
{
  return v.isString() ? ListedName(v.toString()) : QString();
}

// Shell text already; a cut is marked, so that the cut word is not taken
// for the last argument.
QString ShownCommandLine(const QJsonValue& v)
{
  const QString given = v.toString();
  const QString bounded = BoundedText(given, kMaxCommandLineBytes);
  // A changed size shows that the text was cut. The 3 bytes held back are what the ellipsis takes
  // in UTF-8, so the marked text keeps to the same limit.
  return bounded.size() == given.size() ? bounded : BoundedText(given, kMaxCommandLineBytes - 3) + u'\u2026';
}

// A mark where events were lost: its text and time, no process.
bool LostMark(const QJsonValue& text, const QJsonValue& time, TProcessRecord& r)
{
  r.EventType = etLost;
  r.ProcessName = Shown(text, kMaxCommandLineBytes);
  r.DateTime = TimeOf(time);
  // A mark without text would say nothing, so its line counts as bad.
  return !r.ProcessName.isEmpty();
}

// Turns a name such as "SIGTERM" back into its number, 15 on Linux, by trying the C library's
// abbreviations; -1 where none fits. Numbers without an abbreviation give null and are passed
// over.
qint32 SignalNumber(const QString& name)
{
  for (int s = 1; s < 65; ++s)
    if (const char* abbrev = sigabbrev_np(s); abbrev && name == QStringLiteral("SIG") + QLatin1String(abbrev))
      return s;
  return -1;
}

// The window's JSON Lines and `--log --json`: the export's keys.
bool FromWendleLine(const QJsonObject& o, TProcessRecord& r)
{
  const QString kind = o.value(QStringLiteral("event")).toString();
  if (kind == u"Started")
    r.EventType = etStarted;
  else if (kind == u"Stopped")
    r.EventType = etStopped;
  else if (kind == u"Accessed")
    r.EventType = etAccessed;
  else if (kind == u"Lost") {
    r.Number = qint32(o.value(QStringLiteral("number")).toInteger());
    return LostMark(o.value(QStringLiteral("name")), o.value(QStringLiteral("time")), r);
  } else
    return false;
  const QJsonValue pid = o.value(QStringLiteral("pid"));
  // The pid is required: without a numeric one the line is refused. The fields below may be
  // missing and then stay empty or zero, or keep the record's default.
  if (!pid.isDouble())
    return false;
  r.ProcessID = qint32(pid.toInteger());
  r.Number = qint32(o.value(QStringLiteral("number")).toInteger());
  r.ProcessName = ShownName(o.value(QStringLiteral("name")));
  r.DateTime = TimeOf(o.value(QStringLiteral("time")));
  r.Path = Shown(o.value(QStringLiteral("path")));
  r.CommandLine = ShownCommandLine(o.value(QStringLiteral("commandLine")));
  r.ParentName = ShownName(o.value(QStringLiteral("parent")));
  r.ParentPid = qint32(o.value(QStringLiteral("parentPid")).toInteger());
  r.User = Shown(o.value(QStringLiteral("user")), kMaxNameBytes);
  // Kept as a wait status, with the exit code in the second byte: code 3 becomes 3 << 8 = 768. The
  // mask keeps a stray large number within that byte. The one text accepted here is that of a
  // program ended by exec.
  if (const QJsonValue code = o.value(QStringLiteral("exitCode")); code.isDouble())
    r.ExitStatus = qint32(code.toInteger() & 0xFF) << 8;
  else if (code.toString() == ExitStatusText(kExitStatusExec))
    r.ExitStatus = kExitStatusExec;
  if (const QJsonValue sig = o.value(QStringLiteral("exitSignal")); sig.isString()) {
    const QString text = sig.toString();
    const qint32 number = SignalNumber(text.section(u',', 0, 0));
    // A signal sits in the low bits of a wait status, with 0x80 for a core dump: "SIGSEGV, core
    // dumped" gives 11 | 0x80 = 139. This replaces a status set from exitCode; an unknown name
    // leaves it as it was.
    if (number > 0)
      r.ExitStatus = number | (text.contains(QStringLiteral("core dumped")) ? 0x80 : 0);
  }
  // Seconds in the file, milliseconds in the record: 0.005 becomes 5. Rounding keeps a binary
  // fraction just below the value from losing a millisecond.
  if (const QJsonValue life = o.value(QStringLiteral("lifetime")); life.isDouble())
    r.LifetimeMs = qRound64(life.toDouble() * 1000.0);
  r.WorkingDirectory = Shown(o.value(QStringLiteral("workingDirectory")));
  r.Unit = Shown(o.value(QStringLiteral("unit")));
  return true;
}

// `--log --json --schema ecs`.
bool FromEcsLine(const QJsonObject& o, TProcessRecord& r)
{
  if (o.value(QStringLiteral("event")).toObject().value(QStringLiteral("kind")).toString() == u"pipeline_error")
    return LostMark(o.value(QStringLiteral("message")), o.value(QStringLiteral("@timestamp")), r);
  const QJsonObject process = o.value(QStringLiteral("process")).toObject();
  // ECS holds event.type as an array; its first entry decides the kind.
  const QString type = o.value(QStringLiteral("event")).toObject().value(QStringLiteral("type")).toArray().first().toString();
  if (type == u"start")
    r.EventType = etStarted;
  else if (type == u"end")
    r.EventType = etStopped;
  else if (type == u"change")
    r.EventType = etAccessed;
  else
    return false;
  const QJsonValue pid = process.value(QStringLiteral("pid"));
  if (!pid.isDouble())
    return false;
  r.ProcessID = qint32(pid.toInteger());
  r.ProcessName = ShownName(process.value(QStringLiteral("name")));
  r.DateTime = TimeOf(o.value(QStringLiteral("@timestamp")));
  r.Path = Shown(process.value(QStringLiteral("executable")));
  r.CommandLine = ShownCommandLine(process.value(QStringLiteral("command_line")));
  const QJsonObject parent = process.value(QStringLiteral("parent")).toObject();
  r.ParentPid = qint32(parent.value(QStringLiteral("pid")).toInteger());
  r.ParentName = ShownName(parent.value(QStringLiteral("name")));
  r.User = Shown(o.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")), kMaxNameBytes);
  r.WorkingDirectory = Shown(process.value(QStringLiteral("working_directory")));
  if (const QJsonValue code = process.value(QStringLiteral("exit_code")); code.isDouble())
    r.ExitStatus = qint32(code.toInteger() & 0xFF) << 8;
  // This form is read for its start time instead of a lifetime, so the lifetime is worked out: a
  // start at 10:00:00.000 and an end at 10:00:01.250 give 1250 ms. Without both times it stays
  // unset.
  const QDateTime start = TimeOf(process.value(QStringLiteral("start")));
  if (r.EventType == etStopped && start.isValid() && r.DateTime.isValid())
    r.LifetimeMs = start.msecsTo(r.DateTime);
  return true;
}
}  // namespace

TCaptureContents ReadCaptureText(const QByteArray& text)
{
  TCaptureContents c;
  qsizetype lineNumber = 0;
  for (qsizetype at = 0; at < text.size();) {
    qsizetype end = text.indexOf('\n', at);
    if (end < 0)
      end = text.size();
    // A view into `text`, without a copy; trimming also takes off the \r of a CRLF file.
    const QByteArrayView line = QByteArrayView(text).sliced(at, end - at).trimmed();
    at = end + 1;
    // Counted before blank lines are skipped, so the numbers reported match those an editor shows.
    ++lineNumber;
    if (line.isEmpty())
      continue;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    auto record = std::make_unique<TProcessRecord>();
    const QJsonObject o = doc.object();
    // The "@timestamp" key tells the ECS form from the window's own. A reader may have filled part
    // of the record before it refuses the line; that record is thrown away with it.
    const bool read = error.error == QJsonParseError::NoError && doc.isObject()
        && (o.contains(QStringLiteral("@timestamp")) ? FromEcsLine(o, *record) : FromWendleLine(o, *record));
    if (!read) {
      ++c.BadLines;
      // The first ten numbers are enough for the message, while BadLines goes on counting.
      if (c.BadLineNumbers.size() < 10)
        c.BadLineNumbers << lineNumber;
      continue;
    }
    c.Records.push_back(std::move(record));
  }
  // The window saves newest first, a log is written oldest first: the store
  // takes the oldest first.
  auto later = [](const TProcessRecord& a, const TProcessRecord& b) {
    // Times decide where both are valid and differ; otherwise the event numbers do, as for events
    // within the same millisecond.
    if (a.DateTime.isValid() && b.DateTime.isValid() && a.DateTime != b.DateTime)
      return a.DateTime > b.DateTime;
    return a.Number > b.Number;
  };
  // Compares just the two ends and turns the whole list round; this is no sort, and records
  // between them keep their relative order. A front of 12:00:05 and a back of 12:00:01 mean newest
  // first, so the list is reversed.
  if (c.Records.size() > 1 && later(*c.Records.front(), *c.Records.back()))
    std::reverse(c.Records.begin(), c.Records.end());
  if (qsizetype(c.Records.size()) > kMaxCaptureRecords) {
    c.LeftOut = qsizetype(c.Records.size()) - kMaxCaptureRecords;
    // The oldest are at the front by now, so cutting there keeps the newest; the cut must come
    // after the reversal.
    c.Records.erase(c.Records.begin(), c.Records.begin() + c.LeftOut);
  }
  return c;
}

TCaptureContents ReadCaptureFile(const QString& path)
{
  // Looked at before it is opened: opening a FIFO waits for a writer.
  const QFileInfo info(path);
  // A path that does not exist passes this test and fails at open(), whose message gives the
  // system's reason.
  if (info.exists() && !info.isFile())
    throw std::runtime_error(
        QCoreApplication::translate("CaptureWindow", "\"%1\" is not a file that can be opened as a capture.")
            .arg(path)
            .toStdString());
  // Tested before readAll(), which takes the whole file into memory. The shift by 20 gives whole
  // MiB, rounded down: 5767168 bytes show as 5.
  if (info.size() > kMaxCaptureBytes)
    throw std::runtime_error(QCoreApplication::translate("CaptureWindow",
                                                         "\"%1\" is too large to open: %2 MiB, at most %3 MiB.")
                                 .arg(path)
                                 .arg(info.size() >> 20)
                                 .arg(kMaxCaptureBytes >> 20)
                                 .toStdString());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QCoreApplication::translate("CaptureWindow", "Cannot open \"%1\": %2").arg(path, file.errorString()).toStdString());
  const QByteArray text = file.readAll();
  // readAll() has no way to return a failure, so a read that broke off shows up here and not as a
  // shorter capture.
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error(
        QCoreApplication::translate("CaptureWindow", "Cannot read \"%1\": %2").arg(path, file.errorString()).toStdString());
  return ReadCaptureText(text);
}

QString CaptureReadProblems(const TCaptureContents& c, const QString& fileName)
{
  QStringList parts;
  if (c.BadLines > 0) {
    QStringList numbers;
    for (const qsizetype n : c.BadLineNumbers)
      numbers << QString::number(n);
    QString which = numbers.size() == 1
        ? QCoreApplication::translate("CaptureWindow", "line %1").arg(numbers.first())
        : QCoreApplication::translate("CaptureWindow", "lines %1 and %2", "the numbers before the last, then the last")
              .arg(numbers.mid(0, numbers.size() - 1).join(QStringLiteral(", ")), numbers.last());
    // More bad lines than numbers kept: the list ends in dots, so it is not taken for complete.
    if (c.BadLines > c.BadLineNumbers.size())
      which = QCoreApplication::translate("CaptureWindow", "lines %1, ...").arg(numbers.join(QStringLiteral(", ")));
    // The plural text has its count filled in first, with %1 and %2 put back as themselves, so
    // that the last arg() serves both forms. That call takes file name and lines together, so a
    // "%2" within a file name is left alone.
    parts << (c.BadLines == 1
                  ? QCoreApplication::translate("CaptureWindow",
                                                "1 line of %1 could not be read as an event (%2) and is left out.")
                  : QCoreApplication::translate("CaptureWindow",
                                                "%3 lines of %1 could not be read as events (%2) and are left out.")
                                    .arg(QStringLiteral("%1"), QStringLiteral("%2"), QString::number(c.BadLines)))
                 .arg(fileName, which);
  }
  if (c.LeftOut > 0)
    parts << QCoreApplication::translate("CaptureWindow", "Only the newest %1 events are shown; %2 older ones are left out.")
                 .arg(kMaxCaptureRecords)
                 .arg(c.LeftOut);
  return parts.join(u' ');
}
