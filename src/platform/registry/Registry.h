#pragma once
// The current user's registry hive (HKEY_CURRENT_USER), kept in one file in
// .reg text syntax.
//
// Contract:
// - Key paths are below the hive ("Software\Quistel\Wendle"), joined by
//   single backslashes; key and value names ignore case, as in the registry.
// - REG_SZ and REG_DWORD are read and written; a value of any other type is
//   kept as it is and reads as "not the expected kind" (no value).
// - Writes are held until Flush(), which merges them into the file as it is
//   on disk at that moment (so keys and values written by others survive),
//   and replaces the file atomically with mode 0600: a crash never leaves a
//   torn file.
// - A missing file is an empty hive, and so is one that is not a regular
//   file (a FIFO, a device, a link to one) or is larger than kMaxFileBytes:
//   it is opened without blocking and never read. A file that cannot be
//   parsed, in whole or in part, gives the values that can be read; nothing
//   throws. A broken line, a header without its ']' too, is skipped alone.
// - A file that is there but could not be read (mode 000, a folder that may
//   not be entered, a read error) is an empty hive too, but is never
//   replaced: ReadFailure() says why, and every later Flush() throws
//   TUnreadableSettingsError, also once the file has become readable, since
//   what was written was not merged with it. Reload() forgets the failure.
// - A flush reads the file once, and replaces it only when every byte of the
//   new file has been written and synced to disk; on any failure the old
//   file stays as it was. A settings file that is a link to a regular file
//   of this user is replaced where the link points.
// - A save never writes into a folder that another user can write (besides
//   root; the user's private group is hers), nor through a link to another
//   user's file or into such a folder; a run as root writes only into root's
//   own folders, and makes a missing folder only inside one of them. Folders
//   are checked and written through their open descriptors. A refused save
//   throws as a failed one, saying why and "; nothing was written".
// - Flush() throws std::runtime_error "Unable to create key '<path>': " when
//   the file's folder cannot be made, and "Unable to open key
//   "HKEY_CURRENT_USER\<path>" for write: " when the file cannot be written,
//   each followed by the folder or file and the system's reason ('cannot
//   save "/home/ann/.config/Quistel/Wendle.reg": Permission denied').
#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

// Value names compare with case ignored, as in the registry.
struct TNameHash {
  size_t operator()(const QString& name) const noexcept;
};
struct TNameEqual {
  bool operator()(const QString& a, const QString& b) const noexcept { return a.compare(b, Qt::CaseInsensitive) == 0; }
};

enum TRegType : quint32 {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

struct TRegValue {
  quint32 Type = REG_NONE;
  QString Text;  // REG_SZ
  quint32 Dword = 0;  // REG_DWORD
  QByteArray Raw;  // any other type, as stored
};

class TRegistryHive {
public:
  struct Key {
    QString Path;  // as first written
    std::vector<std::pair<QString, TRegValue>> Values;  // in the order written
    // Position in Values by name, case ignored (the names share their text).
    std::unordered_map<QString, size_t, TNameHash, TNameEqual> Index;
  };

  bool KeyExists(const QString& path) const;
  const TRegValue* Value(const QString& path, const QString& name) const;
  void CreateKey(const QString& path);
  void SetValue(const QString& path, const QString& name, const TRegValue& value);
  const std::map<QString, Key>& Keys() const { return FKeys; }

  // .reg text; parsing is lenient (see the contract above). Both take time
  // in proportion to the size of the text.
  QByteArray Serialize() const;
  static TRegistryHive Parse(const QByteArray& data);

private:
  Key& CreateKeyFor(const QString& path);
  static void SetIn(Key& key, const QString& name, const TRegValue& value);

  std::map<QString, Key> FKeys;  // keyed by lower-case path, so parents sort first
};

class TUnreadableSettingsError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TRegistry {
public:
  explicit TRegistry(QString filePath);

  // The file for this user: $XDG_CONFIG_HOME/Quistel/Wendle.reg, ~/.config
  // standing in for an unset XDG_CONFIG_HOME.
  static QString DefaultFile();

  const QString& FilePath() const { return FFile; }

  bool KeyExists(const QString& path);
  bool ValueExists(const QString& path, const QString& name);
  std::optional<QString> ReadString(const QString& path, const QString& name);
  std::optional<qint32> ReadInteger(const QString& path, const QString& name);

  void WriteString(const QString& path, const QString& name, const QString& text);
  void WriteInteger(const QString& path, const QString& name, qint32 value);
  void Flush();

  // Reads the file again on the next read.
  void Reload()
  {
    FLoaded = false;
    FReadError = 0;
  }
  // Empty, or 'The settings file "<path>" could not be read: <reason>; ...'.
  QString ReadFailure() const;

  static constexpr qint64 kMaxFileBytes = qint64(128) << 20;

private:
  void EnsureLoaded();
  void Write(const QString& path, const QString& name, const TRegValue& value);

  QString FFile;
  TRegistryHive FHive;
  bool FLoaded = false;
  int FReadError = 0;  // errno of the failed read, kept until Reload()
  struct Pending {
    QString Path;
    QString Name;
    TRegValue Value;
  };
  std::vector<Pending> FPending;
};
