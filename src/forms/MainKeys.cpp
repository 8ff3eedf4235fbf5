#include "MainKeys.h"
#include "ui_MainFM.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <algorithm>

namespace {

// Sees every event of the application first (key preview): the keys of this
// window's own controls, before the focused control does.
class TMainKeys : public QObject {
public:
  TMainKeys(QWidget& window, Ui::MainForm& ui, TMainKeyCommands commands)
      : FWindow(window), FLineCap(ui.EditMaxLineCount), FList(ui.lvProcesses), FCommands(std::move(commands))
  {
    qApp->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::KeyPress && KeyPressed(watched, *static_cast<QKeyEvent*>(event)))
      return true;
    if (FLineCap && watched == FLineCap)
      return LineCapEdit(*event);
    return false;
  }

private:
  // True where the key is used up.
  bool KeyPressed(QObject* watched, const QKeyEvent& key)
  {
    if (key.key() == Qt::Key_F1) {
      auto* w = qobject_cast<QWidget*>(watched);
      // Only keys for this window's own controls; the key goes on to them.
      if (w && w->window() == &FWindow && !key.isAutoRepeat() && QApplication::focusWidget() == w)
        FCommands.Help();
    }
    const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Enter, on the main keys or the keypad, works the focused button as
    // Space does.
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button && plain && button->window() == &FWindow && button->hasFocus()
        && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
      if (!key.isAutoRepeat())
        button->animateClick();
      return true;
    }
    // Home and End go to the first and the last row, as in a report list.
    auto* list = qobject_cast<QTableView*>(FList.data());
    if (list && watched == list && plain && (key.key() == Qt::Key_Home || key.key() == Qt::Key_End)) {
      const QAbstractItemModel* model = list->model();
      const int rows = model->rowCount();
      if (rows > 0) {
        const QModelIndex current = list->currentIndex();
        const QModelIndex target = model->index(key.key() == Qt::Key_Home ? 0 : rows - 1, qMax(0, current.column()));
        list->selectionModel()->setCurrentIndex(target,
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->scrollTo(target);
      }
      return true;
    }
    return false;
  }

  // True where the event is dropped.
  bool LineCapEdit(QEvent& event)
  {
    if (event.type() == QEvent::KeyPress) {
      // Only digits and Backspace may be typed; any other character, the
      // control characters of Ctrl+V, Ctrl+C and Ctrl+X and characters
      // outside the Basic Multilingual Plane (two UTF-16 units) included, is
      // dropped. Keys that type nothing (arrows, Delete, Tab) go on as usual.
      const auto& key = static_cast<const QKeyEvent&>(event);
      const QString text = key.text();
      const bool typesCharacter = !text.isEmpty() && key.key() != Qt::Key_Delete && key.key() != Qt::Key_Tab
          && key.key() != Qt::Key_Backtab && key.key() != Qt::Key_Escape && key.key() != Qt::Key_Return
          && key.key() != Qt::Key_Enter;
      return typesCharacter && text != u"\b"
          && !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    }
    if (event.type() == QEvent::InputMethod) {
      // An input method commits text without a key: the same rule holds.
      auto& im = static_cast<QInputMethodEvent&>(event);
      QString digits = im.commitString();
      digits.removeIf([](QChar c) { return c < u'0' || c > u'9'; });
      if (digits != im.commitString())
        im.setCommitString(digits, im.replacementStart(), im.replacementLength());
    } else if (event.type() == QEvent::KeyRelease) {
      FCommands.LineCapTyped();
    }
    return false;
  }

  QWidget& FWindow;
  // The window frees its form description before its children go, and their
  // destructors still send events through this filter: the controls are
  // held by guarded pointers, never through the form description.
  // (As QObjects: a control that is being destroyed is no longer of its
  // own class.)
  QPointer<QObject> FLineCap;
  QPointer<QObject> FList;
  TMainKeyCommands FCommands;
};

}  // namespace

std::unique_ptr<QObject> InstallMainKeys(QWidget& window, Ui::MainForm& ui, TMainKeyCommands commands)
{
  // Window shortcuts: they yield to the focused control's own use of the
  // keys (the line-cap edit keeps Ctrl+C and Ctrl+A to itself).
  auto addKey = [&window](const QKeySequence& key, std::function<void()> command) {
    auto* action = new QAction(&window);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &window, std::move(command));
    window.addAction(action);
  };
  addKey(QKeySequence(Qt::CTRL | Qt::Key_Q), commands.Exit);
  addKey(QKeySequence::Copy, commands.CopySelection);
  QTableView* list = ui.lvProcesses;
  addKey(QKeySequence::SelectAll, [list] { list->selectAll(); });
  // Shift+F10 opens the list's menu as the Menu key does, where the current
  // row is (the usual second way on Linux desktops).
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), list, nullptr, nullptr, Qt::WidgetShortcut);
  QObject::connect(menuKey, &QShortcut::activated, list, [list] {
    const QModelIndex current = list->currentIndex();
    const QPoint at = current.isValid() ? list->visualRect(current).center() : list->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
  });
  // A click still selects one row; Ctrl+A, Shift and Ctrl with a click take more.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return std::make_unique<TMainKeys>(window, ui, std::move(commands));
}
