// SPDX-License-Identifier: GPL-3.0-or-later
// quorrad-sim as a program: its options, its clean stop on a signal, and how it treats a
// console that has finished sending.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "e2e_client.h"
#include "sim_process.h"

namespace {

struct TSignalCase {
  const char* Name;
  int Signal;
  QStringList Args;  // on top of the access string
  // Whether the console gives every command first: the stop then ends a daemon that has run
  // each of its paths, and in the sanitizer build a leak or a fault there fails the exit code.
  bool EveryCommand = false;
};

void GiveEveryCommand(TE2eClient& c) {
  THlds& h = c.Hlds;
  h.SetTextMode(tmText);
  h.RequestMapList();
  h.Kick(h.Server.Users.at(0).UserId);
  h.Ban(h.Server.Users.at(1).WonId, 0);
  h.Ban(h.Server.Users.at(2).WonId, 30);
  h.ChangeLevel("bounce");
  h.ChangeLevel("nowhere");
  h.Say("hello {all}");
  h.EnableVote(true);
  h.StartVote();
  h.StopVote();
  h.EnableVote(false);
  h.Refresh();
  h.Exec("mp_timelimit 5");
  h.SetTextMode(tmChat);
  h.StopServer();
  h.StartServer();
  h.StopAll();
  h.SetTextMode(tmNoText);
  h.Exec("STATS");
}

class DaemonSignal : public ::testing::TestWithParam<TSignalCase> {};

TEST_P(DaemonSignal, StopsCleanlyWithExitCodeZero) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(QStringList{"--access", "admin=secret"} + GetParam().Args));
  // With a console on it, so that the stop has a live connection to end.
  TE2eClient c(sim.Port(), "secret");
  ASSERT_TRUE(c.WaitReady());
  if (GetParam().EveryCommand) {
    const std::size_t mark = c.Mark();
    GiveEveryCommand(c);
    ASSERT_TRUE(WaitUntil([&] { return c.StatsAnswered(mark); }));
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(sim.Process().processId()), GetParam().Signal), 0);
  ASSERT_TRUE(sim.Process().waitForFinished(10000));
  EXPECT_EQ(sim.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(sim.Process().exitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return c.Count(TE2eEvent::Disconnect) == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, DaemonSignal,
    ::testing::Values(TSignalCase{"SIGTERM", SIGTERM, {"--tick", "100"}},
                      TSignalCase{"SIGINT", SIGINT, {"--tick", "100"}},
                      TSignalCase{"SIGTERMAfterEveryCommandUnderLoad",
                                  SIGTERM,
                                  {"--tick", "30", "--malformed", "--flood", "300"},
                                  true},
                      TSignalCase{"SIGTERMWhileDripping", SIGTERM, {"--tick", "50", "--drip"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TOptionCase {
  const char* Name;
  QStringList Args;
  int ExitCode;
  const char* Says;  // expected in what it prints (stdout and stderr)
};

void PrintTo(const TOptionCase& c, std::ostream* os) { *os << c.Name; }
void PrintTo(const TSignalCase& c, std::ostream* os) { *os << c.Name; }

class DaemonOptions : public ::testing::TestWithParam<TOptionCase> {};

TEST_P(DaemonOptions, AnswerAndExitCode) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(QUORRAD_SIM_PATH), GetParam().Args);
  ASSERT_TRUE(p.waitForFinished(10000));
  const QString out = QString::fromLatin1(p.readAll());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), GetParam().ExitCode) << out.toStdString();
  EXPECT_TRUE(out.contains(QLatin1String(GetParam().Says))) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    E2E, DaemonOptions,
    ::testing::Values(
        TOptionCase{"HelpNamesAccess", {"--help"}, 0, "--access <LEVEL=STRING>"},
        TOptionCase{"HelpNamesFloodBurst", {"--help"}, 0, "--flood-burst <N>"},
        TOptionCase{"UnknownLevel", {"--access", "boss=x"}, 2, "must be admin or user"},
        TOptionCase{"AccessWithoutLevel", {"--access", "secret"}, 2, "LEVEL=STRING"},
        TOptionCase{"PortOutOfRange", {"--port", "70000"}, 2, "--port wants a whole number"},
        TOptionCase{"TickNotANumber", {"--tick", "fast"}, 2, "--tick wants a whole number"},
        TOptionCase{"MapWithBlank", {"--maps", "de dust,bounce"}, 2, "may hold no blank"},
        TOptionCase{"MapWithLineBreak", {"--maps", "de\ndust,bounce"}, 2, "no line break"},
        TOptionCase{"NameWithLineBreak", {"--name", "Two\nLines"}, 2, "no line break"},
        TOptionCase{"DropAfterNegative", {"--drop-after", "-1"}, 2, "--drop-after wants seconds"},
        TOptionCase{"ChurnNotANumber", {"--churn", "often"}, 2, "--churn wants seconds"},
        TOptionCase{
            "ListenNotAnAddress", {"--listen", "nowhere"}, 2, "--listen wants an IP address"},
        TOptionCase{"StrayArgument", {"stray"}, 2, "unexpected argument"},
        TOptionCase{"HelpNamesMaxClients", {"--help"}, 0, "--max-clients <N>"},
        TOptionCase{"NoClientsAtAll", {"--max-clients", "0"}, 2, "--max-clients wants a whole"},
        TOptionCase{
            "AccessTimeoutZero", {"--access-timeout", "0"}, 2, "--access-timeout wants seconds"},
        TOptionCase{"OutputCapTooSmall", {"--max-output", "10"}, 2, "--max-output wants a whole"},
        TOptionCase{"DripQueueNotANumber", {"--drip-queue", "big"}, 2, "--drip-queue wants"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool Ended(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray s = stat.readAll();
  const qsizetype close = s.lastIndexOf(')');
  return close < 0 || s.mid(close + 2, 1) == "Z";
}

// The daemon stops with the process that started it, so an interrupted test run leaves no
// daemon behind.
TEST(DaemonProcess, StopsWhenItsParentEnds) {
  QProcess parent;
  parent.start("/bin/sh", {"-c", "\"$0\" --port 0 --tick 100 & echo \"pid $!\"; exec sleep 60",
                           QStringLiteral(QUORRAD_SIM_PATH)});
  QByteArray out;
  static const QRegularExpression pidLine("pid (\\d+)");
  QRegularExpressionMatch m;
  ASSERT_TRUE(WaitUntil([&] {
    out += parent.readAllStandardOutput();
    m = pidLine.match(QString::fromLatin1(out));
    return m.hasMatch() && out.contains("listening on");
  })) << out.toStdString();
  const qint64 pid = m.captured(1).toLongLong();
  ASSERT_FALSE(Ended(pid));
  parent.kill();
  ASSERT_TRUE(parent.waitForFinished(10000));
  EXPECT_TRUE(WaitUntil([&] { return Ended(pid); }));
  if (!Ended(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// A console that has finished sending (as a piped netcat does) still gets the clock's lines
// for a while and is then let go.
TEST(DaemonProcess, HalfClosedConsoleIsServedThenLetGo) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--tick", "100"}));
  TRawConsole piped;
  ASSERT_TRUE(piped.Connect(sim.Port()));
  piped.Socket.write("secret\n\rTEXT\n\r");
  ASSERT_TRUE(piped.Socket.waitForBytesWritten(10000));
  ASSERT_EQ(::shutdown(static_cast<int>(piped.Socket.socketDescriptor()), SHUT_WR), 0);
  ASSERT_TRUE(WaitUntil([&] { return piped.Got.contains("{type STATUS}"); }));
  EXPECT_TRUE(piped.Got.startsWith("{type INIT} {name {Brindlecast Test Server}}"));
  EXPECT_TRUE(WaitUntil([&] { return piped.Socket.state() == QAbstractSocket::UnconnectedState; }));
}

// A console that sends its last line and closes with the daemon's lines unread resets the
// connection; the daemon, writing its clock's lines into the reset, still takes that line.
TEST(DaemonProcess, TheLastLineOfAConsoleThatResetsIsRecorded) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--tick", "10", "--flood", "2000"}));
  constexpr int kConsoles = 40;
  for (int i = 0; i < kConsoles; ++i) {
    TRawConsole console;
    ASSERT_TRUE(console.Connect(sim.Port()));
    console.Socket.write("secret\n\rTEXT\n\r");
    ASSERT_TRUE(WaitUntil([&] { return console.Got.contains("{type INIT}"); }));
    console.Socket.write("say last words " + QByteArray::number(i) + "\n\r");
    ASSERT_TRUE(console.Socket.waitForBytesWritten(10000));
    const linger reset{1, 0};
    ::setsockopt(static_cast<int>(console.Socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                 sizeof reset);
    console.Socket.abort();
  }
  for (int i = 0; i < kConsoles; ++i) {
    const QByteArray line = "say last words " + QByteArray::number(i) + "\n\r";
    EXPECT_TRUE(WaitUntil([&] { return sim.Recorded().contains(line); })) << i;
  }
}

}  // namespace
