// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <string>

// Launches the daemon, learns its port from what it prints, and collects its output, log and
// recorded bytes for the test. Start has to succeed before the port means anything. Output and log
// gather in buffers that grow with each read, while the recorded bytes are read afresh from the
// file in the temporary folder.
TSimProcess::TSimProcess() : FProcess(std::make_unique<QProcess>()) {}

TSimProcess::~TSimProcess() { Stop(); }

QString TSimProcess::BinaryPath() { return QStringLiteral(QUORRAD_SIM_PATH); }

QString TSimProcess::RecordPath() const { return FDir.filePath("received.bin"); }

bool TSimProcess::Start(const QStringList& args, const QStringList& wrapper) {
  QStringList all{"--port", "0", "--record", RecordPath()};
  all << args;
  FProcess->setProcessChannelMode(QProcess::SeparateChannels);
  if (wrapper.isEmpty())
    FProcess->start(BinaryPath(), all);
  else
    FProcess->start(wrapper.first(), wrapper.mid(1) + QStringList{BinaryPath()} + all);
  if (!FProcess->waitForStarted(10000)) return false;
  static const QRegularExpression re("listening on [^\\s:]+:(\\d+)");
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    FProcess->waitForReadyRead(100);
    FOutput += FProcess->readAllStandardOutput();
    auto m = re.match(QString::fromLatin1(FOutput));
    if (m.hasMatch()) {
      FPort = static_cast<quint16>(m.captured(1).toUInt());
      return FPort != 0;
    }
    if (FProcess->state() == QProcess::NotRunning) return false;
  }
  return false;
}

// SIGTERM ends the daemon cleanly with exit code 0; anything else (a crash, a sanitizer
// report, a daemon that does not stop) fails the test that ran it, with what it printed.
void TSimProcess::Stop() {
  if (FProcess->state() == QProcess::NotRunning) return;
  FProcess->terminate();
  bool hung = false;
  if (!FProcess->waitForFinished(10000)) {
    hung = true;
    FProcess->kill();
    FProcess->waitForFinished(5000);
  }
  if (hung || FProcess->exitStatus() != QProcess::NormalExit || FProcess->exitCode() != 0)
    ADD_FAILURE() << "quorrad-sim did not stop cleanly on SIGTERM ("
                  << (hung ? "it had to be killed"
                           : "exit code " + std::to_string(FProcess->exitCode()))
                  << "); it printed:\n"
                  << Log().toStdString();
}

QByteArray TSimProcess::Recorded() const {
  QFile f(RecordPath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QByteArray TSimProcess::Output() {
  FOutput += FProcess->readAllStandardOutput();
  return FOutput;
}

QByteArray TSimProcess::Log() {
  // Reading empties QProcess's buffer, so the text is kept in FLog and a second call still returns
  // the whole log.
  FLog += FProcess->readAllStandardError();
  return FLog;
}
