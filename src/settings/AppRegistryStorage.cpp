/*
 * Maps a settings path to a registry key and value name, then hands typed reads and writes to the
 * registry object it holds by reference, which must outlive it. Booleans go through the string
 * functions as words, so a caller that wants words other than TRUE and FALSE sets them before the
 * first read or write.
 */
#include "AppRegistryStorage.h"

namespace {
QStringList Words(const QString& list)
{
  QStringList words;
  for (const QString& w : list.split(u','))
    if (!w.trimmed().isEmpty())
      words << w.trimmed();
  return words;
}
}  // namespace

TJvAppRegistryStorage::TJvAppRegistryStorage(TRegistry& registry, QString root)
    : FRegistry(registry), FRoot(std::move(root))
{}

void TJvAppRegistryStorage::SetBooleanWords(const QString& trueWords, const QString& falseWords)
{
  FTrueWords = Words(trueWords);
  FFalseWords = Words(falseWords);
}

std::pair<QString, QString> TJvAppRegistryStorage::Split(const QString& path) const
{
  // With root "R", "MainForm\Name" splits into key "R\MainForm" and value "Name". Without a
  // backslash the index is -1, so the key is the root itself and mid(0) takes the whole path as
  // the name.
  const qsizetype slash = path.lastIndexOf(u'\\');
  const QString sub = slash < 0 ? QString() : path.left(slash);
  return {sub.isEmpty() ? FRoot : FRoot + u'\\' + sub, path.mid(slash + 1)};
}

bool TJvAppRegistryStorage::ValueStored(const QString& path)
{
  const auto [key, name] = Split(path);
  return FRegistry.ValueExists(key, name);
}

bool TJvAppRegistryStorage::PathExists(const QString& path)
{
  return FRegistry.KeyExists(FRoot + u'\\' + path);
}

std::optional<QString> TJvAppRegistryStorage::ReadString(const QString& path)
{
  const auto [key, name] = Split(path);
  return FRegistry.ReadString(key, name);
}

std::optional<qint32> TJvAppRegistryStorage::ReadInteger(const QString& path)
{
  const auto [key, name] = Split(path);
  return FRegistry.ReadInteger(key, name);
}

std::optional<bool> TJvAppRegistryStorage::ReadBoolean(const QString& path)
{
  const std::optional<QString> text = ReadString(path);
  if (!text)
    return std::nullopt;
  // The true words are tried first, so a word in both lists reads as true. The number comes last:
  // with the default words, "0" is false, "-3" is true and "maybe" gives no value.
  const QString word = text->trimmed();
  for (const QString& w : FTrueWords)
    if (word.compare(w, Qt::CaseInsensitive) == 0)
      return true;
  for (const QString& w : FFalseWords)
    if (word.compare(w, Qt::CaseInsensitive) == 0)
      return false;
  bool ok = false;
  const qlonglong n = word.toLongLong(&ok, 10);
  if (ok)
    return n != 0;
  return std::nullopt;
}

void TJvAppRegistryStorage::WriteString(const QString& path, const QString& text)
{
  const auto [key, name] = Split(path);
  FRegistry.WriteString(key, name, text);
}

void TJvAppRegistryStorage::WriteInteger(const QString& path, qint32 value)
{
  const auto [key, name] = Split(path);
  FRegistry.WriteInteger(key, name, value);
}

void TJvAppRegistryStorage::WriteBoolean(const QString& path, bool value)
{
  WriteString(path,
              value ? FTrueWords.value(0, QStringLiteral("TRUE")) : FFalseWords.value(0, QStringLiteral("FALSE")));
}
