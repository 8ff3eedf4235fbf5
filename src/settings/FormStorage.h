#pragma once
// What the main window keeps between runs and the two passes that save and
// restore it: the window placement, stored control properties and stored
// values, under the storage path of an application storage.
#include "AppRegistryStorage.h"

#include <QPoint>
#include <QSize>
#include <functional>
#include <map>
#include <variant>
#include <vector>

struct TWindowPlacement {
  quint32 Flags = 0;
  qint32 ShowCmd = 1;  // 1 normal, 2 minimised, 3 maximised
  QPoint MinPosition{-1, -1};
  QPoint MaxPosition{-1, -1};
  // The normal rectangle; right and bottom lie just outside it.
  qint32 Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The window and screen facts the placement needs.
class IPlacementHost {
public:
  virtual ~IPlacementHost() = default;
  virtual TWindowPlacement GetPlacement() const = 0;
  // Moves and sizes the window without showing it; the show state is not used.
  virtual void SetPlacement(const TWindowPlacement& placement) = 0;
  // False where the window system never tells a window its position
  // (Wayland): GetPlacement's position then means nothing.
  virtual bool KnowsPosition() const { return true; }
  virtual bool IsApplicationMinimized() const = 0;
  // 1 normal, 2 minimised once the event loop runs, 3 maximised.
  virtual void SetWindowState(int showCmd) = 0;
  virtual QSize ScreenSize() const = 0;
  virtual int PixelsPerInch() const = 0;
  virtual QSize SizingFrame() const = 0;
};

// A column's alignment as stored: "taLeftJustify", "taRightJustify" or
// "taCenter"; any other name reads as left-aligned.
QString AlignmentName(Qt::Alignment alignment);
Qt::Alignment AlignmentFromName(const QString& name);

struct TColumnSettings {
  QString Alignment = AlignmentName(Qt::AlignLeft);
  bool AutoSize = false;
  QString Caption;
  qint32 ImageIndex = -1;
  qint32 MaxWidth = 0;
  qint32 MinWidth = 0;
  qint32 Tag = 0;
  qint32 Width = 50;
};

// Stored properties; Name is "Component.Property".
struct TStoredBoolean {
  QString Name;
  std::function<bool()> Get;
  std::function<void(bool)> Set;
};
struct TStoredInteger {
  QString Name;
  std::function<qint32()> Get;
  std::function<void(qint32)> Set;
};
struct TStoredColumns {
  QString Name;
  std::function<std::vector<TColumnSettings>()> Get;
  std::function<void(const std::vector<TColumnSettings>&)> Set;
};
using TStoredProperty = std::variant<TStoredBoolean, TStoredInteger, TStoredColumns>;

class TJvFormStorage {
public:
  TJvFormStorage(TJvAppRegistryStorage& storage, IPlacementHost& host);

  QString AppStoragePath = QStringLiteral("MainForm\\");
  qint32 Version = 0;
  QByteArray ScrambleKey;
  std::vector<TStoredProperty> StoredProps;
  std::function<void()> OnSavePlacement;
  std::function<void()> OnRestorePlacement;

  // The stored values, held as plain text and kept scrambled in the registry.
  void AddStoredValue(const QString& name) { FStoredValues[name]; }
  QString StoredValue(const QString& name) const;
  void SetStoredValue(const QString& name, const QString& text);
  // Writes one stored value at once; it reaches the file with the save
  // pass's flush.
  void WriteStoredValue(const QString& name);

  void SaveSettings();
  void RestoreSettings();
  bool Restored() const { return FRestored; }

private:
  QString Path(const QString& name) const { return AppStoragePath + name; }
  QString ResolutionSuffix() const;
  // A position text as restore reads it: for this resolution, else plain.
  QString StoredPosition(const QString& name);
  void WriteStoredValues();
  void SavePlacement();
  void RestorePlacement();
  void SaveProperty(const TStoredProperty& property);
  void RestoreProperty(const TStoredProperty& property);

  TJvAppRegistryStorage& FStorage;
  IPlacementHost& FHost;
  std::map<QString, QString> FStoredValues;
  bool FRestored = false;
};

// "Component.Property" as a value name: "Component_Property".
QString StoredPropertyValueName(const QString& name);
