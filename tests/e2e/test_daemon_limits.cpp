// SPDX-License-Identifier: GPL-3.0-or-later
// quorrad-sim under pressure, on real loopback connections: a console that never reads, too
// many consoles, consoles that never get in, a daemon out of file descriptors, dripping that
// falls behind, and a flood of text.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "e2e_client.h"
#include "sim_process.h"

namespace {

const QStringList kAccess{"--access", "admin=secret"};

// A console on the plain socket that reads nothing unless asked to, with a small receive
// buffer, so that what the daemon sends piles up on the daemon's side.
class TDeafConsole {
 public:
  explicit TDeafConsole(quint16 port) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Connected = ::connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~TDeafConsole() { ::close(FFd); }

  bool Connected = false;

  // Our own port, as the daemon's log names us.
  quint16 LocalPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

  bool Send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(FFd, bytes.constData() + sent,
                               static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  // Reads until the daemon has closed the connection (end or reset); false when it is still
  // open after the deadline.
  bool ReadsToTheEnd(int timeoutMs = 20000) {
    char buf[65536];
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      pollfd p{FFd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int FFd = -1;
};

// What piled up unread would be many times the cap: the daemon must let the console go.
struct TFloodCase {
  const char* Name;
  const char* Command;
  int Times;
};

void PrintTo(const TFloodCase& c, std::ostream* os) { *os << c.Name; }

class DaemonOutputCap : public ::testing::TestWithParam<TFloodCase> {};

TEST_P(DaemonOutputCap, AConsoleThatAsksAndNeverReadsIsDropped) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kAccess + QStringList{"--tick", "60000", "--max-output", "65536"}));
  TDeafConsole deaf(sim.Port());
  ASSERT_TRUE(deaf.Connected);
  QByteArray asks = "secret\r\n";
  for (int i = 0; i < GetParam().Times; ++i) asks += QByteArray(GetParam().Command) + "\r\n";
  // The daemon may drop us before it has read everything.
  deaf.Send(asks);
  const QByteArray dropped = "dropped 127.0.0.1:" + QByteArray::number(deaf.LocalPort()) + ":";
  ASSERT_TRUE(WaitUntil([&] { return sim.Log().contains(dropped); }, 30000)) << sim.Log().data();
  EXPECT_TRUE(sim.Log().contains("--max-output"));
  EXPECT_TRUE(deaf.ReadsToTheEnd());
  // The daemon itself goes on serving.
  TE2eClient next(sim.Port(), "secret");
  EXPECT_TRUE(next.WaitReady());
}

INSTANTIATE_TEST_SUITE_P(E2E, DaemonOutputCap,
                         ::testing::Values(TFloodCase{"Refresh", "REFRESH", 20000},
                                           TFloodCase{"MapList", "MAPLIST", 50000},
                                           TFloodCase{"Stats", "STATS", 200000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Closed by the daemon: the socket ends up unconnected.
bool ClosedByTheDaemon(TRawConsole& c) {
  return WaitUntil([&] { return c.Socket.state() == QAbstractSocket::UnconnectedState; }, 20000);
}

TEST(DaemonLimits, OneConnectionMoreThanMaxClientsIsRefusedAtOnce) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kAccess + QStringList{"--tick", "100", "--max-clients", "2"}));
  auto first = std::make_unique<TE2eClient>(sim.Port(), "secret");
  TE2eClient second(sim.Port(), "secret");
  ASSERT_TRUE(first->WaitReady());
  ASSERT_TRUE(second.WaitReady());

  // Refused at once: the connection may end before the test sees it open.
  TRawConsole third;
  bool opened = false;
  QObject::connect(&third.Socket, &QTcpSocket::connected, [&] {
    opened = true;
    third.Socket.write("secret\r\n");
  });
  third.Socket.connectToHost("127.0.0.1", sim.Port());
  EXPECT_TRUE(WaitUntil([&] { return opened; }));
  EXPECT_TRUE(ClosedByTheDaemon(third));
  EXPECT_TRUE(third.Got.isEmpty()) << third.Got.data();
  EXPECT_TRUE(sim.Log().contains("2 connections already (--max-clients)")) << sim.Log().data();

  // Once one has left (the daemon sees it gone at its next write) there is room again; the
  // one that stayed is still served.
  first.reset();
  std::unique_ptr<TE2eClient> fourth;
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (!fourth || fourth->Count(TE2eEvent::Disconnect) > 0)
          fourth = std::make_unique<TE2eClient>(sim.Port(), "secret");
        return fourth->FirstParse(mtInit) != nullptr;
      },
      20000));
  const std::size_t mark = second.Mark();
  EXPECT_TRUE(WaitUntil([&] { return second.CountParse(mtStatus, mark) >= 2; }));
}

TEST(DaemonLimits, AConsoleThatSendsNoAccessLineOrIsDeniedIsClosed) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kAccess + QStringList{"--tick", "100", "--access-timeout", "0.5"}));
  TE2eClient granted(sim.Port(), "secret");
  ASSERT_TRUE(granted.WaitReady());
  TRawConsole silent;
  ASSERT_TRUE(silent.Connect(sim.Port()));
  TRawConsole denied;
  ASSERT_TRUE(denied.Connect(sim.Port()));
  denied.Socket.write("wrong\r\nREFRESH\r\n");

  EXPECT_TRUE(ClosedByTheDaemon(silent));
  EXPECT_TRUE(silent.Got.isEmpty()) << silent.Got.data();
  EXPECT_TRUE(ClosedByTheDaemon(denied));
  EXPECT_EQ(denied.Got, "{type INIT} {auth 0}\r\n");
  EXPECT_TRUE(sim.Log().contains("it sent no access line in time")) << sim.Log().data();
  EXPECT_TRUE(sim.Log().contains("was denied access")) << sim.Log().data();

  // The console that got in is served on, well past its time for the access line.
  const std::size_t mark = granted.Mark();
  EXPECT_TRUE(WaitUntil([&] { return granted.CountParse(mtStatus, mark) >= 3; }));
  EXPECT_EQ(granted.Count(TE2eEvent::Disconnect), 0u);
}

// A daemon that may hold only a few descriptors: the consoles beyond wait in the queue and are
// served, in turn, as soon as one before them leaves.
TEST(DaemonLimits, OutOfDescriptorsConsolesWaitAndAreServedOnceOneIsFree) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checks look at memory through a pipe, which a process without a
  // free descriptor cannot make: in that build they would report every check as a fault.
  GTEST_SKIP() << "a daemon built with the sanitizers cannot run out of descriptors";
#endif
  TSimProcess sim;
  sim.Process().setChildProcessModifier([] {
    const rlimit few{32, 32};
    setrlimit(RLIMIT_NOFILE, &few);
  });
  // A console that leaves is let go at the daemon's next write to it.
  ASSERT_TRUE(sim.Start(kAccess + QStringList{"--tick", "200"})) << sim.Log().data();
  std::vector<std::unique_ptr<TRawConsole>> consoles;
  for (int i = 0; i < 40; ++i) {
    consoles.push_back(std::make_unique<TRawConsole>());
    ASSERT_TRUE(consoles.back()->Connect(sim.Port()));  // the kernel's queue takes it
    consoles.back()->Socket.write("secret\r\n");
  }
  ASSERT_TRUE(WaitUntil([&] { return sim.Log().contains("out of file descriptors"); }))
      << sim.Log().data();
  const auto isServed = [&](std::size_t i) { return consoles[i]->Got.startsWith("{type INIT}"); };
  ASSERT_TRUE(WaitUntil([&] { return isServed(0); })) << sim.Log().data();
  std::size_t next = 0;
  while (next < consoles.size() && isServed(next)) ++next;
  ASSERT_LT(next, consoles.size()) << "every console was served";

  consoles[0]->Socket.abort();
  EXPECT_TRUE(WaitUntil([&] { return isServed(next); }, 20000)) << sim.Log().data();
  EXPECT_TRUE(sim.Log().contains("accepting connections")) << sim.Log().data();
  // It said so once, not once for every time it looked at the waiting connections.
  EXPECT_EQ(sim.Log().count("out of file descriptors"),
            sim.Log().count("a file descriptor is free again") + 1)
      << sim.Log().data();
}

// Dripping at a byte a millisecond cannot keep up with a clock of 10 ms: the daemon's own
// lines are skipped, so that an answer comes after a short queue, not after minutes.
TEST(DaemonLimits, DrippingThatFallsBehindSkipsLinesAndStillAnswers) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kAccess + QStringList{"--tick", "10", "--drip", "--drip-queue", "2048"}));
  TE2eClient c(sim.Port(), "secret");
  ASSERT_TRUE(c.WaitReady());
  // By the third STATUS an unbounded queue would hold minutes of dripping.
  const std::size_t early = c.Mark();
  ASSERT_TRUE(WaitUntil([&] { return c.CountParse(mtStatus, early) >= 3; }, 30000));
  const std::size_t mark = c.Mark();
  c.Hlds.Exec("STATS");
  EXPECT_TRUE(WaitUntil([&] { return c.StatsAnswered(mark); }, 30000));
  EXPECT_TRUE(sim.Log().contains("lines are skipped (--drip-queue)")) << sim.Log().data();
  EXPECT_EQ(c.Count(TE2eEvent::Error), 0u);
}

// The pid of the only child of pid (the daemon under its tracer); 0 when there is none.
qint64 OnlyChild(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().trimmed().toLongLong();
}

// The local time of the log stamps costs a look at the time zone file; a flood must not pay
// it for every line. The daemon runs under strace, which writes down every such look.
TEST(DaemonLimits, AFloodDoesNotLookUpTheTimeZoneForEveryLine) {
  const QString strace = QStandardPaths::findExecutable("strace");
  if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
  QTemporaryDir dir;
  const QString trace = dir.filePath("trace.txt");
  TSimProcess sim;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("TZ");  // the system's zone file, looked at again on every conversion
  sim.Process().setProcessEnvironment(env);
  const QStringList tracer{strace, "-f", "-qq", "-e", "trace=%stat,openat", "-o", trace};
  if (!sim.Start(kAccess + QStringList{"--tick", "60000", "--flood", "2000"}, tracer))
    GTEST_SKIP() << "the daemon does not run under strace here: " << sim.Log().data();

  TE2eClient c(sim.Port(), "secret");
  ASSERT_TRUE(c.WaitReady());
  c.Hlds.SetTextMode(tmText);
  std::size_t lines = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        lines = 0;
        for (const TE2eEvent* t : c.Texts())
          if (t->Msg.find("flood ") != std::string::npos) ++lines;
        return lines >= 3000;
      },
      60000));
  const qint64 daemon = OnlyChild(sim.Process().processId());
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(daemon), SIGTERM), 0);
  ASSERT_TRUE(sim.Process().waitForFinished(20000));

  QFile f(trace);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray calls = f.readAll();
  ASSERT_FALSE(calls.isEmpty());
  const qsizetype looks = calls.count("localtime") + calls.count("zoneinfo");
  // About one a second; one a line would be thousands.
  EXPECT_LT(looks * 100, static_cast<qsizetype>(lines)) << looks << " looks for " << lines;
}

}  // namespace
