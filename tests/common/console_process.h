// SPDX-License-Identifier: GPL-3.0-or-later
// The console program as a child process, for tests and load runs of the whole program: a
// settings folder of its own with one profile ("valve") for a daemon on loopback (its access
// string kept with the key file), a data folder of its own for the history, the offscreen
// window platform and no session bus, and --connect-on-start; what it prints goes to a log.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

class TConsoleProcess {
 public:
  TConsoleProcess() = default;
  ~TConsoleProcess();  // ends the program
  TConsoleProcess(const TConsoleProcess&) = delete;
  TConsoleProcess& operator=(const TConsoleProcess&) = delete;

  // Writes the settings (this changes the settings folder of the calling process and makes
  // it take its key from the key file), then starts program with the extra arguments.
  // False when the folder or the program could not be had.
  bool Start(const QString& program, quint16 port, const std::string& access,
             const QStringList& extra = {});
  // Ends the program (SIGTERM, then SIGKILL) and waits for it.
  void Stop();
  bool Running() const { return FProcess.state() == QProcess::Running; }
  // Waits up to ms for the program to end by itself; its exit code, or -1 when it did not
  // end or crashed.
  int WaitForExit(int ms);
  qint64 Pid() const { return FProcess.processId(); }
  // What the program printed (standard output and error).
  QByteArray Log() const;
  QString DataHome() const { return FHome.filePath("data"); }
  // Where the program keeps its history file in its data folder.
  QString HistoryFile() const { return DataHome() + "/Velmarch/quorrad-client/history.db"; }

 private:
  QString LogFile() const;
  QTemporaryDir FHome;
  QProcess FProcess;
};

// Rows of a table of a history file, read while another program may write it; -1 when it
// cannot be read (no file yet, no such table).
long long HistoryRows(const QString& file, const char* table);
