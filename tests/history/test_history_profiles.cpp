// SPDX-License-Identifier: GPL-3.0-or-later
// The profiles of the history on real SQLite files: listed once each by their bytes from
// files of every schema, and a profile of few rows or of many filtered alike.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "db/sqlite_db.h"
#include "history/history_store.h"
#include "older_schema.h"
#include "search_fixture.h"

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
