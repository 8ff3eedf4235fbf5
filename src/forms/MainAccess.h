#pragma once
// How the main window is reached without the mouse and read without sight:
// its keys (Ctrl+Q quits as Exit does, Ctrl+C copies the selected rows as
// the report does, Ctrl+A selects every row), the names screen readers
// announce, and a word when no program can show the help.
#include <QString>

class TMainForm;
class QWidget;

void InstallMainFormAccess(TMainForm& form);

// After a help request that opened nothing although the help is there (no
// program on the desktop could show it): a message box over `parent` that
// says so and where the help is. A missing help file shows nothing.
void HelpNotShown(QWidget* parent, const QString& helpFile);

// The report of the list's selected rows, top to bottom, on the clipboard.
// Nothing selected: the clipboard stays as it was.
void CopySelectedRows(TMainForm& form);
