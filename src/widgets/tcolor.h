// SPDX-License-Identifier: GPL-3.0-or-later
// Colours as the console hands them on and stores them (32-bit 0x00BBGGRR, with "no colour"
// and system colours), their conversion to QColor, and the 16 basic colour names.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <optional>

// No colour at all: the part drawn in it is left out.
inline constexpr std::int32_t TColorNone = 0x1FFFFFFF;
// 0x80000000 plus an index names a system colour; 0x80000008 is the window text colour.
inline constexpr std::int32_t TSystemColorBase = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int32_t TColorWindowText = TSystemColorBase + 8;

// 0x00BBGGRR to QColor. TColorNone gives an invalid QColor; a system colour gives the matching
// colour of palette (the application palette in the overload without one). The top byte of a
// plain colour is ignored.
QColor TColorToQColor(std::int32_t c);
QColor TColorToQColor(std::int32_t c, const QPalette& palette);

// QColor to 0x00BBGGRR; an invalid colour gives TColorNone. Alpha is dropped.
std::int32_t QColorToTColor(const QColor& c);

// One of the 16 basic colour names (black, maroon, green, olive, navy, purple, teal, gray,
// silver, red, lime, yellow, blue, fuchsia, aqua, white), without regard to case.
std::optional<QColor> BasicColorByName(const QString& name);
