// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the widget tests: one QApplication (offscreen unless a platform is set),
// then every GoogleTest case.
#include <gtest/gtest.h>

#include <QApplication>

#include "session_bus.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  KeepAwayFromTheSessionBus();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
