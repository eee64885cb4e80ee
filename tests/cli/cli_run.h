// SPDX-License-Identifier: GPL-3.0-or-later
// Runs brindlecast-cli as a child process for a test, with its own settings and data
// folders, and waits for what the reference daemon records.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "sim_process.h"

struct TCliResult {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

class TCliRunner {
 public:
  TCliRunner();
  // The environment the client runs with: its own XDG folders, the access string given.
  QProcessEnvironment Environment(const QByteArray& access) const;
  TCliResult Run(const QStringList& args, const QByteArray& access = "secret",
                 int timeoutMs = 30000) const;
  QStringList To(const TSimProcess& sim) const;
  QString Dir() const { return FDir.path(); }

  static QString Path();

 private:
  QTemporaryDir FDir;
};

// Waits (up to 10 s) until the daemon's record holds want; returns the record.
QByteArray WaitForRecord(const TSimProcess& sim, const QByteArray& want);
// The record without the access lines of each connection (every line equal to access).
QByteArray Commands(const QByteArray& record, const QByteArray& access = "secret");
