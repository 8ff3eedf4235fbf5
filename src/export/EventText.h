#pragma once
// How an event looks wherever it is shown: the colour of its kind and its
// date and time in the user's regional form. The list and the report share
// these so that both always agree.
#include "model/EventTimeText.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

// A colour laid out as 0x00BBGGRR, red in the low byte.
using TColor = std::uint32_t;

constexpr TColor kAccessedColor = 0xFF0000;  // blue
constexpr TColor kStartedColor = 0x00CC33;  // green 51, 204, 0
constexpr TColor kStoppedColor = 0x0000FF;  // red

TColor ColorFromQColor(const QColor& c);
QColor ToQColor(TColor c);

// The palette's window-text colour, read at each call.
TColor WindowTextColor();

// The colour of an event text: exact, case-sensitive match on the whole
// text; any other text takes the window-text colour.
TColor EventTypeColor(const QString& text);
