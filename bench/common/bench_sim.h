// SPDX-License-Identifier: GPL-3.0-or-later
// The reference daemon as a child process of a whole-program benchmark, on a free loopback
// port with the access string "admin=bench".
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

class TBenchSim {
 public:
  // Starts quorrad-sim with the given arguments and waits (up to 10 s) for its port.
  bool Start(const QStringList& extra) {
    FProcess.start(QStringLiteral(QUORRAD_SIM_PATH),
                   QStringList{"--port", "0", "--access", "admin=bench"} + extra);
    if (!FProcess.waitForStarted(10000)) return false;
    static const QRegularExpression re("listening on [^\\s:]+:(\\d+)");
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      FProcess.waitForReadyRead(100);
      out += FProcess.readAllStandardOutput();
      const auto m = re.match(QString::fromLatin1(out));
      if (m.hasMatch()) {
        Port = static_cast<quint16>(m.captured(1).toUInt());
        return true;
      }
    }
    return false;
  }
  ~TBenchSim() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) FProcess.kill();
    FProcess.waitForFinished(5000);
  }
  quint16 Port = 0;

 private:
  QProcess FProcess;
};
