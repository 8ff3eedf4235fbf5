#include "MainAccess.h"
#include "EventListModel.h"
#include "export/ReportOutput.h"
#include "platform/help/HelpRouter.h"
#include "ui_MainFM.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTableView>

void InstallMainFormAccess(Ui::MainForm& ui)
{
  ui.lvProcesses->setAccessibleName(QStringLiteral("Process events"));
  ui.lvProcesses->setAccessibleDescription(
      QStringLiteral("Processes started, stopped or accessed, newest first. Pause to use the context menu."));
  ui.lblMaxLineCount->setBuddy(ui.EditMaxLineCount);
  ui.UpDownMaxCount->setAccessibleName(QStringLiteral("Maximum line count"));
  ui.btnEditProcessList->setAccessibleName(ui.btnEditProcessList->toolTip());
  // "..." has no letter to mark: Alt+D ("edit") works it, as an access key.
  ui.btnEditProcessList->setShortcut(
      QKeySequence(QCoreApplication::translate("MainForm", "Alt+D", "works the ... button, which edits the list")));
}

void HelpNotShown(QWidget* parent, const QString& helpFile)
{
  const QString file = HelpFileForReading(helpFile);
  if (file.isEmpty())
    return;
  QMessageBox box(QMessageBox::Information, QStringLiteral("Help"),
                  QStringLiteral("No program was found to show the help (xdg-open, from the package xdg-utils, "
                                 "opens it with your web browser).\n\nThe help is in:\n")
                      + file,
                  QMessageBox::Ok, parent);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

void CopySelectedRows(const QTableView& list, const TEventListModel& model, TEventStore& store)
{
  const QModelIndexList rows = list.selectionModel()->selectedRows();
  if (rows.isEmpty())
    return;
  std::vector<qsizetype> positions;
  for (const QModelIndex& row : rows)
    if (const qsizetype at = model.StorePosition(row.row()); at >= 0)
      positions.push_back(at);
  std::sort(positions.begin(), positions.end());
  CopyReportToClipboard(BuildReport(store, positions));
}
