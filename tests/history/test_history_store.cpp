// SPDX-License-Identifier: GPL-3.0-or-later
// The history database: its schema and migrations, the command history, the player history,
// the recorder's batches (also when the program is killed), and files that are damaged or
// cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "history/history_recorder.h"
#include "history/history_rule.h"
#include "history/history_store.h"
#include "older_schema.h"
#include "settings/core/sqlite_db.h"

namespace {

TUserInfo Row(const std::string& name, const std::string& won, const std::string& ip,
              const std::string& frags = "0", const std::string& ping = "50") {
  TUserInfo u;
  u.UserName = name;
  u.WonId = won;
  u.UserIp = ip;
  u.Frags = frags;
  u.Ping = ping;
  u.UserId = "1";
  u.UserTime = "1:00";
  return u;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  std::string File() const { return (Dir.path() + "/data/history.db").toStdString(); }
  QTemporaryDir Dir;
};

TEST_F(HistoryStoreTest, ANewFileHasTheWholeSchemaAndOnlyTheOwnersRights) {
  THistoryStore store(File());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_TRUE(store.Notice().empty());
  EXPECT_EQ(store.SchemaVersion(), THistoryStore::kSchemaVersion);
  for (const char* table : {"command_history", "audit", "players", "player_names",
                            "player_addresses", "player_sessions"}) {
    const std::string sql =
        std::string("SELECT count(*) FROM sqlite_master WHERE name='") + table + "'";
    EXPECT_EQ(store.Db()->QueryInt(sql.c_str()), 1) << table;
  }
  struct stat file {
  }, folder{};
  ASSERT_EQ(stat(File().c_str(), &file), 0);
  ASSERT_EQ(stat((Dir.path() + "/data").toLocal8Bit().constData(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(HistoryStoreTest, AFileOfTheFirstSchemaIsBroughtUpToDateKeepingItsLines) {
  QDir().mkpath(Dir.path() + "/data");
  QFile(QString::fromStdString(File())).open(QIODevice::WriteOnly);
  {
    TSqliteDb first(File(), TSqliteDb::TMode::ReadWrite, "history file");
    first.Exec(
        "CREATE TABLE command_history(id INTEGER PRIMARY KEY, profile BLOB NOT NULL,"
        " edit TEXT NOT NULL, line BLOB NOT NULL, at_ms INTEGER NOT NULL);"
        "CREATE INDEX command_history_edit ON command_history(profile, edit, id);"
        "INSERT INTO command_history(profile, edit, line, at_ms) VALUES"
        " (CAST('valve' AS BLOB), CAST('exec' AS BLOB), CAST('sv_gravity 800' AS BLOB), 1);"
        "PRAGMA user_version=1;");
  }
  THistoryStore store(File());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_EQ(store.SchemaVersion(), THistoryStore::kSchemaVersion);
  EXPECT_EQ(store.Commands("valve", "exec"), std::vector<std::string>{"sv_gravity 800"});
  EXPECT_EQ(store.AuditCount(), 0);
}

TEST_F(HistoryStoreTest, CommandHistoryPerProfileAndEditWithoutRepeatsOrPasswords) {
  THistoryStore store(File());
  store.AddCommand("valve", "exec", "sv_gravity 800");
  store.AddCommand("valve", "exec", "sv_gravity 800");  // a repeat of the newest
  store.AddCommand("valve", "exec", "rcon_password hunter2");
  store.AddCommand("valve", "exec", "SV_PASSWORD x");
  store.AddCommand("valve", "exec", "mp_timelimit 30");
  store.AddCommand("valve", "exec", "sv_gravity 800");      // not the newest: kept again
  store.AddCommand("valve", "say", "my password is safe");  // the first word counts
  store.AddCommand("cstrike", "exec", "changelevel de_dust");
  EXPECT_EQ(store.Commands("valve", "exec"),
            (std::vector<std::string>{"sv_gravity 800", "mp_timelimit 30", "sv_gravity 800"}));
  EXPECT_EQ(store.Commands("valve", "say"), std::vector<std::string>{"my password is safe"});
  store.ClearCommands("valve");
  EXPECT_TRUE(store.Commands("valve", "exec").empty());
  EXPECT_EQ(store.Commands("cstrike", "exec").size(), 1u);

  for (int i = 0; i < THistoryStore::kCommandsKept + 5; ++i)
    store.AddCommand("valve", "say", "line " + std::to_string(i));
  const std::vector<std::string> kept = store.Commands("valve", "say");
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(THistoryStore::kCommandsKept));
  EXPECT_EQ(kept.front(), "line 5");
  EXPECT_EQ(kept.back(), "line " + std::to_string(THistoryStore::kCommandsKept + 4));
}

TEST(HistoryRule, ALineHoldingAnAccessStringIsKeptNowhereAndAPasswordKeepsItsFirstWord) {
  THistoryRule rule;
  rule.SetAccess("k3y-now", "0ld-st0red");
  struct TCase {
    const char* Line;
    bool Holds;  // kept nowhere, not even for Up and Down
    bool Kept;   // may go into the command history on disk
    const char* Audited;
  };
  for (const TCase& c : {
           TCase{"say my key is k3y-now", true, false, "say (hidden)"},
           TCase{"  say 0ld-st0red was the old one", true, false, "say (hidden)"},
           TCase{"k3y-now", true, false, "(hidden)"},
           TCase{"echo:0ld-st0red now", true, false, "(hidden)"},
           TCase{"rcon_password k3y-now", true, false, "rcon_password (hidden)"},
           TCase{"rcon_password hunter2", false, false, "rcon_password (hidden)"},
           TCase{"  SV_Password x y", false, false, "  SV_Password (hidden)"},
           TCase{"sv_password", false, false, "sv_password"},
           TCase{"say my password is safe", false, true, "say my password is safe"},
           TCase{"say k3y-no", false, true, "say k3y-no"},
           TCase{"", false, true, ""},
       }) {
    EXPECT_EQ(rule.HoldsAccess(c.Line), c.Holds) << c.Line;
    EXPECT_EQ(rule.MayKeep(c.Line), c.Kept) << c.Line;
    EXPECT_EQ(rule.Audited(c.Line), c.Audited) << c.Line;
  }
  // Without an access string (a connection not made yet) only the password rule holds.
  rule.SetAccess("", "");
  EXPECT_FALSE(rule.HoldsAccess("say my key is k3y-now"));
  EXPECT_EQ(rule.Audited("sv_gravity 800"), "sv_gravity 800");
}

TEST_F(HistoryStoreTest, TheRecorderKeepsOfEachLineWhatItsRuleAllows) {
  {
    THistoryRecorder recorder(File());
    THistoryRule rule;
    rule.SetAccess("k3y-now", "0ld-st0red");
    recorder.SetRule(rule);
    for (const char* line :
         {"say my key is k3y-now", "rcon_password hunter2", "sv_gravity 800", "echo 0ld-st0red"}) {
      TAuditRecord r;
      r.Kind = "execute";
      r.Bytes = line;
      recorder.Audit(r);
      recorder.AddCommand("valve", "exec", line);
    }
  }
  THistoryStore store(File());
  std::vector<std::string> audited;
  TSqliteDb::TStatement q(*store.Db(), "SELECT bytes FROM audit ORDER BY id");
  while (q.Step()) audited.push_back(q.Bytes(0));
  EXPECT_EQ(audited, (std::vector<std::string>{"say (hidden)", "rcon_password (hidden)",
                                               "sv_gravity 800", "echo (hidden)"}));
  EXPECT_EQ(store.Commands("valve", "exec"), std::vector<std::string>{"sv_gravity 800"});
}

TEST_F(HistoryStoreTest, PlayersAcrossSessionsNameChangesAndReturns) {
  THistoryStore store(File());
  const std::string odd = "Robert'); DROP TABLE players;--<b>\xe9\"";
  std::vector<TUserInfo> table{Row("Red Fox", "544719959", "77.62.207.193:27005", "3"),
                               Row(odd, "", "10.1.2.3:27005", "1")};
  store.SeePlayers("valve", "Test Server", table, 1000);
  // Only the pings moved: nothing the history keeps changed, nothing is written.
  const std::int64_t written = store.Transactions();
  table[0].Ping = "99";
  table[1].UserTime = "2:00";
  store.SeePlayers("valve", "Test Server", table, 2000);
  EXPECT_EQ(store.Transactions(), written);

  // Red Fox takes another name and leaves; he comes back from another address.
  table[0].UserName = "Blue Fox";
  table[0].Frags = "17";
  store.SeePlayers("valve", "Test Server", table, 61000);
  store.SeePlayers("valve", "Test Server", TUserInfos{table[1]}, 121000);
  TUserInfo back = Row("Red Fox", "544719959", "80.1.1.1:27005", "2");
  store.SeePlayers("valve", "Test Server", TUserInfos{table[1], back}, 181000);
  store.CountAction(back, false, 182000);
  store.CountAction(back, true, 183000);
  store.EndSessions("valve", 241000);

  const TPlayerRecord fox = store.Player("544719959");
  ASSERT_NE(fox.Id, 0);
  EXPECT_EQ(fox.Sessions, 2);
  // Each stay from when his Time says it began (a minute before each first table) to his
  // leaving and to the end of the connection.
  EXPECT_EQ(fox.TotalSeconds, (60 + 120) + (60 + 60));
  EXPECT_EQ(fox.BestFrags, 17);
  EXPECT_EQ(fox.Kicks, 1);
  EXPECT_EQ(fox.Bans, 1);
  EXPECT_EQ(fox.FirstMs, 1000);
  EXPECT_EQ(fox.LastName, "Red Fox");
  EXPECT_EQ(store.PlayerNames(fox.Id), (std::vector<std::string>{"Red Fox", "Blue Fox"}));
  EXPECT_EQ(store.PlayerAddresses(fox.Id), (std::vector<std::string>{"77.62.207.193", "80.1.1.1"}));

  // Without a WON ID a player is known by name and address, bytes exactly as sent.
  const TPlayerRecord nameless = store.Player(odd + "|10.1.2.3");
  ASSERT_NE(nameless.Id, 0);
  EXPECT_EQ(nameless.LastName, odd);
  EXPECT_EQ(nameless.Sessions, 1);
  EXPECT_EQ(store.Db()->QueryInt("SELECT count(*) FROM players"), 2);
}

// Records of CLI runs given a daemon's address and no profile had none; an older file's are
// known by the address, as later runs' are.
TEST_F(HistoryStoreTest, RecordsWithoutAProfileOfAnOlderFileAreKnownByTheirDaemon) {
  {
    THistoryStore made(File());
    TAuditRecord named, unnamed;
    named.Profile = "valve";
    unnamed.Host = named.Host = "10.0.0.1";
    unnamed.Port = named.Port = 27015;
    unnamed.Kind = named.Kind = "say";
    unnamed.Bytes = named.Bytes = "say hi";
    made.WriteAudit({named, unnamed});
    TSqliteDb db(File(), TSqliteDb::TMode::ReadWrite, "history file");
    TakeBackTo(db, 5);
  }
  THistoryStore store(File());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_EQ(store.Profiles(), (std::vector<std::string>{"10.0.0.1:27015", "valve"}));
}

TEST_F(HistoryStoreTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
  QDir().mkpath(Dir.path() + "/data");
  QFile bad(QString::fromStdString(File()));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(8192, 'x'));
  bad.close();
  THistoryStore store(File());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_NE(store.Notice().find("damaged"), std::string::npos) << store.Notice();
  EXPECT_NE(store.Notice().find("moved to"), std::string::npos) << store.Notice();
  store.AddCommand("valve", "exec", "status");
  EXPECT_EQ(store.Commands("valve", "exec").size(), 1u);
  const QStringList aside = QDir(Dir.path() + "/data").entryList({"history.db.damaged-*"});
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(QFileInfo(Dir.path() + "/data/" + aside[0]).size(), 8192);
}

TEST_F(HistoryStoreTest, AFileThatCannotBeMadeLeavesTheStoreUnusableWithANotice) {
  QFile plain(Dir.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // A folder where a file is: no permission bits can help, also not for root.
  THistoryStore store((Dir.path() + "/plain/history.db").toStdString());
  EXPECT_FALSE(store.Usable());
  EXPECT_NE(store.Notice().find("works without it"), std::string::npos) << store.Notice();
  store.AddCommand("valve", "exec", "status");  // does nothing, throws nothing
  EXPECT_TRUE(store.Commands("valve", "exec").empty());

  THistoryRecorder recorder((Dir.path() + "/plain/history.db").toStdString());
  EXPECT_FALSE(recorder.Usable());
  EXPECT_FALSE(recorder.TakeNotice().empty());
  EXPECT_TRUE(recorder.TakeNotice().empty());  // once
  recorder.Audit({});
  recorder.Flush();
  // A read from a recorder that keeps nothing comes back at once, empty.
  EXPECT_TRUE(recorder.Commands("valve", "exec").empty());
}

TEST_F(HistoryStoreTest, TheRecordersReadOfCommandsSeesEveryLineQueuedBeforeIt) {
  // A long flush interval: the read itself has to bring the queued lines to the file.
  THistoryRecorder recorder(File(), 60000);
  recorder.AddCommand("valve", "exec", "status");
  recorder.AddCommand("valve", "exec", "rcon_password x");
  recorder.AddCommand("valve", "say", "hello");
  recorder.AddCommand("cstrike", "exec", "stats");
  recorder.AddCommand("valve", "exec", "stats");
  EXPECT_EQ(recorder.Commands("valve", "exec"), (std::vector<std::string>{"status", "stats"}));
  EXPECT_EQ(recorder.Commands("valve", "say"), std::vector<std::string>{"hello"});
  recorder.ClearCommands("valve");
  EXPECT_TRUE(recorder.Commands("valve", "exec").empty());
  EXPECT_EQ(recorder.Commands("cstrike", "exec"), std::vector<std::string>{"stats"});
}

TEST_F(HistoryStoreTest, TheRecorderWritesAScriptsTenThousandLinesInAFewTransactions) {
  {
    THistoryRecorder recorder(File(), 1000);
    for (int i = 0; i < 10000; ++i) {
      TAuditRecord r;
      r.Profile = "valve";
      r.Host = "127.0.0.1";
      r.Port = 27016;
      r.Kind = "script line";
      r.Bytes = "echo " + std::to_string(i);
      r.SourceName = "night";
      r.SourceFile = "/srv/night.cfg";
      recorder.Audit(r);
    }
    recorder.Flush();
    EXPECT_LE(recorder.Transactions(), 5);
  }
  THistoryStore store(File());
  EXPECT_EQ(store.AuditCount(), 10000);
  TSqliteDb::TStatement q(*store.Db(),
                          "SELECT bytes, source_file FROM audit ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Bytes(0), "echo 9999");
  EXPECT_EQ(q.Bytes(1), "/srv/night.cfg");
}

TEST_F(HistoryStoreTest, AKilledProgramLosesAtMostTheLastBatch) {
  const std::string file = File();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    THistoryRecorder recorder(file, 100);
    auto send = [&](int from) {
      for (int i = from; i < from + 100; ++i) {
        TAuditRecord r;
        r.Kind = "say";
        r.Bytes = "say " + std::to_string(i);
        recorder.Audit(r);
      }
    };
    send(0);
    // Well past one interval: the first hundred are written by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    send(100);
    ::kill(getpid(), SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  THistoryStore store(file);
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_GE(store.AuditCount(), 100);
  EXPECT_LE(store.AuditCount(), 200);
}

}  // namespace
