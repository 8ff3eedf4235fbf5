#pragma once
// The application object and its one place for failures nobody handled.
//
// Contract:
// - TApplication catches every exception that escapes an event handler run
//   by the Qt event loop (QApplication::notify) and hands it to the installed
//   handler of platform/core/ExceptionHook.h (where code that catches
//   failures itself reports them too); the program then goes on.
#include "platform/core/ExceptionHook.h"

#include <QApplication>

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
