/*
 * Keeps three things in step for each optional column: its checkable menu entry, its place in the
 * list model and its width in the header. Menu toggles and Restore both go through SetShown, which
 * updates all three and asks for placement data while a column needs it. Save reads the state back
 * from the model and header, so it must run while both still exist.
 */
#include "OptionalColumns.h"
#include "EventListModel.h"
#include "platform/procfs/ProcReader.h"
#include "platform/ui/AccessKeys.h"
#include "settings/AppRegistryStorage.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>

namespace {
const QString kKey = QStringLiteral("lvProcesses_OptionalColumns\\");

QString StoredName(const TColumnEntry& c)
{
  // Uses the source caption, not the translated one shown in the menu, so the stored names survive
  // a change of language.
  return QString::fromLatin1(c.Caption()).remove(u' ');
}
}  // namespace

TOptionalColumns::TOptionalColumns(TEventListModel& model, QHeaderView& header, qreal widthScale)
    : QObject(&header), FModel(model), FHeader(header), FWidthScale(widthScale), FMenu(new QMenu(&header))
{
  FMenu->setObjectName(QStringLiteral("ColumnMenu"));
  for (const TColumnEntry& c : kEventColumns) {
    if (c.Shown)
      continue;
    QAction* action = FMenu->addAction(QCoreApplication::translate("EventFields", c.Caption()));
    action->setCheckable(true);
    const TEventColumn id = c.Id;
    connect(action, &QAction::toggled, this, [this, id](bool on) { SetShown(id, on); });
    FActions[id] = action;
  }
  GiveAccessKeys(*FMenu);
  header.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&header, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { FMenu->popup(FHeader.viewport()->mapToGlobal(pos)); });
}

int TOptionalColumns::Width(TEventColumn id) const
{
  const auto it = FWidths.find(id);
  // The table is indexed by id, so its rows must stand in the order of TEventColumn.
  return it != FWidths.end() ? it->second : qRound(kEventColumns[size_t(id)].Width * FWidthScale);
}

bool TOptionalColumns::Shown(TEventColumn id) const
{
  return FModel.ColumnOf(id) >= 0;
}

void TOptionalColumns::SetShown(TEventColumn id, bool shown)
{
  const auto action = FActions.find(id);
  if (action == FActions.end() || Shown(id) == shown)
    return;
  // The width must be read before the model drops the column: afterwards it has no section to
  // measure.
  if (!shown)
    FWidths[id] = FHeader.sectionSize(FModel.ColumnOf(id));
  FModel.ShowOptionalColumn(id, shown);
  if (shown) {
    FEverShown = true;
    FHeader.resizeSection(FModel.ColumnOf(id), Width(id));
  }
  // Restore gets here without a click, so the check mark is set too; blocked signals keep that
  // from calling SetShown again.
  const QSignalBlocker quiet(action->second);
  action->second->setChecked(shown);
  // Where a process runs is read only while a column shows it.
  const bool placement = Shown(colWorkingDirectory) || Shown(colUnit);
  if (placement != FWantsPlacement) {
    FWantsPlacement = placement;
    WantPlacement(placement);
  }
}

TOptionalColumns::~TOptionalColumns()
{
  // Withdraws the request still standing if a placement column is shown at the end.
  if (FWantsPlacement)
    WantPlacement(false);
}

void TOptionalColumns::Restore(TJvAppRegistryStorage& storage, const QString& path)
{
  if (!storage.PathExists(path + kKey.chopped(1)))
    return;
  FEverShown = true;  // the key stays, to keep what was stored
  for (const auto& [id, action] : FActions) {
    const QString name = path + kKey + StoredName(kEventColumns[size_t(id)]);
    // Read before SetShown, which sizes the column from FWidths. A missing, zero or negative width
    // leaves the designed one.
    if (const auto width = storage.ReadInteger(name + QStringLiteral("_Width")); width && *width > 0)
      FWidths[id] = *width;
    SetShown(id, storage.ReadBoolean(name + QStringLiteral("_Shown")).value_or(false));
  }
}

void TOptionalColumns::Save(TJvAppRegistryStorage& storage, const QString& path)
{
  if (!FEverShown)
    return;
  for (const auto& [id, action] : FActions) {
    const QString name = path + kKey + StoredName(kEventColumns[size_t(id)]);
    const int at = FModel.ColumnOf(id);
    storage.WriteBoolean(name + QStringLiteral("_Shown"), at >= 0);
    storage.WriteInteger(name + QStringLiteral("_Width"), at >= 0 ? FHeader.sectionSize(at) : Width(id));
  }
}
