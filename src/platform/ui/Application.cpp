#include "Application.h"
#include <cstdio>
#include <stdexcept>

namespace {
TExceptionHandler& Handler()
{
  static TExceptionHandler handler;
  return handler;
}
}  // namespace

TExceptionHandler SetUnhandledExceptionHandler(TExceptionHandler handler)
{
  TExceptionHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void ReportUnhandledException(const std::exception& e)
{
  if (Handler()) {
    // A handler that fails itself must not take the program down.
    try {
      Handler()(e);
      return;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "Unhandled error: %s\n", e.what());
}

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
  return false;
}
