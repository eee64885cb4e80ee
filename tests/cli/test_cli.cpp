// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-cli against the reference daemon: what each command sends, what status,
// players and maps print in both forms, the exit codes, tail and scripts (its history in
// test_cli_history.cpp).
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

#include "cli_fixture.h"
#include "flooder.h"
#include "history/history_store.h"
#include "history_db.h"

namespace {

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
  for (const auto& p : players)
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
  // tail keeps running until it is stopped, so its entry under /proc is still there to be read.
  tail.start(TCliRunner::Path(), Cli.To(Sim) + QStringList{"tail"});
  ASSERT_TRUE(tail.waitForStarted(10000));
  // Once TEXT is recorded the client has already sent its access string, so the arguments are
  // looked at after the secret has been in use.
  ASSERT_TRUE(WaitForRecord(Sim, "TEXT\n\r").contains("TEXT\n\r"));
  QFile cmdline(QString("/proc/%1/cmdline").arg(tail.processId()));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  const QByteArray args = cmdline.readAll();
  // Shows that the client's own arguments were read; without it, an empty read would pass the
  // check for the secret below.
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
  // With --wait the client sends TEXT ahead of the command, where a plain exec sends the command
  // alone. In this order the request for text is in place before the command can cause any.
  const QByteArray want = "secret\n\rTEXT\n\rstatus\n\r";
  EXPECT_EQ(Sent({"exec", "--wait", "1", "status"}, want, &r), want);
  // The wording is the daemon's own, so the test asks only that something other than blanks was
  // printed.
  EXPECT_FALSE(r.Out.trimmed().isEmpty());
}

}  // namespace
