// SPDX-License-Identifier: GPL-3.0-or-later
// The history's search on real SQLite files: a file of the second schema brought up with
// its records found before and after its index is built; texts of any bytes found exactly,
// wildcards and index syntax taken literally; the index in step with new records, the
// deletion of old ones and players' new names; short texts; the order by time when the
// clock was set back; and the profiles: listed from files of every schema, and a profile of
// few rows or of many filtered alike.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "db/sqlite_db.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history_db.h"
#include "older_schema.h"

namespace {

using TStatement = TSqliteDb::TStatement;

// The column of the rows a condition selects, by id. An action's condition that offers the
// way through the index in the order of recording must select the same rows that way.
std::vector<std::string> Found(THistoryStore& store, const char* table, const char* column,
                               const THistoryCondition& c) {
  auto run = [&](const std::string& sql, const std::vector<THistoryParam>& params) {
    const auto db = HistoryDb(store);
    TStatement q(*db, sql.c_str());
    q.BindAll(params);
    std::vector<std::string> out;
    while (q.Step()) out.push_back(q.Bytes(0));
    return out;
  };
  const std::string all = std::string("SELECT ") + column + " FROM " + table +
                          (c.Where.empty() ? "" : " WHERE " + c.Where) + " ORDER BY id";
  const std::vector<std::string> found = run(all, c.Params);
  if (c.InRecordOrder) {
    const auto& o = *c.InRecordOrder;
    EXPECT_EQ(run(std::string("SELECT ") + table + "." + column + " FROM " + o.From + " WHERE " +
                      o.Where + " ORDER BY " + o.Id,
                  o.Params),
              found)
        << "through the index in the order of recording";
  }
  return found;
}

std::vector<std::string> Actions(THistoryStore& store, const std::string& text,
                                 std::int64_t fromMs = 0, std::int64_t toMs = 0) {
  THistoryFilter f;
  f.Text = text;
  f.FromMs = fromMs;
  f.ToMs = toMs;
  return Found(store, "audit", "bytes", store.ActionsWhere(f));
}

std::vector<std::string> Players(THistoryStore& store, const std::string& text) {
  THistoryFilter f;
  f.Text = text;
  return Found(store, "players", "key", store.PlayersWhere(f));
}

TAuditRecord Record(std::int64_t at, const std::string& bytes, const std::string& name = "",
                    const std::string& wonId = "", const std::string& address = "") {
  TAuditRecord r;
  r.AtMs = at;
  r.Profile = "valve";
  r.Host = "127.0.0.1";
  r.Port = 27016;
  r.Kind = name.empty() ? "execute" : "kick";
  r.Bytes = bytes;
  if (!name.empty()) {
    r.HasTarget = true;
    r.Target.UserName = name;
    r.Target.UserId = "3";
    r.Target.WonId = wonId;
    r.Target.UserIp = address;
  }
  return r;
}

TUserInfo Player(const std::string& name, const std::string& won, const std::string& ip) {
  TUserInfo u;
  u.UserName = name;
  u.WonId = won;
  u.UserIp = ip;
  u.Frags = "0";
  return u;
}

bool IndexIsSound(THistoryStore& store) {
  try {
    HistoryDb(store)->Exec(
        "INSERT INTO audit_search(audit_search) VALUES('integrity-check');"
        "INSERT INTO player_search(player_search) VALUES('integrity-check');");
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return false;
  }
}

// How many rows the index itself (not the check of the backlog) gives for a phrase.
std::int64_t Indexed(THistoryStore& store, const char* table, const std::string& phrase) {
  const std::string sql = std::string("SELECT count(*) FROM ") + table + " WHERE " + table +
                          " MATCH '\"" + phrase + "\"'";
  return HistoryDb(store)->QueryInt(sql.c_str());
}

class HistorySearchTest : public ::testing::Test {
 protected:
  std::string File() const { return (Dir.path() + "/history.db").toStdString(); }
  QTemporaryDir Dir;
};

// A file as the second schema wrote it: the audit trail and the players, no index. Written
// out here rather than taken from the store, so that no later change to the migrations can
// change what a file from the field is.
void WriteSecondSchema(const std::string& file, int actions) {
  QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
  TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
  db.Exec(
      "CREATE TABLE command_history(id INTEGER PRIMARY KEY, profile BLOB NOT NULL,"
      " edit TEXT NOT NULL, line BLOB NOT NULL, at_ms INTEGER NOT NULL);"
      "CREATE INDEX command_history_edit ON command_history(profile, edit, id);"
      "CREATE TABLE audit(id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, profile BLOB,"
      " host BLOB, port INTEGER, kind TEXT NOT NULL, bytes BLOB NOT NULL, target_name BLOB,"
      " target_userid BLOB, target_wonid BLOB, target_address BLOB, source_name BLOB,"
      " source_file BLOB);"
      "CREATE INDEX audit_at ON audit(at_ms);"
      "CREATE TABLE players(id INTEGER PRIMARY KEY, key BLOB NOT NULL UNIQUE, wonid BLOB,"
      " last_name BLOB, last_address BLOB, profile BLOB, server BLOB, first_ms INTEGER,"
      " last_ms INTEGER, sessions INTEGER NOT NULL DEFAULT 0, total_s INTEGER NOT NULL DEFAULT 0,"
      " best_frags INTEGER NOT NULL DEFAULT 0, kicks INTEGER NOT NULL DEFAULT 0,"
      " bans INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX players_last ON players(last_ms);"
      "CREATE TABLE player_names(player INTEGER NOT NULL, name BLOB NOT NULL,"
      " first_ms INTEGER, last_ms INTEGER, PRIMARY KEY(player, name)) WITHOUT ROWID;"
      "CREATE TABLE player_addresses(player INTEGER NOT NULL, address BLOB NOT NULL,"
      " first_ms INTEGER, last_ms INTEGER, PRIMARY KEY(player, address)) WITHOUT ROWID;"
      "CREATE TABLE player_sessions(id INTEGER PRIMARY KEY, player INTEGER NOT NULL,"
      " profile BLOB, server BLOB, start_ms INTEGER NOT NULL, end_ms INTEGER);"
      "CREATE INDEX player_sessions_player ON player_sessions(player);"
      "CREATE INDEX player_sessions_start ON player_sessions(start_ms);"
      "PRAGMA user_version=2;");
  db.Exec("BEGIN");
  {
    TStatement add(db,
                   "INSERT INTO audit(at_ms, profile, host, port, kind, bytes, target_name,"
                   " target_wonid, target_address) VALUES(?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < actions; ++i) {
      add.Reset();
      add.Bind(1, std::int64_t{1000} + i)
          .Bind(2, std::string("valve"))
          .Bind(3, std::string("127.0.0.1"))
          .Bind(4, std::int64_t{27016})
          .Bind(5, std::string("kick"))
          .Bind(6, "kick # " + std::to_string(i))
          .Bind(7, "Player" + std::to_string(i))
          .Bind(8, std::to_string(700000 + i))
          .Bind(9, std::string("10.9.8.7"));
      add.Run();
    }
  }
  db.Exec(
      "INSERT INTO players(key, wonid, last_name, last_address, first_ms, last_ms) VALUES"
      " (CAST('811' AS BLOB), CAST('811' AS BLOB), CAST('Now Named' AS BLOB),"
      " CAST('10.1.1.1' AS BLOB), 1, 5);"
      "INSERT INTO player_names VALUES(1, CAST('Once Named' AS BLOB), 1, 2),"
      " (1, CAST('Now Named' AS BLOB), 3, 5);"
      "INSERT INTO player_addresses VALUES(1, CAST('10.1.1.1' AS BLOB), 1, 5),"
      " (1, CAST('192.168.40.2' AS BLOB), 1, 2);"
      "COMMIT");
}

}  // namespace

TEST_F(HistorySearchTest, AFileOfTheSecondSchemaKeepsEveryRecordFoundBeforeAndAfterItsIndex) {
  const int n = 25000;
  WriteSecondSchema(File(), n);
  THistoryStore store(File());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_EQ(store.SchemaVersion(), THistoryStore::kSchemaVersion);
  EXPECT_EQ(store.AuditCount(), n);
  EXPECT_GT(store.SearchBacklog(), 0.99);
  EXPECT_EQ(Indexed(store, "audit_search", "Player24999"), 0);

  // Before the index has them, and while it is half built, searches find them all the same.
  auto findsEverything = [&] {
    EXPECT_EQ(Actions(store, "Player24999"), std::vector<std::string>{"kick # 24999"});
    EXPECT_EQ(Actions(store, "player12345"), std::vector<std::string>{"kick # 12345"});
    EXPECT_EQ(Actions(store, "700000"), std::vector<std::string>{"kick # 0"});
    EXPECT_EQ(Actions(store, "10.9.8.").size(), static_cast<std::size_t>(n));
    EXPECT_EQ(Players(store, "once named"), std::vector<std::string>{"811"});
    EXPECT_EQ(Players(store, "168.40"), std::vector<std::string>{"811"});
  };
  findsEverything();
  ASSERT_TRUE(store.IndexSlice(10000, 1));
  const double half = store.SearchBacklog();
  EXPECT_GT(half, 0.3);
  EXPECT_LT(half, 0.7);
  EXPECT_EQ(Indexed(store, "audit_search", "Player24999"), 1);  // the newest first
  EXPECT_EQ(Indexed(store, "audit_search", "Player0"), 0);
  findsEverything();

  int slices = 1;
  while (store.IndexSlice(10000, 1)) ASSERT_LT(++slices, 10);
  EXPECT_EQ(store.SearchBacklog(), 0);
  EXPECT_EQ(Indexed(store, "audit_search", "Player0"), 1);
  EXPECT_EQ(Indexed(store, "audit_search", "kick # "), n);
  EXPECT_EQ(Indexed(store, "player_search", "Once Named"), 1);
  EXPECT_TRUE(IndexIsSound(store));
  findsEverything();
  // Records in the order of their times: sorted by time, the index gives them.
  THistoryFilter f;
  f.Text = "Player1";
  EXPECT_TRUE(store.ActionsWhere(f).InRecordOrder.has_value());
}

TEST_F(HistorySearchTest, TheRecorderBuildsTheIndexOfAnOlderFileOnItsOwn) {
  WriteSecondSchema(File(), 30000);
  {
    // A long flush interval: the slices do not wait for it.
    THistoryRecorder recorder(File(), 60000);
    THistoryStore viewer(File());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (viewer.SearchBacklog() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(viewer.SearchBacklog(), 0);
  }
  THistoryStore store(File());
  EXPECT_EQ(Indexed(store, "audit_search", "kick # "), 30000);
  EXPECT_TRUE(IndexIsSound(store));
}

TEST_F(HistorySearchTest, TextsOfAnyBytesAreFoundExactlyAndTakenLiterally) {
  THistoryStore store(File());
  const std::vector<std::string> names = {
      "O'Brien",
      "Robert'); DROP TABLE players;--",
      "<b>Bold</b> &amp;",
      "Jos\xe9 \xc6sir",
      "Jos\xe8 Other",
      "x\" OR \"y",
      "NEAR(a b) name:* ^c",
      "Zara Azure",
  };
  std::vector<TAuditRecord> records;
  std::int64_t at = 1000;
  for (std::size_t i = 0; i < names.size(); ++i)
    records.push_back(Record(at++, "kick # " + std::to_string(i), names[i], std::to_string(500 + i),
                             "10.0.0." + std::to_string(i)));
  records.push_back(Record(at++, "say 100% fair_play"));
  records.push_back(Record(at++, "say 1000 fairXplay"));
  records.push_back(Record(at++, "say \"quoted\" text"));
  store.WriteAudit(records);
  std::int64_t seen = 2000;
  for (std::size_t i = 0; i < names.size(); ++i)
    store.SeePlayers("valve", "Server",
                     {Player(names[i], std::to_string(500 + i), "10.0.0." + std::to_string(i))},
                     seen++);

  struct Case {
    const char* text;
    std::vector<std::string> actions;
    std::vector<std::string> players;  // keys (WON IDs)
  };
  const std::vector<Case> cases = {
      {"o'brien", {"kick # 0"}, {"500"}},
      {"DROP TABLE", {"kick # 1"}, {"501"}},
      {"); drop", {"kick # 1"}, {"501"}},
      {"<b>bold</b>", {"kick # 2"}, {"502"}},
      {"&amp;", {"kick # 2"}, {"502"}},
      // Latin-1 bytes are themselves: an e acute is no e grave, and no letter but A-Z folds.
      {"jos\xe9", {"kick # 3"}, {"503"}},
      {"Jos\xe8", {"kick # 4"}, {"504"}},
      {"\xc6sir", {"kick # 3"}, {"503"}},
      {"\xe6sir", {}, {}},
      {"jos", {"kick # 3", "kick # 4"}, {"503", "504"}},
      // The other letter case at both ends of the alphabet, in a long and a short text.
      {"zARA aZURE", {"kick # 7"}, {"507"}},
      {"aZ", {"kick # 7"}, {"507"}},
      // What the index would read as its own syntax is text.
      {"x\" OR \"y", {"kick # 5"}, {"505"}},
      {"\" OR \"", {"kick # 5"}, {"505"}},
      {"NEAR(a b)", {"kick # 6"}, {"506"}},
      {"name:*", {"kick # 6"}, {"506"}},
      {"\"quoted\"", {"say \"quoted\" text"}, {}},
      // Wildcards are signs like any other.
      {"0% f", {"say 100% fair_play"}, {}},
      {"r_p", {"say 100% fair_play"}, {}},
      {"%", {"say 100% fair_play"}, {}},
      {"_", {"say 100% fair_play"}, {}},
      {"fair%", {}, {}},
      // WON IDs and addresses.
      {"503", {"kick # 3"}, {"503"}},
      {"10.0.0.4", {"kick # 4"}, {"504"}},
      {"nothing like it", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Actions(store, c.text), c.actions);
    EXPECT_EQ(Players(store, c.text), c.players);
  }
  EXPECT_TRUE(IndexIsSound(store));
}

TEST_F(HistorySearchTest, TheIndexFollowsNewRecordsDeletionsAndNewNames) {
  THistoryStore store(File());
  std::vector<TAuditRecord> old, recent;
  for (int i = 0; i < 3000; ++i) old.push_back(Record(1000 + i, "old line " + std::to_string(i)));
  for (int i = 0; i < 10; ++i)
    recent.push_back(Record(900000 + i, "recent line " + std::to_string(i)));
  store.WriteAudit(old);
  store.WriteAudit(recent);
  EXPECT_EQ(Actions(store, "old line 2999"), std::vector<std::string>{"old line 2999"});
  EXPECT_EQ(Actions(store, "line 7").size(), 1u + 10 + 100 + 1);  // old 7, 7x, 7xx and recent 7

  // The deletion of old records, in slices: they leave the index with them.
  while (store.DeleteOlderThan(500000, 1000) > 0) {
  }
  EXPECT_TRUE(Actions(store, "old line").empty());
  EXPECT_EQ(Actions(store, "line 7"), std::vector<std::string>{"recent line 7"});
  EXPECT_EQ(Indexed(store, "audit_search", "old line"), 0);
  EXPECT_TRUE(IndexIsSound(store));
  // Everything deleted: the ids start again, and the new records are found.
  while (store.DeleteOlderThan(2000000, 1000) > 0) {
  }
  store.WriteAudit({Record(3000000, "after the deletion")});
  EXPECT_EQ(Actions(store, "the deletion"), std::vector<std::string>{"after the deletion"});
  EXPECT_TRUE(Actions(store, "recent line").empty());
  EXPECT_TRUE(IndexIsSound(store));

  // A player's new name and address are found, and so are the old ones.
  store.SeePlayers("valve", "Server", {Player("First Name", "4242", "10.4.4.4:27005")}, 1000);
  EXPECT_EQ(Players(store, "first name"), std::vector<std::string>{"4242"});
  store.SeePlayers("valve", "Server", {Player("Second Name", "4242", "10.5.5.5:27005")}, 2000);
  EXPECT_EQ(Players(store, "second name"), std::vector<std::string>{"4242"});
  EXPECT_EQ(Players(store, "first name"), std::vector<std::string>{"4242"});
  EXPECT_EQ(Players(store, "10.5.5"), std::vector<std::string>{"4242"});
  EXPECT_EQ(Players(store, "10.4.4"), std::vector<std::string>{"4242"});
  EXPECT_EQ(Indexed(store, "player_search", "Second Name"), 1);
  EXPECT_EQ(HistoryDb(store)->QueryInt("SELECT count(*) FROM player_search_pending"), 0);
  EXPECT_TRUE(IndexIsSound(store));
}

TEST_F(HistorySearchTest, AShortTextSearchesTheNewestRowsWithinTheProfileAndDates) {
  THistoryStore store(File());
  std::vector<TAuditRecord> records{Record(1000, "zq the oldest")};
  for (int i = 0; i < THistoryStore::kShortReach; ++i)
    records.push_back(Record(2000 + i, "line " + std::to_string(i)));
  records.push_back(Record(900000, "zq the newest"));
  store.WriteAudit(records);
  THistoryFilter f;
  f.Text = "zq";
  const THistoryCondition c = store.ActionsWhere(f);
  EXPECT_TRUE(c.Newest);
  EXPECT_EQ(Found(store, "audit", "bytes", c), std::vector<std::string>{"zq the newest"});
  // Within a time range, the newest rows of that range.
  EXPECT_EQ(Actions(store, "zq", 0, 1500), std::vector<std::string>{"zq the oldest"});
  EXPECT_EQ(Actions(store, "Q", 0, 1500), std::vector<std::string>{"zq the oldest"});
  // A text with three signs in a row searches everything.
  f.Text = "zq ";
  EXPECT_FALSE(store.ActionsWhere(f).Newest);
  EXPECT_EQ(Actions(store, "zq "), (std::vector<std::string>{"zq the oldest", "zq the newest"}));
  // Letters that are no ASCII do not count for the three.
  f.Text = "\xe9\xe8\xe7";
  EXPECT_TRUE(store.ActionsWhere(f).Newest);
}

TEST_F(HistorySearchTest, LinesTheClientSentOnItsOwnAreLeftOutUnlessAskedFor) {
  THistoryStore store(File());
  std::vector<TAuditRecord> records{Record(1000, "TEXT"), Record(2000, "say TEXT now"),
                                    Record(3000, "MAPLIST")};
  records[0].Automatic = records[2].Automatic = true;
  store.WriteAudit(records);
  struct TCase {
    const char* Text;
    std::vector<std::string> Operator, All;
  };
  for (const TCase& c :
       {TCase{"", {"say TEXT now"}, {"TEXT", "say TEXT now", "MAPLIST"}},
        TCase{"text", {"say TEXT now"}, {"TEXT", "say TEXT now"}}, TCase{"AP", {}, {"MAPLIST"}}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Actions(store, c.Text), c.Operator);
    THistoryFilter f;
    f.Text = c.Text;
    f.Automatic = true;
    EXPECT_EQ(Found(store, "audit", "bytes", store.ActionsWhere(f)), c.All);
  }
}

TEST_F(HistorySearchTest, RecordsWrittenAfterTheClockWasSetBackAreSortedByTheirTimes) {
  THistoryStore store(File());
  store.WriteAudit({Record(5000, "kick # 1"), Record(6000, "kick # 2")});
  THistoryFilter f;
  f.Text = "kick";
  EXPECT_TRUE(store.ActionsWhere(f).InRecordOrder.has_value());
  store.WriteAudit({Record(4000, "kick # 3")});
  const THistoryCondition c = store.ActionsWhere(f);
  EXPECT_FALSE(c.InRecordOrder.has_value());
  EXPECT_EQ(Found(store, "audit", "bytes", c),
            (std::vector<std::string>{"kick # 1", "kick # 2", "kick # 3"}));

  // A file from before the index is checked as its slices are built.
  WriteSecondSchema((Dir.path() + "/second.db").toStdString(), 100);
  {
    TSqliteDb raw((Dir.path() + "/second.db").toStdString(), TSqliteDb::TMode::ReadWrite,
                  "history file");
    raw.Exec("UPDATE audit SET at_ms = 10 WHERE id = 60");
  }
  THistoryStore second((Dir.path() + "/second.db").toStdString());
  while (second.IndexSlice(30, 10)) {
  }
  EXPECT_FALSE(second.ActionsWhere(f).InRecordOrder.has_value());
}

TEST_F(HistorySearchTest, TheActionsOnAPlayerAreFoundByHisWonIdOrWithoutOneByHisName) {
  THistoryStore store(File());
  store.SeePlayers("valve", "Server",
                   {Player("Red Fox", "544719959", "10.1.1.1:27005"),
                    Player("Nameless One", "0", "10.2.2.2:27005"), Player("Al", "", "10.3.3.3")},
                   1000);
  store.SeePlayers("valve", "Server", {Player("Blue Fox", "544719959", "10.1.1.1:27005")}, 2000);
  store.WriteAudit({Record(3000, "kick # 1", "Red Fox", "544719959"),
                    Record(3001, "kick # 2", "Blue Fox", "544719959"),
                    Record(3002, "kick # 3", "Red Fox", "111"),  // another Red Fox
                    Record(3003, "kick # 4", "Nameless One", "0"),
                    Record(3004, "kick # 5", "nameless one", "0"),  // not his name
                    Record(3005, "kick # 6", "Al", ""), Record(3006, "kick # 7", "Alan", "")});
  struct Case {
    const char* key;
    std::vector<std::string> actions;
  };
  for (const Case& c :
       {Case{"544719959", {"kick # 1", "kick # 2"}}, Case{"Nameless One|10.2.2.2", {"kick # 4"}},
        Case{"Al|10.3.3.3", {"kick # 6"}}}) {
    SCOPED_TRACE(c.key);
    const TPlayerRecord p = store.Player(c.key);
    ASSERT_NE(p.Id, 0);
    EXPECT_EQ(Found(store, "audit", "bytes", store.ActionsOn(p)), c.actions);
  }
}

namespace {

// Records and players of profiles of any bytes, written straight into the tables, which
// every schema since the second has alike.
void WriteProfiles(const std::string& file) {
  TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
  db.Exec("BEGIN");
  {
    TStatement add(db,
                   "INSERT INTO audit(at_ms, profile, host, port, kind, bytes)"
                   " VALUES(?1, ?2, '127.0.0.1', 27016, 'execute', ?3)");
    std::int64_t at = 50000;
    for (const char* profile : {"valve", "Jos\xe9's \"mod\"", "", "zz; DROP TABLE audit;--",
                                "\xff\xfe", "Valve", "val", "valve"}) {
      add.Reset();
      add.Bind(1, at++).Bind(2, std::string(profile)).Bind(3, std::string("sv_restart 1"));
      add.Run();
    }
    db.Exec(
        "INSERT INTO audit(at_ms, profile, kind, bytes) VALUES(60000, NULL, 'execute',"
        " CAST('no profile' AS BLOB))");
  }
  {
    TStatement add(db,
                   "INSERT INTO players(key, wonid, last_name, profile, first_ms, last_ms)"
                   " VALUES(?1, ?1, 'Somebody', ?2, 1, 2)");
    int key = 990000;
    for (const char* profile : {"valve", "players only \xe6", "<b>tfc</b>"}) {
      add.Reset();
      add.Bind(1, std::to_string(key++)).Bind(2, std::string(profile));
      add.Run();
    }
    db.Exec("INSERT INTO players(key, last_name) VALUES(CAST('x|y' AS BLOB), 'No Profile')");
  }
  db.Exec("COMMIT");
}

std::int64_t Count(THistoryStore& store, const char* sql) {
  return HistoryDb(store)->QueryInt(sql);
}

}  // namespace

TEST_F(HistorySearchTest, EveryProfileOfBothTablesIsListedOnceByItsBytesFromEverySchema) {
  // Sorted by their bytes: upper case before lower, a prefix before what it begins.
  const std::vector<std::string> profiles = {
      "",    "<b>tfc</b>", "Jos\xe9's \"mod\"",       "Valve",   "players only \xe6",
      "val", "valve",      "zz; DROP TABLE audit;--", "\xff\xfe"};
  struct Start {
    const char* name;
    int actionsBefore;  // written by the older schema
    std::function<void(const std::string&)> write;
  };
  const std::vector<Start> starts = {
      {"a new file", 0, [](const std::string& file) { THistoryStore made(file); }},
      {"a file of the second schema", 40,
       [](const std::string& file) { WriteSecondSchema(file, 40); }},
      {"a file of the third schema", 0,
       [](const std::string& file) {
         { THistoryStore made(file); }
         // The fourth schema only adds the index of the profiles to the third, the fifth
         // the index of the stays (and merges sessions, of which this file has none), the
         // sixth the indexes of the sorted columns, the seventh the mark of the automatic
         // lines.
         TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
         TakeBackTo(db, 3);
       }},
      {"a file of the fourth schema", 0,
       [](const std::string& file) {
         { THistoryStore made(file); }
         TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
         TakeBackTo(db, 4);
       }},
  };
  int n = 0;
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    const std::string file = (Dir.path() + "/start" + QString::number(n++) + ".db").toStdString();
    s.write(file);
    WriteProfiles(file);
    THistoryStore store(file);
    ASSERT_TRUE(store.Usable()) << store.Notice();
    EXPECT_EQ(store.SchemaVersion(), THistoryStore::kSchemaVersion);
    EXPECT_EQ(store.AuditCount(), s.actionsBefore + 9);
    // Every record of an older file was the operator's.
    EXPECT_EQ(Count(store, "SELECT count(*) FROM audit WHERE automatic = 0"), store.AuditCount());
    EXPECT_EQ(Count(store, "SELECT count(*) FROM players"), (s.actionsBefore ? 1 : 0) + 4);
    EXPECT_EQ(Count(store,
                    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN"
                    " ('audit_profile', 'players_profile')"),
              2);
    // (The second schema's own records are of the "valve" profile, which is there anyway.)
    // An older file's records without a profile are known by their daemon since.
    std::vector<std::string> want = profiles;
    if (s.actionsBefore || s.name != starts.front().name) want.front() = "127.0.0.1:27016";
    EXPECT_EQ(store.Profiles(), want);
    // Each one finds its records and players, and only them.
    for (const std::string& p : want) {
      THistoryFilter f;
      f.ByProfile = true;
      f.Profile = p;
      const auto actions = Found(store, "audit", "profile", store.ActionsWhere(f));
      const auto players = Found(store, "players", "profile", store.PlayersWhere(f));
      EXPECT_FALSE(actions.empty() && players.empty()) << p;
      for (const auto& found : {actions, players})
        EXPECT_EQ(std::count(found.begin(), found.end(), p), static_cast<long>(found.size())) << p;
    }
    EXPECT_TRUE(IndexIsSound(store));
  }
  // Nothing yet: no profile.
  THistoryStore empty((Dir.path() + "/empty.db").toStdString());
  EXPECT_TRUE(empty.Profiles().empty());
}

TEST_F(HistorySearchTest, AProfileFilterFindsTheSameRowsWhetherTheProfileHasFewOrManyOfThem) {
  THistoryStore store(File());
  // "big" has more records and players than are read through the index of the profiles; the
  // others fewer. The profile of each record and player by its number.
  const int many = THistoryStore::kFewMatches + 500;
  auto profileOf = [](int i) {
    return i % 200 == 3 ? std::string("small \xe9") : i % 999 == 5 ? "tiny" : "big";
  };
  const int rows = many * 200 / 198;
  std::vector<TAuditRecord> records;
  for (int i = 0; i < rows; ++i) {
    records.push_back(Record(1000 + i, "line " + std::to_string(i), "Player" + std::to_string(i),
                             std::to_string(800000 + i)));
    records.back().Profile = profileOf(i);
  }
  store.WriteAudit(records);
  {
    const auto own = HistoryDb(store);
    TSqliteDb& db = *own;
    db.Exec("BEGIN");
    TStatement add(db,
                   "INSERT INTO players(key, wonid, last_name, last_address, profile, first_ms,"
                   " last_ms) VALUES(?1, ?1, ?2, '10.7.7.7', ?3, 1, ?4)");
    for (int i = 0; i < rows; ++i) {
      add.Reset();
      add.Bind(1, std::to_string(800000 + i))
          .Bind(2, "Player" + std::to_string(i))
          .Bind(3, profileOf(i))
          .Bind(4, std::int64_t{1000} + i);
      add.Run();
    }
    db.Exec("COMMIT");
  }
  while (store.IndexSlice()) {
  }
  ASSERT_GT(std::count_if(records.begin(), records.end(),
                          [](const TAuditRecord& r) { return r.Profile == "big"; }),
            THistoryStore::kFewMatches);

  struct Case {
    const char* text;
    std::int64_t fromMs;
  };
  // A text of every record, of some, of one, a short one, one of nothing; a time range.
  const std::vector<Case> cases = {
      {"", 0},  {"Player", 0},       {"line 7", 0},         {"800123", 0},
      {"7", 0}, {"no such text", 0}, {"", 1000 + rows / 2}, {"player1", 1000 + rows / 2}};
  for (const char* profile : {"big", "small \xe9", "tiny", "none"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(profile) + " / " + c.text + " / " + std::to_string(c.fromMs));
      std::vector<std::string> actions, players;
      std::string lowered = c.text;
      for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (int i = 0; i < rows; ++i) {
        if (profileOf(i) != profile || 1000 + i < c.fromMs) continue;
        const std::string line = "line " + std::to_string(i), won = std::to_string(800000 + i);
        auto holds = [&](const std::string& value) {
          return value.find(lowered) != std::string::npos;
        };
        const bool either = holds("player" + std::to_string(i)) || holds(won);
        if (either || holds(line)) actions.push_back(line);
        if (either || holds("10.7.7.7")) players.push_back(won);
      }
      THistoryFilter f;
      f.Text = c.text;
      f.ByProfile = true;
      f.Profile = profile;
      f.FromMs = c.fromMs;
      const THistoryCondition onActions = store.ActionsWhere(f);
      // A short text searches the newest rows only of a profile of many; of one of few, all.
      const bool shortText = *c.text && std::strlen(c.text) < 3;
      EXPECT_EQ(onActions.Newest, shortText && profile == std::string("big"));
      EXPECT_EQ(Found(store, "audit", "bytes", onActions), actions);
      EXPECT_EQ(Found(store, "players", "key", store.PlayersWhere(f)), players);
    }
  }

  // A profile of few records is read through the index of the profiles; one of many is not,
  // it is looked for in the order of the times.
  auto plan = [&](const char* profile, const char* text) {
    THistoryFilter f;
    f.Text = text;
    f.ByProfile = true;
    f.Profile = profile;
    const THistoryCondition c = store.ActionsWhere(f);
    const auto db = HistoryDb(store);
    TStatement q(*db, ("EXPLAIN QUERY PLAN SELECT bytes FROM audit WHERE " + c.Where +
                       " ORDER BY at_ms DESC, id DESC LIMIT 100")
                          .c_str());
    q.BindAll(c.Params);
    std::string out;
    while (q.Step()) out += q.Bytes(3) + "\n";
    return out;
  };
  for (const char* text : {"", "Player", "7"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(plan("tiny", text).find("INDEX audit_profile"), std::string::npos)
        << plan("tiny", text);
    EXPECT_EQ(plan("big", text).find("audit_profile"), std::string::npos) << plan("big", text);
  }
}
