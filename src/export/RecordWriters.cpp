#include "RecordWriters.h"

#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace {
void AppendCsvField(QByteArray& out, const QVariant& value)
{
  const QByteArray text = value.isNull()    ? QByteArray()
      : value.typeId() == QMetaType::Double ? QByteArray::number(value.toDouble(), 'f', 3)
                                            : value.toString().toUtf8();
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

void AppendJsonString(QByteArray& out, const QString& text)
{
  static const char hex[] = "0123456789abcdef";
  out += '"';
  const QByteArray utf8 = text.toUtf8();
  // Most texts need no escape: appended whole (every log line has several).
  const auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && c != '"' && c != '\\';
  };
  if (std::all_of(utf8.cbegin(), utf8.cend(), plain)) {
    out += utf8;
    out += '"';
    return;
  }
  for (const char c : utf8) {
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
  out += '"';
}

void AppendJsonValue(QByteArray& out, const QVariant& value)
{
  if (value.isNull())
    out += "null";
  else if (value.typeId() == QMetaType::QString)
    AppendJsonString(out, value.toString());
  else if (value.typeId() == QMetaType::Double)
    out += QByteArray::number(value.toDouble(), 'f', 3);
  else
    out += QByteArray::number(value.toLongLong());
}
}  // namespace

QByteArray CsvHeading()
{
  QByteArray out;
  for (const TRecordField& f : kRecordFields) {
    if (!out.isEmpty())
      out += ',';
    AppendCsvField(out, QString::fromLatin1(f.Caption));
  }
  return out + "\r\n";
}

QByteArray CsvLine(const TProcessRecord& record)
{
  QByteArray out;
  bool first = true;
  for (const TRecordField& f : kRecordFields) {
    if (!first)
      out += ',';
    first = false;
    AppendCsvField(out, f.Value(record));
  }
  return out + "\r\n";
}

QByteArray JsonLine(const TProcessRecord& record)
{
  QByteArray out;
  out.reserve(512);
  out += '{';
  for (const TRecordField& f : kRecordFields) {
    if (out.size() > 1)
      out += ',';
    out += '"';
    out += f.Key;
    out += "\":";
    AppendJsonValue(out, f.Value(record));
  }
  out += "}\n";
  return out;
}

QByteArray RecordsText(const TEventStore& store, TRecordFormat format)
{
  QByteArray out = format == TRecordFormat::Csv ? CsvHeading() : QByteArray();
  for (qsizetype i = 0; i < store.Count(); ++i)
    out += format == TRecordFormat::Csv ? CsvLine(store.At(i)) : JsonLine(store.At(i));
  return out;
}

void SaveRecordsFile(const QString& path, const TEventStore& store, TRecordFormat format)
{
  const QByteArray text = RecordsText(store, format);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    throw std::runtime_error(QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()).toStdString());
}
