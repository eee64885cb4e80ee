// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the reference daemon quorrad-sim as a child process for a test: on a free loopback
// port, recording every byte it receives into a file of its own.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TSimProcess {
 public:
  TSimProcess();
  ~TSimProcess();  // stops the daemon

  // Starts `quorrad-sim --port 0 --record FILE` plus args and waits (up to 10 s) for its
  // "listening on" line. Returns false when it did not come up. A wrapper (a program with its
  // arguments, such as a tracer) runs the daemon instead of it being started directly.
  bool Start(const QStringList& args, const QStringList& wrapper = {});
  void Stop();

  quint16 Port() const { return FPort; }
  // Every byte the daemon received so far, over all connections.
  QByteArray Recorded() const;
  QString RecordPath() const;
  // What the daemon printed.
  QByteArray Output();
  // What it wrote to its log (standard error) so far.
  QByteArray Log();
  QProcess& Process() { return *FProcess; }

  static QString BinaryPath();

 private:
  std::unique_ptr<QProcess> FProcess;
  QTemporaryDir FDir;
  quint16 FPort = 0;
  QByteArray FOutput;
  QByteArray FLog;
};
