// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's status bar on its own: its three panels, their names and texts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>
#include <vector>

#include "console/status_bar.h"

namespace {

TEST(StatusBarTest, PanelsTellTheirNamesAndIgnoreIndexesOutOfRange) {
  QStatusBar bar;
  TStatusBar status(&bar);
  status.SetPanel(1, "de_dust");
  status.SetPanel(3, "lost");
  status.SetPanel(-1, "lost");
  EXPECT_EQ(status.PanelText(1), "de_dust");
  EXPECT_EQ(status.Panel(1)->accessibleName(), "Map: de_dust");
  EXPECT_EQ(status.PanelText(3), "");
  status.Reset();
  const std::vector<QString> texts = {status.PanelText(0), status.PanelText(1),
                                      status.PanelText(2)};
  EXPECT_EQ(texts, (std::vector<QString>{"Not Connected", "", ""}));
  EXPECT_EQ(status.Panel(2)->accessibleName(), "Server time");
}
}  // namespace
