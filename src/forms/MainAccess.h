#pragma once
// How the main window is read without sight: the names screen readers
// announce, a word when no program can show the help, and the copy of the
// selected rows that Ctrl+C makes (its keys are in MainKeys.h).
#include <QString>

namespace Ui {
class MainForm;
}
class QTableView;
class QWidget;
class TEventListModel;
class TEventStore;

// Names for what shows no text of its own, or text that says nothing.
void InstallMainFormAccess(Ui::MainForm& ui);

// After a help request that opened nothing: a message box over `parent`
// that says why, a help file that is not there or a .chm that no program
// shows without its HTML pages, and where the help is.
void HelpNotShown(QWidget* parent, const QString& helpFile);

// The report of the list's selected rows, top to bottom, on the clipboard.
// Nothing selected: the clipboard stays as it was.
void CopySelectedRows(const QTableView& list, const TEventListModel& model, TEventStore& store);
