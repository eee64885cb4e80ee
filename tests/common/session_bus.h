// SPDX-License-Identifier: GPL-3.0-or-later
// The test entry points keep tests away from the session bus and the folders of the person who
// runs them.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

// A test never reaches that person's keyring: unless the test brought a session bus of its
// own (the keyring tests do), it runs as on a machine without a desktop.
inline void KeepAwayFromTheSessionBus() {
  if (qEnvironmentVariable("BRINDLECAST_TEST_SESSION_BUS") != "own")
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// Nor the settings, history and caches in that person's folders: the test program's config,
// data, cache and state folders are its own, and go when it ends. A test that wants a folder
// of its own still sets it.
inline void KeepToFoldersOfItsOwn() {
  static QTemporaryDir home(QDir::tempPath() + "/brindlecast-test-home-XXXXXX");
  if (!home.isValid()) qFatal("no temporary folder for the test's own folders");
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    qputenv(name, home.filePath(QString::fromLatin1(name).mid(4).toLower()).toLocal8Bit());
  qunsetenv("BRINDLECAST_SETTINGS");
}
