// SPDX-License-Identifier: GPL-3.0-or-later
// The forwarding of a console's history file into the team's database, on real SQLite files
// and a real PostgreSQL server: everything once, a console killed at any point, a database
// lost and back, a file that retention emptied.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "db/sqlite_db.h"
#include "history/history_forwarder.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history/team_store.h"
#include "history_db.h"
#include "older_schema.h"
#include "pg_server.h"

namespace {

TAuditRecord Audit(int i) {
  TAuditRecord r;
  r.AtMs = 1000 + i;
  r.Profile = "valve";
  r.Host = "10.0.0.5";
  r.Port = 27016;
  r.Kind = "execute";
  r.Bytes = "say line " + std::to_string(i);
  return r;
}

// A table of players who came on the server at the same moment, minutes ago.
TUserInfos Table(int from, int to, int minutes, int seconds = 0) {
  std::vector<TUserInfo> rows;
  for (int i = from; i < to; ++i) {
    TUserInfo u;
    u.UserName = "Player " + std::to_string(i);
    u.WonId = std::to_string(5000 + i);
    u.UserIp = "10.1.0." + std::to_string(i % 250) + ":27005";
    u.UserTime = std::to_string(minutes) + (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
    u.Frags = std::to_string(i % 7);
    u.UserId = std::to_string(i + 1);
    rows.push_back(u);
  }
  return TUserInfos(rows);
}

// The player history of a file, as the team's database is to have it from that file alone:
// players, stays, their seconds, kicks, names.
std::string FileFigures(const std::string& file) {
  TSqliteDb db(file, TSqliteDb::TMode::ReadOnly, "history file");
  return std::to_string(db.QueryInt("SELECT count(*) FROM players")) + " " +
         std::to_string(db.QueryInt("SELECT count(*) FROM player_sessions")) + " " +
         std::to_string(db.QueryInt("SELECT sum(total_s) FROM players")) + " " +
         std::to_string(db.QueryInt("SELECT sum(kicks) FROM players")) + " " +
         std::to_string(db.QueryInt("SELECT count(*) FROM player_names"));
}

bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class HistoryForwarder : public ::testing::Test {
 protected:
  void SetUp() override {
    START_PG_SERVER(FServer);
    FTeam.ConnInfo = FServer.NewDatabase("team");
    ASSERT_EQ(FServer.Error(), "");
    FTeam.Password = TPgServer::Password();
    FTeam.Operator = "ann@desk";
    FFile = FDir.filePath("history.db").toStdString();
  }
  void Write(int from, int to) {
    THistoryStore store(FFile);
    ASSERT_TRUE(store.Usable()) << store.Notice();
    std::vector<TAuditRecord> records;
    for (int i = from; i < to; ++i) records.push_back(Audit(i));
    store.WriteAudit(records);
  }
  std::string DatabaseFigures() {
    return FServer.Query("team",
                         "SELECT (SELECT count(*) FROM players) || ' ' || (SELECT count(*) FROM"
                         " stays) || ' ' || (SELECT coalesce(sum(total_s), 0) FROM players) ||"
                         " ' ' || (SELECT coalesce(sum(kicks), 0) FROM players) || ' ' ||"
                         " (SELECT count(*) FROM player_names)");
  }
  std::int64_t InDatabase() {
    TTeamStore team(FTeam.ConnInfo, FTeam.Password);
    EXPECT_TRUE(team.Usable()) << team.Error();
    return team.AuditCount();
  }
  // Steps until the database has everything; the batches sent.
  int ForwardAll(THistoryForwarding& forwarding) {
    int batches = 0;
    for (std::int64_t n; (n = forwarding.Step()) != 0; ++batches)
      if (n < 0) {
        ADD_FAILURE() << forwarding.Reason();
        break;
      }
    return batches;
  }
  // Each round a forwarding process is killed once the database has more than before.
  void KillWhileForwarding(const std::function<std::int64_t()>& progress, std::int64_t all) {
    std::int64_t had = 0;
    for (int round = 0; round < 3 && had < all; ++round) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        THistoryForwarding forwarding(FFile, FTeam, 10);
        while (forwarding.Step() > 0) {
        }
        ::_exit(0);
      }
      ASSERT_TRUE(WaitFor([&] { return progress() > had; }));
      ::kill(child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      had = progress();
    }
  }
  TPgServer FServer;
  TTeamDatabase FTeam;
  QTemporaryDir FDir;
  std::string FFile;
};

TEST_F(HistoryForwarder, ForwardsEachRecordOnceWithItsOperator) {
  Write(0, 20);
  {
    THistoryStore store(FFile);
    TAuditRecord kick = Audit(20);
    kick.Kind = "kick";
    kick.HasTarget = true;
    kick.Target.UserName =
        "Fr\xe9"
        "d";
    kick.Target.UserId = "3";
    kick.Target.WonId = "123";
    kick.Target.UserIp = "192.0.2.7:27005";
    kick.SourceName = "kick idle";
    kick.SourceFile = "/scripts/idle.txt";
    kick.Automatic = true;
    store.WriteAudit({kick});
  }
  THistoryForwarding forwarding(FFile, FTeam, 7);
  EXPECT_EQ(forwarding.Backlog(), 21);
  EXPECT_EQ(ForwardAll(forwarding), 3);
  EXPECT_EQ(forwarding.Backlog(), 0);
  EXPECT_EQ(InDatabase(), 21);

  // The note of what was sent lost (killed before it was written): all of it again, kept once.
  {
    TSqliteDb db(FFile, TSqliteDb::TMode::ReadWrite, "history file");
    db.Exec("UPDATE team_forward SET last_id = 0");
  }
  THistoryForwarding again(FFile, FTeam, 50);
  EXPECT_EQ(again.ConsoleId(), forwarding.ConsoleId());
  EXPECT_EQ(again.Step(), 21);
  EXPECT_EQ(again.Step(), 0);
  EXPECT_EQ(InDatabase(), 21);

  TTeamStore team(FTeam.ConnInfo, FTeam.Password);
  TTeamFilter filter;
  filter.Base.Automatic = true;
  const auto found = team.Actions(filter, 1);
  ASSERT_EQ(found.size(), 1u);
  const TTeamRecord& r = found[0];
  EXPECT_EQ(r.Operator, "ann@desk");
  EXPECT_EQ(r.ConsoleId, forwarding.ConsoleId());
  EXPECT_EQ(r.LocalId, 21);
  EXPECT_EQ(r.Audit.AtMs, 1020);
  EXPECT_EQ(r.Audit.Profile, "valve");
  EXPECT_EQ(r.Audit.Host, "10.0.0.5");
  EXPECT_EQ(r.Audit.Port, 27016);
  EXPECT_EQ(r.Audit.Kind, "kick");
  EXPECT_TRUE(r.Audit.HasTarget);
  EXPECT_TRUE(r.Audit.Automatic);
  EXPECT_EQ(r.Audit.Target.UserName,
            "Fr\xe9"
            "d");
  EXPECT_EQ(r.Audit.Target.UserId, "3");
  EXPECT_EQ(r.Audit.Target.WonId, "123");
  EXPECT_EQ(r.Audit.Target.UserIp, "192.0.2.7:27005");
  EXPECT_EQ(r.Audit.SourceName, "kick idle");
  EXPECT_EQ(r.Audit.SourceFile, "/scripts/idle.txt");
  filter.Base.Text = "line 3";
  const auto plain = team.Actions(filter, 1);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FALSE(plain[0].Audit.HasTarget);
  EXPECT_EQ(plain[0].Audit.SourceName, "");
}

// The same database under another spelling of its string gets nothing twice.
TEST_F(HistoryForwarder, AnotherSpellingOfTheStringSendsNothingTwice) {
  Write(0, 5);
  THistoryForwarding first(FFile, FTeam);
  ForwardAll(first);
  TTeamDatabase respelt = FTeam;
  respelt.ConnInfo += " sslmode=disable";
  THistoryForwarding second(FFile, respelt);
  EXPECT_EQ(second.Backlog(), 5);
  ForwardAll(second);
  EXPECT_EQ(second.ConsoleId(), first.ConsoleId());
  EXPECT_EQ(InDatabase(), 5);
}

TEST_F(HistoryForwarder, AConsoleKilledAtAnyPointLosesAndDoublesNothing) {
  constexpr int kRecords = 4000;
  Write(0, kRecords);
  KillWhileForwarding([&] { return InDatabase(); }, kRecords);
  THistoryForwarding forwarding(FFile, FTeam, 500);
  ForwardAll(forwarding);
  TTeamStore team(FTeam.ConnInfo, FTeam.Password);
  EXPECT_EQ(team.AuditCount(), kRecords);
  EXPECT_EQ(FServer.Exec("team",
                         "DO $$ BEGIN IF (SELECT count(DISTINCT console_id) FROM audit)"
                         " <> 1 OR (SELECT count(DISTINCT local_id) FROM audit) <> " +
                             std::to_string(kRecords) +
                             " THEN RAISE EXCEPTION 'doubled'; END IF; END $$"),
            "");
}

TEST_F(HistoryForwarder, AConsoleKilledWhileForwardingPlayersLosesAndDoublesNothing) {
  constexpr int kPlayers = 600, kTable = 50;
  {
    THistoryStore store(FFile);
    for (int from = 0; from < kPlayers; from += kTable) {
      const std::int64_t at = 1700000000000 + from * 1000000;
      store.SeePlayers("valve", "Server", Table(from, from + kTable, 2), at);
      for (int i = from; i < from + kTable; i += 3)
        store.CountAction(Table(i, i + 1, 2)[0], false, at);
      store.EndSessions("valve", at + 600000);
    }
  }
  const std::string file = FileFigures(FFile);
  KillWhileForwarding(
      [&] {
        return std::atoll(FServer.Query("team", "SELECT count(*) FROM player_console").c_str());
      },
      kPlayers);
  THistoryForwarding forwarding(FFile, FTeam, 100);
  ForwardAll(forwarding);
  EXPECT_EQ(forwarding.Backlog(), 0);
  EXPECT_EQ(DatabaseFigures(), file);
  EXPECT_EQ(file, "600 600 " + std::to_string(kPlayers * 720) + " 204 600");
}

// A file from before the player history was forwarded sends all of it.
TEST_F(HistoryForwarder, AFileFromBeforeSendsItsWholePlayerHistory) {
  {
    THistoryStore store(FFile);
    store.SeePlayers("valve", "Server", Table(0, 5, 1), 1700000000000);
    store.EndSessions("valve", 1700000100000);
    TakeBackTo(*HistoryDb(store), 7);
  }
  const std::string file = FileFigures(FFile);
  THistoryStore migrated(FFile);
  ASSERT_EQ(migrated.SchemaVersion(), THistoryStore::kSchemaVersion);
  THistoryForwarding forwarding(FFile, FTeam);
  ForwardAll(forwarding);
  EXPECT_EQ(DatabaseFigures(), file);
  EXPECT_EQ(file, "5 5 800 0 5");
}

TEST_F(HistoryForwarder, ADatabaseLostKeepsTheRecordsAndIsToldOnceAndWhenBack) {
  Write(0, 5);
  THistoryForwarder forwarder(FFile, FTeam, 50);
  ASSERT_TRUE(WaitFor([&] { return forwarder.Forwarded() == 5; }));
  EXPECT_EQ(forwarder.TakeNotice(), "");

  FServer.Stop();
  Write(5, 9);
  forwarder.Wake();
  std::string lost;
  ASSERT_TRUE(WaitFor([&] { return !(lost = forwarder.TakeNotice()).empty(); }));
  EXPECT_EQ(lost,
            "The team database cannot be reached: The connection to the database was lost."
            " The history is kept in this console's file and forwarded when the database is"
            " back.");
  EXPECT_FALSE(forwarder.Reached());
  // Passes that fail again say nothing new.
  Write(9, 10);
  for (int i = 0; i < 3; ++i) forwarder.Wake();
  EXPECT_EQ(forwarder.Forwarded(), 5);

  ASSERT_TRUE(FServer.Start()) << FServer.Error();
  forwarder.Wake();
  ASSERT_TRUE(WaitFor([&] { return forwarder.Forwarded() == 10; }));
  std::string back;
  ASSERT_TRUE(WaitFor([&] { return !(back = forwarder.TakeNotice()).empty(); }));
  EXPECT_EQ(back, "The team database is reached again; the history kept meanwhile goes to it.");
  EXPECT_EQ(InDatabase(), 10);
}

// Retention deletes what the database has; what it does not have yet waits for it, and the
// ids of the records written after it never meet those the database has.
TEST_F(HistoryForwarder, RetentionLeavesWhatIsNotForwardedAndIdsGoOn) {
  Write(0, 5);
  THistoryForwarding forwarding(FFile, FTeam);
  ForwardAll(forwarding);
  const std::string first = forwarding.ConsoleId();
  Write(5, 8);
  auto deleteAll = [&](bool see) {
    THistoryStore store(FFile);
    if (see) {
      store.SeePlayers("valve", "Server", Table(0, 2, 1), 2000);
      store.EndSessions("valve", 3000);
    }
    while (store.DeleteOlderThan(1000000) > 0) {
    }
    return std::to_string(store.AuditCount()) + " " +
           std::to_string(HistoryDb(store)->QueryInt("SELECT count(*) FROM player_sessions"));
  };
  EXPECT_EQ(deleteAll(true), "3 2");  // the three records and two sessions not forwarded
  Write(10, 20);
  ForwardAll(forwarding);
  EXPECT_EQ(forwarding.ConsoleId(), first);
  EXPECT_EQ(InDatabase(), 18);
  EXPECT_EQ(FServer.Query("team", "SELECT count(*) FROM stays"), "2");
  EXPECT_EQ(deleteAll(false), "0 0");  // forwarded now, and the new sessions with them
  EXPECT_EQ(FServer.Query("team", "SELECT count(*) FROM stays"), "2");

  // A file that forwards no more holds nothing back; forwarding again sends what it holds
  // under the same ids, kept once.
  Write(20, 22);
  THistoryForwarding::Forget(FFile);
  EXPECT_EQ(deleteAll(true), "0 0");
  Write(22, 23);
  ForwardAll(forwarding);
  EXPECT_EQ(forwarding.ConsoleId(), first);
  EXPECT_EQ(InDatabase(), 19);
}

// A file emptied while its ids could begin again (before they went on after retention) goes
// on under a new console id.
TEST_F(HistoryForwarder, AFileWhoseIdsBeganAgainGoesOnUnderANewId) {
  Write(0, 3);
  THistoryForwarding forwarding(FFile, FTeam);
  ForwardAll(forwarding);
  const std::string first = forwarding.ConsoleId();
  {
    THistoryStore store(FFile);
    HistoryDb(store)->Exec("DELETE FROM audit; UPDATE history_ids SET audit = 0");
  }
  Write(10, 12);  // ids 1 and 2 again
  ForwardAll(forwarding);
  EXPECT_NE(forwarding.ConsoleId(), first);
  EXPECT_EQ(InDatabase(), 5);
}

// Ten consoles record and forward at once into one database, and a command-line run records
// into the first console's file meanwhile, as brindlecast-cli does. All of them see the same
// players come at one moment and leave (each console a second after the one before): each
// player's stay is one session in the team's database, counted once, to its last end.
TEST_F(HistoryForwarder, TenConsolesAndACliWritingAtOnceLoseAndDoubleNothing) {
  constexpr int kConsoles = 10, kEach = 300, kCli = 100, kPlayers = 16;
  constexpr std::int64_t kCame = 1700000000000;
  std::vector<std::unique_ptr<QTemporaryDir>> dirs;
  std::vector<std::unique_ptr<THistoryRecorder>> recorders;
  std::vector<std::unique_ptr<THistoryForwarder>> forwarders;
  for (int c = 0; c < kConsoles; ++c) {
    dirs.push_back(std::make_unique<QTemporaryDir>());
    const std::string file = dirs.back()->filePath("history.db").toStdString();
    recorders.push_back(std::make_unique<THistoryRecorder>(file, 20));
    recorders.back()->Flush();
    TTeamDatabase team = FTeam;
    team.Operator = "operator " + std::to_string(c);
    forwarders.push_back(std::make_unique<THistoryForwarder>(file, team, 10));
  }
  // Tables a minute apart, then one without them (they left).
  auto see = [&](THistoryRecorder& recorder, int seconds, std::int64_t leftMs) {
    for (int m = 1; m <= 3; ++m)
      recorder.Players("valve", "Server", Table(0, kPlayers, m, seconds),
                       kCame + m * 60000 + seconds * 1000);
    recorder.CountAction(Table(0, 1, 3)[0], false);
    recorder.Players("valve", "Server", {}, leftMs);
  };
  std::vector<std::thread> writers;
  writers.reserve(kConsoles + 1);
  for (int c = 0; c < kConsoles; ++c)
    writers.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        recorders[c]->Audit(Audit(i));
        if (i == kEach / 2) see(*recorders[c], 0, kCame + (240 + c) * 1000);
      }
      recorders[c]->Flush();
    });
  writers.emplace_back([&] {
    THistoryRecorder cli(recorders[0]->File(), 20);
    for (int i = 0; i < kCli; ++i) {
      cli.Audit(Audit(kEach + i));
      if (i == kCli / 2) see(cli, 30, kCame + 300000);
    }
  });
  for (std::thread& t : writers) t.join();
  for (auto& r : recorders) r->Flush();

  // What the files say together: each player's first begin and last end of his stay.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> stay;
  for (auto& r : recorders) {
    TSqliteDb db(r->File(), TSqliteDb::TMode::ReadOnly, "history file");
    TSqliteDb::TStatement q(db,
                            "SELECT p.key, s.start_ms, s.end_ms FROM player_sessions s JOIN"
                            " players p ON p.id = s.player");
    while (q.Step()) {
      auto [it, made] = stay.try_emplace(q.Bytes(0), q.Int(1), q.Int(2));
      it->second.first = std::min(it->second.first, q.Int(1));
      it->second.second = std::max(it->second.second, q.Int(2));
    }
  }
  ASSERT_EQ(stay.size(), static_cast<std::size_t>(kPlayers));
  std::string expected;
  for (const auto& [key, when] : stay)
    expected += (expected.empty() ? "" : ",") + key +
                ":1:" + std::to_string((when.second - when.first) / 1000) + ":" +
                (key == "5000" ? std::to_string(kConsoles + 1) : "0");
  EXPECT_EQ(stay.at("5000").first, kCame);
  const std::string merged =
      "SELECT string_agg(key || ':' || sessions || ':' || total_s || ':' || kicks, ','"
      " ORDER BY key) FROM players";
  ASSERT_TRUE(WaitFor([&] {
    return InDatabase() == kConsoles * kEach + kCli && FServer.Query("team", merged) == expected;
  })) << FServer.Query("team", merged)
      << " for " << expected;
  EXPECT_EQ(FServer.Query("team", "SELECT count(*) FROM stays"), std::to_string(kPlayers));
  EXPECT_EQ(FServer.Query("team", "SELECT count(DISTINCT console_id) FROM player_sessions"),
            std::to_string(kConsoles));
  TTeamStore team(FTeam.ConnInfo, FTeam.Password);
  for (int c = 0; c < kConsoles; ++c) {
    TTeamFilter mine;
    mine.ByOperator = true;
    mine.Operator = "operator " + std::to_string(c);
    EXPECT_EQ(team.Actions(mine, 10000).size(), static_cast<std::size_t>(c ? kEach : kEach + kCli));
  }
}

TEST(HistoryForwarding, WaitsForTheRecorderToMakeTheFile) {
  QTemporaryDir dir;
  THistoryForwarding forwarding(dir.filePath("history.db").toStdString(),
                                {"host=/nonexistent", "", "ann"});
  EXPECT_EQ(forwarding.Step(), THistoryForwarding::kFileAway);
  EXPECT_FALSE(QFile::exists(dir.filePath("history.db")));
}

}  // namespace
