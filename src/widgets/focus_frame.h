// SPDX-License-Identifier: GPL-3.0-or-later
// A focus mark for a widget whose style shows none (a scroll area such as the log): a frame
// in the highlight colour drawn over its edge while it has the keyboard focus.
#pragma once

class QWidget;

// Gives widget the mark; it follows the widget's size and focus until the widget goes.
void AddFocusFrame(QWidget* widget);
