#pragma once
// The application object and its one place for failures nobody handled.
//
// Contract:
// - TApplication catches every exception that escapes an event handler run
//   by the Qt event loop (QApplication::notify) and hands it to the installed
//   handler; the program then goes on.
// - ReportUnhandledException does the same for code that catches failures
//   itself where Qt is not between it and the loop (timer-driven sources).
// - Without an installed handler the message goes to standard error.
#include <QApplication>
#include <exception>
#include <functional>

using TExceptionHandler = std::function<void(const std::exception&)>;

// Installs `handler` and returns the one it replaces.
TExceptionHandler SetUnhandledExceptionHandler(TExceptionHandler handler);
void ReportUnhandledException(const std::exception& e);

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
