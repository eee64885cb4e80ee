// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-cli against the reference daemon: what each command sends, what status,
// players and maps print in both forms, the exit codes, tail and scripts.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include "cli_daemon.h"
#include "cli_retry.h"
#include "cli_run.h"
#include "flooder.h"
#include "history/history_store.h"
#include "history/team_store.h"
#include "history_db.h"
#include "pg_server.h"
#include "settings/core/team_password.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"
#include "sim_process.h"

namespace {

const QStringList kAccess{"--access", "admin=secret", "--access", "user=guest"};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Start(kAccess + QStringList{"--tick", "200", "--players", "8"}));
  }
  // The players as the daemon lists them now.
  QJsonArray Players() {
    const TCliResult r = Cli.Run(Cli.To(Sim) + QStringList{"players", "--json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
    return QJsonDocument::fromJson(r.Out).object()["players"].toArray();
  }
  // Runs the client and returns what the daemon received from it.
  QByteArray Sent(const QStringList& args, const QByteArray& want, TCliResult* result = nullptr) {
    const qsizetype before = Sim.Recorded().size();
    const TCliResult r = Cli.Run(Cli.To(Sim) + args);
    if (result) *result = r;
    EXPECT_EQ(r.ExitCode, 0) << args.join(' ').toStdString() << ": " << r.Err.constData();
    const QByteArray record = WaitForRecord(Sim, want);
    return record.mid(before);
  }
  // The profile "valve" on the daemon, storing the access string, written with the settings
  // tool as an operator would.
  void StoreValveProfile(const QString& access) {
    const QByteArray stored = Cli.StoreProfile("valve", Sim.Port(), access);
    ASSERT_TRUE(stored.isEmpty()) << stored.constData();
  }
  TSimProcess Sim;
  TCliRunner Cli;
};

TEST_F(CliTest, EveryCommandSendsTheWindowsBytes) {
  const QJsonArray players = Players();
  ASSERT_GE(players.size(), 3);
  const QString first = QString::number(players[0].toObject()["userid"].toInt());
  const QString second = QString::number(players[1].toObject()["userid"].toInt());
  const QByteArray secondWon = players[1].toObject()["wonid"].toString().toLatin1();
  const QString third = QString::number(players[2].toObject()["userid"].toInt());
  const QByteArray thirdWon = players[2].toObject()["wonid"].toString().toLatin1();

  QTemporaryDir dir;
  QFile script(dir.filePath("night.cfg"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("mp_timelimit 30\nsv_gravity 800\r\n\nsay done\n");
  script.close();

  struct TCase {
    QStringList Args;
    QByteArray Bytes;  // after the access line
  };
  const std::vector<TCase> cases{
      {{"say", "hello", "there"}, "say hello there\n\r"},
      {{"exec", "sv_gravity", "700"}, "sv_gravity 700\n\r"},
      {{"kick", first}, "kick # " + first.toLatin1() + "\n\r"},
      {{"ban", second, "30"}, "banid 30 " + secondWon + " kick\n\r"},
      {{"ban", third, "0"}, "banid 0 " + thirdWon + " kick\n\rwriteid\n\r"},
      {{"map", "bounce"}, "MAPLIST\n\rchangelevel bounce\n\r"},
      {{"map", "--force", "nosuchmap"}, "changelevel nosuchmap\n\r"},
      {{"vote", "on"}, "VOTEON\n\r"},
      {{"vote", "stop"}, "STOPVOTE\n\r"},
      {{"vote", "off"}, "VOTEOFF\n\r"},
      {{"vote", "start"}, "VOTEON\n\rSTARTVOTE\n\r"},
      {{"start"}, "START\n\r"},
      {{"stop"}, "STOP\n\r"},
      {{"script", script.fileName()}, "mp_timelimit 30\n\rsv_gravity 800\n\r\n\rsay done\n\r"},
  };
  for (const TCase& c : cases) {
    const QByteArray want = "secret\n\r" + c.Bytes;
    EXPECT_EQ(Sent(c.Args, want), want) << c.Args.join(' ').toStdString();
  }
}

TEST_F(CliTest, StatusPlayersAndMapsInBothForms) {
  const TCliResult text = Cli.Run(Cli.To(Sim) + QStringList{"status"});
  ASSERT_EQ(text.ExitCode, 0) << text.Err.constData();
  EXPECT_TRUE(text.Out.contains("Brindlecast Test Server"));
  EXPECT_TRUE(text.Out.contains("auth:       admin"));
  EXPECT_TRUE(text.Out.contains("players:    8/"));

  const TCliResult json = Cli.Run(Cli.To(Sim) + QStringList{"--json", "status"});
  ASSERT_EQ(json.ExitCode, 0);
  const QJsonObject status = QJsonDocument::fromJson(json.Out).object();
  EXPECT_EQ(status["name"].toString(), "Brindlecast Test Server");
  EXPECT_EQ(status["auth"].toString(), "admin");
  EXPECT_EQ(status["players"].toInt(), 8);
  EXPECT_TRUE(status["up"].toBool());
  EXPECT_FALSE(status["map"].toString().isEmpty());

  const QJsonArray players = Players();
  ASSERT_EQ(players.size(), 8);
  const TCliResult table = Cli.Run(Cli.To(Sim) + QStringList{"players"});
  ASSERT_EQ(table.ExitCode, 0);
  EXPECT_TRUE(table.Out.startsWith("Username"));
  for (const QJsonValue& p : players)
    EXPECT_TRUE(table.Out.contains(p.toObject()["name"].toString().toLatin1()));

  const TCliResult maps = Cli.Run(Cli.To(Sim) + QStringList{"maps"});
  const TCliResult mapsJson = Cli.Run(Cli.To(Sim) + QStringList{"maps", "--json"});
  ASSERT_EQ(maps.ExitCode, 0);
  const QJsonArray list = QJsonDocument::fromJson(mapsJson.Out).object()["maps"].toArray();
  ASSERT_FALSE(list.isEmpty());
  EXPECT_EQ(maps.Out.split('\n').first(), list[0].toString().toLatin1());
}

TEST_F(CliTest, ExitCodesNameTheAddress) {
  // A port that nobody listens on: take a free one and close it again.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const QString closedPort = QString::number(closed.serverPort());
  closed.close();
  // A daemon that accepts and never answers the access string.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString silentPort = QString::number(silent.serverPort());

  const QString simPort = QString::number(Sim.Port());
  struct TCase {
    QStringList Args;
    QByteArray Access;
    int Code;
    QByteArray Says;
  };
  const QStringList toClosed{"--host", "127.0.0.1", "--port", closedPort};
  const std::vector<TCase> cases{
      {toClosed + QStringList{"status"}, "secret", 3,
       "127.0.0.1:" + closedPort.toLatin1() + ": connection refused\n"},
      {{"--host", "no-such-host.invalid", "--port", "27015", "status"},
       "secret",
       3,
       "no-such-host.invalid:27015: host not found\n"},
      // Arguments that cannot do are told without a daemon.
      {toClosed + QStringList{"ban", "15", "abc"}, "secret", 2, "'abc' is not a number of minutes"},
      {toClosed + QStringList{"ban", "15", "1.5"}, "secret", 2, "'1.5' is not a number of minutes"},
      {toClosed + QStringList{"vote", "maybe"}, "secret", 2, "'maybe' is none of on, off"},
      {toClosed + QStringList{"say"}, "secret", 2, "usage: brindlecast-cli say TEXT..."},
      {toClosed + QStringList{"ban", "15"}, "secret", 2, "usage: brindlecast-cli ban USERID"},
      {toClosed + QStringList{"script", "/nonexistent/night.cfg"}, "secret", 1,
       "cannot read script file /nonexistent/night.cfg"},
      {{"--host", "127.0.0.1", "--port", simPort, "status"},
       "wrong",
       4,
       "refused the access string"},
      {{"--host", "127.0.0.1", "--port", simPort, "kick", "12"}, "guest", 4, "administrator"},
      {{"--host", "127.0.0.1", "--port", simPort, "say", "hi"}, "guest", 4, "administrator"},
      {{"--host", "127.0.0.1", "--port", silentPort, "--timeout", "1", "status"},
       "secret",
       5,
       "127.0.0.1:" + silentPort.toLatin1()},
      {{"--host", "127.0.0.1", "--port", simPort, "expot"}, "secret", 2, "unknown command 'expot'"},
      {{"--host", "127.0.0.1", "--port", simPort, "kick"}, "secret", 2, "usage"},
      {{"--host", "127.0.0.1", "--port", simPort, "--access", "secret", "status"}, "", 2, "access"},
      {{"--host", "127.0.0.1", "--port", simPort, "status"}, "", 2, "no access string"},
      {{"--port", simPort, "status"}, "secret", 2, "--host"},
      {{"--host", "127.0.0.1", "--port", simPort, "--for", "1", "status"}, "secret", 2, "--for"},
      {{"--host", "127.0.0.1", "--port", simPort, "map", "nosuchmap"}, "secret", 1, "nosuchmap"},
      {{"--host", "127.0.0.1", "--port", simPort, "kick", "999"}, "secret", 1, "999"},
  };
  for (const TCase& c : cases) {
    // The silent daemon's connection is taken by the system's backlog while this test
    // waits for the child, which is all the client needs to be left waiting for INIT.
    const TCliResult r = Cli.Run(c.Args, c.Access);
    EXPECT_EQ(r.ExitCode, c.Code) << c.Args.join(' ').toStdString() << ": " << r.Err.constData();
    EXPECT_TRUE(r.Err.contains(c.Says))
        << c.Args.join(' ').toStdString() << ": " << r.Err.constData();
    EXPECT_EQ(r.Err.count('\n') <= 2, true) << r.Err.constData();
    // In the client's own words, and the address named once.
    EXPECT_FALSE(r.Err.contains("socket error")) << r.Err.constData();
    const QByteArray port = c.Args.value(c.Args.indexOf("--port") + 1).toLatin1();
    EXPECT_LE(r.Err.count(port), 1) << r.Err.constData();
  }
}

TEST(CliRetry, TheWaitsDoubleUpToAMinuteAndStartAgainOnceUp) {
  TRetryWaits waits;
  std::vector<int> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(waits.NextMs());
  EXPECT_EQ(seen, (std::vector<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  EXPECT_EQ(waits.Attempts(), 8);
  waits.Reset();
  EXPECT_EQ(waits.NextMs(), 2000);
}

// A daemon that writes INIT and its player table in one write and then stays quiet: every
// command answers from what came, however the bytes were split.
TEST(CliFirstTable, CommandsUseWhatCameWithTheAnswer) {
  const QByteArray init = TScriptedDaemon::InitLine();
  const QByteArray update = TScriptedDaemon::UpdateLine();
  const std::vector<std::vector<QByteArray>> splits{
      {init + update},
      {init + update.left(40), update.mid(40)},
      {init.left(10), init.mid(10) + update},
  };
  for (const std::vector<QByteArray>& split : splits) {
    TScriptedDaemon daemon({split, {}});
    TCliRunner cli;
    const QStringList to{"--host", "127.0.0.1", "--port", QString::number(daemon.Port())};
    struct TRun {
      QStringList Args;
      QByteArray Out;   // in what the command printed
      QByteArray Sent;  // in what the daemon received
    };
    for (const TRun& run :
         {TRun{{"status"}, "map:        crossfire", ""},
          TRun{{"--json", "players"}, "\"Red Fox\"", ""}, TRun{{"kick", "13"}, "", "kick # 13\n\r"},
          TRun{{"ban", "12", "30"}, "", "banid 30 544719959 kick\n\r"}}) {
      const TCliResult r = cli.Run(to + run.Args);
      EXPECT_EQ(r.ExitCode, 0) << run.Args.join(' ').toStdString() << ": " << r.Err.constData();
      EXPECT_TRUE(r.Out.contains(run.Out)) << r.Out.constData();
      if (!run.Sent.isEmpty()) {
        EXPECT_TRUE(WaitForReceived(daemon, run.Sent)) << daemon.Received().constData();
      }
    }
  }
}

// A piped script with CR LF line ends runs its "/" commands and its raw lines, the last one
// too where it has no line end.
TEST_F(CliTest, AScriptWithCrLfPipedIntoTheShellRunsEachLine) {
  const QString user = QString::number(Players()[0].toObject()["userid"].toInt());
  QTemporaryDir dir;
  QFile script(dir.filePath("input.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("/say one\r\n/kick " + user.toLatin1() +
               "\r\nsv_gravity 3\r\n/players\r\n/say last");
  script.close();
  const TCliResult r = Cli.Run(Cli.To(Sim), "secret", 30000, script.fileName());
  EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
  EXPECT_FALSE(r.Out.contains("error")) << r.Out.constData();
  EXPECT_TRUE(r.Out.startsWith("Username")) << r.Out.constData();
  const QByteArray want =
      "say one\n\rkick # " + user.toLatin1() + "\n\rsv_gravity 3\n\rsay last\n\r";
  EXPECT_TRUE(WaitForRecord(Sim, want).contains(want)) << Sim.Recorded().constData();
}

// The access file gives its first line, whatever ends it, and nothing of the lines after it.
TEST_F(CliTest, OnlyTheFirstLineOfAnAccessFileIsUsed) {
  QTemporaryDir dir;
  for (const QByteArray& content :
       {QByteArray("secret"), QByteArray("secret\nguest\n"), QByteArray("secret\r\nwrong\r\n"),
        QByteArray("secret\rguest")}) {
    QFile file(dir.filePath("access"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    const TCliResult r = Cli.Run(
        Cli.To(Sim) + QStringList{"--access-file", file.fileName(), "--json", "status"}, "");
    EXPECT_EQ(r.ExitCode, 0) << content.constData() << ": " << r.Err.constData();
    EXPECT_EQ(QJsonDocument::fromJson(r.Out).object()["auth"].toString(), "admin")
        << content.constData();
  }
  const QByteArray record = Sim.Recorded();
  EXPECT_FALSE(record.contains("guest")) << record.constData();
  EXPECT_FALSE(record.contains("wrong")) << record.constData();
}

TEST_F(CliTest, TheAccessStringNeverShowsInTheProcessList) {
  QProcess tail;
  tail.setProcessEnvironment(Cli.Environment("secret"));
  tail.start(TCliRunner::Path(), Cli.To(Sim) + QStringList{"tail"});
  ASSERT_TRUE(tail.waitForStarted(10000));
  ASSERT_TRUE(WaitForRecord(Sim, "TEXT\n\r").contains("TEXT\n\r"));
  QFile cmdline(QString("/proc/%1/cmdline").arg(tail.processId()));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  const QByteArray args = cmdline.readAll();
  EXPECT_TRUE(args.contains("tail"));
  EXPECT_FALSE(args.contains("secret"));
  tail.kill();
  tail.waitForFinished(5000);
}

TEST_F(CliTest, TailEndsOnInterruptAndAfterItsTime) {
  TSimProcess flood;
  ASSERT_TRUE(flood.Start(kAccess + QStringList{"--flood", "200"}));

  const TCliResult timed = Cli.Run(Cli.To(flood) + QStringList{"tail", "--json", "--for", "1"});
  ASSERT_EQ(timed.ExitCode, 0) << timed.Err.constData();
  const QList<QByteArray> lines = timed.Out.trimmed().split('\n');
  ASSERT_GT(lines.size(), 10);
  for (const QByteArray& line : lines) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    ASSERT_FALSE(o.isEmpty()) << line.constData();
    EXPECT_TRUE(o.contains("text") && o.contains("time"));
  }

  QProcess tail;
  tail.setProcessEnvironment(Cli.Environment("secret"));
  tail.start(TCliRunner::Path(), Cli.To(flood) + QStringList{"tail", "--chat"});
  ASSERT_TRUE(tail.waitForStarted(10000));
  ASSERT_TRUE(WaitForRecord(flood, "CHAT\n\r").contains("CHAT\n\r"));
  QDeadlineTimer deadline(10000);
  QByteArray out;
  while (!out.contains('\n') && !deadline.hasExpired()) {
    tail.waitForReadyRead(100);
    out += tail.readAllStandardOutput();
  }
  EXPECT_TRUE(out.contains('\n'));
  // A tail that has ended has no process id: kill(0) would interrupt this whole test run.
  ASSERT_GT(tail.processId(), 0) << "tail ended before its interrupt";
  ::kill(static_cast<pid_t>(tail.processId()), SIGINT);
  ASSERT_TRUE(tail.waitForFinished(10000));
  EXPECT_EQ(tail.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tail.exitCode(), 0);
}

// Player tables with new names as fast as the connection takes them: tail ends on its time,
// on SIGTERM and on SIGINT, with the history written as far as there was time for it.
TEST(CliFlood, TailUnderATableFloodEndsOnItsTimeAndOnASignal) {
  struct TCase {
    const char* Name;
    QStringList Args;
    int Signal;  // sent after a while of flood; 0: none
  } const cases[] = {
      {"--for 3", {"--for", "3"}, 0},
      {"SIGTERM", {}, SIGTERM},
      {"SIGINT", {}, SIGINT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFlooder flooder(TFlooder::Tables);
    ASSERT_NE(flooder.Port(), 0);
    TCliRunner cli;
    QProcess tail;
    tail.setProcessEnvironment(cli.Environment("secret"));
    tail.setStandardInputFile(QProcess::nullDevice());
    tail.start(TCliRunner::Path(), QStringList{"--host", "127.0.0.1", "--port",
                                               QString::number(flooder.Port()), "tail"} +
                                       c.Args);
    ASSERT_TRUE(tail.waitForStarted(10000));
    if (c.Signal) {
      // A flood of some seconds first.
      QDeadlineTimer flood(2000);
      while (!flood.hasExpired()) QThread::msleep(50);
      ASSERT_GT(flooder.Sent(), 0);
      ::kill(static_cast<pid_t>(tail.processId()), c.Signal);
    }
    // It ends within a second or so; twenty leave room for a loaded machine, and are far
    // less than writing the whole of what the daemon sent would take.
    ASSERT_TRUE(tail.waitForFinished(20000));
    EXPECT_EQ(tail.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tail.exitCode(), 0) << tail.readAllStandardError().constData();
    THistoryStore store((cli.Dir() + "/data/Velmarch/quorrad-client/history.db").toStdString());
    EXPECT_GT(HistoryDb(store)->QueryInt("SELECT count(*) FROM players"), 11);
  }
}

TEST_F(CliTest, ExecWaitPrintsTheTextThatFollows) {
  TCliResult r;
  const QByteArray want = "secret\n\rTEXT\n\rstatus\n\r";
  EXPECT_EQ(Sent({"exec", "--wait", "1", "status"}, want, &r), want);
  EXPECT_FALSE(r.Out.trimmed().isEmpty());
}

// The audit trail of the client's runs: each line as kept, with its automatic mark.
struct TAuditedLine {
  std::string Bytes;
  bool Automatic;
  bool operator==(const TAuditedLine&) const = default;
};
void PrintTo(const TAuditedLine& a, std::ostream* os) {
  *os << "{" << a.Bytes << (a.Automatic ? " (automatic)}" : "}");
}
std::vector<TAuditedLine> AuditedLines(THistoryStore& store) {
  std::vector<TAuditedLine> out;
  const auto db = HistoryDb(store);
  TSqliteDb::TStatement q(*db, "SELECT bytes, automatic FROM audit ORDER BY id");
  while (q.Step()) out.push_back({q.Bytes(0), q.Int(1) != 0});
  return out;
}

TEST_F(CliTest, ALineHoldingTheAccessStringGivenOrStoredIsInNoHistory) {
  // A profile that stores "guest"; the runs on it give "secret" in a file.
  StoreValveProfile("guest");
  QTemporaryDir dir;
  QFile access(dir.filePath("access"));
  ASSERT_TRUE(access.open(QIODevice::WriteOnly));
  access.write("secret\n");
  access.close();
  const QStringList onProfile{"--profile", "valve", "--access-file", access.fileName()};
  const std::vector<QStringList> runs{
      Cli.To(Sim) + QStringList{"exec", "say my key is secret"},
      Cli.To(Sim) + QStringList{"say", "secret", "is", "out"},
      onProfile + QStringList{"say", "guest was the old one"},
      onProfile + QStringList{"exec", "sv_gravity", "800"},
  };
  for (const QStringList& args : runs) {
    const TCliResult r = Cli.Run(args);
    ASSERT_EQ(r.ExitCode, 0) << args.join(' ').toStdString() << r.Err.constData();
  }
  // Every line reached the daemon as given.
  const QByteArray record = WaitForRecord(Sim, "sv_gravity 800\n\r");
  for (const char* line :
       {"say my key is secret", "say secret is out", "say guest was the old one"})
    EXPECT_TRUE(record.contains(line)) << line;

  const QString file = Cli.Dir() + "/data/Velmarch/quorrad-client/history.db";
  {
    THistoryStore store(file.toStdString());
    ASSERT_TRUE(store.Usable()) << store.Notice();
    EXPECT_EQ(AuditedLines(store), (std::vector<TAuditedLine>{{"say (hidden)", false},
                                                              {"say (hidden)", false},
                                                              {"say (hidden)", false},
                                                              {"sv_gravity 800", false}}));
    const std::string daemon = "127.0.0.1:" + std::to_string(Sim.Port());
    EXPECT_TRUE(store.Commands(daemon, "say").empty());
    EXPECT_EQ(store.Commands(daemon, "exec"), std::vector<std::string>{});
    EXPECT_EQ(store.Commands("valve", "exec"), std::vector<std::string>{"sv_gravity 800"});
    EXPECT_TRUE(store.Commands("valve", "say").empty());
  }
  for (const char* extra : {"", "-wal"}) {
    QFile f(file + extra);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    for (const char* rest : {"my key is", "is out", "the old one"})
      EXPECT_FALSE(bytes.contains(rest)) << extra << ": " << rest;
  }
}

TEST_F(CliTest, LinesTheClientSendsOnItsOwnAreMarkedAutomatic) {
  struct TCase {
    QStringList Args;
    std::vector<TAuditedLine> Audited;
    int ExitCode = 0;
  };
  const std::vector<TCase> cases{
      {{"tail", "--for", "0.5"}, {{"TEXT", true}}},
      {{"exec", "--wait", "0.5", "status"}, {{"TEXT", true}, {"status", false}}},
      {{"map", "bounce"}, {{"MAPLIST", true}, {"changelevel bounce", false}}},
      {{"map", "nosuchmap"}, {{"MAPLIST", true}}, 1},  // the check refuses it
      {{"maps"}, {{"MAPLIST", false}}},
      // The shell, its input at its end at once: the text mode and the map list it asks for.
      {{}, {{"TEXT", true}, {"MAPLIST", true}}},
  };
  std::vector<TAuditedLine> want;
  for (const TCase& c : cases) {
    const TCliResult r = Cli.Run(Cli.To(Sim) + c.Args);
    ASSERT_EQ(r.ExitCode, c.ExitCode) << c.Args.join(' ').toStdString() << r.Err.constData();
    want.insert(want.end(), c.Audited.begin(), c.Audited.end());
  }
  THistoryStore store((Cli.Dir() + "/data/Velmarch/quorrad-client/history.db").toStdString());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_EQ(AuditedLines(store), want);
}

TEST_F(CliTest, AProfileOfTheStoreGivesAddressAndAccessString) {
  StoreValveProfile("secret");

  const TCliResult r = Cli.Run({"--profile", "VALVE", "--json", "status"}, "");
  ASSERT_EQ(r.ExitCode, 0) << r.Err.constData();
  EXPECT_EQ(QJsonDocument::fromJson(r.Out).object()["auth"].toString(), "admin");
  const TCliResult missing = Cli.Run({"--profile", "cstrike", "status"}, "");
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_TRUE(missing.Err.contains("cstrike"));
}

}  // namespace

namespace {

TEST_F(CliTest, EveryCommandSentIsAuditedWithItsBytesAndPlayer) {
  const QJsonArray players = Players();
  ASSERT_GE(players.size(), 2);
  const QJsonObject first = players[0].toObject();
  const QJsonObject second = players[1].toObject();
  QTemporaryDir dir;
  QFile script(dir.filePath("night.cfg"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("mp_timelimit 30\nsv_gravity 800\n");
  script.close();
  const std::vector<QStringList> runs{{"say", "hello"},
                                      {"exec", "rcon_password", "hunter2"},
                                      {"kick", QString::number(first["userid"].toInt())},
                                      {"ban", QString::number(second["userid"].toInt()), "0"},
                                      {"map", "--force", "bounce"},
                                      {"script", script.fileName()}};
  for (const QStringList& args : runs) {
    const TCliResult r = Cli.Run(Cli.To(Sim) + args);
    ASSERT_EQ(r.ExitCode, 0) << args.join(' ').toStdString() << r.Err.constData();
  }
  const QByteArray record = WaitForRecord(Sim, "sv_gravity 800\n\r");

  THistoryStore store((Cli.Dir() + "/data/Velmarch/quorrad-client/history.db").toStdString());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  const auto db = HistoryDb(store);
  TSqliteDb::TStatement q(*db,
                          "SELECT kind, bytes, target_name, target_wonid, source_file, host,"
                          " port FROM audit ORDER BY id");
  QByteArray audited;
  std::vector<std::string> kinds;
  while (q.Step()) {
    kinds.push_back(q.Bytes(0));
    audited += QByteArray::fromStdString(q.Bytes(1)) + "\n";
    if (q.Bytes(0) == "kick") {
      EXPECT_EQ(q.Bytes(2), first["name"].toString().toStdString());
    }
    if (q.Bytes(0) == "ban") {
      EXPECT_EQ(q.Bytes(3), second["wonid"].toString().toStdString());
    }
    if (q.Bytes(0) == "script line") {
      EXPECT_EQ(q.Bytes(4), script.fileName().toStdString());
    }
    EXPECT_EQ(q.Bytes(5), "127.0.0.1");
    EXPECT_EQ(q.Int(6), Sim.Port());
  }
  // The record of the daemon, less what `players --json` sent and the access lines, with the
  // password's argument hidden.
  QByteArray sent = Commands(record);
  sent.replace("rcon_password hunter2", "rcon_password (hidden)");
  EXPECT_EQ(audited, sent);
  EXPECT_EQ(kinds, (std::vector<std::string>{"say", "execute", "kick", "ban", "ban", "map change",
                                             "script line", "script line"}));
  EXPECT_EQ(db->QueryInt("SELECT count(*) FROM audit WHERE bytes LIKE '%hunter2%'"), 0);
  // The kick and the ban count for their players, whom the player history knows.
  EXPECT_EQ(store.Player(first["wonid"].toString().toStdString()).Kicks, 1);
  EXPECT_EQ(store.Player(second["wonid"].toString().toStdString()).Bans, 1);
  // A daemon given by its address is known by it, in the command history and in the viewer's
  // list of profiles.
  const std::string daemon = "127.0.0.1:" + std::to_string(Sim.Port());
  const std::vector<std::string> history = store.Commands(daemon, "say");
  EXPECT_EQ(history, std::vector<std::string>{"hello"});
  EXPECT_TRUE(store.Commands(daemon, "exec").empty());  // the password line is not kept
  EXPECT_EQ(store.Profiles(), std::vector<std::string>{daemon});
}

// Each run sees the players and ends with its connection; the players stayed on the server
// all along, so each of them has one session in the history however many runs saw him.
TEST_F(CliTest, RunsOneAfterAnotherSeeOneStayOfEachPlayer) {
  const QJsonArray players = Players();
  ASSERT_FALSE(players.isEmpty());
  for (int run = 0; run < 3; ++run) {
    QThread::msleep(1100);  // a later Time in every run
    const TCliResult r = Cli.Run(Cli.To(Sim) + QStringList{"status"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.constData();
  }
  THistoryStore store((Cli.Dir() + "/data/Velmarch/quorrad-client/history.db").toStdString());
  for (const QJsonValue& p : players) {
    TUserInfo u;
    u.UserName = p.toObject()["name"].toString().toStdString();
    u.UserIp = p.toObject()["address"].toString().toStdString();
    u.WonId = p.toObject()["wonid"].toString().toStdString();
    SCOPED_TRACE(u.UserName);
    EXPECT_EQ(store.Player(THistoryStore::PlayerKey(u)).Sessions, 1);
  }
  EXPECT_EQ(HistoryDb(store)->QueryInt("SELECT count(*) FROM player_sessions"), players.size());
}

}  // namespace

namespace {

// With a team database set, a run's records reach it before the run ends, under the
// operator's name; the file keeps them as ever.
TEST_F(CliTest, ARunForwardsWhatItRecordsToTheTeamDatabase) {
  TPgServer server;
  START_PG_SERVER(server);
  const std::string db = server.NewDatabase("team");
  ASSERT_EQ(server.Error(), "");
  TKeyStore::SetFolder((Cli.Dir() + "/settings").toStdString());
  SaveTeamSettings({db, "ann@desk"});
  WriteTeamPassword(TPgServer::Password());
  TKeyStore::SetFolder("");
  const TCliResult r = Cli.Run(Cli.To(Sim) + QStringList{"say", "to the team"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.constData();
  TTeamStore team(db, TPgServer::Password());
  ASSERT_TRUE(team.Usable()) << team.Error();
  TTeamFilter said;
  said.Base.Text = "to the team";
  const auto found = team.Actions(said, 10);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Audit.Bytes, "say to the team");
  EXPECT_EQ(found[0].Operator, "ann@desk");
}

}  // namespace
