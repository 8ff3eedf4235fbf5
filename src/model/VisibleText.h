#pragma once
// Names and paths as the list and the report may show them: any user can
// give a program a name or path that holds line ends or other control
// characters, and such a text must never make one record look like two.
#include <QString>

// The text with each control character written as a visible escape: "\n",
// "\r", "\t", "\xHH" for the other C0 and C1 controls and DEL, and "\uHHHH"
// for the line and paragraph separators and the bidirectional controls (they
// break or reorder a line in some readers). Everything else, backslashes
// included, stays as it is, so a text without such characters is unchanged
// and escaping twice changes nothing more.
QString VisibleText(const QString& text);

// The text cut to at most `maxBytes` bytes of UTF-8, between characters.
QString BoundedText(const QString& text, qsizetype maxBytes);

// The longest name and path a record keeps, in bytes of UTF-8: a file name
// and a path on Linux (NAME_MAX, PATH_MAX less its terminating NUL).
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxPathBytes = 4095;
// The longest command line a record keeps: enough to tell one run from another.
constexpr qsizetype kMaxCommandLineBytes = 4095;
