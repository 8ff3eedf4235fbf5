#include "RecordWriters.h"
#include "platform/core/TextEscapes.h"
#include "platform/core/UserNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <charconv>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void AppendInteger(QByteArray& out, qint64 n)
{
  // The longest qint64, -9223372036854775808, takes 20 characters, so the conversion cannot run
  // out of room. to_chars writes no terminator; the length comes from its end pointer.
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, n).ptr - text);
}

// "1.500": milliseconds as seconds.
void AppendSeconds(QByteArray& out, qint64 ms)
{
  // The sign is written apart because division drops it for small values: -500 / 1000 is 0, yet
  // the text must be "-0.500".
  if (ms < 0) {
    out += '-';
    ms = -ms;
  }
  AppendInteger(out, ms / 1000);
  const int frac = int(ms % 1000);
  // Zeros are kept on the left: 1007 ms leaves frac 7 and ends in ".007".
  const char text[4] = {'.', char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
  out.append(text, 4);
}

void AppendTime(QByteArray& out, const QDateTime& time)
{
  char text[kIsoTimeMaxLength];
  out.append(text, WriteIsoTimeWithOffset(time, text));
}

void AppendCsvField(QByteArray& out, const TFieldValue& value)
{
  switch (value.Kind) {
  case TFieldValue::Null:
    return;
  case TFieldValue::Integer:
    AppendInteger(out, value.Number);
    return;
  case TFieldValue::Seconds:
    AppendSeconds(out, value.Number);
    return;
  case TFieldValue::Time:
    AppendTime(out, *value.DateTime);
    return;
  case TFieldValue::Text:
    break;
  }
  QByteArray text = Utf8Text(value.String);
  // A spreadsheet takes a cell that begins with one of these for a formula
  // (a tab or carriage return may stand before one): any user can name a
  // program "=1+1". A ' before it keeps it text, as in a cell typed by hand.
  if (!text.isEmpty() && QByteArrayView("=+-@\t\r").contains(text[0]))
    text.prepend('\'');
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r')) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonEscaped(QByteArray& out, const QByteArray& utf8)
{
  static const char hex[] = "0123456789abcdef";
  for (const char c : utf8) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the test for control
    // characters below.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (u < 0x20 || u == 0x7F) {
        out += "\\u00";
        out += hex[u >> 4];
        out += hex[u & 0xF];
      } else {
        out += c;
      }
    }
  }
}

void AppendJsonString(QByteArray& out, QStringView text)
{
  out += '"';
  // Most texts are printable ASCII and need no escape: copied a character
  // at a time into room made once, with no UTF-8 copy of their own (every
  // log line has several).
  const qsizetype start = out.size();
  out.resize(start + text.size());
  char* p = out.data() + start;
  qsizetype i = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x20 || c >= 0x7F || c == u'"' || c == u'\\')
      break;
    p[i] = char(c);
  }
  out.resize(start + i);
  if (i < text.size())
    AppendJsonEscaped(out, Utf8Text(text.mid(i)));
  out += '"';
}

void AppendJsonValue(QByteArray& out, const TFieldValue& value)
{
  switch (value.Kind) {
  case TFieldValue::Null:
    out += "null";
    break;
  case TFieldValue::Integer:
    AppendInteger(out, value.Number);
    break;
  case TFieldValue::Seconds:
    AppendSeconds(out, value.Number);
    break;
  case TFieldValue::Time:
    out += '"';
    AppendTime(out, *value.DateTime);
    out += '"';
    break;
  case TFieldValue::Text:
    AppendJsonString(out, value.String);
    break;
  }
}
}  // namespace

QByteArray CsvHeading()
{
  QByteArray out;
  for (const TEventField& f : kEventFields) {
    if (!out.isEmpty())
      out += ',';
    AppendCsvField(out, TFieldValue{TFieldValue::Text, 0, QString::fromLatin1(f.CsvCaption)});
  }
  return out + "\r\n";
}

QByteArray CsvLine(const TProcessRecord& record)
{
  QByteArray out;
  bool first = true;
  for (const TEventField& f : kEventFields) {
    if (!first)
      out += ',';
    first = false;
    AppendCsvField(out, f.Value(record));
  }
  return out + "\r\n";
}

void AppendJsonLine(QByteArray& out, const TProcessRecord& record)
{
  out += '{';
  bool first = true;
  for (const TEventField& f : kEventFields) {
    if (!first)
      out += ',';
    first = false;
    out += '"';
    out += f.JsonKey;
    out += "\":";
    AppendJsonValue(out, f.Value(record));
  }
  out += "}\n";
}

QByteArray JsonLine(const TProcessRecord& record)
{
  QByteArray out;
  out.reserve(512);
  AppendJsonLine(out, record);
  return out;
}

QByteArray RecordsText(const TEventStore& store, TRecordFormat format)
{
  QByteArray out = format == TRecordFormat::Csv ? CsvHeading() : QByteArray();
  for (qsizetype i = 0; i < store.Count(); ++i)
    out += format == TRecordFormat::Csv ? CsvLine(store.At(i)) : JsonLine(store.At(i));
  return out;
}

namespace {
// The file a save replaces: the path, or through a link of this user's (or
// root's) the file it names, when that is this user's or does not exist yet.
// QSaveFile reads a link and writes to its target itself, past the kernel's
// rule against following another user's link in a shared folder such as
// /tmp: a link planted there would have root replace any file it names.
QString SavedFile(const QString& path)
{
  struct stat link {};
  if (::lstat(QFile::encodeName(path).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
    return path;
  const uid_t me = ::geteuid();
  const auto refuse = [&](const QString& why) {
    throw std::runtime_error(
        QCoreApplication::translate("SaveFile", "Cannot save \"%1\": %2").arg(path, why).toStdString());
  };
  if (link.st_uid != me && link.st_uid != 0)
    refuse(QCoreApplication::translate("SaveFile", "it is a link of another user (%1); nothing was written")
               .arg(UserNameOrNumber(link.st_uid)));
  const QFileInfo info(path);
  const QString target = info.canonicalFilePath();
  if (target.isEmpty())
    return info.symLinkTarget();  // a link of one's own to a file to be made
  struct stat st {};
  if (::stat(QFile::encodeName(target).constData(), &st) == 0 && st.st_uid != me)
    refuse(QCoreApplication::translate("SaveFile",
                                       "it is a link to \"%1\", a file of another user (%2); nothing was written")
               .arg(target, UserNameOrNumber(st.st_uid)));
  return target;
}
}  // namespace

void SaveWholeFile(const QString& path, const QByteArray& data)
{
  // Unbuffered, so that nothing is left to a flush inside commit(), and on
  // after a short write: a disk that fills up takes what fits without a
  // reason, and only the next write fails, with "No space left on device".
  QSaveFile file(SavedFile(path));
  bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  for (qint64 done = 0; written && done < data.size();) {
    const qint64 n = file.write(data.constData() + done, data.size() - done);
    written = n > 0;
    done += n;
  }
  const QString reason = file.errorString();  // commit() and cancel() forget it
  if (!written || !file.commit())
    throw std::runtime_error(
        QCoreApplication::translate("SaveFile", "Cannot save \"%1\": %2")
            .arg(path, written ? file.errorString() : reason)
            .toStdString());
}

void SaveRecordsFile(const QString& path, const TEventStore& store, TRecordFormat format)
{
  SaveWholeFile(path, RecordsText(store, format));
}
