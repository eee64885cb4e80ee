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
#include <QFileInfo>
#include <QTemporaryDir>
#include <thread>

#include "db/sqlite_db.h"
#include "history/history_recorder.h"
#include "history/history_rule.h"
#include "history/history_store.h"
#include "history_db.h"
#include "log_capture.h"
#include "older_schema.h"
#include "small_disk.h"

namespace {

// Exercises THistoryStore and THistoryRecorder on real files in a temporary folder that every test
// gets for itself. A test writes through one object, then checks its reading calls, raw SQL over
// Db(), or a second store opened on the same file. Player sightings carry their own times in
// milliseconds, so session lengths are computed without waiting, while the recorder tests depend
// on a real flush interval. A file written by a recorder is opened again only after that recorder
// has been destroyed or its process has been killed.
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

TAuditRecord Said(int i, std::size_t width = 0) {
  TAuditRecord r;
  r.Profile = "valve";
  r.Kind = "say";
  r.Bytes = "say " + std::to_string(i);
  r.Bytes.resize(std::max(r.Bytes.size(), width), '.');
  return r;
}

// A table of twelve players, all of them new with each n.
TUserInfos NewPlayers(int n) {
  std::vector<TUserInfo> rows;
  for (int p = 0; p < 12; ++p) {
    const std::string id = std::to_string(n * 12 + p + 1);
    rows.push_back(Row("player " + id, id, "10.1.0." + std::to_string(p) + ":27005"));
  }
  return TUserInfos(std::move(rows));
}

std::int64_t Count(THistoryStore& store, const char* table) {
  return HistoryDb(store)->QueryInt((std::string("SELECT count(*) FROM ") + table).c_str());
}

// Waits up to ms (generous: never part of what is tested) for a condition, looking every
// few milliseconds.
bool Eventually(const std::function<bool()>& condition, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  // The fixture does not make the data folder, so a store on a fresh path has to create it; a test
  // that plants its own file there calls mkpath first.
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
    EXPECT_EQ(HistoryDb(store)->QueryInt(sql.c_str()), 1) << table;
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
  // The temporary QFile closes at the end of the statement and leaves an empty file, which SQLite
  // accepts as a database without tables.
  QFile(QString::fromStdString(File())).open(QIODevice::WriteOnly);
  {
    TSqliteDb first(File(), TSqliteDb::TMode::ReadWrite, "history file");
    // The casts store blobs, also in the TEXT column edit, and SQLite does not treat a text and a
    // blob of the same bytes as equal. The lookup after the upgrade must still find this row. The
    // inner scope closes the database before the store opens it.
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
  // The first schema has no audit table, so this count reads one that the upgrade has added.
  EXPECT_EQ(store.AuditCount(), 0);
}

TEST_F(HistoryStoreTest, CommandHistoryPerProfileAndEditWithoutRepeatsOrPasswords) {
  THistoryStore store(File());
  store.AddCommand("valve", "exec", "sv_gravity 800");
  store.AddCommand("valve", "exec", "sv_gravity 800");  // a repeat of the newest
  // Neither password line may be stored. The second is in capitals, so the check of the first word
  // has to ignore case.
  store.AddCommand("valve", "exec", "rcon_password hunter2");
  store.AddCommand("valve", "exec", "SV_PASSWORD x");
  store.AddCommand("valve", "exec", "mp_timelimit 30");
  store.AddCommand("valve", "exec", "sv_gravity 800");      // not the newest: kept again
  store.AddCommand("valve", "say", "my password is safe");  // the first word counts
  store.AddCommand("cstrike", "exec", "changelevel de_dust");
  EXPECT_EQ(store.Commands("valve", "exec"),
            (std::vector<std::string>{"sv_gravity 800", "mp_timelimit 30", "sv_gravity 800"}));
  EXPECT_EQ(store.Commands("valve", "say"), std::vector<std::string>{"my password is safe"});
  // Clearing goes by profile: the line of "cstrike" must survive it.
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
  const auto db = HistoryDb(store);
  TSqliteDb::TStatement q(*db, "SELECT bytes FROM audit ORDER BY id");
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
  EXPECT_EQ(HistoryDb(store)->QueryInt("SELECT count(*) FROM players"), 2);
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
  // An SQLite file starts with a fixed header text, so these bytes cannot pass for a database. The
  // size serves below to recognise the file that was moved aside.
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
  // Queueing and flushing must both return normally although there is no database to write to.
  recorder.Audit({});
  recorder.Flush();
  // A read from a recorder that keeps nothing comes back at once, empty.
  EXPECT_TRUE(recorder.Commands("valve", "exec").empty());
}

// A link planted in place of history.db is refused by name: neither the SQLite file of
// another program nor any other file it points to gets the schema or a new mode.
TEST_F(HistoryStoreTest, ALinkInPlaceOfTheFileIsRefusedAndItsTargetKept) {
  struct TCase {
    const char* Name;
    const char* Link;  // appended to the file's name
    bool SqliteTarget;
  };
  for (const TCase& c : {TCase{"history.db to a SQLite file", "", true},
                         TCase{"history.db to a plain file", "", false},
                         TCase{"history.db-wal to a plain file", "-wal", false}}) {
    SCOPED_TRACE(c.Name);
    const bool sqliteTarget = c.SqliteTarget;
    QTemporaryDir temp;
    const std::string file = (temp.path() + "/data/history.db").toStdString();
    const std::string link = file + c.Link;
    const std::string target = (temp.path() + "/target").toStdString();
    QDir().mkpath(temp.path() + "/data");
    if (sqliteTarget) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
      sqlite3_exec(db, "CREATE TABLE mine(x)", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    } else {
      QFile plain(QString::fromStdString(target));
      ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
      plain.write("root:x:0:0:root:/root:/bin/sh\n");
    }
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    QFile read(QString::fromStdString(target));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray before = read.readAll();
    read.close();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    THistoryStore store(file);
    EXPECT_FALSE(store.Usable());
    EXPECT_NE(store.Notice().find("\"" + link + "\" is a symbolic link"), std::string::npos)
        << store.Notice();
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), before);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  // A data folder reached through a link is the user's own layout: the file in it is used.
  ASSERT_TRUE(QDir().mkpath(Dir.path() + "/real"));
  ASSERT_TRUE(QFile::link(Dir.path() + "/real", Dir.path() + "/linked"));
  THistoryStore store((Dir.path() + "/linked/history.db").toStdString());
  EXPECT_TRUE(store.Usable()) << store.Notice();
  EXPECT_TRUE(QFileInfo(Dir.path() + "/real/history.db").isFile());
}

TEST_F(HistoryStoreTest, TheRecordersReadOfCommandsSeesEveryLineQueuedBeforeIt) {
  // A long flush interval: the read itself has to bring the queued lines to the file.
  THistoryRecorder recorder(File(), 60000);
  recorder.AddCommand("valve", "exec", "status");
  recorder.AddCommand("valve", "exec", "rcon_password x");
  recorder.AddCommand("valve", "say", "hello");
  recorder.AddCommand("cstrike", "exec", "stats");
  recorder.AddCommand("valve", "exec", "stats");
  // The password line is missing here too, so the filter also holds for lines that come through
  // the recorder.
  EXPECT_EQ(recorder.Commands("valve", "exec"), (std::vector<std::string>{"status", "stats"}));
  EXPECT_EQ(recorder.Commands("valve", "say"), std::vector<std::string>{"hello"});
  // The clear must take effect before the read that follows it, and only for its own profile.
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
  const auto db = HistoryDb(store);
  TSqliteDb::TStatement q(*db, "SELECT bytes, source_file FROM audit ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Bytes(0), "echo 9999");
  EXPECT_EQ(q.Bytes(1), "/srv/night.cfg");
}

TEST_F(HistoryStoreTest, AKilledProgramLosesAtMostTheLastBatch) {
  const std::string file = File();
  // The recorder is made in the child, after the fork, because fork copies only the calling
  // thread.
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
    // These may or may not reach the file. SIGKILL cannot be caught, so no destructor runs and
    // nothing is flushed on the way out.
    send(100);
    ::kill(getpid(), SIGKILL);
    // Reached only if the kill failed. The child then ends without running the remaining tests,
    // and WIFSIGNALED fails in the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  THistoryStore store(file);
  ASSERT_TRUE(store.Usable()) << store.Notice();
  // The first hundred must be there; more than 200 would mean that lines were written twice.
  EXPECT_GE(store.AuditCount(), 100);
  EXPECT_LE(store.AuditCount(), 200);
}

// Records reach the file on the recorder's own clock, whether they come at once or to a
// writer that has slept longer than its interval.
TEST_F(HistoryStoreTest, QueuedRecordsReachTheFileWithoutAFlush) {
  struct TCase {
    const char* Name;
    int IdleMs;  // how long the recorder had nothing to do first
  } const cases[] = {
      {"at once", 0},
      {"after the recorder was idle for longer than its interval", 500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/history.db").toStdString();
    THistoryRecorder recorder(file, 50);
    THistoryStore reader(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.IdleMs));
    recorder.Audit(Said(1));
    recorder.Players("valve", "Test Server", NewPlayers(0));
    EXPECT_TRUE(Eventually([&] { return reader.AuditCount() == 1; }));
    EXPECT_TRUE(Eventually([&] { return Count(reader, "players") == 12; }));
  }
}

// What the queue holds is bounded: a player table flood keeps the newest table of the profile
// in place of older ones not yet written, while the operator's actions are all written, the
// writer catching up before more are queued.
TEST_F(HistoryStoreTest, TheRecordersQueueIsBoundedWithoutDroppingTheOperatorsActions) {
  constexpr int tables = 3000;
  constexpr int actions = static_cast<int>(THistoryRecorder::kMaxRecords) + 20000;
  {
    // An interval too long to come: only the bounds make the writer write.
    THistoryRecorder recorder(File(), 3600000);
    for (int n = 0; n < tables; ++n) recorder.Players("valve", "Test Server", NewPlayers(n));
    EXPECT_EQ(recorder.ReplacedTables(),
              tables - static_cast<std::int64_t>(THistoryRecorder::kMaxTables));
    for (int i = 0; i < actions; ++i) recorder.Audit(Said(i));
    recorder.Flush();
    EXPECT_FALSE(recorder.Failing());
    // The tables that gave their place are told once, when the recorder ends.
    EXPECT_EQ(recorder.TakeRecordingNotice(), "");
    recorder.Finish(0);
    EXPECT_EQ(recorder.TakeRecordingNotice(),
              std::to_string(tables - THistoryRecorder::kMaxTables) +
                  " player tables gave their place to newer ones before they could be written.");
  }
  THistoryStore store(File());
  EXPECT_EQ(store.AuditCount(), actions);
  // The tables up to the bound, and the newest of all in the place of the last of them.
  EXPECT_EQ(Count(store, "players"), 12 * static_cast<std::int64_t>(THistoryRecorder::kMaxTables));
  EXPECT_NE(store.Player(std::to_string(tables * 12)).Id, 0);
  EXPECT_EQ(store.Player(std::to_string(THistoryRecorder::kMaxTables * 12)).Id, 0);
}

// A recorder told to end within a time writes what it can in it and tells what it dropped;
// what is written and what is told dropped make up all that was queued.
TEST_F(HistoryStoreTest, ARecorderEndingWithinATimeTellsWhatItDidNotWrite) {
  constexpr int tables = 1000;
  std::string notice;
  {
    THistoryRecorder recorder(File(), 3600000);
    for (int n = 0; n < tables; ++n) recorder.Players("valve", "Test Server", NewPlayers(n));
    recorder.Finish(20);
    notice = recorder.TakeRecordingNotice();
    recorder.Audit(Said(1));  // after the end: nothing more is queued, nothing breaks
  }
  THistoryStore store(File());
  const std::int64_t written = Count(store, "players") / 12;
  std::int64_t dropped = 0;
  if (written < tables) {
    const std::string lost = "The history lost ";
    ASSERT_EQ(notice.rfind(lost, 0), 0u) << notice;
    dropped = std::stoll(notice.substr(lost.size()));
    EXPECT_NE(notice.find("no time was left"), std::string::npos) << notice;
  } else {
    EXPECT_EQ(notice, "");
  }
  EXPECT_EQ(written + dropped, tables);
  EXPECT_EQ(store.AuditCount(), 0);
}

// The history folder on a small disk that fills up and is freed again: recording stops with
// one notice that says the disk is full, keeps what comes in memory, tries again, and resumes
// with one notice, with nothing lost.
TEST_F(HistoryStoreTest, RecordingStopsWhileTheDiskIsFullAndResumesWithNothingLost) {
  TSmallDisk disk(Dir.path() + "/data", 65536);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  TLogCapture log;
  QLoggingCategory::setFilterRules("brindlecast.history.info=true");
  THistoryRecorder recorder(File(), 20, 100);
  ASSERT_TRUE(recorder.Usable()) << recorder.TakeNotice();
  int said = 0;
  const auto say = [&](int count) {
    for (int i = 0; i < count; ++i) recorder.Audit(Said(said++, 200));
  };
  say(10);
  recorder.Players("valve", "Test Server", NewPlayers(0));
  recorder.Flush();
  ASSERT_FALSE(recorder.Failing());
  ASSERT_TRUE(disk.Fill());
  // More than the file's spare room can take.
  say(1500);
  recorder.Players("valve", "Test Server", NewPlayers(1));
  ASSERT_TRUE(Eventually([&] { return recorder.Failing(); }));
  const std::string stopped = recorder.TakeRecordingNotice();
  EXPECT_EQ(stopped.rfind("Recording the history stopped: the disk is full.", 0), 0u) << stopped;
  EXPECT_EQ(stopped.find("could not be read"), std::string::npos) << stopped;
  EXPECT_TRUE(TLogCapture::Has("brindlecast.history: a batch of"));
  // Kept while the disk is full, the tables within their bound, and tried again meanwhile
  // without another notice.
  say(100);
  constexpr int more = static_cast<int>(THistoryRecorder::kMaxTables) + 9;
  for (int n = 2; n < 2 + more; ++n) recorder.Players("valve", "Test Server", NewPlayers(n));
  EXPECT_EQ(recorder.ReplacedTables(), 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(recorder.Failing());
  EXPECT_EQ(recorder.TakeRecordingNotice(), "");
  EXPECT_TRUE(recorder.Commands("valve", "say").empty());  // a read does not wait for the disk
  disk.Free();
  ASSERT_TRUE(Eventually([&] { return !recorder.Failing(); }));
  const std::string resumed = recorder.TakeRecordingNotice();
  EXPECT_EQ(resumed.rfind("Recording the history resumed", 0), 0u) << resumed;
  EXPECT_TRUE(TLogCapture::Has("brindlecast.history: the retry wrote the batch of"));
  recorder.Flush();
  EXPECT_EQ(recorder.TakeRecordingNotice(), "");
  {
    THistoryStore store(File());
    ASSERT_TRUE(store.Usable()) << store.Notice();
    EXPECT_EQ(store.AuditCount(), said);
    // The first two tables, and the bound's worth of those that came while the disk was full.
    EXPECT_EQ(Count(store, "players"),
              12 * (1 + static_cast<std::int64_t>(THistoryRecorder::kMaxTables)));
    EXPECT_NE(store.Player(std::to_string((1 + more) * 12 + 12)).Id, 0);  // the newest
  }
  // A recorder that ends while the disk is full says what it could not write: what it wrote
  // and what it says it lost are all that was queued.
  ASSERT_TRUE(disk.Fill());
  for (int round = 0; round < 400 && !recorder.Failing(); ++round) {
    say(100);
    Eventually([&] { return recorder.Failing(); }, 50);
  }
  ASSERT_TRUE(recorder.Failing());
  recorder.TakeRecordingNotice();
  recorder.Finish(0);
  const std::string ended = recorder.TakeRecordingNotice();
  const std::string lost = "The history lost 0 player tables and ";
  ASSERT_EQ(ended.rfind(lost, 0), 0u) << ended;
  EXPECT_NE(ended.find(" records (the disk is full)."), std::string::npos) << ended;
  disk.Free();
  THistoryStore store(File());
  EXPECT_EQ(store.AuditCount() + std::stoll(ended.substr(lost.size())), said);
}

}  // namespace
