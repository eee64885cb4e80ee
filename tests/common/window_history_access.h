// SPDX-License-Identifier: GPL-3.0-or-later
// TWindowHistoryAccess: the tests' way into the window's history side: the viewer as it was
// last made (none before its first use) and the status bar's word on the team database.
#pragma once

#include "console/window_history.h"

class TWindowHistoryAccess {
 public:
  static THistoryViewer* Viewer(const TWindowHistory& h) { return h.FHistoryViewer; }
  static QLabel* TeamStatus(const TWindowHistory& h) { return h.TeamStatus; }
};
