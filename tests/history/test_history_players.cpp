// SPDX-License-Identifier: GPL-3.0-or-later
// What the player history writes of a stream of player tables, on real SQLite files: only
// what changed, the last time of the players who stay with a later write, and tables in which
// only frags moved held back by the daemon client's link until their time or the end.
#include <gtest/gtest.h>
#include <time.h>

#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "db/sqlite_db.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history_db.h"
#include "older_schema.h"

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
  const auto db = HistoryDb(store);
  TSqliteDb::TStatement q(*db, sql.c_str());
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
  // His stay began a minute before the first table (his Time was 1:00) and ended as he left.
  EXPECT_EQ(store.Player("2").TotalSeconds, 60 + 94);
}

// A session is a player's stay on the server, told by his Time: whichever console, CLI run
// or connection sees him, the same stay is one session, and its time runs from the begin his
// Time gives to his leaving or the last time he was seen.
TEST(PlayerHistory, ASessionIsThePlayersStayWhoeverWatchesIt) {
  // A row of a player who has been on the server since beginMs, in a table that came at
  // atMs (his Time in whole seconds, as the daemon writes it; -1: no Time sent).
  const auto row = [](const std::string& name, const std::string& won, std::int64_t beginMs,
                      std::int64_t atMs) {
    TUserInfo u = Player(name, won, "0");
    const std::int64_t s = (atMs - beginMs) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, s >= 3600 ? "%lld:%02lld:%02lld" : "%02lld:%02lld",
                  static_cast<long long>(s >= 3600 ? s / 3600 : s / 60),
                  static_cast<long long>(s >= 3600 ? s / 60 % 60 : s % 60),
                  static_cast<long long>(s % 60));
    u.UserTime = beginMs < 0 ? "" : text;
    return u;
  };
  struct TCase {
    const char* Name;
    // Runs the watching on the file: make opens a console (or a CLI run) on it.
    std::function<void(const std::function<std::unique_ptr<THistoryStore>()>& make)> Watch;
    std::int64_t Sessions, TotalSeconds;
  } const cases[] = {
      {"the console reconnects while he stays",
       [&](auto make) {
         auto console = make();
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 10000)}, 10000);
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 20000)}, 20000);
         console->EndSessions("valve", 30000);
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 35500)}, 35500);
         console->EndSessions("valve", 50000);
       },
       1, 50},
      {"a CLI run every few seconds",
       [&](auto make) {
         for (std::int64_t at = 3600000; at < 3630000; at += 5000) {
           auto run = make();
           run->SeePlayers("", "Srv", {row("Ann", "1", 0, at)}, at);
           run->EndSessions("", at + 200);
         }
       },
       1, 3625},
      {"he leaves and comes back",
       [&](auto make) {
         auto console = make();
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 10000)}, 10000);
         console->SeePlayers("valve", "Srv", {}, 20000);
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 25000, 30000)}, 30000);
         console->EndSessions("valve", 40000);
       },
       2, 20 + 15},
      {"a map change empties the table for a moment",
       [&](auto make) {
         auto console = make();
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 10000)}, 10000);
         console->SeePlayers("valve", "Srv", {}, 20000);
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 24000)}, 24000);
         console->EndSessions("valve", 40000);
       },
       1, 40},
      {"two consoles watch at once and close one after the other",
       [&](auto make) {
         auto window = make();
         auto other = make();
         window->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 10000)}, 10000);
         other->SeePlayers("other", "Srv", {row("Ann", "1", 0, 12000)}, 12000);
         window->EndSessions("valve", 20000);
         other->EndSessions("other", 30000);
       },
       1, 30},
      {"another server is another stay",
       [&](auto make) {
         auto console = make();
         console->SeePlayers("valve", "Srv", {row("Ann", "1", 0, 10000)}, 10000);
         console->SeePlayers("cstrike", "Other Srv", {row("Ann", "1", 0, 10000)}, 10000);
         console->EndSessions("valve", 20000);
         console->EndSessions("cstrike", 20000);
       },
       2, 20 + 20},
      {"without a Time each connection is a session",
       [&](auto make) {
         auto console = make();
         console->SeePlayers("valve", "Srv", {row("Ann", "1", -1, 10000)}, 10000);
         console->EndSessions("valve", 20000);
         console->SeePlayers("valve", "Srv", {row("Ann", "1", -1, 25000)}, 25000);
         console->EndSessions("valve", 30000);
       },
       2, 10 + 5},
      {"a Time that does not read as one is none",
       [&](auto make) {
         auto console = make();
         for (const std::int64_t at : {10000, 12000}) {
           TUserInfo ann = row("Ann", "1", 0, at);
           ann.UserTime = "1::05";
           console->SeePlayers("valve", "Srv", {ann}, at);
           console->EndSessions("valve", at + 1000);
         }
       },
       2, 1 + 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/history.db").toStdString();
    c.Watch([&] { return std::make_unique<THistoryStore>(file); });
    THistoryStore store(file);
    const TPlayerRecord ann = store.Player("1");
    EXPECT_EQ(ann.Sessions, c.Sessions);
    EXPECT_EQ(ann.TotalSeconds, c.TotalSeconds);
    EXPECT_EQ(HistoryDb(store)->QueryInt("SELECT count(*) FROM player_sessions"), c.Sessions);
    EXPECT_EQ(OpenSessions(store, "1"), 0);
    // Each session keeps the profile and the server of the console that began it.
    EXPECT_EQ(
        HistoryDb(store)->QueryInt("SELECT count(*) FROM player_sessions WHERE server IS NULL OR"
                                   " profile IS NULL OR server = profile"),
        0);
  }
}

// The processor time of the link's calls on the window's thread: counted once for calls
// that run inside each other, and no more than the thread used.
TEST(PlayerHistory, TheLinkCountsTheTimeOfItsCalls) {
  QTemporaryDir dir;
  THlds hlds;
  THistoryRecorder recorder((dir.path() + "/history.db").toStdString(), 10);
  THistoryLink link(hlds, recorder, 0);
  link.SetProfile("valve");
  timespec start{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  TServer s;
  s.ServerName = "Test Server";
  for (int i = 0; i < 200; ++i) {
    s.Users = TUserInfos{Player("Ann", "1", std::to_string(i)), Player("Bob", "2", "0")};
    link.SeePlayers(s);  // hands over at once (a hold of 0), a call inside the call
  }
  timespec end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  const std::int64_t spent =
      (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  EXPECT_GT(link.HandlerCpuNs(), 0);
  EXPECT_LE(link.HandlerCpuNs(), spent);
}

// A file from before stays were known kept one session per connection: those that follow
// each other closely are merged into one, and the player's count and time follow.
TEST(PlayerHistory, SessionsOfAnOlderFileThatWereOneStayAreMerged) {
  QTemporaryDir dir;
  const std::string file = (dir.path() + "/history.db").toStdString();
  {
    THistoryStore made(file);
    TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
    // Ann: three CLI runs 5 s apart, a window's session that reconnected a minute later,
    // then, after an hour, she came back; meanwhile a session on another server. She also
    // had 3 sessions that retention deleted long ago (counted, 40 s). Bob: one session.
    db.Exec(
        "INSERT INTO players(id, key, sessions, total_s) VALUES(1, CAST('1' AS BLOB), 10,"
        " 40 + 0 + 0 + 0 + 50 + 100 + 30 + 20), (2, CAST('2' AS BLOB), 1, 7);"
        "INSERT INTO player_sessions(player, server, start_ms, end_ms) VALUES"
        " (1, CAST('Srv' AS BLOB), 1000, 1010), (1, CAST('Srv' AS BLOB), 6000, 6010),"
        " (1, CAST('Srv' AS BLOB), 11000, 11010), (1, CAST('Srv' AS BLOB), 20000, 70000),"
        " (1, CAST('Srv' AS BLOB), 130000, 230000), (1, CAST('Srv' AS BLOB), 4000000, 4030000),"
        " (1, CAST('Other' AS BLOB), 6000, 26000), (2, CAST('Srv' AS BLOB), 1000, 8000);");
    TakeBackTo(db, 4);
  }
  THistoryStore store(file);
  ASSERT_TRUE(store.Usable()) << store.Notice();
  EXPECT_EQ(store.SchemaVersion(), THistoryStore::kSchemaVersion);
  // Srv: 1000-230000 and 4000000-4030000; Other: one; and the three deleted ones.
  EXPECT_EQ(store.Player("1").Sessions, 3 + 3);
  EXPECT_EQ(store.Player("1").TotalSeconds, 40 + 229 + 30 + 20);
  EXPECT_EQ(store.Player("2").Sessions, 1);
  EXPECT_EQ(store.Player("2").TotalSeconds, 7);
  const auto db = HistoryDb(store);
  TSqliteDb::TStatement q(*db,
                          "SELECT start_ms, end_ms FROM player_sessions WHERE player=1 AND"
                          " server=CAST('Srv' AS BLOB) ORDER BY start_ms");
  std::vector<std::pair<std::int64_t, std::int64_t>> stays;
  while (q.Step()) stays.emplace_back(q.Int(0), q.Int(1));
  EXPECT_EQ(stays, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1000, 230000},
                                                                       {4000000, 4030000}}));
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
    emit hlds.LineSent("kick # 1", "kick");
  }
  recorder.Flush();
  THistoryStore reader(file);
  EXPECT_EQ(reader.Player("1").Kicks, 1);
}

// The link is one listener of the sent lines among others: those connected before and after
// it hear every line as well, it records the lines of its own life, and its end leaves the
// others listening.
TEST(PlayerHistory, TheLinkListensBesideOtherListeners) {
  QTemporaryDir dir;
  const std::string file = (dir.path() + "/history.db").toStdString();
  THlds hlds;
  std::vector<std::string> heard;
  const auto listen = [&](const char* who) {
    QObject::connect(&hlds, &THlds::LineSent, [&heard, who](const std::string& line, const char*) {
      heard.push_back(who + line);
    });
  };
  listen("before: ");
  THistoryRecorder recorder(file, 10);
  {
    THistoryLink link(hlds, recorder);
    listen("after: ");
    emit hlds.LineSent("say one", "say");
  }
  emit hlds.LineSent("say two", "say");
  recorder.Flush();
  EXPECT_EQ(heard, (std::vector<std::string>{"before: say one", "after: say one", "before: say two",
                                             "after: say two"}));
  EXPECT_EQ(THistoryStore(file).AuditCount(), 1);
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
