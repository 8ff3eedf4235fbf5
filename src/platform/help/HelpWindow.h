#pragma once
// The help in a window of the program's own, for a desktop with no program
// that shows it: the HTML pages in a text browser, their table of contents
// beside them (the folder's toc.hhc, as in the .chm; else the first page's
// links), Back, Forward and Contents. Links between the pages stay in the
// window; links elsewhere (the web, mail) go to the desktop. Esc and Ctrl+W
// close it.
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class THelpWindow : public QWidget {
  Q_OBJECT
public:
  // `contents`: the page the help opens at (index.html of the pages' folder).
  explicit THelpWindow(const QString& contents, QWidget* parent = nullptr);

  QTextBrowser* Browser() const { return FBrowser; }
  QTreeWidget* Contents() const { return FContents; }
  // Back to the page the help opens at.
  void ShowContents();

private:
  void FillContents(const QString& folder);
  void FollowPage(const QUrl& page);  // selects the page's entry in the contents

  QUrl FHome;
  QTextBrowser* FBrowser;
  QTreeWidget* FContents;
  QToolButton* FBack;
  QToolButton* FForward;
  QToolButton* FHomeButton;
};

// Shows the help window opened at `contents`, one per program: a second
// request raises it at its contents. It belongs to the active window, if
// any, goes with it, and never keeps the program running by itself.
THelpWindow* ShowHelpWindow(const QString& contents);
