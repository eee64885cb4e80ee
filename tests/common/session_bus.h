// SPDX-License-Identifier: GPL-3.0-or-later
// The test entry points keep tests away from the session bus of the person who runs them.
#pragma once

#include <QtGlobal>

// A test never reaches that person's keyring: unless the test brought a session bus of its
// own (the keyring tests do), it runs as on a machine without a desktop.
inline void KeepAwayFromTheSessionBus() {
  if (qEnvironmentVariable("BRINDLECAST_TEST_SESSION_BUS") != "own")
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}
