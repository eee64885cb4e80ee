// What the player history writes of a stream of player tables, on real SQLite files: only
// what changed, the last time of the players who stay with a later write, and tables in which
// only frags moved held back by the daemon client's link until their time or the end.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "history/history_link.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "settings/core/sqlite_db.h"

namespace {

TUserInfo Player(const std::string& name, const std::string& won, const std::string& frags,
                 const std::string& ping = "50") {
  TUserInfo u;
  u.UserName = name;
  u.WonId = won;
  u.UserIp = "10.0.0." + won + ":27005";
  u.Frags = frags;
  u.Ping = ping;
  u.UserId = won;
  u.UserTime = "1:00";
  return u;
}

std::int64_t Column(THistoryStore& store, const std::string& sql, const std::string& key) {
  TSqliteDb::TStatement q(*store.Db(), sql.c_str());
  q.Bind(1, key);
  return q.Step() ? q.Int(0) : -1;
}

std::int64_t LastMs(THistoryStore& store, const std::string& key) {
  return Column(store, "SELECT last_ms FROM players WHERE key=?", key);
}

std::int64_t NameLastMs(THistoryStore& store, const std::string& key) {
  return Column(store,
                "SELECT n.last_ms FROM player_names n JOIN players p ON p.id=n.player"
                " WHERE p.key=? AND n.name=p.last_name",
                key);
}

std::int64_t OpenSessions(THistoryStore& store, const std::string& key) {
  return Column(store,
                "SELECT count(*) FROM player_sessions s JOIN players p ON p.id=s.player"
                " WHERE p.key=? AND s.end_ms IS NULL",
                key);
}

TEST(PlayerHistory, OnlyWhatChangedIsWrittenAndWhoStaysIsSeenLastWithALaterWrite) {
  QTemporaryDir dir;
  THistoryStore store((dir.path() + "/history.db").toStdString());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  const auto see = [&](std::int64_t at, std::vector<TUserInfo> users) {
    store.SeePlayers("valve", "Test Server", TUserInfos(std::move(users)), at);
  };
  see(1000, {Player("Ann", "1", "3"), Player("Bob", "2", "0")});
  struct TStep {
    const char* What;
    std::int64_t At;
    std::vector<TUserInfo> Table;
    bool Writes;
    std::int64_t AnnBest, BobLast, BobNameLast, BobOpen;
  } const steps[] = {
      // Fewer frags than the best he had are nothing the history keeps.
      {"Ann falls back",
       20000,
       {Player("Ann", "1", "1"), Player("Bob", "2", "0")},
       false,
       3,
       1000,
       1000,
       1},
      {"Ann reaches more frags",
       30000,
       {Player("Ann", "1", "9"), Player("Bob", "2", "0")},
       true,
       9,
       1000,
       1000,
       1},
      // A write a minute after the first one: Bob, still there, is seen last now.
      {"Ann again, a minute on",
       62000,
       {Player("Ann", "1", "10"), Player("Bob", "2", "0")},
       true,
       10,
       62000,
       1000,
       1},
      {"only pings move",
       90000,
       {Player("Ann", "1", "10", "99"), Player("Bob", "2", "0", "7")},
       false,
       10,
       62000,
       1000,
       1},
      {"Bob leaves", 95000, {Player("Ann", "1", "10")}, true, 10, 95000, 95000, 0},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    const std::int64_t before = store.Transactions();
    see(step.At, step.Table);
    EXPECT_EQ(store.Transactions() - before, step.Writes ? 1 : 0);
    EXPECT_EQ(store.Player("1").BestFrags, step.AnnBest);
    EXPECT_EQ(LastMs(store, "2"), step.BobLast);
    EXPECT_EQ(NameLastMs(store, "2"), step.BobNameLast);
    EXPECT_EQ(OpenSessions(store, "2"), step.BobOpen);
  }
  EXPECT_EQ(store.Player("2").TotalSeconds, 94);
}

// The console's link holds the player tables back; what makes it hand them over, the best
// frags of the tables in which only they moved included.
TEST(PlayerHistory, TablesHeldByTheLinkReachTheFileWhenTheirTimeComesOrTheConsoleNeedsThem) {
  struct TCase {
    const char* Name;
    std::int64_t HoldMs;
    std::function<void(THistoryLink&)> Then;
    bool AnnOpen;  // his session, after the trigger
    // Tables a second apart, the last one repeated until this much time has passed (0: all
    // at once, at the time they are seen).
    std::int64_t SteadyForMs = 0;
  } const cases[] = {
      {"their time has come", 0, [](THistoryLink&) {}, false},
      {"the history is read", 3600000, [](THistoryLink& l) { l.HandOver(); }, false},
      {"the connection ends", 3600000, [](THistoryLink& l) { l.ConnectionEnded(); }, false},
      {"another profile is chosen", 3600000, [](THistoryLink& l) { l.SetProfile("cstrike"); },
       false},
      // Each table comes before the hold time is over; the first one held sets the time.
      {"the hold time passes while tables keep coming", THistoryLink::kHoldMs, [](THistoryLink&) {},
       false, 12000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/history.db").toStdString();
    THlds hlds;
    THistoryRecorder recorder(file, 10);
    THistoryStore reader(file);
    THistoryLink link(hlds, recorder, c.HoldMs);
    link.SetProfile("valve");
    TServer s;
    s.ServerName = "Test Server";
    const std::int64_t start = THistoryRecorder::NowMs();
    std::int64_t at = 0;
    const auto see = [&] {
      link.SeePlayers(s, c.SteadyForMs ? start + at : 0);
      at += 1000;
    };
    // Ann comes, reaches 8 frags, falls back to 7 and leaves.
    for (const TUserInfos& users :
         {TUserInfos{Player("Ann", "1", "5"), Player("Bob", "2", "4")},
          TUserInfos{Player("Ann", "1", "8", "60"), Player("Bob", "2", "4")},
          TUserInfos{Player("Ann", "1", "7", "70"), Player("Bob", "2", "4")},
          TUserInfos{Player("Bob", "2", "4")}}) {
      s.Users = users;
      see();
    }
    while (at <= c.SteadyForMs) see();
    recorder.Flush();
    if (c.HoldMs > 0 && !c.SteadyForMs) {
      EXPECT_EQ(reader.Player("1").Id, 0) << "held back";
    }
    c.Then(link);
    recorder.Flush();
    const TPlayerRecord ann = reader.Player("1");
    ASSERT_NE(ann.Id, 0);
    EXPECT_EQ(ann.BestFrags, 8);
    EXPECT_EQ(ann.Sessions, 1);
    EXPECT_EQ(OpenSessions(reader, "1"), c.AnnOpen ? 1 : 0);
    EXPECT_EQ(OpenSessions(reader, "2"), c.Name == std::string("the connection ends") ? 0 : 1);
  }
}

// A kick is counted for a player whom the file does not hold yet: what the link held goes
// first.
TEST(PlayerHistory, AKickOfAPlayerOfAHeldTableIsCounted) {
  QTemporaryDir dir;
  const std::string file = (dir.path() + "/history.db").toStdString();
  THlds hlds;
  THistoryRecorder recorder(file, 10);
  THistoryLink link(hlds, recorder, 3600000);
  link.SetProfile("valve");
  TServer s;
  s.ServerName = "Test Server";
  s.Users = TUserInfos{Player("Ann", "1", "5")};
  link.SeePlayers(s);
  {
    THistoryLink::TScope scope(link, nullptr, &s.Users[0]);
    hlds.OnSent(&hlds, "kick # 1", "kick");
  }
  recorder.Flush();
  THistoryStore reader(file);
  EXPECT_EQ(reader.Player("1").Kicks, 1);
}

// A console that closes hands over what its link held.
TEST(PlayerHistory, TheLinkHandsOverWhatItHeldWhenTheConsoleCloses) {
  QTemporaryDir dir;
  const std::string file = (dir.path() + "/history.db").toStdString();
  {
    THlds hlds;
    THistoryRecorder recorder(file);
    THistoryLink link(hlds, recorder);
    link.SetProfile("valve");
    TServer s;
    s.ServerName = "Test Server";
    s.Users = TUserInfos{Player("Ann", "1", "5")};
    link.SeePlayers(s);
    s.Users = TUserInfos{Player("Ann", "1", "12")};
    link.SeePlayers(s);
  }
  THistoryStore store(file);
  EXPECT_EQ(store.Player("1").BestFrags, 12);
}

}  // namespace
