// SPDX-License-Identifier: GPL-3.0-or-later
// The 5 x 7 dot patterns of the LCD label: one pattern per printable ASCII character.
#pragma once

#include <QChar>
#include <array>
#include <cstdint>

// Seven rows from the top; in each row bit 4 is the leftmost dot and bit 0 the rightmost.
using TLcdGlyph = std::array<std::uint8_t, 7>;

// The pattern drawn for ch. Bytes 0x20..0x7E have their own; a character outside that range
// is drawn as its base letter when it has one (an accented e as e), otherwise as a hollow box.
const TLcdGlyph& LcdGlyph(QChar ch);

// The hollow box that stands for a character the label cannot draw.
const TLcdGlyph& LcdUnknownGlyph();
