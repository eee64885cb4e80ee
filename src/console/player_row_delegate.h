// SPDX-License-Identifier: GPL-3.0-or-later
// The painter of the player list's cells.
#pragma once

class QAbstractItemDelegate;
class QObject;

// Paints the list's cells: grid lines, and the selected row in the list's own font and text
// colour on a background that keeps it readable. Texts are laid out once and kept, so that a
// repaint of rows whose texts did not change costs no text shaping.
QAbstractItemDelegate* NewPlayerRowDelegate(QObject* parent);
