// SPDX-License-Identifier: GPL-3.0-or-later
// TStatusBar: the three panels of the main window's status bar: what the connection is doing
// (0), the map (1) and the server time (2). Each holds plain text and tells a screen reader
// its name with it.
#pragma once

#include <QString>

class QLabel;
class QStatusBar;

class TStatusBar {
 public:
  static constexpr int kPanels = 3;

  // Adds the panels, of fixed sizes, to the bar, which owns them.
  explicit TStatusBar(QStatusBar* bar);

  // Out-of-range indexes do nothing.
  void SetPanel(int Index, const QString& Text);
  // The panel's text; empty for an out-of-range index.
  QString PanelText(int Index) const;
  // As before any connection: "Not Connected", no map, no time.
  void Reset();

  QLabel* Panel(int Index) const { return FPanels[Index]; }

 private:
  QLabel* FPanels[kPanels] = {nullptr, nullptr, nullptr};
};
