#pragma once
#include <QString>
#include <optional>

// Reads a whole text as a 32-bit signed integer: blanks at the start, an
// optional sign, then decimal digits or hexadecimal digits introduced by
// "$", "x", "X", "0x" or "0X", and nothing after. No value when the text is
// anything else or out of range.
std::optional<qint32> ParseInt32(const QString& text);

// The line cap's range and its value when the edit holds no number.
constexpr qint32 kMinLineCap = 1;
constexpr qint32 kMaxLineCap = 9999;
constexpr qint32 kDefaultLineCap = 1000;

// The line cap a text stands for: its value, or kDefaultLineCap when it has
// none.
qint32 LineCapFromText(const QString& text);

// The line-cap edit's text after a key release: trimmed of blanks and
// control characters; the minimum when that leaves nothing or a value below
// it; the maximum for a value above it; any other text as it is, leading
// zeros included. A text that is no number has the default value.
QString NormalizeLineCapText(const QString& text);
