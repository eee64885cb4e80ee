// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-program runs of brindlecast-cli's tail. The reference daemon sends a backlog of text
// at once and a reader takes it through a pipe, counting the lines per second: a raw reader
// (this program again, a plain socket reader that copies what it receives into the pipe),
// `tail` and `tail --json`, in interleaved rounds, each rate the median of its rounds and the
// tails' ratios the medians of each round's tail against that round's raw reader. A second run
// leaves the pipe unread for a while under a flood: the client must wait on the pipe, not gather
// the text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bench_folders.h"
#include "common/bench_sim.h"

extern char** environ;

namespace {

const double kTailTarget = 0.8;      // plain tail, as a ratio to the raw reader
const double kTailJsonTarget = 0.5;  // tail --json
const int kRounds = 5;
const double kStalledGrowthLimitMb = 64;

using TSim = TBenchSim;

// The client's own folders and no session bus: a benchmark leaves the user's data alone.
QProcessEnvironment ClientEnvironment(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("BRINDLECAST_ACCESS", "bench");
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("BRINDLECAST_SETTINGS", home.filePath("settings"));
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  return env;
}

// The raw reader: connects, sends the access string and TEXT, and copies every byte it
// receives to standard output until the daemon closes.
int RawReader(quint16 port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
  const char hello[] = "bench\n\rTEXT\n\r";
  if (write(fd, hello, sizeof hello - 1) != static_cast<ssize_t>(sizeof hello - 1)) return 3;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(STDOUT_FILENO, buffer.data() + done, got - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return 0;
      done += put;
    }
  }
}

// A child whose standard output is a pipe that this program reads with plain reads, so
// that the reader is never what limits the rate.
class TPipedChild {
 public:
  TPipedChild(const std::string& program, const std::vector<std::string>& args,
              const QProcessEnvironment& env) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (const QString& e : env.toStringList()) envStore.push_back(e.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    FOut = fds[0];
  }
  ~TPipedChild() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FOut >= 0) close(FOut);
  }
  bool Started() const { return FPid > 0; }
  // Reads until lines line ends came or limitMs passed; returns the seconds from the first
  // byte to the last line end counted (0 when not all came).
  double ReadLines(long long lines, int limitMs, long long& seen) {
    std::vector<char> buffer(1 << 20);
    QElapsedTimer wall, clock;
    wall.start();
    seen = 0;
    while (seen < lines && wall.elapsed() < limitMs) {
      const ssize_t got = read(FOut, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (!clock.isValid()) clock.start();
      const char* p = buffer.data();
      const char* const end = p + got;
      while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
        ++seen;
        ++p;
      }
    }
    return seen >= lines && clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
};

enum TReader { rdRaw, rdTail, rdTailJson, rdCount };
const char* const kReaderNames[rdCount] = {"raw reader", "tail", "tail --json"};

// One round of one reader: lines per second, 0 when the run failed.
double Round(TReader reader, int lines, const QTemporaryDir& home) {
  TSim sim;
  if (!sim.Start({"--flood-burst", QString::number(lines), "--players", "0"})) return 0;
  const std::string port = std::to_string(sim.Port);
  std::string program;
  std::vector<std::string> args;
  if (reader == rdRaw) {
    program = QCoreApplication::applicationFilePath().toStdString();
    args = {"--raw-reader", port};
  } else {
    program = BRINDLECAST_CLI_PATH;
    args = {"--host", "127.0.0.1", "--port", port, "tail", "--for", "120"};
    if (reader == rdTailJson) args.push_back("--json");
  }
  TPipedChild child(program, args, ClientEnvironment(home));
  if (!child.Started()) return 0;
  long long seen = 0;
  const double seconds = child.ReadLines(lines, 120000, seen);
  return seconds > 0 ? seen / seconds : 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool ThroughputRuns(int lines) {
  QTemporaryDir home;
  std::vector<double> rates[rdCount];
  for (int round = 0; round < kRounds; ++round)
    for (int r = 0; r < rdCount; ++r)
      rates[r].push_back(Round(static_cast<TReader>(r), lines, home));
  double median[rdCount];
  bool ok = true;
  for (int r = 0; r < rdCount; ++r) {
    median[r] = Median(rates[r]);
    const auto [low, high] = std::minmax_element(rates[r].begin(), rates[r].end());
    std::printf("cli: %s lines/s: %.0f (median of %d rounds of %d lines; spread %.0f-%.0f)\n",
                kReaderNames[r], median[r], kRounds, lines, *low, *high);
    ok = ok && *low > 0;
  }
  const struct {
    TReader Reader;
    double Target;
  } ratios[] = {{rdTail, kTailTarget}, {rdTailJson, kTailJsonTarget}};
  for (const auto& ratio : ratios) {
    // Each round's tail against the same round's raw reader, so that a load that comes and
    // goes weighs on both sides of a ratio alike; the figure is the median of the rounds.
    std::vector<double> perRound;
    perRound.reserve(kRounds);
    for (int round = 0; round < kRounds; ++round)
      perRound.push_back(rates[rdRaw][round] > 0 ? rates[ratio.Reader][round] / rates[rdRaw][round]
                                                 : 0);
    const auto [low, high] = std::minmax_element(perRound.begin(), perRound.end());
    const double value = Median(perRound);
    const bool met = value >= ratio.Target;
    ok = ok && met;
    std::printf(
        "cli: %s vs raw reader: %.2fx (median of the rounds' ratios, %.2f-%.2f; target "
        ">= %.1fx)%s\n",
        kReaderNames[ratio.Reader], value, *low, *high, ratio.Target, met ? "" : "  MISSED");
  }
  return ok;
}

double RssMb(qint64 pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}

bool StalledReaderRun() {
  TSim sim;
  if (!sim.Start({"--flood", "50000", "--players", "0"})) return false;
  QTemporaryDir home;
  QProcess tail;
  tail.setProcessEnvironment(ClientEnvironment(home));
  tail.start(
      QStringLiteral(BRINDLECAST_CLI_PATH),
      QStringList{"--host", "127.0.0.1", "--port", QString::number(sim.Port), "tail", "--json"});
  tail.waitForStarted(10000);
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
  if (argc == 3 && !std::strcmp(argv[1], "--raw-reader")) return RawReader(std::atoi(argv[2]));
  const TBenchFolders folders;
  QCoreApplication app(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  int lines = 500000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lines") && i + 1 < argc) {
      lines = std::atoi(argv[++i]);
    } else {
      std::printf("Usage: %s [--lines N (500000)]\n", argv[0]);
      return std::strcmp(argv[i], "--help") ? 2 : 0;
    }
  }
  bool ok = ThroughputRuns(lines);
  ok &= StalledReaderRun();
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 1;
}
