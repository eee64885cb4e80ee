// SPDX-License-Identifier: GPL-3.0-or-later
// The history's search on real SQLite files: a file of the second schema brought up with
// its records found before and after its index is built; texts of any bytes found exactly,
// wildcards and index syntax taken literally; the index in step with new records, the
// deletion of old ones and players' new names; short texts; the order by time when the
// clock was set back; the actions taken on a player.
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
#include "search_fixture.h"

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
