#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <stdexcept>

namespace {

const QLatin1String kHive("HKEY_CURRENT_USER");
const QLatin1String kHeader("Windows Registry Editor Version 5.00");

// The map key of a path: its non-empty parts, lower-cased.
QString KeyOf(const QString& path)
{
  return path.split(u'\\', Qt::SkipEmptyParts).join(u'\\').toLower();
}

QString QuoteRegString(const QString& s)
{
  QString out;
  out.reserve(s.size() + 2);
  out += u'"';
  for (const QChar c : s) {
    if (c == u'\\' || c == u'"')
      out += u'\\';
    out += c;
  }
  out += u'"';
  return out;
}

QString HexBytes(const QByteArray& bytes)
{
  QStringList parts;
  parts.reserve(bytes.size());
  for (const char b : bytes)
    parts << QStringLiteral("%1").arg(uchar(b), 2, 16, QChar(u'0'));
  return parts.join(u',');
}

QByteArray Utf16WithNull(const QString& s)
{
  QByteArray bytes;
  for (const QChar c : s) {
    bytes += char(c.unicode() & 0xFF);
    bytes += char(c.unicode() >> 8);
  }
  bytes += '\0';
  bytes += '\0';
  return bytes;
}

QString FromUtf16WithNull(const QByteArray& bytes)
{
  QString s;
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8));
    if (c == 0)
      break;
    s += QChar(c);
  }
  return s;
}

// Reads a quoted string at `pos` (which holds the opening quote); on success
// moves `pos` past the closing quote.
std::optional<QString> ReadQuoted(const QString& line, qsizetype& pos)
{
  if (pos >= line.size() || line[pos] != u'"')
    return std::nullopt;
  QString out;
  for (qsizetype i = pos + 1; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == u'\\' && i + 1 < line.size()) {
      out += line[++i];
    } else if (c == u'"') {
      pos = i + 1;
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

std::optional<QByteArray> ParseHexList(const QString& text)
{
  QByteArray bytes;
  const QString compact = QString(text).remove(u' ').remove(u'\t');
  if (compact.isEmpty())
    return bytes;
  for (const QString& part : compact.split(u',')) {
    bool ok = false;
    const uint v = part.toUInt(&ok, 16);
    if (!ok || part.size() > 2)
      return std::nullopt;
    bytes += char(v);
  }
  return bytes;
}

std::optional<TRegValue> ParseData(const QString& data)
{
  TRegValue v;
  if (data.startsWith(u'"')) {
    qsizetype pos = 0;
    const auto text = ReadQuoted(data, pos);
    if (!text || !data.mid(pos).trimmed().isEmpty())
      return std::nullopt;
    v.Type = REG_SZ;
    v.Text = text->left(text->indexOf(QChar(0)));  // a REG_SZ ends at its first NUL
    return v;
  }
  if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
    const QString digits = data.mid(6).trimmed();
    bool ok = false;
    const uint d = digits.toUInt(&ok, 16);
    if (!ok || digits.isEmpty() || digits.size() > 8)
      return std::nullopt;
    v.Type = REG_DWORD;
    v.Dword = d;
    return v;
  }
  if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
    quint32 type = REG_BINARY;
    qsizetype colon = data.indexOf(u':');
    if (colon < 0)
      return std::nullopt;
    const QString head = data.left(colon);
    if (head.size() > 3) {
      if (!head.startsWith(QLatin1String("hex("), Qt::CaseInsensitive) || !head.endsWith(u')'))
        return std::nullopt;
      bool ok = false;
      type = head.mid(4, head.size() - 5).toUInt(&ok, 16);
      if (!ok)
        return std::nullopt;
    }
    const auto bytes = ParseHexList(data.mid(colon + 1));
    if (!bytes)
      return std::nullopt;
    v.Type = type;
    if (type == REG_SZ)
      v.Text = FromUtf16WithNull(*bytes);
    else
      v.Raw = *bytes;
    return v;
  }
  return std::nullopt;
}

QString DecodeFile(const QByteArray& data)
{
  if (data.startsWith("\xFF\xFE")) {
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return decoder(data.mid(2));
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  return decoder(data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
}

}  // namespace

// --- TRegistryHive -----------------------------------------------------------

bool TRegistryHive::KeyExists(const QString& path) const
{
  return FKeys.count(KeyOf(path)) > 0;
}

const TRegValue* TRegistryHive::Value(const QString& path, const QString& name) const
{
  const auto it = FKeys.find(KeyOf(path));
  if (it == FKeys.end())
    return nullptr;
  for (const auto& [n, v] : it->second.Values)
    if (n.compare(name, Qt::CaseInsensitive) == 0)
      return &v;
  return nullptr;
}

void TRegistryHive::CreateKey(const QString& path)
{
  // Every key on the way exists too, as in the registry.
  const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
  QString sofar;
  for (const QString& part : parts) {
    sofar = sofar.isEmpty() ? part : sofar + u'\\' + part;
    auto& key = FKeys[KeyOf(sofar)];
    if (key.Path.isEmpty())
      key.Path = sofar;
  }
}

void TRegistryHive::SetValue(const QString& path, const QString& name, const TRegValue& value)
{
  CreateKey(path);
  auto& values = FKeys[KeyOf(path)].Values;
  for (auto& [n, v] : values) {
    if (n.compare(name, Qt::CaseInsensitive) == 0) {
      v = value;
      return;
    }
  }
  values.emplace_back(name, value);
}

QByteArray TRegistryHive::Serialize() const
{
  QString out = kHeader + QLatin1String("\n");
  for (const auto& [lower, key] : FKeys) {
    out += QLatin1String("\n[") + kHive + u'\\' + key.Path + QLatin1String("]\n");
    for (const auto& [name, v] : key.Values) {
      out += name.isEmpty() ? QStringLiteral("@") : QuoteRegString(name);
      out += u'=';
      if (v.Type == REG_DWORD) {
        out += QStringLiteral("dword:%1").arg(v.Dword, 8, 16, QChar(u'0'));
      } else if (v.Type == REG_SZ) {
        // Line ends and other control characters cannot stand in a quoted
        // string of this syntax: such a text is written as its bytes.
        const bool plain = std::none_of(v.Text.cbegin(), v.Text.cend(), [](QChar c) { return c.unicode() < 0x20; });
        out += plain ? QuoteRegString(v.Text) : QLatin1String("hex(1):") + HexBytes(Utf16WithNull(v.Text));
      } else if (v.Type == REG_BINARY) {
        out += QLatin1String("hex:") + HexBytes(v.Raw);
      } else {
        out += QStringLiteral("hex(%1):").arg(v.Type, 0, 16) + HexBytes(v.Raw);
      }
      out += u'\n';
    }
  }
  return out.toUtf8();
}

TRegistryHive TRegistryHive::Parse(const QByteArray& data)
{
  TRegistryHive hive;
  const QStringList raw = DecodeFile(data).split(u'\n');
  // Join continuation lines (a trailing backslash after hex data).
  QStringList lines;
  QString current;
  for (QString line : raw) {
    if (line.endsWith(u'\r'))
      line.chop(1);
    const QString t = line.trimmed();
    if (!current.isEmpty()) {
      current += t;
    } else {
      current = t;
    }
    if (current.endsWith(u'\\') && !current.startsWith(u'[') && !current.endsWith(QLatin1String("\\\""))) {
      current.chop(1);
      continue;
    }
    lines << current;
    current.clear();
  }
  if (!current.isEmpty())
    lines << current;

  std::optional<QString> section;
  for (const QString& line : lines) {
    if (line.isEmpty() || line.startsWith(u';') || line == kHeader)
      continue;
    if (line.startsWith(u'[')) {
      section.reset();
      if (!line.endsWith(u']'))
        continue;
      const QString name = line.mid(1, line.size() - 2);
      if (name.compare(kHive, Qt::CaseInsensitive) == 0) {
        section = QString();
      } else if (name.startsWith(kHive + u'\\', Qt::CaseInsensitive)) {
        section = name.mid(kHive.size() + 1);
        hive.CreateKey(*section);
      }
      continue;
    }
    if (!section || section->isEmpty())
      continue;
    QString name;
    qsizetype pos = 0;
    if (line.startsWith(u'@')) {
      pos = 1;
    } else if (auto quoted = ReadQuoted(line, pos)) {
      name = *quoted;
    } else {
      continue;
    }
    while (pos < line.size() && line[pos].isSpace())
      ++pos;
    if (pos >= line.size() || line[pos] != u'=')
      continue;
    if (const auto value = ParseData(line.mid(pos + 1).trimmed()))
      hive.SetValue(*section, name, *value);
  }
  return hive;
}

// --- TRegistry ---------------------------------------------------------------

TRegistry::TRegistry(QString filePath) : FFile(std::move(filePath))
{}

QString TRegistry::DefaultFile()
{
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Quistel/Wendle.reg");
}

void TRegistry::EnsureLoaded()
{
  if (FLoaded)
    return;
  QFile file(FFile);
  FHive = file.open(QIODevice::ReadOnly) ? TRegistryHive::Parse(file.readAll()) : TRegistryHive();
  for (const Pending& p : FPending)
    FHive.SetValue(p.Path, p.Name, p.Value);
  FLoaded = true;
}

bool TRegistry::KeyExists(const QString& path)
{
  EnsureLoaded();
  return FHive.KeyExists(path);
}

bool TRegistry::ValueExists(const QString& path, const QString& name)
{
  EnsureLoaded();
  return FHive.Value(path, name) != nullptr;
}

std::optional<QString> TRegistry::ReadString(const QString& path, const QString& name)
{
  EnsureLoaded();
  const TRegValue* v = FHive.Value(path, name);
  if (!v || v->Type != REG_SZ)
    return std::nullopt;
  return v->Text;
}

std::optional<qint32> TRegistry::ReadInteger(const QString& path, const QString& name)
{
  EnsureLoaded();
  const TRegValue* v = FHive.Value(path, name);
  if (!v || v->Type != REG_DWORD)
    return std::nullopt;
  return qint32(v->Dword);
}

void TRegistry::Write(const QString& path, const QString& name, const TRegValue& value)
{
  EnsureLoaded();
  FHive.SetValue(path, name, value);
  FPending.push_back({path, name, value});
}

void TRegistry::WriteString(const QString& path, const QString& name, const QString& text)
{
  TRegValue v;
  v.Type = REG_SZ;
  v.Text = text.left(text.indexOf(QChar(0)));  // a REG_SZ ends at its first NUL
  Write(path, name, v);
}

void TRegistry::WriteInteger(const QString& path, const QString& name, qint32 value)
{
  TRegValue v;
  v.Type = REG_DWORD;
  v.Dword = quint32(value);
  Write(path, name, v);
}

void TRegistry::Flush()
{
  if (FPending.empty())
    return;
  const QString keyPath = FPending.front().Path;
  const QFileInfo info(FFile);
  if (!QDir().mkpath(info.absolutePath()))
    throw std::runtime_error(QStringLiteral("Unable to create key '%1'").arg(keyPath).toStdString());

  // Merge into what is on disk now: values written by others stay.
  FLoaded = false;
  EnsureLoaded();
  const QByteArray data = FHive.Serialize();
  QSaveFile file(FFile);
  const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size()
      && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.commit();
  if (!written)
    throw std::runtime_error(
        QStringLiteral("Unable to open key \"%1\\%2\" for write").arg(kHive, keyPath).toStdString());
  FPending.clear();
}
