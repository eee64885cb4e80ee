// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's questions asked of a real history file through the query functions alone: the
// cells of each column, the order of every column both ways, pages that are slices of the
// whole, the count, a player's details, and what an unusable file answers.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>

#include "history/history_query.h"
#include "history/history_store.h"

namespace {

// Fills in only what each record needs; the target, the macro and the automatic mark keep their
// defaults, and a test sets them on the result where it wants them.
TAuditRecord Record(std::int64_t at, const std::string& profile, const std::string& kind,
                    const std::string& bytes, int port = 27016) {
  TAuditRecord r;
  r.AtMs = at;
  r.Profile = profile;
  r.Host = "127.0.0.1";
  r.Port = port;
  r.Kind = kind;
  r.Bytes = bytes;
  return r;
}

// The WonId serves as the UserId too and ends the address, so "4711" gives "10.0.0.4711:27005".
// That is no valid address, but the tests only expect the same text back.
TUserInfo User(const std::string& name, const std::string& won, const std::string& frags,
               const std::string& time = "1:00") {
  TUserInfo u;
  u.UserName = name;
  u.WonId = won;
  u.UserId = won;
  u.UserIp = "10.0.0." + won + ":27005";
  u.Frags = frags;
  u.UserTime = time;
  return u;
}

// Whether the column of a table holds numbers (times and counts), which sort as numbers.
bool Numeric(bool players, int column) {
  // Of a record's columns only the time sorts as a number; ids and the host with its port are
  // compared as bytes.
  if (!players) return IsTimeColumn(static_cast<TAuditColumn>(column));
  const auto c = static_cast<TPlayerColumn>(column);
  return IsTimeColumn(c) ||
         (c >= TPlayerColumn::Sessions && c <= TPlayerColumn::Bans && c != TPlayerColumn::Key);
}

// Collects the rows through ForEach, without paging, so that the tests can hold Page and Count
// against an independent listing.
std::vector<THistoryRow> All(THistoryRows& rows, const THistoryOrder& order) {
  std::vector<THistoryRow> out;
  rows.ForEach(order, [&](const THistoryRow& r) { out.push_back(r); });
  return out;
}

// Each test gets its own file with twelve records and five players. The counts expected below rest
// on this data, so a change to a formula in SetUp changes them too.
class HistoryQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Store.Usable()) << Store.Notice();
    std::vector<TAuditRecord> records;
    const char* kinds[] = {"say", "kick", "execute", "ban"};
    for (int i = 0; i < 12; ++i) {
      TAuditRecord r = Record(1000 + (i * 7) % 12 * 100, i % 3 ? "valve" : "cstrike", kinds[i % 4],
                              "line " + std::to_string((i * 5) % 12), 27015 + i % 2);
      // Record 11, at 1500, is the automatic one, which a search leaves out unless its filter has
      // Automatic set: 11 rows instead of 12.
      r.Automatic = i == 11;
      // Odd records have a target. Player3 is the target of record 3 alone, since record 8, the
      // other with a remainder of 3, is even.
      if (i % 2) {
        r.HasTarget = true;
        r.Target = User("Player" + std::to_string(i % 5), std::to_string(100 + i % 4), "0");
      }
      if (i % 4 == 1) {
        // Names and files sort differently: the files "/m/11", "/m/3", "/m/7" belong to macros 1,
        // 9 and 5.
        r.SourceName = "macro " + std::to_string(i);
        r.SourceFile = "/m/" + std::to_string(12 - i);
      }
      records.push_back(r);
    }
    Store.WriteAudit(records);
    // The rounds see one, three and five players. Player 200 is in all of them, first on cstrike
    // and then on valve, so his profile ends as valve and a filter by cstrike finds no player.
    for (int round = 0; round < 3; ++round) {
      TUserInfos users;
      for (int p = 0; p <= round * 2; ++p)
        users.push_back(User("Name" + std::to_string((p * 3) % 5), std::to_string(200 + p),
                             std::to_string(p * 4 - round * 3)));
      Store.SeePlayers(round ? "valve" : "cstrike", "Server " + std::to_string(round), users,
                       5000 + round * 100000);
    }
    Store.CountAction(User("Name0", "200", "0"), true, 400000);
    // Both profiles' stays end here, so that a later SeePlayers begins a new stay instead of going
    // on with an open one.
    Store.EndSessions("cstrike", 450000);
    Store.EndSessions("valve", 500000);
  }
  std::string File() const { return (Dir.path() + "/history.db").toStdString(); }

  // Dir must be declared before Store: File() needs its path while Store is built, and in the
  // reverse order of destruction the store goes before its directory is removed.
  QTemporaryDir Dir;
  THistoryStore Store{File()};
  // The tests ask through these two interfaces and use the store itself for writing and for
  // checking.
  THistoryQuery& Audit = Store;
  TPlayerQuery& Players = Store;
};

TEST_F(HistoryQueryTest, EachColumnOfARecordAndOfAPlayerHoldsItsValue) {
  TAuditRecord r = Record(99, "tfc", "kick", "kick # 7 \"gone\"", 27099);
  r.HasTarget = true;
  r.Target = User("Target", "4711", "0");
  r.SourceName = "Kick macro";
  r.SourceFile = "/home/op/kick.mac";
  Store.WriteAudit({r, Record(98, "tfc", "text mode", "textmode on")});
  Store.WriteAudit({[] {
    TAuditRecord automatic = Record(97, "tfc", "text mode", "textmode");
    automatic.Automatic = true;
    return automatic;
  }()});
  THistoryFilter f;
  f.ByProfile = true;
  f.Profile = "tfc";
  // Without this the third record, the automatic one, would be missing from the page.
  f.Automatic = true;
  const auto rows = Audit.SearchActions(f);
  const THistoryRow want = {"99",
                            "tfc",
                            "127.0.0.1:27099",
                            "kick",
                            r.Bytes,
                            "Target",
                            "4711",
                            "4711",
                            "10.0.0.4711:27005",
                            "Kick macro",
                            "/home/op/kick.mac",
                            ""};
  // The default order is the newest first, so the times 99, 98 and 97 give pages 0, 1 and 2 of the
  // vector, whatever order they were written in.
  const std::vector<THistoryRow> page = rows->Page({}, 0, 10);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0], want);
  EXPECT_EQ(page[1][static_cast<int>(TAuditColumn::Player)], "") << "no target";
  EXPECT_EQ(page[2][static_cast<int>(TAuditColumn::Kind)], "text mode (automatic)");

  // A player's row as the store knows him.
  const auto players = Players.SearchPlayers({});
  // Still the five players of SetUp: writing an action on 4711 adds no player.
  const std::vector<THistoryRow> all = All(*players, {});
  ASSERT_EQ(all.size(), 5u);
  for (const THistoryRow& row : all) {
    // The key in the row leads back to the stored record, so the expected cells come from the
    // store and not from figures repeated here.
    const TPlayerRecord p = Store.Player(row[static_cast<int>(TPlayerColumn::Key)]);
    ASSERT_NE(p.Id, 0);
    const THistoryRow want = {std::to_string(p.LastMs),
                              p.LastName,
                              p.WonId,
                              p.LastAddress,
                              p.Profile,
                              p.Server,
                              std::to_string(p.FirstMs),
                              std::to_string(p.Sessions),
                              std::to_string(p.TotalSeconds),
                              std::to_string(p.BestFrags),
                              std::to_string(p.Kicks),
                              std::to_string(p.Bans),
                              p.Key};
    EXPECT_EQ(row, want);
  }
}

// Every column sorts its rows both ways (numbers as numbers, bytes as bytes), and a page is
// the slice of all rows in that order.
TEST_F(HistoryQueryTest, EveryColumnSortsBothWaysAndAPageIsASliceOfTheWhole) {
  THistoryFilter f;
  // Includes the automatic record, so that all twelve are sorted.
  f.Automatic = true;
  for (const bool players : {false, true}) {
    const auto rows = players ? Players.SearchPlayers(f) : Audit.SearchActions(f);
    const int columns = players ? kPlayerColumnCount : kAuditColumnCount;
    const std::int64_t count = rows->Count();
    EXPECT_EQ(count, players ? 5 : 12);
    for (int c = 0; c < columns; ++c) {
      for (const bool ascending : {false, true}) {
        const THistoryOrder order{c, ascending};
        const std::vector<THistoryRow> all = All(*rows, order);
        ASSERT_EQ(static_cast<std::int64_t>(all.size()), count) << c;
        auto less = [&](const THistoryRow& a, const THistoryRow& b) {
          const std::string &x = a[c], &y = b[c];
          // As bytes "10" would come before "6"; as numbers it comes after.
          if (Numeric(players, c)) return std::atoll(x.c_str()) < std::atoll(y.c_str());
          return x < y;
        };
        // Sorting a copy of the listing stably leaves rows with equal cells where the store put
        // them, so the comparison tests the order by this column and demands nothing of ties, such
        // as the three records of kind "say". For descending order the comparison is turned round
        // rather than the result reversed, which would also reverse the ties.
        std::vector<THistoryRow> sorted = all;
        if (ascending)
          std::stable_sort(sorted.begin(), sorted.end(), less);
        else
          std::stable_sort(sorted.begin(), sorted.end(),
                           [&](const THistoryRow& a, const THistoryRow& b) { return less(b, a); });
        EXPECT_EQ(all, sorted) << (players ? "players" : "actions") << " column " << c
                               << (ascending ? " ascending" : " descending");
        // Skips two rows and takes three. With five players this slice ends exactly at the last
        // row, so the data must not shrink below five.
        const std::vector<THistoryRow> page = rows->Page(order, 2, 3);
        EXPECT_EQ(page, std::vector<THistoryRow>(all.begin() + 2, all.begin() + 5)) << c;
      }
    }
    // A page that starts past the last row is empty, and one that starts on it is cut short to one
    // row, without an error.
    EXPECT_TRUE(rows->Page({}, count, 10).empty());
    EXPECT_EQ(rows->Page({}, count - 1, 10).size(), 1u);
  }
}

// What a filter leaves of each table, counted and listed alike; a console's own file keeps
// no operator, so that a filter by one leaves every record of its console.
TEST_F(HistoryQueryTest, TheFilterDecidesTheRowsAndTheirCount) {
  struct TCase {
    const char* Name;
    THistoryFilter Filter;
    std::int64_t Actions, Players;
  };
  // Starts from a default filter, so each case differs from it only in what its function sets.
  auto filter = [](auto set) {
    THistoryFilter f;
    set(f);
    return f;
  };
  const TCase cases[] = {
      {"everything but the automatic line", {}, 11, 5},
      {"with it", filter([](THistoryFilter& f) { f.Automatic = true; }), 12, 5},
      {"a profile", filter([](THistoryFilter& f) {
         // The flag turns the filter on, not the name, because the empty name is a profile too.
         // Here records 0, 3, 6 and 9 match.
         f.ByProfile = true;
         f.Profile = "cstrike";
       }),
       4, 0},  // its one player went on to valve
      {"a text", filter([](THistoryFilter& f) { f.Text = "PLAYER3"; }), 1, 0},
      {"a name", filter([](THistoryFilter& f) { f.Text = "name4"; }), 0, 1},
      {"a time range", filter([](THistoryFilter& f) {
         // Leaves the records at 1200, 1300 and 1400; the one at 1500 is the automatic line, which
         // this filter hides. The players were seen from 5000 on, outside the range.
         f.FromMs = 1200;
         f.ToMs = 1500;
       }),
       3, 0},
      {"an operator", filter([](THistoryFilter& f) {
         f.ByOperator = true;
         f.Operator = "someone else";
       }),
       11, 5},
  };
  for (const TCase& c : cases) {
    const auto actions = Audit.SearchActions(c.Filter);
    const auto players = Players.SearchPlayers(c.Filter);
    EXPECT_EQ(actions->Count(), c.Actions) << c.Name;
    EXPECT_EQ(players->Count(), c.Players) << c.Name;
    EXPECT_EQ(static_cast<std::int64_t>(All(*actions, {}).size()), c.Actions) << c.Name;
    EXPECT_EQ(static_cast<std::int64_t>(All(*players, {}).size()), c.Players) << c.Name;
    // No text here is shorter than three characters, so the whole table is searched.
    EXPECT_FALSE(actions->Newest()) << c.Name;
  }
  // Counts the automatic record as well, unlike a search with the default filter.
  EXPECT_EQ(Audit.AuditCount(), 12);
  EXPECT_EQ(Audit.Profiles(), (std::vector<std::string>{"cstrike", "valve"}));
  EXPECT_TRUE(Audit.Operators().empty());
  THistoryFilter shortText;
  // A text this short is searched for in the newest rows only, and Newest() tells the viewer that
  // older matches may be left out.
  shortText.Text = "e";
  EXPECT_TRUE(Audit.SearchActions(shortText)->Newest());
  EXPECT_TRUE(Players.SearchPlayers(shortText)->Newest());
}

TEST_F(HistoryQueryTest, APlayersDetailsHoldHisNamesAddressesStaysAndTheActionsOnHim) {
  // The same WonId under a new name stays the same player, with a second name in his details.
  TUserInfo renamed = User("Name0 again", "200", "3");
  Store.SeePlayers("valve", "Server 9", {renamed}, 600000);
  TAuditRecord kick = Record(700000, "valve", "kick", "kick # 200");
  kick.HasTarget = true;
  kick.Target = renamed;
  // The second record has no target, so it must not appear among the actions on him.
  Store.WriteAudit({kick, Record(700001, "valve", "say", "say hi")});

  const TPlayerDetails d = Players.Details("200", 500);
  EXPECT_TRUE(d.Found);
  std::vector<std::string> names;
  for (const auto& n : d.Names) names.push_back(n.Value);
  EXPECT_EQ(names, (std::vector<std::string>{"Name0", "Name0 again"}));
  // He was seen several times, but from one address, which is kept once.
  ASSERT_EQ(d.Addresses.size(), 1u);
  EXPECT_EQ(d.Addresses[0].Value, "10.0.0.200") << "without its port";
  EXPECT_LE(d.Addresses[0].FirstMs, d.Addresses[0].LastMs);
  ASSERT_GE(d.Sessions.size(), 2u);
  EXPECT_FALSE(d.Sessions.front().Ended) << "he is on the server again";
  EXPECT_EQ(d.Sessions.front().Server, "Server 9");
  EXPECT_TRUE(d.Sessions.back().Ended);
  EXPECT_GE(d.Sessions.back().EndMs, d.Sessions.back().StartMs);
  for (std::size_t i = 1; i < d.Sessions.size(); ++i)
    EXPECT_GE(d.Sessions[i - 1].StartMs, d.Sessions[i].StartMs) << "the newest first";
  ASSERT_EQ(d.Actions.size(), 1u);
  EXPECT_EQ(d.Actions[0].AtMs, 700000);
  EXPECT_EQ(d.Actions[0].Kind, "kick");
  EXPECT_EQ(d.Actions[0].Bytes, "kick # 200");

  // The second argument limits the list: he has at least two stays, and one is returned.
  EXPECT_EQ(Players.Details("200", 1).Sessions.size(), 1u) << "at most as many as asked";
  EXPECT_FALSE(Players.Details("nobody|10.9.9.9", 500).Found);
}

TEST_F(HistoryQueryTest, AnUnusableFileFindsNothing) {
  QFile plain(Dir.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // The path leads through a regular file as if it were a directory, so the database can't be
  // created there, whatever rights the user has.
  THistoryStore unusable((Dir.path() + "/plain/history.db").toStdString());
  ASSERT_FALSE(unusable.Usable());
  // Even then a search returns an object that can be asked, not null, so a caller needs no
  // separate check before counting or paging.
  for (const auto& rows : {unusable.SearchActions({}), unusable.SearchPlayers({})}) {
    EXPECT_EQ(rows->Count(), 0);
    EXPECT_TRUE(rows->Page({}, 0, 10).empty());
    EXPECT_TRUE(All(*rows, {}).empty());
  }
  EXPECT_FALSE(unusable.Details("200", 500).Found);
}

}  // namespace
