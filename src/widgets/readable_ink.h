// SPDX-License-Identifier: GPL-3.0-or-later
// How a stored colour is drawn on a background. The log's rule and alert colours were chosen
// for a light log (dark green, purple, blue): on a light background they are drawn exactly as
// stored; on a dark one (a dark palette of the desktop) each is drawn in a lighter variant of
// the same hue that stands out from the background by at least kReadableContrast, the WCAG
// measure of readable text. The stored value never changes.
#pragma once

#include <QColor>

// Contrast that text needs against its background to be readable (WCAG AA, normal text).
inline constexpr double kReadableContrast = 4.5;

// WCAG relative luminance, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& c);

// WCAG contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// Whether light text reads better on background than dark text does.
bool IsDarkBackground(const QColor& background);

// The colour to draw stored in on background: stored itself on a light background, or where
// it already stands out enough; else the least lightened colour of its hue and saturation
// that reaches kReadableContrast.
QColor ReadableInk(const QColor& stored, const QColor& background);
