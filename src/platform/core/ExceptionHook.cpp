#include "ExceptionHook.h"

#include <cstdio>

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
