// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader learns of the display widgets: the LCD label reads as static text whose
// value is its caption, the LED as a named indicator with a checked state, the log as text.
#pragma once

#include <QString>
#include <cstdint>

class QAccessibleInterface;
class TColorMemo;

// Installs the factory that gives TLCDLabel, TLed and TColorMemo their accessible interfaces;
// each of them calls it when made, so that a program never has to. Installing twice is harmless.
void InstallWidgetAccessibility();

// The log's interface (color_memo_accessible.cpp), and what a reader hears when rows from
// oldRows on came into the log's view.
QAccessibleInterface* NewColorMemoAccessible(TColorMemo* memo);
void ColorMemoRowsAdded(TColorMemo* memo, std::int64_t oldRows);
