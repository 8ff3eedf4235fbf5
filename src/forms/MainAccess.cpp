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
  ui.lvProcesses->setAccessibleName(QCoreApplication::translate("MainForm", "Process events"));
  ui.lvProcesses->setAccessibleDescription(
      QCoreApplication::translate("MainForm",
                                  "Processes started, stopped or accessed, newest first. Pause to use the context menu."));
  ui.lblMaxLineCount->setBuddy(ui.EditMaxLineCount);
  ui.UpDownMaxCount->setAccessibleName(QCoreApplication::translate("MainForm", "Maximum line count"));
  ui.btnEditProcessList->setAccessibleName(ui.btnEditProcessList->toolTip());
  // "..." has no letter to mark: Alt+D ("edit") works it, as an access key.
  ui.btnEditProcessList->setShortcut(
      QKeySequence(QCoreApplication::translate("MainForm", "Alt+D", "works the ... button, which edits the list")));
}

void HelpNotShown(QWidget* parent, const QString& helpFile)
{
  // Never silence: the help window shows the pages wherever they are, so
  // what is left is a help that is not installed, or not whole.
  const QString file = HelpFileForReading(helpFile);
  const QString text = file.isEmpty()
      ? QCoreApplication::translate("MainForm", "The help is not installed: %1 was not found.")
            .arg(THelpRouter::HelpFileForExecutable(helpFile))
      : QCoreApplication::translate("MainForm",
                                    "No program was found to show the help file, and its pages are not beside it.\n\n"
                                    "The help is in:\n%1")
            .arg(file);
  QMessageBox box(QMessageBox::Information, QCoreApplication::translate("MainForm", "Help"), text, QMessageBox::Ok,
                  parent);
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
