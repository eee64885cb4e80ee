// SPDX-License-Identifier: GPL-3.0-or-later
// Every benchmark keeps to folders of its own: the settings, history and caches of the person
// who runs it are never touched, by the benchmark or by the programs it starts, and nothing is
// asked of the desktop's session bus.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

// Made first in main, before any Qt application; the folders go when it does.
class TBenchFolders {
 public:
  TBenchFolders() : FHome(QDir::tempPath() + "/brindlecast-bench-home-XXXXXX") {
    if (!FHome.isValid()) {
      std::fprintf(stderr, "no temporary folder for the benchmark's own folders\n");
      std::exit(2);
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
      qputenv(name, FHome.filePath(QString::fromLatin1(name).mid(4).toLower()).toLocal8Bit());
    qputenv("BRINDLECAST_SETTINGS", FHome.filePath("settings").toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  }
  TBenchFolders(const TBenchFolders&) = delete;
  TBenchFolders& operator=(const TBenchFolders&) = delete;

 private:
  QTemporaryDir FHome;
};
