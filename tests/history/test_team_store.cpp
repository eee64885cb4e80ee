// SPDX-License-Identifier: GPL-3.0-or-later
// The team's history on a real PostgreSQL server: the schema made once and versioned, the
// first copy of a record kept, the search over the trigram indexes, and the reasons a
// connection fails in the operator's words.
#include <gtest/gtest.h>

#include "history/team_store.h"
#include "pg_server.h"

namespace {

// Runs TTeamStore against a live PostgreSQL server and checks what it writes, merges, finds and
// reports. A typical test takes a database from the fixture, opens a store on it, writes records
// or players and reads them back. Plain SQL sent through the server object prepares or inspects
// the database without going through the store. The Record helper fills an audit entry with a
// fixed profile, host, port and kind, so a test names just the fields it is about. The last test
// only maps message texts and needs no server.
TTeamRecord Record(const std::string& console, std::int64_t id, const std::string& op,
                   const std::string& bytes, std::int64_t atMs = 1000) {
  TTeamRecord r;
  r.ConsoleId = console;
  r.LocalId = id;
  r.Operator = op;
  r.Audit.AtMs = atMs;
  r.Audit.Profile = "valve";
  r.Audit.Host = "10.0.0.5";
  r.Audit.Port = 27016;
  r.Audit.Kind = "execute";
  r.Audit.Bytes = bytes;
  return r;
}

// GoogleTest builds a new fixture for each test, so a test may stop the server or damage the
// schema without disturbing the others.
class TeamStore : public ::testing::Test {
 protected:
  void SetUp() override {
    START_PG_SERVER(FServer);
    FDb = FServer.NewDatabase("team");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
    // database that could not be made.
    ASSERT_EQ(FServer.Error(), "");
  }
  TPgServer FServer;
  std::string FDb;
};

TEST_F(TeamStore, MakesItsSchemaOnceAndRefusesANewerOne) {
  {
    // The inner scope destroys this store before the next one opens, so the count of 1 below comes
    // from rows kept in the database, not from anything the first store held.
    TTeamStore first(FDb, TPgServer::Password());
    ASSERT_TRUE(first.Usable()) << first.Error();
    EXPECT_EQ(first.SchemaVersion(), TTeamStore::kSchemaVersion);
    ASSERT_EQ(first.Write({Record("c1", 1, "ann", "kick 3")}), 1);
  }
  TTeamStore again(FDb, TPgServer::Password());
  ASSERT_TRUE(again.Usable()) << again.Error();
  EXPECT_EQ(again.AuditCount(), 1);
  // The search runs on trigram indexes.
  EXPECT_EQ(FServer.Exec("team",
                         "DO $$ BEGIN IF (SELECT count(*) FROM pg_indexes WHERE"
                         " indexdef LIKE '%gin_trgm_ops%') < 4 THEN RAISE EXCEPTION"
                         " 'no trigram index'; END IF; END $$"),
            "");

  // The number set here must come back in the error text, which shows that the store read the
  // version from the table.
  ASSERT_EQ(FServer.Exec("team", "UPDATE history_schema SET version = 99"), "");
  TTeamStore newer(FDb, TPgServer::Password());
  EXPECT_FALSE(newer.Usable());
  EXPECT_EQ(newer.Error(),
            "The team database's history is of a newer version (99) than this program knows.");
}

// A database of the first version (the audit trail alone) gets the player history's tables.
TEST_F(TeamStore, BringsADatabaseOfTheAuditTrailAloneUpToDate) {
  {
    TTeamStore first(FDb, TPgServer::Password());
    ASSERT_EQ(first.Write({Record("c1", 1, "ann", "kick 3")}), 1);
  }
  // Takes a current database back to version 1: the player tables and their function go, the audit
  // row stays. The row count of 1 below then shows that the upgrade kept the old data.
  ASSERT_EQ(FServer.Exec("team",
                         "DROP TABLE player_sessions, stays, player_names, player_addresses,"
                         " players, player_console; DROP FUNCTION history_join_stays;"
                         " UPDATE history_schema SET version = 1"),
            "");
  TTeamStore store(FDb, TPgServer::Password());
  ASSERT_TRUE(store.Usable()) << store.Error();
  EXPECT_EQ(store.SchemaVersion(), TTeamStore::kSchemaVersion);
  EXPECT_EQ(store.AuditCount(), 1);
  TTeamPlayer p;
  p.Player.Id = 1;
  p.Player.Key = "4242";
  // The stay runs from 1000 to 6000 ms, hence the 5 seconds expected below. Reading it back
  // exercises the tables that the upgrade had to make again.
  EXPECT_TRUE(store.WritePlayers({"c1", "ann", {p}, {{1, 2, "4242", "valve", "S", 1000, 6000}}}));
  ASSERT_EQ(store.Players({}, 10).size(), 1u);
  EXPECT_EQ(store.Players({}, 10)[0].TotalSeconds, 5);
}

// As a team sets it up: one role that owns one database, no superuser; the first console
// makes the schema, the extension with it.
TEST_F(TeamStore, ARoleThatOwnsTheDatabaseMakesTheSchema) {
  ASSERT_EQ(FServer.Exec("postgres", "CREATE ROLE team LOGIN PASSWORD 'role-secret'"), "");
  // Sent apart from CREATE ROLE because PostgreSQL refuses CREATE DATABASE inside a transaction
  // block, and several statements in one query string run as one transaction.
  ASSERT_EQ(FServer.Exec("postgres", "CREATE DATABASE owned OWNER team"), "");
  // In a libpq connection string a later user setting replaces an earlier one, so the appended
  // part decides the role.
  TTeamStore store(FServer.ConnInfo("owned") + " user=team", "role-secret");
  ASSERT_TRUE(store.Usable()) << store.Error();
  EXPECT_EQ(store.SchemaVersion(), TTeamStore::kSchemaVersion);
  EXPECT_EQ(store.Write({Record("c1", 1, "ann", "kick 3")}), 1);
  TTeamPlayer p;
  p.Player.Key = "4242";
  EXPECT_TRUE(store.WritePlayers({"c1", "ann", {p}, {{1, 2, "4242", "valve", "S", 0, 1000}}}))
      << store.Error();
  EXPECT_EQ(store.PlayerCount(), 1);
}

// A record is known by its console and local id together. Write returns the number of rows it
// added, not the number it was given: the second call sends three records, finds c1/2 already
// there and returns 2, which makes 4 in all.
TEST_F(TeamStore, KeepsTheFirstCopyOfEachRecord) {
  TTeamStore store(FDb, TPgServer::Password());
  ASSERT_TRUE(store.Usable()) << store.Error();
  EXPECT_EQ(store.Write({Record("c1", 1, "ann", "first", 1), Record("c1", 2, "ann", "second", 2)}),
            2);
  // Sent again after a console was killed, with one new record; another console's id 1.
  EXPECT_EQ(store.Write({Record("c1", 2, "ann", "again", 2), Record("c1", 3, "ann", "third", 3),
                         Record("c2", 1, "bob", "other", 4)}),
            2);
  EXPECT_EQ(store.AuditCount(), 4);
  TTeamFilter all;
  std::vector<std::string> bytes;
  // The order is newest first by time, 4 down to 1. Seeing "second" and not "again" proves that
  // the resent copy did not overwrite the stored one.
  for (const TTeamRecord& r : store.Actions(all, 10)) bytes.push_back(r.Audit.Bytes);
  EXPECT_EQ(bytes, (std::vector<std::string>{"other", "third", "second", "first"}));
}

TEST_F(TeamStore, SearchesAsTheFileDoes) {
  TTeamStore store(FDb, TPgServer::Password());
  ASSERT_TRUE(store.Usable()) << store.Error();
  TTeamRecord target = Record("c1", 4, "bob", "kick 3", 4000);
  target.Audit.HasTarget = true;
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the d
  // would become part of the escape. The bytes are Latin-1, not UTF-8, so the store must carry
  // them through unchanged.
  target.Audit.Target.UserName =
      "Fr\xe9"
      "d\xc9ric";
  target.Audit.Target.WonId = "123456";
  target.Audit.Target.UserIp = "192.0.2.7:27005";
  TTeamRecord automatic = Record("c2", 1, "ann", "mode text", 5000);
  automatic.Audit.Automatic = true;
  TTeamRecord other = Record("c2", 2, "ann", "say 100% _sure_", 6000);
  other.Audit.Profile = "other";
  ASSERT_EQ(store.Write({Record("c1", 1, "ann", "changelevel crossfire", 1000),
                         Record("c1", 2, "ann", "say Hello", 2000),
                         Record("c1", 3, "bob", "SAY hello", 3000), target, automatic, other}),
            6);
  // One search and the times it must find. A bound of 0 means no limit on that side.
  struct TCase {
    const char* Text;
    const char* Operator;  // null: any
    std::int64_t FromMs, ToMs;
    bool Automatic;
    std::vector<std::int64_t> At;  // the times found, newest first
  };
  // The range row 2000 to 4000 finds 2000 but not the record at 4000, so the start is included and
  // the end is not. Automatic entries appear only when asked for, as the two "ann" rows show with
  // 5000. The "1%e" row would match "100% _sure_" if the percent sign acted as a wildcard.
  const TCase cases[] = {
      {"hello", nullptr, 0, 0, false, {3000, 2000}},
      {"hello", "bob", 0, 0, false, {3000}},
      {"", "ann", 0, 0, false, {6000, 2000, 1000}},
      {"", "ann", 0, 0, true, {6000, 5000, 2000, 1000}},
      {"", nullptr, 2000, 4000, false, {3000, 2000}},
      {"fr\xe9"
       "d\xc9ric",
       nullptr,
       0,
       0,
       false,
       {4000}},  // A-Z alike, é and É not
      {"fr\xc9"
       "d\xc9ric",
       nullptr,
       0,
       0,
       false,
       {}},
      {"3456", nullptr, 0, 0, false, {4000}},
      {"192.0.2", nullptr, 0, 0, false, {4000}},
      {"100%", nullptr, 0, 0, false, {6000}},
      {"0% _s", nullptr, 0, 0, false, {6000}},
      {"_s_", nullptr, 0, 0, false, {}},  // _ is no wildcard
      {"1%e", nullptr, 0, 0, false, {}},
  };
  for (const TCase& c : cases) {
    TTeamFilter f;
    f.Base.Text = c.Text;
    f.Base.FromMs = c.FromMs;
    f.Base.ToMs = c.ToMs;
    f.Base.Automatic = c.Automatic;
    // The flag, not an empty name, tells the store whether to filter by operator.
    f.ByOperator = c.Operator != nullptr;
    if (c.Operator) f.Operator = c.Operator;
    std::vector<std::int64_t> at;
    for (const TTeamRecord& r : store.Actions(f, 100)) at.push_back(r.Audit.AtMs);
    EXPECT_EQ(at, c.At) << c.Text << " " << (c.Operator ? c.Operator : "");
  }
  // Five of the six records have the profile "valve", so exactly one may come back.
  TTeamFilter byProfile;
  byProfile.Base.ByProfile = true;
  byProfile.Base.Profile = "other";
  const auto found = store.Actions(byProfile, 10);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Audit.Bytes, "say 100% _sure_");
  TTeamFilter named;
  // No split is needed here, since r is not a hex digit. The search hits the target's name, and
  // the checks after it read the whole record back, target fields included.
  named.Base.Text = "d\xc9r";
  const auto one = store.Actions(named, 10);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].Audit.HasTarget);
  EXPECT_EQ(one[0].Audit.Target.UserName,
            "Fr\xe9"
            "d\xc9ric");
  EXPECT_EQ(one[0].Audit.Target.UserIp, "192.0.2.7:27005");
  EXPECT_EQ(one[0].Operator, "bob");
  EXPECT_EQ(one[0].ConsoleId, "c1");
  EXPECT_EQ(one[0].LocalId, 4);
  // Each name comes once and in alphabetical order: "other" precedes "valve" although it was
  // written last.
  EXPECT_EQ(store.Operators(), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_EQ(store.Profiles(), (std::vector<std::string>{"other", "valve"}));
}

// One player as two consoles saw him: one stay both saw (begun 2 s apart), one stay of one
// console alone, names of each, kicks of each.
TEST_F(TeamStore, MergesPlayersAndTheirStaysAcrossConsoles) {
  TTeamStore store(FDb, TPgServer::Password());
  ASSERT_TRUE(store.Usable()) << store.Error();
  // Derives a player's figures from two numbers: player(7, 3, "Annie", 70000, 2) was first seen at
  // 69000, has 20 best frags and 2 kicks. The distinct values show below which console a merged
  // figure came from.
  auto player = [](std::int64_t id, std::int64_t seq, const char* name, std::int64_t lastMs,
                   std::int64_t kicks) {
    TTeamPlayer t;
    t.Seq = seq;
    t.Player.Id = id;
    t.Player.Key = "4242";
    t.Player.WonId = "4242";
    t.Player.LastName = name;
    t.Player.LastAddress = "10.4.4.4";
    t.Player.Profile = "valve";
    t.Player.Server = "Server";
    t.Player.FirstMs = lastMs - 1000;
    t.Player.LastMs = lastMs;
    t.Player.BestFrags = kicks * 10;
    t.Player.Kicks = kicks;
    t.Names = {{name, lastMs - 1000, lastMs}};
    t.Addresses = {{"10.4.4.4", lastMs - 1000, lastMs}};
    return t;
  };
  // An end of 0 stands for a stay that is still open.
  auto session = [](std::int64_t id, std::int64_t seq, std::int64_t start, std::int64_t end) {
    return TTeamSession{id, seq, "4242", "valve", "Server", start, end};
  };
  // The stay starts at 1000 and is open. The second console's stay from 3000 to 71000 is the same
  // visit, and its stay from 200000 is a separate one.
  TTeamPlayers first{"c1", "ann", {player(1, 1, "Ann", 5000, 1)}, {session(1, 2, 1000, 0)}};
  ASSERT_TRUE(store.WritePlayers(first)) << store.Error();
  TTeamPlayers second{"c2",
                      "bob",
                      {player(7, 3, "Annie", 70000, 2)},
                      {session(3, 4, 3000, 71000), session(4, 5, 200000, 260000)}};
  ASSERT_TRUE(store.WritePlayers(second)) << store.Error();
  // The first console sees the shared stay end earlier; then an older copy of its player
  // comes again (a run killed before it noted it), and the whole of the second batch.
  first.Sessions[0] = session(1, 6, 1000, 61000);
  ASSERT_TRUE(store.WritePlayers(first)) << store.Error();
  // Sequence 0 is below the stored 1, so this copy must be ignored. Were it taken, the last time
  // would be 90000 and the kicks 9 + 2 = 11.
  ASSERT_TRUE(store.WritePlayers({"c1", "ann", {player(1, 0, "Ann", 90000, 9)}, {}}));
  // Writing the same batch twice must change nothing: kicks and stays are not added again.
  ASSERT_TRUE(store.WritePlayers(second)) << store.Error();

  EXPECT_EQ(store.PlayerCount(), 1);
  const auto found = store.Players({}, 10);
  ASSERT_EQ(found.size(), 1u);
  const TPlayerRecord& p = found[0];
  EXPECT_EQ(p.Key, "4242");
  EXPECT_EQ(p.LastName, "Annie");  // as the console that saw him last
  EXPECT_EQ(p.Sessions, 2);
  // The shared stay runs from the earliest start to the latest end, 1000 to 71000, which is 70
  // seconds; with the 60 of the other stay that makes 130.
  EXPECT_EQ(p.TotalSeconds, (71000 - 1000) / 1000 + 60);  // the shared stay once
  EXPECT_EQ(p.Kicks, 3);
  // Kicks add up over the consoles, 1 + 2, while best frags take the larger of 10 and 20, and the
  // times take the earliest first and the latest last.
  EXPECT_EQ(p.BestFrags, 20);
  EXPECT_EQ(p.FirstMs, 4000);
  EXPECT_EQ(p.LastMs, 70000);
  EXPECT_EQ(store.PlayerNames("4242"), (std::vector<std::string>{"Ann", "Annie"}));
  EXPECT_EQ(store.PlayerAddresses("4242"), std::vector<std::string>{"10.4.4.4"});

  struct TCase {
    const char* Text;
    bool ByProfile;
    std::size_t Found;
  };
  const TCase cases[] = {{"ann", false, 1}, {"nnie", false, 1}, {"10.4.4", false, 1},
                         {"242", false, 1}, {"zed", false, 0},  {"", true, 0}};
  for (const TCase& c : cases) {
    THistoryFilter f;
    f.Text = c.Text;
    f.ByProfile = c.ByProfile;
    // Set for every case, yet it counts only with ByProfile: the player's profile is "valve", so
    // the last case alone is emptied by it.
    f.Profile = "other";
    EXPECT_EQ(store.Players(f, 10).size(), c.Found) << c.Text;
  }
}

TEST_F(TeamStore, SaysWhyItCannotConnect) {
  struct TCase {
    std::string ConnInfo, Password, Says;
  };
  // An empty Says stands for any reason at all, used where the wording is not pinned down.
  const std::vector<TCase> cases = {
      {FDb, "wrong", "The database refused the user name or password."},
      {FDb, "", "The database asks for a password."},
      {FServer.ConnInfo("nowhere"), TPgServer::Password(),
       "The database says: Database \"nowhere\" does not exist."},
      {"host=", TPgServer::Password(), ""},  // checked below: some reason
      {"port=", TPgServer::Password(), ""},
      {"host=/nonexistent port=5432 dbname=team", TPgServer::Password(),
       "No database server answers at that address."},
      {"sslmode=sometimes", TPgServer::Password(), ""},
      {"nonsense", TPgServer::Password(), ""},
  };
  for (const TCase& c : cases) {
    const std::string said = TTeamStore::Test(c.ConnInfo, c.Password);
    if (c.Says.empty())
      EXPECT_NE(said, "") << c.ConnInfo;
    else
      EXPECT_EQ(said, c.Says) << c.ConnInfo;
    // The reason is shown to people, so it must not carry the server's password, even when libpq
    // complains about the connection string itself.
    EXPECT_EQ(said.find(TPgServer::Password()), std::string::npos) << said;
  }
  // The same string must work while the server runs, so that the failure after Stop can only come
  // from the server being gone.
  EXPECT_EQ(TTeamStore::Test(FDb, TPgServer::Password()), "");
  FServer.Stop();
  EXPECT_EQ(TTeamStore::Test(FDb, TPgServer::Password()),
            "No database server answers at that address.");
}

// A server's own message loses its severity prefix, gains a capital and a full stop, and follows
// "The database says:". Known connection failures get a fixed sentence instead, and a lost
// connection wins over the FATAL line before it. An empty message still yields a reason.
TEST(TeamStoreReasons, PlainWordsForLibpqMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"connection to server at \"db\" (10.0.0.9), port 5432 failed: Connection refused\n\tIs "
       "the server running on that host and accepting TCP/IP connections?\n",
       "No database server answers at that address."},
      {"could not translate host name \"dbx\" to address: Name or service not known\n",
       "The database server's name cannot be found."},
      {"connection to server at \"db\" failed: root certificate file \"/root/.postgresql/root.crt\""
       " does not exist\nEither provide the file or change sslmode to disable server certificate "
       "verification.\n",
       "No root certificate to verify the database server with."},
      {"connection to server at \"db\" failed: server certificate for \"x\" does not match host "
       "name \"db\"\n",
       "The database server's certificate is for another name."},
      {"connection to server at \"db\" failed: timeout expired\n",
       "The database server did not answer in time."},
      {"ERROR:  permission denied for schema public\n",
       "The database says: Permission denied for schema public."},
      {"FATAL:  terminating connection due to administrator command\nserver closed the "
       "connection unexpectedly\n\tThis probably means the server terminated abnormally\n",
       "The connection to the database was lost."},
      {"connection to server on socket \"/run/pg/.s.PGSQL.5432\" failed: \nFATAL:  role "
       "\"ann\" is not permitted to log in\n",
       "The database says: Role \"ann\" is not permitted to log in."},
      {"", "The database cannot be reached."},
  };
  for (const auto& [message, plain] : cases)
    EXPECT_EQ(TTeamStore::PlainReason(message), plain) << message;
}

}  // namespace
