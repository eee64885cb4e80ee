// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-program run of brindlecast-cli's tail: the reference daemon sends a backlog of
// text at once, `tail --json` writes it into a pipe that this program reads, and the
// throughput is the lines that came through per second. A second run leaves the pipe
// unread for a while under a flood: the client must wait on the pipe, not gather the text.
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "common/bench_sim.h"

namespace {

const int kTargetLinesPerSecond = 100000;
const double kStalledGrowthLimitMb = 64;

using TSim = TBenchSim;

void StartTail(QProcess& tail, quint16 port, const QStringList& extra) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("BRINDLECAST_ACCESS", "bench");
  tail.setProcessEnvironment(env);
  tail.start(QStringLiteral(BRINDLECAST_CLI_PATH),
             QStringList{"--host", "127.0.0.1", "--port", QString::number(port), "tail", "--json"} +
                 extra);
  tail.waitForStarted(10000);
}

double RssMb(qint64 pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}

bool ThroughputRun(int lines) {
  TSim sim;
  if (!sim.Start({"--flood-burst", QString::number(lines), "--players", "0"})) {
    std::printf("cli: tail lines/s: the daemon did not start\n");
    return false;
  }
  QProcess tail;
  StartTail(tail, sim.Port, {"--for", "120"});
  qint64 seen = 0;
  QElapsedTimer clock;
  QElapsedTimer wall;
  wall.start();
  while (seen < lines && wall.elapsed() < 120000 && tail.state() == QProcess::Running) {
    tail.waitForReadyRead(100);
    const QByteArray chunk = tail.readAllStandardOutput();
    if (!chunk.isEmpty() && !clock.isValid()) clock.start();
    seen += chunk.count('\n');
  }
  const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
  tail.kill();
  tail.waitForFinished(5000);
  const double rate = seconds > 0 ? seen / seconds : 0;
  const bool ok = seen >= lines && rate >= kTargetLinesPerSecond;
  std::printf("cli: tail lines/s: %.0f (%lld lines in %.2f s; target >= %d)%s\n", rate,
              static_cast<long long>(seen), seconds, kTargetLinesPerSecond, ok ? "" : "  MISSED");
  return ok;
}

bool StalledReaderRun() {
  TSim sim;
  if (!sim.Start({"--flood", "50000", "--players", "0"})) return false;
  QProcess tail;
  StartTail(tail, sim.Port, {});
  // Read a little so the stream is under way, then stop reading.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1000) {
    tail.waitForReadyRead(100);
    tail.readAllStandardOutput();
  }
  const double before = RssMb(tail.processId());
  // QProcess reads the pipe only when asked; left alone, the pipe fills and the client waits.
  QThread::sleep(4);
  const double after = RssMb(tail.processId());
  tail.kill();
  tail.waitForFinished(5000);
  const double growth = after - before;
  const bool ok = growth <= kStalledGrowthLimitMb;
  std::printf(
      "cli: tail resident growth with a stalled reader over 4 s: %.1f MB (target <= %.0f)%s\n",
      growth, kStalledGrowthLimitMb, ok ? "" : "  MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lines = 500000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lines") && i + 1 < argc) {
      lines = std::atoi(argv[++i]);
    } else {
      std::printf("Usage: %s [--lines N (500000)]\n", argv[0]);
      return std::strcmp(argv[i], "--help") ? 2 : 0;
    }
  }
  bool ok = ThroughputRun(lines);
  ok &= StalledReaderRun();
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 1;
}
