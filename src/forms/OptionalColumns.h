#pragma once
// The list's optional columns (those of the column table not shown by
// default): chosen from the header's context menu, one checkable entry
// each, and kept between runs under a key of their own, so that the stored
// column settings stay as they are. A column that is hidden is not in the
// list model at all: nothing is made or painted for it.
//
// Stored under <path>lvProcesses_OptionalColumns: "<Name>_Shown" (a boolean
// word) and "<Name>_Width" (pixels) for each optional column, where Name is
// its caption without spaces. The key is written only once a column has been
// shown: a user who never shows one keeps the settings file as it was.
#include "export/EventColumns.h"

#include <QObject>
#include <map>

class QAction;
class QHeaderView;
class QMenu;
class TEventListModel;
class TJvAppRegistryStorage;

class TOptionalColumns : public QObject {
public:
  // `widthScale` turns a designed width into the form's.
  TOptionalColumns(TEventListModel& model, QHeaderView& header, qreal widthScale);
  ~TOptionalColumns() override;

  QMenu* Menu() const { return FMenu; }
  void SetShown(TEventColumn id, bool shown);
  bool Shown(TEventColumn id) const;

  // `path` is the form's storage path ("MainForm\\").
  void Restore(TJvAppRegistryStorage& storage, const QString& path);
  void Save(TJvAppRegistryStorage& storage, const QString& path);

private:
  int Width(TEventColumn id) const;

  TEventListModel& FModel;
  QHeaderView& FHeader;
  qreal FWidthScale;
  QMenu* FMenu;
  std::map<TEventColumn, QAction*> FActions;
  std::map<TEventColumn, int> FWidths;  // of columns shown once, or stored
  bool FEverShown = false;
  bool FWantsPlacement = false;  // Working Directory or Unit shown
};
