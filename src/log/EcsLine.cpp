/*
 * Turns one process record into one line of compact JSON, appended to the caller's buffer, and
 * splits a recorded command line into words. AppendEcsLine builds nested objects for the event,
 * the process and the user, inserts optional fields where the record has a value, then joins them
 * and ends the line with a newline. A record of lost events leaves early with a message and no
 * process. ShellWords supplies the argument list, while the command line itself goes out as
 * recorded. User ids are cached between calls.
 */
#include "EcsLine.h"
#include "model/BoundedText.h"
#include "model/EventTimeText.h"
#include "model/NormalProcessList.h"
#include "platform/core/TextEscapes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <pwd.h>
#include <sys/wait.h>
#include <vector>

namespace {
// ECS keeps a user's id as a keyword: the number as text. The record holds
// the name (the number where the user has none): looked up once per name.
QString UserId(const QString& user)
{
  // Failed lookups are kept too, as an empty id, so an unknown name costs one lookup. Entries last
  // as long as the program, so a later account change is not seen. Nothing locks the table:
  // callers must stay on one thread.
  static QHash<QString, QString> ids;
  if (const auto it = ids.constFind(user); it != ids.cend())
    return *it;
  bool number = false;
  user.toUInt(&number);
  QString id = number ? user : QString();
  if (!number) {
    passwd entry{};
    passwd* found = nullptr;
    // Holds the strings `entry` points to, so it has to outlive the use of `found`. An entry too
    // big for it makes the call fail, which leaves the id empty.
    std::vector<char> buffer(16384);
    if (::getpwnam_r(user.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
      id = QString::number(found->pw_uid);
  }
  ids.insert(user, id);
  return id;
}

// The name as given, bounded as the record bounds it; the record's own
// (upper case) where none was given.
QString GivenName(const QString& given, const QString& listed)
{
  return given.isEmpty() ? RealText(listed) : BoundedText(given, kMaxNameBytes);
}

// Takes the UTC offset from `like`, so that a computed time reads in the same offset as the
// event's own.
QString IsoTime(qint64 msSinceEpoch, const QDateTime& like)
{
  return IsoTimeWithOffset(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::OffsetFromUTC, like.offsetFromUtc()));
}
}  // namespace

// Quoted and plain parts that touch form one word: a'b c'd gives "ab cd", and '' alone gives an
// empty word. Only a space separates words.
QStringList ShellWords(const QString& text)
{
  QStringList words;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    while (i < n && text[i] == u' ')
      ++i;
    // Without this, trailing spaces would add an empty word.
    if (i >= n)
      break;
    QString word;
    while (i < n && text[i] != u' ') {
      const QChar c = text[i];
      if (c == u'\'') {
        const qsizetype end = text.indexOf(u'\'', i + 1);
        // An unclosed quote runs to the end of the text; `i` then becomes n + 1, which ends both
        // loops.
        const qsizetype stop = end < 0 ? n : end;
        word += QStringView(text).mid(i + 1, stop - i - 1);
        i = stop + 1;
      } else if (c == u'$' && i + 1 < n && text[i + 1] == u'\'') {
        // $'...': the escapes VisibleText writes, and \' for a quote.
        QString raw;
        i += 2;
        while (i < n && text[i] != u'\'') {
          // A backslash is taken together with the character after it, so in \\' the second
          // backslash cannot escape the quote, which closes the part.
          if (text[i] == u'\\' && i + 1 < n) {
            if (text[i + 1] == u'\'')
              raw += u'\'';
            else
              raw += QStringView(text).mid(i, 2);
            i += 2;
          } else {
            raw += text[i++];
          }
        }
        ++i;
        word += RealText(raw);
      } else if (c == u'\\' && i + 1 < n) {
        word += text[i + 1];
        i += 2;
      } else {
        word += c;
        ++i;
      }
    }
    words << word;
  }
  return words;
}

void AppendEcsLine(QByteArray& out, const TProcessRecord& r, const TGivenNames& given)
{
  if (r.EventType == etLost) {
    // No process's event: the pipeline lost some, which the message tells.
    const QJsonObject line{
        {QStringLiteral("@timestamp"), IsoTimeWithOffset(r.DateTime)},
        {QStringLiteral("ecs"), QJsonObject{{QStringLiteral("version"), QLatin1String(kEcsVersion)}}},
        {QStringLiteral("event"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("pipeline_error")},
                                              {QStringLiteral("category"), QJsonArray{QStringLiteral("process")}}}},
        {QStringLiteral("message"), r.ProcessName}};
    out += QJsonDocument(line).toJson(QJsonDocument::Compact);
    out += '\n';
    return;
  }
  static const QString eventTypes[] = {QStringLiteral("change"), QStringLiteral("start"), QStringLiteral("end")};
  QJsonObject event{{QStringLiteral("kind"), QStringLiteral("event")},
                    {QStringLiteral("category"), QJsonArray{QStringLiteral("process")}}};
  // The event type is the index, so the order of `eventTypes` must follow the enum's. Values above
  // etStopped get no type.
  if (r.EventType <= etStopped)
    event.insert(QStringLiteral("type"), QJsonArray{eventTypes[r.EventType]});

  QJsonObject process{{QStringLiteral("pid"), r.ProcessID}};
  const QString path = RealText(r.Path);
  const QStringList args = ShellWords(r.CommandLine);
  process.insert(QStringLiteral("name"), GivenName(given.Name, r.ProcessName));
  if (!path.isEmpty())
    process.insert(QStringLiteral("executable"), path);
  if (!r.CommandLine.isEmpty()) {
    process.insert(QStringLiteral("command_line"), r.CommandLine);
    process.insert(QStringLiteral("args"), QJsonArray::fromStringList(args));
    process.insert(QStringLiteral("args_count"), qint64(args.size()));
  }
  if (!r.WorkingDirectory.isEmpty())
    process.insert(QStringLiteral("working_directory"), RealText(r.WorkingDirectory));
  const qint64 at = r.DateTime.toMSecsSinceEpoch();
  if (r.EventType == etStarted)
    process.insert(QStringLiteral("start"), IsoTimeWithOffset(r.DateTime));
  if (r.EventType == etStopped) {
    process.insert(QStringLiteral("end"), IsoTimeWithOffset(r.DateTime));
    // A negative lifetime leaves out both fields. With 2500 ms and an end at 10:15:30.250, the
    // start is 10:15:27.750 and the uptime 2, in whole seconds.
    if (r.LifetimeMs >= 0) {
      process.insert(QStringLiteral("start"), IsoTime(at - r.LifetimeMs, r.DateTime));
      process.insert(QStringLiteral("uptime"), r.LifetimeMs / 1000);
    }
    // ECS has no field for a signal: a process a signal ended has no code.
    if (IsWaitStatus(r.ExitStatus) && WIFEXITED(r.ExitStatus))
      process.insert(QStringLiteral("exit_code"), WEXITSTATUS(r.ExitStatus));
  }
  if (r.ParentPid > 0) {
    QJsonObject parent{{QStringLiteral("pid"), r.ParentPid}};
    if (!r.ParentName.isEmpty())
      parent.insert(QStringLiteral("name"), GivenName(given.ParentName, r.ParentName));
    process.insert(QStringLiteral("parent"), parent);
  }

  QJsonObject line{{QStringLiteral("@timestamp"), IsoTimeWithOffset(r.DateTime)},
                   {QStringLiteral("ecs"), QJsonObject{{QStringLiteral("version"), QLatin1String(kEcsVersion)}}},
                   {QStringLiteral("event"), event},
                   {QStringLiteral("process"), process}};
  if (!r.User.isEmpty()) {
    QJsonObject user{{QStringLiteral("name"), RealText(r.User)}};
    if (const QString id = UserId(RealText(r.User)); !id.isEmpty())
      user.insert(QStringLiteral("id"), id);
    line.insert(QStringLiteral("user"), user);
  }
  out += QJsonDocument(line).toJson(QJsonDocument::Compact);
  out += '\n';
}
