#pragma once
// Settings paths mapped onto the registry: "MainForm\Name" is the value
// "Name" of the key "<root>\MainForm". Booleans are words: the first of the
// true or false list is written; every word of both lists is understood on
// reading, in any case. Reading is lenient: a missing value, or one of
// another kind, gives no value.
#include "platform/registry/Registry.h"
#include <QStringList>

class TJvAppRegistryStorage {
public:
  TJvAppRegistryStorage(TRegistry& registry, QString root);

  void SetBooleanWords(const QString& trueWords, const QString& falseWords);

  bool ValueStored(const QString& path);
  bool PathExists(const QString& path);
  std::optional<QString> ReadString(const QString& path);
  std::optional<qint32> ReadInteger(const QString& path);
  // A word of either list, or a decimal integer (non-zero is true).
  std::optional<bool> ReadBoolean(const QString& path);

  void WriteString(const QString& path, const QString& text);
  void WriteInteger(const QString& path, qint32 value);
  void WriteBoolean(const QString& path, bool value);
  void Flush() { FRegistry.Flush(); }

  TRegistry& Registry() { return FRegistry; }

private:
  std::pair<QString, QString> Split(const QString& path) const;

  TRegistry& FRegistry;
  QString FRoot;
  QStringList FTrueWords{"TRUE"};
  QStringList FFalseWords{"FALSE"};
};
