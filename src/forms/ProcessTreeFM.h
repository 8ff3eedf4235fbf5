#pragma once
// The process tree window: every process the main window's history holds,
// as a tree by parent, with a filter line above it. Opened with Ctrl+T or
// "Show Process Tree" from the list's popup menu; it is made when opened and
// goes when closed, so that while it is closed the history is all it costs.
//
// Keys: the arrows walk the rows (Left and Right close and open a branch),
// + and - open and close one, typing a name's beginning goes to it. On the
// current process, the popup menu (or the Menu key) offers "Show only this
// process and its descendants in the list" (the main window's find bar hides
// the other rows; nothing is dropped) and "Copy command line".
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QTreeView;
class QMenu;
class TMainForm;
class TProcessHistory;
class TProcessTreeModel;

class TProcessTreeForm : public QWidget {
  Q_OBJECT
public:
  TProcessTreeForm(TMainForm& owner, std::shared_ptr<TProcessHistory> history);
  ~TProcessTreeForm() override;

  QLineEdit* Filter() const { return FFilter; }
  QTreeView* Tree() const { return FTree; }
  TProcessTreeModel* Model() const { return FModel; }
  QLabel* Count() const { return FCount; }
  QMenu* Menu() const { return FMenu; }
  QAction* MenuShowInList() const { return FShowInList; }
  QAction* MenuCopyCommandLine() const { return FCopyCommandLine; }

  // The commands, on the current row.
  void ShowInList();
  void CopyCommandLine();

private:
  void ApplyFilter();
  void ShowCount();
  void UpdateCommands();

  TMainForm& FOwner;
  TProcessHistory& FHistory;
  QLineEdit* FFilter;
  QLabel* FCount;
  QTreeView* FTree;
  TProcessTreeModel* FModel;
  QMenu* FMenu;
  QAction* FShowInList;
  QAction* FCopyCommandLine;
};

// Adds "Show Process Tree" (Ctrl+T) to the main window's popup menu; the
// window it opens is the form's child, one at a time.
void InstallProcessTree(TMainForm& form);
// The form's tree window while it is open, else nullptr.
TProcessTreeForm* OpenProcessTree(TMainForm& form);
TProcessTreeForm* ProcessTreeOf(TMainForm& form);

// Closes `window` (a window of its own, a child of `owner`) once `owner` has
// closed. Qt only hides such a child with its owner, and a hidden window that
// was never closed keeps the program running with nothing on screen.
void CloseWithOwner(QWidget& window, QWidget& owner);
