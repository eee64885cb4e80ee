// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-program runs of the reference daemon under pressure, with the figures as
// "sim: figure: value" lines: the processor time it takes while out of file descriptors with
// consoles waiting, its processor time per 10000 lines of a flood, and its memory with a
// console that asks for REFRESH again and again and never reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <vector>

#include "sim_process.h"

namespace {

const double kOutOfDescriptorsCpuTarget = 5;  // % of one core
const double kFloodCpuTargetMs = 200;         // per 10000 lines
const double kDeafConsoleRssTargetMb = 200;

// The daemon, as the tests run it, with the figures read from /proc.
struct TSim {
  TSimProcess Sim;
  // Holds the daemon's port only once Start has returned true.
  quint16 Port = 0;
  bool Start(const QStringList& args, int maxFiles = 0) {
    if (maxFiles > 0)
      Sim.Process().setChildProcessModifier([maxFiles] {
        // The modifier runs in the child process before the daemon is executed, so the bench keeps
        // its own limit. The soft and the hard limit are both lowered, so the daemon cannot just
        // raise the soft one again.
        const rlimit few{static_cast<rlim_t>(maxFiles), static_cast<rlim_t>(maxFiles)};
        setrlimit(RLIMIT_NOFILE, &few);
      });
    if (!Sim.Start(QStringList{"--access", "admin=bench"} + args)) return false;
    Port = Sim.Port();
    return true;
  }
  // User and system time in milliseconds.
  double CpuMs() {
    QFile stat(QString("/proc/%1/stat").arg(Sim.Process().processId()));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = stat.readAll();
    // The command name stands in parentheses and may itself hold blanks or parentheses, so the
    // split starts after the last ')' and the blank behind it. Index 0 is then the third field of
    // stat, which puts user time at 11 and system time at 12.
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // The kernel counts in clock ticks: at 100 ticks a second, 30 + 20 ticks come out as 500 ms.
    return (f.value(11).toDouble() + f.value(12).toDouble()) * 1000.0 /
           static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  double RssMb() {
    QFile status(QString("/proc/%1/status").arg(Sim.Process().processId()));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // VmRSS is given in kB, so 51200 kB is returned as 50.
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:"))
        return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
  }
};

// Returns a blocking loopback socket that the caller must close, or -1. The receive buffer is set
// before connect because the TCP window scale is settled in the handshake.
int Connect(quint16 port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
// by the daemon into a false return; without it SIGPIPE would end the bench.
bool SendAll(int fd, const QByteArray& bytes) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.constData() + sent,
                             static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

bool Report(const char* figure, double value, const char* unit, double target) {
  const bool ok = value <= target;
  std::printf("sim: %s: %.1f %s (target at most %.0f)%s\n", figure, value, unit, target,
              ok ? "" : " OVER TARGET");
  return ok;
}

bool OutOfDescriptorsRun() {
  TSim sim;
  // A value of 1 against a target of 0 is a sure miss, so a failed start is printed like a figure
  // and fails the run.
  if (!sim.Start({"--tick", "60000"}, 32)) return Report("daemon started", 1, "", 0);
  std::vector<int> consoles;
  // 40 connections are more than 32 descriptors can serve. The kernel completes the handshake of
  // queued connections by itself, so connect can succeed before the daemon accepts.
  for (int i = 0; i < 40; ++i) {
    const int fd = Connect(sim.Port);
    if (fd >= 0) SendAll(fd, "bench\r\n");
    consoles.push_back(fd);
  }
  QThread::msleep(500);
  const double before = sim.CpuMs();
  QElapsedTimer wall;
  wall.start();
  QThread::msleep(3000);
  // 150 ms of processor time over 3000 ms is 5 %, just within the target.
  const double percent = (sim.CpuMs() - before) * 100.0 / static_cast<double>(wall.elapsed());
  for (int fd : consoles)
    if (fd >= 0) ::close(fd);
  return Report("cpu while out of descriptors with consoles waiting", percent, "%",
                kOutOfDescriptorsCpuTarget);
}

bool FloodRun() {
  TSim sim;
  if (!sim.Start({"--tick", "60000", "--flood", "20000"}))
    return Report("daemon started", 1, "", 0);
  const int fd = Connect(sim.Port);
  SendAll(fd, "bench\r\nTEXT\r\n");
  QThread::msleep(500);
  const double before = sim.CpuMs();
  long long lines = 0;
  QElapsedTimer wall;
  wall.start();
  char buf[65536];
  while (wall.elapsed() < 4000) {
    pollfd p{fd, POLLIN, 0};
    // The short timeout brings the loop back to the clock even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
  }
  const double cpu = sim.CpuMs() - before;
  ::close(fd);
  std::printf("sim: flood lines received in 4 s: %lld\n", lines);
  // 1600 ms for 80000 lines gives 200 ms. With no lines at all, 1e9 avoids a division by zero and
  // misses the target.
  return Report("cpu per 10000 flood lines",
                lines ? cpu * 10000.0 / static_cast<double>(lines) : 1e9, "ms", kFloodCpuTargetMs);
}

bool DeafConsoleRun() {
  TSim sim;
  if (!sim.Start({"--tick", "60000"})) return Report("daemon started", 1, "", 0);
  const int fd = Connect(sim.Port, 4096);
  QByteArray asks = "bench\r\n";
  // 200000 requests of 9 bytes are 1.8 MB. Nothing here calls recv, so the small receive buffer
  // soon has no room for answers.
  for (int i = 0; i < 200000; ++i) asks += "REFRESH\r\n";
  SendAll(fd, asks);
  QThread::msleep(2000);
  const double rss = sim.RssMb();
  ::close(fd);
  return Report("memory with a console that asks for REFRESH and never reads", rss, "MB",
                kDeafConsoleRssTargetMb);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool ok = OutOfDescriptorsRun();
  // &= evaluates its right side even when ok is already false, so a miss does not stop the later
  // runs.
  ok &= FloodRun();
  ok &= DeafConsoleRun();
  return ok ? 0 : 1;
}
