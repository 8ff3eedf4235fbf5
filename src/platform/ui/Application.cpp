/*
 * Runs Qt event delivery inside a try block, so that an exception from a handler is reported
 * instead of leaving notify.
 */
#include "Application.h"

#include <stdexcept>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportUnhandledException(e);
  } catch (...) {
    ReportUnhandledException(std::runtime_error("unknown error"));
  }
  // A failed delivery counts as an event nobody handled.
  return false;
}
