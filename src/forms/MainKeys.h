#pragma once
// The main window's keys, in one place: F1 for the help from any of its
// controls, Enter on a focused button, Home and End in the list, only digits
// in the line-cap edit, and the window's shortcuts (Ctrl+Q quits as Exit
// does, Ctrl+C copies the selected rows as the report does, Ctrl+A selects
// every row, Shift+F10 opens the list's menu). The window says what the
// commands do; the keys know nothing else of it.
#include <QObject>
#include <functional>
#include <memory>

namespace Ui {
class MainForm;
}
class QWidget;

struct TMainKeyCommands {
  std::function<void()> Help;  // F1
  std::function<void()> Exit;  // Ctrl+Q
  std::function<void()> CopySelection;  // Ctrl+C, where the focused control does not copy itself
  std::function<void()> LineCapTyped;  // a key released in the line-cap edit
};

// Installs the keys on `window`, whose controls are `ui`. The window's
// shortcuts live as long as it does; the keys its controls take first live
// as long as the object returned, which must go before `ui` does.
std::unique_ptr<QObject> InstallMainKeys(QWidget& window, Ui::MainForm& ui, TMainKeyCommands commands);
