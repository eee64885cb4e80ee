// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the settings tool (BRINDLECAST_SETTINGS_TOOL) on a settings folder and keeps what it
// said and how it ended.
#pragma once

#include <QProcess>
#include <QStringList>
#include <string>

struct TToolRun {
  int ExitCode = -1;
  std::string Out, Err;
};

// input, when given, is what the tool reads on its standard input (then closed).
inline TToolRun RunTool(const std::string& folder, const QStringList& args,
                        const QByteArray* input = nullptr) {
  QProcess p;
  p.start(BRINDLECAST_SETTINGS_TOOL,
          QStringList{"--settings", QString::fromStdString(folder)} + args);
  if (input) {
    p.write(*input);
    p.closeWriteChannel();
  }
  TToolRun r;
  if (!p.waitForFinished(60000)) return r;
  r.ExitCode = p.exitCode();
  r.Out = p.readAllStandardOutput().toStdString();
  r.Err = p.readAllStandardError().toStdString();
  return r;
}
