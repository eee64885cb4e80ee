#include "sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

TSimProcess::TSimProcess() : FProcess(std::make_unique<QProcess>()) {}

TSimProcess::~TSimProcess() { Stop(); }

QString TSimProcess::BinaryPath() { return QStringLiteral(QUORRAD_SIM_PATH); }

QString TSimProcess::RecordPath() const { return FDir.filePath("received.bin"); }

bool TSimProcess::Start(const QStringList& args) {
  QStringList all{"--port", "0", "--record", RecordPath()};
  all << args;
  FProcess->setProcessChannelMode(QProcess::SeparateChannels);
  FProcess->start(BinaryPath(), all);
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

void TSimProcess::Stop() {
  if (FProcess->state() == QProcess::NotRunning) return;
  FProcess->terminate();
  if (!FProcess->waitForFinished(5000)) {
    FProcess->kill();
    FProcess->waitForFinished(5000);
  }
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
