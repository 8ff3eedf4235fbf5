#pragma once
// Colours that stay readable on the palette they are drawn on.
//
// Contract:
// - ContrastRatio is the WCAG ratio of two colours' relative luminance,
//   from 1 (same) to 21 (black on white).
// - IsDark tells a background darker than mid-grey.
// - ReadableOn returns `color` unchanged on a light background; on a dark
//   one, the same hue and saturation made lighter, just enough for a
//   contrast of at least 4.5:1 (white if even that is not enough).
#include <QColor>

constexpr double kReadableContrast = 4.5;

double ContrastRatio(const QColor& a, const QColor& b);
bool IsDark(const QColor& background);
QColor ReadableOn(const QColor& color, const QColor& background);
