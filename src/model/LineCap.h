#pragma once
#include <QString>
#include <optional>

// Reads a whole text as a 32-bit signed integer: blanks at the start, an
// optional sign, then decimal digits or hexadecimal digits introduced by
// "$", "x", "X", "0x" or "0X", and nothing after. No value when the text is
// anything else or out of range.
std::optional<qint32> ParseInt32(const QString& text);

// The line cap a text stands for: its value, or 1000 when it has none.
qint32 LineCapFromText(const QString& text);

constexpr qint32 kDefaultLineCap = 1000;
