#pragma once
// Forms are designed at 96 dpi for an 8-point "MS Sans Serif", whose 52
// letters measure 320 x 13 pixels. Where the font that stands in for it is
// larger, the designed geometry grows by the ratio of average letter sizes,
// as designed forms are scaled, so that no caption clips.
#include <QFont>
#include <QSizeF>

class QWidget;

// Horizontal and vertical factors, each at least 1.
QSizeF FormScaleFor(const QFont& font);

// Scales the geometry of every direct child and the client size of `form`.
void ScaleForm(QWidget* form, QSizeF factors);

// Widens a label or check box whose caption needs more room than its
// designed width, as an auto-sized caption does: towards the left for a
// right-aligned label, towards the right otherwise; the other way where
// that side would run into a sibling or out of the form and the other
// would not (a translated caption with a button beside it).
void FitCaption(QWidget* control);
// FitCaption for every direct child of `form`.
void FitCaptions(QWidget* form);
