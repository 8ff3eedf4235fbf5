#include "MainAccess.h"
#include "EventListModel.h"
#include "MainFM.h"
#include "export/ReportOutput.h"
#include "platform/help/HelpRouter.h"
#include "ui_MainFM.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QShortcut>
#include <QTableView>

void InstallMainFormAccess(TMainForm& form)
{
  Ui::MainForm& ui = form.Controls();

  // Window shortcuts: they yield to the focused control's own use of the
  // keys (the line-cap edit keeps Ctrl+C and Ctrl+A to itself).
  auto addKey = [&form](const QKeySequence& key, auto slot) {
    auto* action = new QAction(&form);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &form, slot);
    form.addAction(action);
  };
  addKey(QKeySequence(Qt::CTRL | Qt::Key_Q), [&form] { form.btnExitClick(); });
  addKey(QKeySequence::Copy, [&form] { CopySelectedRows(form); });
  addKey(QKeySequence::SelectAll, [&ui] { ui.lvProcesses->selectAll(); });
  // Shift+F10 opens the list's menu as the Menu key does, where the current
  // row is (the usual second way on Linux desktops).
  QTableView* list = ui.lvProcesses;
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), list, nullptr, nullptr, Qt::WidgetShortcut);
  QObject::connect(menuKey, &QShortcut::activated, list, [list] {
    const QModelIndex current = list->currentIndex();
    const QPoint at = current.isValid() ? list->visualRect(current).center() : list->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
  });
  // A click still selects one row; Ctrl+A, Shift and Ctrl with a click take more.
  ui.lvProcesses->setSelectionMode(QAbstractItemView::ExtendedSelection);

  // Names for what shows no text of its own, or text that says nothing.
  ui.lvProcesses->setAccessibleName(QStringLiteral("Process events"));
  ui.lvProcesses->setAccessibleDescription(
      QStringLiteral("Processes started, stopped or accessed, newest first. Pause to use the context menu."));
  ui.lblMaxLineCount->setBuddy(ui.EditMaxLineCount);
  ui.UpDownMaxCount->setAccessibleName(QStringLiteral("Maximum line count"));
  ui.btnEditProcessList->setAccessibleName(ui.btnEditProcessList->toolTip());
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

void CopySelectedRows(TMainForm& form)
{
  const QModelIndexList rows = form.Controls().lvProcesses->selectionModel()->selectedRows();
  if (rows.isEmpty())
    return;
  std::vector<qsizetype> positions;
  for (const QModelIndex& row : rows)
    if (const qsizetype at = form.ListModel()->StorePosition(row.row()); at >= 0)
      positions.push_back(at);
  std::sort(positions.begin(), positions.end());
  CopyReportToClipboard(BuildReport(form.Store(), positions));
}
