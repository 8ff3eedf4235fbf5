#include "Registry.h"
#include "platform/core/UserNames.h"
#include "platform/core/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
std::optional<QString> ReadQuoted(QStringView line, qsizetype& pos)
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

std::optional<QByteArray> ParseHexList(QStringView text)
{
  QByteArray bytes;
  bytes.reserve(text.size() / 3 + 1);
  int digits = 0;
  uint v = 0;
  for (const QChar c : text) {
    if (c == u' ' || c == u'\t')
      continue;
    if (c == u',') {
      if (digits == 0)
        return std::nullopt;
      bytes += char(v);
      digits = 0;
      v = 0;
      continue;
    }
    const char16_t u = c.unicode();
    const int d = u >= u'0' && u <= u'9' ? u - u'0'
        : u >= u'a' && u <= u'f'         ? u - u'a' + 10
        : u >= u'A' && u <= u'F'         ? u - u'A' + 10
                                         : -1;
    if (d < 0 || ++digits > 2)
      return std::nullopt;
    v = v * 16 + uint(d);
  }
  if (digits > 0)
    bytes += char(v);
  else if (!bytes.isEmpty())
    return std::nullopt;  // a trailing comma
  return bytes;
}

std::optional<TRegValue> ParseData(QStringView data)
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
    const QStringView digits = data.mid(6).trimmed();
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
    const QStringView head = data.left(colon);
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

// What reading the settings file gave: its bytes, or none when it is
// missing or is not a regular file of at most kMaxFileBytes; Error is the
// errno of a file that is there but could not be read. Opened without
// blocking, so a FIFO cannot hold the program, and checked on the open
// descriptor, so nothing can be swapped in between the check and the read.
struct TFileRead {
  std::optional<QByteArray> Data;
  int Error = 0;
};
TFileRead ReadSettingsFile(const QString& path)
{
  TFileRead result;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Not there (or a link to nowhere): an empty hive. Anything else means
    // a file that holds settings nobody could read.
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
      result.Error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= TRegistry::kMaxFileBytes) {
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    for (;;) {
      if (got == bytes.size()) {
        if (bytes.size() > TRegistry::kMaxFileBytes)
          break;  // grew past the bound while being read
        bytes.resize(qMin<qsizetype>(bytes.size() + 65536, TRegistry::kMaxFileBytes + 1));
      }
      const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        result.Error = errno;
        break;
      }
      if (n == 0) {
        bytes.truncate(got);
        result.Data = std::move(bytes);
        break;
      }
      got += n;
    }
  }
  ::close(fd);
  return result;
}

QString SystemReason(int error)
{
  return QString::fromLocal8Bit(std::strerror(error));
}

// A save that cannot be made; Folder tells that the folder could not be.
struct TSaveFailure {
  QString Why;
  bool Folder = false;
};

class TFd {
public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFd& operator=(TFd&& other) noexcept
  {
    std::swap(FFd, other.FFd);
    return *this;
  }
  ~TFd()
  {
    if (FFd >= 0)
      ::close(FFd);
  }
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

private:
  int FFd;
};

QByteArray Encoded(const QString& path)
{
  return QFile::encodeName(path);
}

// The user's private group, as Debian makes one for each user: named after
// the user and holding nobody else.
bool IsPrivateGroup(gid_t gid)
{
  struct group entry {};
  struct group* found = nullptr;
  char buffer[16384];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
    return false;
  const QByteArray me = UserNameOrNumber(::geteuid()).toLocal8Bit();
  if (me != found->gr_name)
    return false;
  for (char** member = found->gr_mem; *member; ++member)
    if (me != *member)
      return false;
  return true;
}

// Why nothing may be written into the folder, or empty: another user who
// can write in it could swap the file for a link to anything. A run as root
// writes only into root's own folders; a user's run into her own or root's.
QString FolderRefusal(const TFd& folder, const QString& path)
{
  struct stat st {};
  if (::fstat(folder.Get(), &st) != 0)
    return SystemReason(errno);
  const uid_t me = ::geteuid();
  if (st.st_uid != me && (me == 0 || st.st_uid != 0))
    return QStringLiteral("the folder \"%1\" belongs to another user (%2)").arg(path, UserNameOrNumber(st.st_uid));
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !IsPrivateGroup(st.st_gid)))
    return QStringLiteral("other users can write in the folder \"%1\"").arg(path);
  return {};
}

const QLatin1String kNothingWritten("; nothing was written");

// The folder opened, made (mode 0700) with the missing folders above it;
// a folder is made only inside one that passes FolderRefusal.
TFd OpenFolder(const QString& folder)
{
  auto fail = [&](const QString& why) {
    throw TSaveFailure{QStringLiteral("cannot make the folder \"%1\": %2").arg(folder, why), true};
  };
  TFd fd(::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0)
    return fd;
  if (errno != ENOENT || folder == u"/")
    fail(SystemReason(errno));
  const QFileInfo info(folder);
  const TFd parent = OpenFolder(info.absolutePath());
  if (const QString refusal = FolderRefusal(parent, info.absolutePath()); !refusal.isEmpty())
    fail(refusal + kNothingWritten);
  const QByteArray name = Encoded(info.fileName());
  if (::mkdirat(parent.Get(), name.constData(), 0700) != 0 && errno != EEXIST)
    fail(SystemReason(errno));
  fd = TFd(::openat(parent.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0)
    fail(SystemReason(errno));
  return fd;
}

// Writes a temporary file in the folder, syncs it and renames it over
// `name` there, only when every step succeeded; otherwise the temporary
// file goes and the old file stays as it was.
void ReplaceIn(const TFd& folder, const QString& file, const QByteArray& data)
{
  const QByteArray name = Encoded(QFileInfo(file).fileName());
  auto fail = [&](int error) {
    throw TSaveFailure{QStringLiteral("cannot save \"%1\": %2").arg(file, SystemReason(error))};
  };
  QByteArray temp;
  TFd fd;
  for (int attempt = 0; fd.Get() < 0; ++attempt) {
    temp = name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    fd = TFd(::openat(folder.Get(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0 && (errno != EEXIST || attempt == 100))
      fail(errno);
  }
  int error = 0;
  if (::fchmod(fd.Get(), 0600) != 0 || !WriteAll(fd.Get(), data) || ::fsync(fd.Get()) != 0)
    error = errno;
  if (::close(fd.Release()) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::renameat(folder.Get(), temp.constData(), folder.Get(), name.constData()) != 0)
    error = errno;
  if (error != 0) {
    ::unlinkat(folder.Get(), temp.constData(), 0);
    fail(error);
  }
  // The rename itself reaches the disk with its folder.
  ::fsync(folder.Get());
}

// Saves the settings file: through a link to a regular file of this user,
// the file it names; otherwise the path itself (a link to a device or a
// FIFO, or to nothing, is replaced). Every folder written into is checked
// on its open descriptor and written through it, so that no link or folder
// swapped in after the check is followed.
void SaveSettingsFile(const QString& path, const QByteArray& data)
{
  const QFileInfo info(QFileInfo(path).absoluteFilePath());
  QString file = info.absoluteFilePath();
  auto refuse = [&](const QString& why) {
    throw TSaveFailure{QStringLiteral("cannot save \"%1\": %2").arg(file, why + kNothingWritten)};
  };
  TFd folder = OpenFolder(info.absolutePath());
  if (const QString refusal = FolderRefusal(folder, info.absolutePath()); !refusal.isEmpty())
    refuse(refusal);
  struct stat link {};
  if (::fstatat(folder.Get(), Encoded(info.fileName()).constData(), &link, AT_SYMLINK_NOFOLLOW) == 0
      && S_ISLNK(link.st_mode)) {
    const QString target = info.canonicalFilePath();
    struct stat st {};
    if (!target.isEmpty() && ::stat(Encoded(target).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (st.st_uid != ::geteuid())
        refuse(QStringLiteral("it is a link to \"%1\", a file of another user (%2)").arg(target, UserNameOrNumber(st.st_uid)));
      const QString targetFolder = QFileInfo(target).absolutePath();
      folder = OpenFolder(targetFolder);
      if (const QString refusal = FolderRefusal(folder, targetFolder); !refusal.isEmpty())
        refuse(QStringLiteral("it is a link to \"%1\", and %2").arg(target, refusal));
      struct stat there {};
      if (::fstatat(folder.Get(), Encoded(QFileInfo(target).fileName()).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
          || there.st_dev != st.st_dev || there.st_ino != st.st_ino)
        refuse(QStringLiteral("the file it links to, \"%1\", changed while it was saved").arg(target));
      file = target;
    }
  }
  ReplaceIn(folder, file, data);
}

}  // namespace

// --- TRegistryHive -----------------------------------------------------------

size_t TNameHash::operator()(const QString& name) const noexcept
{
  size_t h = 0;
  for (const QChar c : name)
    h = h * 31 + c.toCaseFolded().unicode();
  return h;
}

bool TRegistryHive::KeyExists(const QString& path) const
{
  return FKeys.count(KeyOf(path)) > 0;
}

const TRegValue* TRegistryHive::Value(const QString& path, const QString& name) const
{
  const auto it = FKeys.find(KeyOf(path));
  if (it == FKeys.end())
    return nullptr;
  const auto at = it->second.Index.find(name);
  return at == it->second.Index.end() ? nullptr : &it->second.Values[at->second].second;
}

TRegistryHive::Key& TRegistryHive::CreateKeyFor(const QString& path)
{
  // Every key on the way exists too, as in the registry.
  const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
  QString sofar;
  Key* key = nullptr;
  for (const QString& part : parts) {
    sofar = sofar.isEmpty() ? part : sofar + u'\\' + part;
    key = &FKeys[sofar.toLower()];
    if (key->Path.isEmpty())
      key->Path = sofar;
  }
  return key ? *key : FKeys[QString()];
}

void TRegistryHive::CreateKey(const QString& path)
{
  if (!KeyOf(path).isEmpty())
    CreateKeyFor(path);
}

void TRegistryHive::SetIn(Key& key, const QString& name, const TRegValue& value)
{
  const auto at = key.Index.find(name);
  if (at != key.Index.end()) {
    key.Values[at->second].second = value;
    return;
  }
  key.Values.emplace_back(name, value);
  key.Index.emplace(key.Values.back().first, key.Values.size() - 1);
}

void TRegistryHive::SetValue(const QString& path, const QString& name, const TRegValue& value)
{
  SetIn(CreateKeyFor(path), name, value);
}

QByteArray TRegistryHive::Serialize() const
{
  QByteArray out = QByteArray(kHeader.data(), kHeader.size()) + '\n';
  for (const auto& [lower, key] : FKeys) {
    out += "\n[";
    out += kHive.data();
    out += '\\';
    out += key.Path.toUtf8();
    out += "]\n";
    for (const auto& [name, v] : key.Values) {
      QString line = name.isEmpty() ? QStringLiteral("@") : QuoteRegString(name);
      line += u'=';
      if (v.Type == REG_DWORD) {
        line += QStringLiteral("dword:%1").arg(v.Dword, 8, 16, QChar(u'0'));
      } else if (v.Type == REG_SZ) {
        // Line ends and other control characters cannot stand in a quoted
        // string of this syntax: such a text is written as its bytes.
        const bool plain = std::none_of(v.Text.cbegin(), v.Text.cend(), [](QChar c) { return c.unicode() < 0x20; });
        line += plain ? QuoteRegString(v.Text) : QLatin1String("hex(1):") + HexBytes(Utf16WithNull(v.Text));
      } else if (v.Type == REG_BINARY) {
        line += QLatin1String("hex:") + HexBytes(v.Raw);
      } else {
        line += QStringLiteral("hex(%1):").arg(v.Type, 0, 16) + HexBytes(v.Raw);
      }
      line += u'\n';
      out += line.toUtf8();
    }
  }
  return out;
}

TRegistryHive TRegistryHive::Parse(const QByteArray& data)
{
  TRegistryHive hive;
  Key* section = nullptr;
  auto take = [&](QStringView line) {
    if (line.isEmpty() || line.startsWith(u';') || line == kHeader)
      return;
    if (line.startsWith(u'[')) {
      // A header that lost its ']' is a broken line like any other: the
      // values below it stay with the key above, where they were before
      // the line was inserted, and so survive the next save.
      if (!line.endsWith(u']'))
        return;
      section = nullptr;
      const QStringView name = line.mid(1, line.size() - 2);
      if (name.size() > kHive.size() && name.startsWith(kHive, Qt::CaseInsensitive) && name[kHive.size()] == u'\\') {
        const QString path = name.mid(kHive.size() + 1).toString();
        if (!KeyOf(path).isEmpty())
          section = &hive.CreateKeyFor(path);
      }
      return;
    }
    if (!section)
      return;
    QString name;
    qsizetype pos = 0;
    if (line.startsWith(u'@')) {
      pos = 1;
    } else if (auto quoted = ReadQuoted(line, pos)) {
      name = *quoted;
    } else {
      return;
    }
    while (pos < line.size() && line[pos].isSpace())
      ++pos;
    if (pos >= line.size() || line[pos] != u'=')
      return;
    if (const auto value = ParseData(line.mid(pos + 1).trimmed()))
      SetIn(*section, name, *value);
  };

  // One pass over the lines, without copying them; only a value continued
  // over several lines (hex data ending in a backslash) is joined.
  const QString text = DecodeFile(data);
  const QStringView all(text);
  QString joined;
  bool continuing = false;
  for (qsizetype start = 0; start <= all.size();) {
    qsizetype end = all.indexOf(u'\n', start);
    if (end < 0)
      end = all.size();
    QStringView line = all.mid(start, end - start);
    start = end + 1;
    if (line.endsWith(u'\r'))
      line.chop(1);
    line = line.trimmed();
    QStringView current = line;
    if (continuing) {
      joined += line;
      current = joined;
    }
    if (current.endsWith(u'\\') && !current.startsWith(u'[') && !current.endsWith(QLatin1String("\\\""))) {
      if (!continuing)
        joined = current.toString();
      continuing = true;
      joined.chop(1);
      continue;
    }
    continuing = false;
    take(current);
    joined.clear();
  }
  if (continuing)
    take(joined);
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
  const TFileRead read = ReadSettingsFile(FFile);
  FHive = read.Data ? TRegistryHive::Parse(*read.Data) : TRegistryHive();
  if (read.Error != 0)
    FReadError = read.Error;
  for (const Pending& p : FPending)
    FHive.SetValue(p.Path, p.Name, p.Value);
  FLoaded = true;
}

QString TRegistry::ReadFailure() const
{
  if (FReadError == 0)
    return {};
  return QStringLiteral("The settings file \"%1\" could not be read: %2; its settings are not used, and it is left "
                        "as it is")
      .arg(FFile, SystemReason(FReadError));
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
  // Merge into what is on disk now: values written by others stay.
  FLoaded = false;
  EnsureLoaded();
  if (FReadError != 0)
    throw TUnreadableSettingsError(QStringLiteral("Unable to open key \"%1\\%2\" for write: %3")
                                       .arg(kHive, keyPath, ReadFailure().replace(0, 1, u't'))
                                       .toStdString());
  try {
    SaveSettingsFile(FFile, FHive.Serialize());
  } catch (const TSaveFailure& failure) {
    throw std::runtime_error((failure.Folder ? QStringLiteral("Unable to create key '%1': %2").arg(keyPath, failure.Why)
                                             : QStringLiteral("Unable to open key \"%1\\%2\" for write: %3")
                                                   .arg(kHive, keyPath, failure.Why))
                                 .toStdString());
  }
  FPending.clear();
}
