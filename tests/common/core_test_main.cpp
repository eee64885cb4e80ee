// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the tests that need an event loop but no widgets.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "session_bus.h"

int main(int argc, char** argv) {
  KeepAwayFromTheSessionBus();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
