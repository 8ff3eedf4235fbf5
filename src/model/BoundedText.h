#pragma once
// The bounds of the texts a record keeps: any user can give a program a
// name, path or command line as long as the system lets it be.
#include <QString>

// The text cut to at most `maxBytes` bytes of UTF-8, between characters.
QString BoundedText(const QString& text, qsizetype maxBytes);

// The longest name and path a record keeps, in bytes of UTF-8: a file name
// and a path on Linux (NAME_MAX, PATH_MAX less its terminating NUL).
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxPathBytes = 4095;
// The longest command line a record keeps: enough to tell one run from another.
constexpr qsizetype kMaxCommandLineBytes = 4095;
