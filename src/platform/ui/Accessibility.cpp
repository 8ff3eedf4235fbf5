/*
 * Gives Qt accessible interfaces for line edits stepped by an up-down, for table views and for
 * certain windows. InstallAccessibility registers Factory, which Qt calls with an object and a
 * class name and which picks the interface or returns null. A table makes its cells when they are
 * asked for, registers them with Qt and keeps their ids by position; a cell finds its table again
 * through parent(). When the model changes or the table interface goes, those ids are used to
 * delete the cells, so a cell pointer must not be kept across either event.
 */
#include "Accessibility.h"
#include "UpDown.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

namespace {
// Text a screen reader may read, spell and review but not change: no
// selection of its own, the caret where the widget says.
class TReadOnlyText : public QAccessibleTextInterface {
public:
  // The one source of text for this class: text() and characterCount() both work on this string,
  // so their offsets agree as long as it does not change between calls.
  virtual QString WholeText() const = 0;

  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override
  {
    const QString all = WholeText();
    // Offsets are clamped rather than refused, and a negative end means the end of the text. With
    // "Total", (-2, 3) gives "Tot", (3, -1) gives "al", and (4, 2) gives an empty string because
    // the end is raised to the start.
    startOffset = qBound(0, startOffset, int(all.size()));
    endOffset = endOffset < 0 ? int(all.size()) : qBound(startOffset, endOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(WholeText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override
  {
    *startOffset = *endOffset = offset;
    return {};
  }
};

// ---- the line edit a TUpDown steps: a spin button ----

TUpDown* UpDownOf(QLineEdit* edit)
{
  // An edit without a parent has no siblings, and an up-down is looked for only among the edit's
  // siblings.
  if (!edit->parentWidget())
    return nullptr;
  for (TUpDown* upDown : edit->parentWidget()->findChildren<TUpDown*>(Qt::FindDirectChildrenOnly))
    if (upDown->Associate() == edit)
      return upDown;
  return nullptr;
}

// Joins two widgets into one control: text and caret come from the edit, range and stepping from
// the up-down. The text interface ignores selection requests but does move the caret; a new value
// comes in through setCurrentValue.
class TSpinEditAccessible : public QAccessibleWidget, public QAccessibleValueInterface, public TReadOnlyText {
public:
  TSpinEditAccessible(QLineEdit* edit, TUpDown* upDown)
      : QAccessibleWidget(edit, QAccessible::SpinBox), FEdit(edit), FUpDown(upDown)
  {
    // A step (button, arrow key or typing) is heard as the new value.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, this] {
      // textChanged also fires when code sets the text, so such changes are announced as well. The
      // event carries the number currentValue() reads from the new text, or its fallback while the
      // text is no number.
      QAccessibleValueChangeEvent event(edit, currentValue());
      QAccessible::updateAccessibility(&event);
    });
  }

  void* interface_cast(QAccessible::InterfaceType t) override
  {
    // Each interface is a separate base class with its own address inside the object. The result
    // is a void*, so the cast to the exact base has to happen here; returning plain "this" would
    // hand the caller the wrong address.
    if (t == QAccessible::ValueInterface)
      return static_cast<QAccessibleValueInterface*>(this);
    if (t == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override
  {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = !FEdit->isReadOnly();
    return s;
  }
  QString text(QAccessible::Text t) const override
  {
    if (t == QAccessible::Value)
      return FEdit->text();
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override
  {
    bool ok = false;
    // " 42 " reads as 42. An empty text or "12a" fails to convert, and the up-down's position
    // stands in, or 0 once the up-down is gone.
    const int value = FEdit->text().trimmed().toInt(&ok);
    return ok ? value : (FUpDown ? FUpDown->Position() : 0);
  }
  void setCurrentValue(const QVariant& value) override
  {
    // The value goes to the up-down, not straight into the edit's text. A variant that holds no
    // number arrives as 0, and without an up-down the request has no effect.
    if (FUpDown)
      FUpDown->SetPosition(value.toInt());
  }
  QVariant maximumValue() const override { return FUpDown ? FUpDown->Max() : 0; }
  QVariant minimumValue() const override { return FUpDown ? FUpDown->Min() : 0; }
  QVariant minimumStepSize() const override { return 1; }

  QString WholeText() const override { return FEdit->text(); }
  int cursorPosition() const override { return FEdit->cursorPosition(); }
  void setCursorPosition(int position) override { FEdit->setCursorPosition(position); }
  // The point arrives in screen coordinates, while the edit measures from its own corner.
  int offsetAtPoint(const QPoint& point) const override { return FEdit->cursorPositionAt(FEdit->mapFromGlobal(point)); }

private:
  QLineEdit* FEdit;
  // The up-down is a separate widget and may be destroyed while the edit lives on. The pointer
  // then turns null, which is why its users above test it first.
  QPointer<TUpDown> FUpDown;
};

// ---- a table view whose cells offer their text ----

// Children are numbered as QTableView numbers them in its focus and
// selection events: row 0 is the header row (the corner, then the column
// headers), column 0 the row headers, whether the headers are shown or not.
class TTableAccessible;

// One cell or header cell, known by its position and not by a model index: a header has -1 for the
// row or column it lacks, the corner for both. The object therefore speaks for whatever the model
// now holds at that position, and isValid() tells whether the position still exists.
class TCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface, public TReadOnlyText {
public:
  enum TKind { Corner, ColumnHeader, RowHeader, Cell };
  TCellAccessible(QTableView* view, TKind kind, int row, int column)
      : FView(view), FKind(kind), FRow(row), FColumn(column)
  {}

  bool isValid() const override
  {
    if (!FView || !FView->model())
      return false;
    const QAbstractItemModel* m = FView->model();
    const QModelIndex root = FView->rootIndex();
    // A coordinate of -1 skips its check, so a column header stays valid in a table without rows
    // as long as its column exists.
    return (FRow < 0 || FRow < m->rowCount(root)) && (FColumn < 0 || FColumn < m->columnCount(root));
  }
  // No QObject stands behind a cell, so Qt cannot find its interface from an object; it is reached
  // through the table or by its registered id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return FView ? FView->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FView.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override
  {
    switch (FKind) {
    case Corner: return QAccessible::Pane;
    case ColumnHeader: return QAccessible::ColumnHeader;
    case RowHeader: return QAccessible::RowHeader;
    case Cell: break;
    }
    return QAccessible::Cell;
  }
  QString text(QAccessible::Text t) const override
  {
    // Name and Value give the same text; other kinds of text are empty, as is everything about a
    // cell whose position has gone.
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
      return {};
    const QAbstractItemModel* m = FView->model();
    switch (FKind) {
    case Corner: return {};
    case ColumnHeader: return m->headerData(FColumn, Qt::Horizontal).toString();
    case RowHeader: return m->headerData(FRow, Qt::Vertical).toString();
    case Cell: break;
    }
    const QModelIndex index = Index();
    // A model can supply words meant for speech under AccessibleTextRole; where it gives none, the
    // displayed text is read.
    const QString spoken = index.data(Qt::AccessibleTextRole).toString();
    return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override
  {
    if (!isValid())
      return {};
    // The rectangle is first taken within the header or viewport, then moved by that widget's
    // screen origin. A column header at 80, 60 wide and 20 high, in a header whose corner is at
    // (300, 200) on the screen, gives (380, 200) with size 60 x 20.
    QRect r;
    QPoint origin;
    switch (FKind) {
    case Corner: return {};
    case ColumnHeader:
      r = QRect(FView->horizontalHeader()->sectionViewportPosition(FColumn), 0,
                FView->horizontalHeader()->sectionSize(FColumn), FView->horizontalHeader()->height());
      origin = FView->horizontalHeader()->mapToGlobal(QPoint(0, 0));
      break;
    case RowHeader:
      r = QRect(0, FView->verticalHeader()->sectionViewportPosition(FRow), FView->verticalHeader()->width(),
                FView->verticalHeader()->sectionSize(FRow));
      origin = FView->verticalHeader()->mapToGlobal(QPoint(0, 0));
      break;
    case Cell:
      r = FView->visualRect(Index());
      origin = FView->viewport()->mapToGlobal(QPoint(0, 0));
      break;
    }
    return r.translated(origin);
  }
  QAccessible::State state() const override
  {
    QAccessible::State s;
    if (!isValid())
      return s;
    // Brought to screen coordinates because rect() answers in them; the offscreen test below
    // compares the two.
    const QRect viewport(FView->viewport()->mapToGlobal(QPoint(0, 0)), FView->viewport()->size());
    // Headers leave here: a position with -1 in it has no model index, so the item flags and
    // selection below apply to body cells alone.
    if (FKind != Cell) {
      s.invisible = FKind == Corner || (FKind == ColumnHeader ? FView->horizontalHeader()->isHidden()
                                                              : FView->verticalHeader()->isHidden());
      return s;
    }
    const QModelIndex index = Index();
    s.readOnly = !(index.flags() & Qt::ItemIsEditable);
    s.offscreen = !viewport.intersects(rect());
    s.selectable = FView->selectionMode() != QAbstractItemView::NoSelection;
    s.multiSelectable = FView->selectionMode() == QAbstractItemView::ExtendedSelection
        || FView->selectionMode() == QAbstractItemView::MultiSelection;
    s.extSelectable = FView->selectionMode() == QAbstractItemView::ExtendedSelection;
    s.selected = isSelected();
    s.focusable = true;
    // The current cell is always active, but it is focused only while the view itself has the
    // keyboard focus.
    s.focused = FView->hasFocus() && FView->currentIndex() == index;
    s.active = FView->currentIndex() == index;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override
  {
    // Body cells offer both interfaces, headers only their text, and the corner neither.
    if (t == QAccessible::TableCellInterface && FKind == Cell)
      return static_cast<QAccessibleTableCellInterface*>(this);
    if (t == QAccessible::TextInterface && FKind != Corner)
      return static_cast<QAccessibleTextInterface*>(this);
    return nullptr;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override
  {
    return FKind == Cell && FView->selectionModel() && FView->selectionModel()->isSelected(Index());
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return FColumn; }
  int rowIndex() const override { return FRow; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // TReadOnlyText
  QString WholeText() const override { return text(QAccessible::Name); }

  TKind Kind() const { return FKind; }
  int Row() const { return FRow; }
  int Column() const { return FColumn; }

private:
  QModelIndex Index() const { return FView->model()->index(FRow, FColumn, FView->rootIndex()); }

  QPointer<QTableView> FView;
  TKind FKind;
  int FRow;
  int FColumn;
};

class TTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
  explicit TTableAccessible(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  // The cells are registered with Qt and not owned as members, so they have to be released
  // explicitly here.
  ~TTableAccessible() override { Forget(); }

  QTableView* View() const { return static_cast<QTableView*>(widget()); }
  // Counted from the model at each call and not stored, so child numbers follow the model's
  // present size.
  int Rows() const { return View()->model() ? View()->model()->rowCount(View()->rootIndex()) : 0; }
  int Columns() const { return View()->model() ? View()->model()->columnCount(View()->rootIndex()) : 0; }

  void* interface_cast(QAccessible::InterfaceType t) override
  {
    if (t == QAccessible::TableInterface)
      return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // One extra row and column hold the headers. A view without a model still counts one child, the
  // corner.
  int childCount() const override { return (Rows() + 1) * (Columns() + 1); }
  QAccessibleInterface* child(int index) const override
  {
    const int width = Columns() + 1;
    if (index < 0 || index >= childCount())
      return nullptr;
    // Children run row by row, headers included. With 3 columns the width is 4: index 0 is the
    // corner, 2 the header of column 1, 4 the header of row 0, and 6 the cell at row 0, column 1.
    const int row = index / width - 1;
    const int column = index % width - 1;
    const TCellAccessible::TKind kind = row < 0 ? (column < 0 ? TCellAccessible::Corner : TCellAccessible::ColumnHeader)
                                                : (column < 0 ? TCellAccessible::RowHeader : TCellAccessible::Cell);
    return Cached(kind, row, column);
  }
  int indexOfChild(const QAccessibleInterface* child) const override
  {
    const auto* cell = dynamic_cast<const TCellAccessible*>(child);
    if (!cell || !cell->isValid())
      return -1;
    // The inverse of child(): with 3 columns, row 0 and column 1 give 1 * 4 + 1 + 1 = 6. Both
    // formulas have to change together.
    return (cell->Row() + 1) * (Columns() + 1) + cell->Column() + 1;
  }
  QAccessibleInterface* childAt(int x, int y) const override
  {
    const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = View()->indexAt(at);
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override
  {
    const QModelIndex current = View()->currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
  }

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override
  {
    // Also keeps -1 away from Cached: a body cell stored with such a coordinate would take the key
    // of a header.
    if (row < 0 || column < 0 || row >= Rows() || column >= Columns())
      return nullptr;
    return Cached(TCellAccessible::Cell, row, column);
  }
  QAccessibleInterface* ColumnHeaderCell(int column) const { return Cached(TCellAccessible::ColumnHeader, -1, column); }
  int selectedCellCount() const override { return int(Selection().selectedIndexes().size()); }
  QList<QAccessibleInterface*> selectedCells() const override
  {
    QList<QAccessibleInterface*> cells;
    for (const QModelIndex& index : Selection().selectedIndexes())
      cells << cellAt(index.row(), index.column());
    return cells;
  }
  QString columnDescription(int column) const override
  {
    return View()->model() ? View()->model()->headerData(column, Qt::Horizontal).toString() : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return int(selectedColumns().size()); }
  int selectedRowCount() const override { return int(selectedRows().size()); }
  int columnCount() const override { return Columns(); }
  int rowCount() const override { return Rows(); }
  QList<int> selectedColumns() const override
  {
    QList<int> columns;
    for (const QModelIndex& index : Selection().selectedColumns())
      columns << index.column();
    return columns;
  }
  QList<int> selectedRows() const override
  {
    QList<int> rows;
    for (const QModelIndex& index : Selection().selectedRows())
      rows << index.row();
    return rows;
  }
  bool isColumnSelected(int column) const override { return Selection().isColumnSelected(column, View()->rootIndex()); }
  bool isRowSelected(int row) const override { return Selection().isRowSelected(row, View()->rootIndex()); }
  bool selectRow(int row) override { return Select(row, -1, QItemSelectionModel::Select | QItemSelectionModel::Rows); }
  bool selectColumn(int column) override
  {
    return Select(-1, column, QItemSelectionModel::Select | QItemSelectionModel::Columns);
  }
  bool unselectRow(int row) override { return Select(row, -1, QItemSelectionModel::Deselect | QItemSelectionModel::Rows); }
  bool unselectColumn(int column) override
  {
    return Select(-1, column, QItemSelectionModel::Deselect | QItemSelectionModel::Columns);
  }
  // Rows come and go at the list's pace: the cells made so far are let go
  // and made again when asked for.
  void modelChange(QAccessibleTableModelChangeEvent*) override { Forget(); }

private:
  const QItemSelectionModel& Selection() const { return *View()->selectionModel(); }
  bool Select(int row, int column, QItemSelectionModel::SelectionFlags how)
  {
    if (!View()->selectionModel() || View()->selectionMode() == QAbstractItemView::NoSelection)
      return false;
    // The missing coordinate becomes 0, and the Rows or Columns flag widens that one index to the
    // whole line: selectColumn(2) picks the index at row 0, column 2. A table without rows has no
    // such index, so the call returns false.
    const QModelIndex index = View()->model()->index(qMax(row, 0), qMax(column, 0), View()->rootIndex());
    if (!index.isValid())
      return false;
    // The selection model does not itself enforce the view's mode. Clear drops the earlier
    // selection first, so that a single-selection view does not end up with two lines selected;
    // deselecting needs no such step.
    if (View()->selectionMode() == QAbstractItemView::SingleSelection && (how & QItemSelectionModel::Select))
      how |= QItemSelectionModel::Clear;
    View()->selectionModel()->select(index, how);
    return true;
  }
  QAccessibleInterface* Cached(TCellAccessible::TKind kind, int row, int column) const
  {
    // Adding 1 turns the -1 of headers into 0, so both halves are unsigned: the corner has key 0,
    // the header of column 2 has halves 0 and 3, and the cell at row 1, column 2 has halves 2 and
    // 3. The kind follows from the position and needs no place in the key.
    const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column + 1);
    // The stored id is looked up with Qt at each use. If Qt no longer has an interface for it, a
    // new cell is made and its id replaces the old one under the same key.
    if (const auto found = FCells.constFind(key); found != FCells.constEnd())
      if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*found))
        return cell;
    auto* cell = new TCellAccessible(View(), kind, row, column);
    // Registering hands the cell over to Qt, which owns it from here on; Forget must release it by
    // id and not with delete.
    FCells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }
  void Forget()
  {
    // Destroys the cells themselves, not just the entries, so pointers given out by child() or
    // cellAt() end here. Clearing the table without this would leave the cells registered with Qt.
    for (const QAccessible::Id id : std::as_const(FCells))
      QAccessible::deleteAccessibleInterface(id);
    FCells.clear();
  }

  // From position key to Qt's id. Mutable because const calls such as child() and cellAt() fill it
  // on demand.
  mutable QHash<quint64, QAccessible::Id> FCells;
};

// Defined here because it calls into TTableAccessible, which is only declared by name where the
// cell class stands. The list is empty when the view's interface is of another class or the header
// is hidden.
QList<QAccessibleInterface*> TCellAccessible::columnHeaderCells() const
{
  auto* table = dynamic_cast<TTableAccessible*>(parent());
  if (!table || FView->horizontalHeader()->isHidden())
    return {};
  return {table->ColumnHeaderCell(FColumn)};
}

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget)
    return nullptr;
  // Qt asks with the object's own class name and then with those of its base classes, so a class
  // derived from QTableView arrives here too, and the cast holds for it.
  if (className == u"QTableView")
    return new TTableAccessible(static_cast<QTableView*>(widget));
  // The up-down must already be associated with the edit when this runs; otherwise the edit is not
  // made a spin button.
  if (className == u"QLineEdit")
    if (TUpDown* upDown = UpDownOf(static_cast<QLineEdit*>(widget)))
      return new TSpinEditAccessible(static_cast<QLineEdit*>(widget), upDown);
  // A window made of a plain QWidget (the main window); not menus, tool
  // tips or other popups, and not dialogs, which Qt names itself.
  if (widget->windowType() == Qt::Window && widget->metaObject()->superClass() == &QWidget::staticMetaObject
      && className == QLatin1String(widget->metaObject()->className()))
    return new QAccessibleWidget(widget, QAccessible::Window);
  return nullptr;
}
}  // namespace

// Nothing is built at this point: Factory runs later, when Qt first needs the interface of a
// widget.
void InstallAccessibility()
{
  QAccessible::installFactory(Factory);
}
