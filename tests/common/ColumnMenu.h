#pragma once
// The list header's context menu, opened and clicked as a user does: a
// right click on the header, then a click on an entry.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QtTest>

// Opens the menu over the header; nullptr when none opened.
inline QMenu* OpenColumnMenu(QTableView* list)
{
  QWidget* header = list->horizontalHeader()->viewport();
  const QPoint at(10, header->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
  QApplication::sendEvent(header, &event);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// An entry's caption without the mark of its access key.
inline QString EntryCaption(const QAction* a)
{
  return QString(a->text()).remove(u'&');
}

// The menu's entries as "Caption:1" (checked) or "Caption:0".
inline QStringList ColumnMenuEntries(QMenu* menu)
{
  QStringList entries;
  for (const QAction* a : menu->actions())
    entries << EntryCaption(a) + (a->isChecked() ? QStringLiteral(":1") : QStringLiteral(":0"));
  return entries;
}

// Opens the menu and clicks the entry of `caption`; false when there is none.
inline bool ClickColumnEntry(QTableView* list, const QString& caption)
{
  QMenu* menu = OpenColumnMenu(list);
  if (!menu)
    return false;
  for (QAction* a : menu->actions()) {
    if (EntryCaption(a) == caption) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      return !menu->isVisible();
    }
  }
  menu->close();
  return false;
}

// The list's header captions, left to right.
inline QStringList HeaderCaptions(QTableView* list)
{
  QStringList captions;
  for (int i = 0; i < list->model()->columnCount(); ++i)
    captions << list->model()->headerData(i, Qt::Horizontal).toString();
  return captions;
}
