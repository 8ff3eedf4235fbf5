#pragma once
// The program's one place for failures nobody handled. QtCore only, so that
// layers without a display can report through it.
//
// Contract:
// - ReportUnhandledException hands the failure to the installed handler and
//   returns; the caller goes on. A handler that fails itself is ignored.
// - Without an installed handler the message goes to standard error.
#include <exception>
#include <functional>

using TExceptionHandler = std::function<void(const std::exception&)>;

// Installs `handler` and returns the one it replaces.
TExceptionHandler SetUnhandledExceptionHandler(TExceptionHandler handler);
void ReportUnhandledException(const std::exception& e);
