// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-cli and the history: what its runs keep in the audit trail and the player
// history, what they leave out, and what they forward to a team database.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include "cli_fixture.h"
#include "history/history_store.h"
#include "history/team_store.h"
#include "history_db.h"
#include "pg_server.h"
#include "settings/core/team_password.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {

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
  for (const auto& p : players) {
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
