// SPDX-License-Identifier: GPL-3.0-or-later
// The team history's figures, printed as "team: <figure>: <value>" lines with their targets,
// on a real PostgreSQL server in a temporary folder: ten consoles each recording 64 records
// and a table of 64 players a second into their files and forwarding them into one database
// (records and players lost, forwarding delay p99 within 2 s); a search over 1,000,000
// actions and one over 100,000 players as the viewer asks them (within 100 ms); the backlog
// of a console cut off for 10 minutes, forwarded once the database is back (within 30 s).
// Exit code 1 when a figure misses its target, 2 when no server starts.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/bench_folders.h"
#include "history/history_forwarder.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history/team_store.h"
#include "pg_server.h"

namespace {

// Set by Figure on a miss and not cleared again, so one miss anywhere decides the exit code in
// main.
bool gMissed = false;

// The value must stay at or below the target, or at or above it when above is true. The flush gets
// each figure out at once even when stdout is a pipe, so earlier figures survive if a later run
// dies.
void Figure(const char* what, double value, const char* unit, double target, bool above = false) {
  const bool met = above ? value >= target : value <= target;
  gMissed |= !met;
  std::printf("team: %s: %.1f %s (target %s %.0f)%s\n", what, value, unit,
              above ? ">=" : "<=", target, met ? "" : " MISSED");
  std::fflush(stdout);
}

// Targets repeat every 64 records while Bytes keeps the full number: i = 130 is aimed at Player2
// with WonId 100002 but carries "sv_cmd 130". The caller chooses the time, since the forwarding
// delay is later counted from it.
TAuditRecord Audit(int console, int i, std::int64_t atMs) {
  TAuditRecord r;
  r.AtMs = atMs;
  r.Profile = "valve";
  r.Host = "10.0.0." + std::to_string(console);
  r.Port = 27016;
  r.Kind = "execute";
  r.Bytes = "sv_cmd " + std::to_string(i);
  r.HasTarget = true;
  r.Target.UserName = "Player" + std::to_string(i % 64);
  r.Target.WonId = std::to_string(100000 + i % 64);
  return r;
}

// Opens a connection of its own for each call and returns the first column of the first row, or
// the server's error text when there is no row. The loops that wait for a count read such a text
// as 0 and so go on waiting.
std::string Query(const TTeamDatabase& team, const std::string& sql) {
  const std::string conninfo = team.ConnInfo + " password=" + team.Password;
  PGconn* c = PQconnectdb(conninfo.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0)
                                                                         : PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  return out;
}

void TenConsoles(const TTeamDatabase& team, int seconds) {
  constexpr int kConsoles = 10, kPerSecond = 64;
  // Locals are destroyed in reverse order: the forwarders go first, then the recorders whose files
  // they were given, and the folders holding those files last. Keep the three declarations in this
  // order.
  std::vector<std::unique_ptr<QTemporaryDir>> dirs;
  std::vector<std::unique_ptr<THistoryRecorder>> recorders;
  std::vector<std::unique_ptr<THistoryForwarder>> forwarders;
  for (int c = 0; c < kConsoles; ++c) {
    dirs.push_back(std::make_unique<QTemporaryDir>());
    recorders.push_back(
        std::make_unique<THistoryRecorder>(dirs.back()->filePath("history.db").toStdString()));
    recorders.back()->Flush();
    // Each forwarder gets its own copy, so the ten share one database but differ in operator name.
    TTeamDatabase mine = team;
    mine.Operator = "operator" + std::to_string(c);
    forwarders.push_back(std::make_unique<THistoryForwarder>(recorders.back()->File(), mine));
  }
  const std::int64_t came = THistoryRecorder::NowMs();
  for (int s = 0; s < seconds; ++s) {
    const std::int64_t now = THistoryRecorder::NowMs();
    for (int c = 0; c < kConsoles; ++c) {
      // Numbering by round and index keeps the commands of one console distinct: in round 2, i = 5
      // gives "sv_cmd 133".
      for (int i = 0; i < kPerSecond; ++i) recorders[c]->Audit(Audit(c, s * kPerSecond + i, now));
      // Each console's server: the same 64 players, their frags going up (a best each time).
      std::vector<TUserInfo> rows;
      for (int i = 0; i < kPerSecond; ++i) {
        TUserInfo u;
        // The step of 1000 is wider than the 64 players of a console, so no two consoles share a
        // player: console 3 with i = 5 gives Player3005 and WonId 203005. That makes 640 different
        // players in all.
        u.UserName = "Player" + std::to_string(c * 1000 + i);
        u.WonId = std::to_string(200000 + c * 1000 + i);
        u.UserIp = "10.2." + std::to_string(c) + "." + std::to_string(i) + ":27005";
        // Frags equal the round number, so the best value after the last round is seconds - 1,
        // which the query on players below looks for.
        u.Frags = std::to_string(s);
        u.UserTime = std::to_string((now - came) / 1000);
        rows.push_back(u);
      }
      recorders[c]->Players("valve", "Server " + std::to_string(c), TUserInfos(rows), now);
    }
    // The pause comes on top of the time spent recording, so a round lasts a little over a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  // The stays are ended before the flush so that their ends are flushed too. The query on players
  // below accepts a player only with one counted session and a total time above 0.
  for (auto& r : recorders) r->EndSessions("valve");
  for (auto& r : recorders) r->Flush();
  const std::int64_t sent = std::int64_t{kConsoles} * kPerSecond * seconds;
  QElapsedTimer waited;
  waited.start();
  // The records in the database, not what the forwarders sent: they count players too.
  auto kept = [&] { return std::atoll(Query(team, "SELECT count(*) FROM audit").c_str()); };
  // Forwarding goes on in the background, so the count is polled until it reaches the number sent.
  // After 60 s the wait is given up and what is still absent counts as lost.
  while (kept() < sent && waited.elapsed() < 60000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Figure("ten consoles, 64 records a second each: records lost", double(sent - kept()), "records",
         0);
  // Every player once, with one stay ended and his best frags, once the last table is there.
  const std::string players =
      "SELECT count(*) FILTER (WHERE sessions = 1 AND total_s > 0 AND best_frags = " +
      std::to_string(seconds - 1) + ") FROM players";
  const int expected = kConsoles * kPerSecond;
  // The timer is not restarted, so this wait has only what the wait for the records left of the 60
  // s.
  while (std::atoi(Query(team, players).c_str()) < expected && waited.elapsed() < 60000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Figure("ten consoles, a table of 64 players a second each: players lost or not up to date",
         double(expected - std::atoi(Query(team, players).c_str())), "players", 0);
  // percentile_disc picks a delay that really occurred instead of interpolating. at_ms is the time
  // taken at the top of a round, so the time spent recording before a record's turn is part of its
  // delay.
  const double p99 = std::atof(
      Query(team,
            "SELECT percentile_disc(0.99) WITHIN GROUP (ORDER BY received_ms - at_ms) FROM audit")
          .c_str());
  Figure("forwarding delay p99", p99, "ms", 2000);
}

void Search(const TTeamDatabase& team, int actions) {
  TTeamStore store(team.ConnInfo, team.Password);
  // Written by the server itself: a million records of a hundred thousand players.
  const std::string fill =
      "INSERT INTO audit(console_id, local_id, operator, at_ms, profile, host, port, kind, bytes,"
      " target_name, target_wonid, target_address) SELECT 'bench', i, 'operator' || (i % 10),"
      " 1700000000000 + i * 100, CASE WHEN i % 3 = 0 THEN 'cstrike' ELSE 'valve' END,"
      " '127.0.0.1', 27016, 'execute', 'sv_cmd ' || i, 'Player' || (i % 100000),"
      " (100000 + i % 100000)::text, '10.0.' || (i % 250) || '.' || (i % 200)"
      " FROM generate_series(1, " +
      std::to_string(actions) + ") AS i; ANALYZE audit";
  const std::string conninfo = team.ConnInfo + " password=" + team.Password;
  // And the players they were for, each under two names and two addresses, a stay each.
  const std::string players = std::to_string(std::max(actions / 10, 1));
  const std::string fillPlayers =
      "INSERT INTO players(key, wonid, last_name, last_address, profile, server, first_ms,"
      " last_ms, sessions, total_s, best_frags, kicks, bans) SELECT (100000 + i)::text,"
      " (100000 + i)::text, 'Player' || i, '10.0.' || (i % 250) || '.' || (i % 200),"
      " CASE WHEN i % 3 = 0 THEN 'cstrike' ELSE 'valve' END, 'Server', 1700000000000 + i,"
      " 1700000000000 + i * 1000, 1, 60, 0, 0, 0 FROM generate_series(0, " +
      players +
      " - 1) AS i;"
      "INSERT INTO player_names SELECT key, n, first_ms, last_ms FROM players,"
      " unnest(ARRAY[last_name, 'Alias' || key]) AS n;"
      "INSERT INTO player_addresses SELECT key, a, first_ms, last_ms FROM players,"
      " unnest(ARRAY[last_address, '192.168.' || (key::int % 97) || '.' || (key::int % 89)]) AS a;"
      "ANALYZE players; ANALYZE player_names; ANALYZE player_addresses";
  PGconn* c = PQconnectdb(conninfo.c_str());
  PQclear(PQexec(c, fill.c_str()));
  // PQexec runs all these statements as one transaction and stops at the first that fails, so the
  // one result checked here speaks for the whole string.
  PGresult* filled = PQexec(c, fillPlayers.c_str());
  if (PQresultStatus(filled) != PGRES_COMMAND_OK)
    std::fprintf(stderr, "team: players not made: %s\n", PQerrorMessage(c));
  PQclear(filled);
  PQfinish(c);
  auto measure = [&](const char* what, double target, auto search) {
    // The texts are names, a command, parts of addresses and a number, plus one, "zzz-none", that
    // occurs in none of the rows filled in.
    const char* texts[] = {"Player4242", "sv_cmd 98765", "10.0.17.", "100042",
                           "zzz-none",   "Alias10",      "192.168.5"};
    std::vector<double> ms;
    for (int round = 0; round < 3; ++round)
      for (const char* text : texts) {
        QElapsedTimer t;
        t.start();
        search(text);
        // Nanoseconds divided down keep the fractions that elapsed() would cut off.
        ms.push_back(t.nsecsElapsed() / 1e6);
      }
    std::sort(ms.begin(), ms.end());
    // Seven texts in three rounds give 21 times, so index 10 is the true median. The slowest one
    // is allowed ten times the target, 1000 ms for a target of 100.
    Figure((what + std::string(", median")).c_str(), ms[ms.size() / 2], "ms", target);
    Figure((what + std::string(", slowest")).c_str(), ms.back(), "ms", target * 10);
  };
  char what[96];
  std::snprintf(what, sizeof what, "search of %d actions, first page", actions);
  measure(what, 100, [&](const char* text) {
    TTeamFilter f;
    f.Base.Text = text;
    store.Actions(f, 200);
  });
  std::snprintf(what, sizeof what, "search of %s players, first page", players.c_str());
  measure(what, 100, [&](const char* text) {
    THistoryFilter f;
    f.Text = text;
    store.Players(f, 200);
  });
}

void Backlog(const TTeamDatabase& team, int minutes) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("history.db").toStdString();
  const int records = minutes * 60 * 64;
  {
    // The block closes this store before the forwarding is given the same file.
    THistoryStore store(file);
    std::vector<TAuditRecord> batch;
    batch.reserve(std::size_t(records));
    const std::int64_t now = THistoryRecorder::NowMs();
    // The records lie 15 ms apart and end just before now: for 10 minutes, 38400 records reach
    // back 576000 ms.
    for (int i = 0; i < records; ++i) batch.push_back(Audit(99, i, now - (records - i) * 15));
    store.WriteAudit(batch);
  }
  THistoryForwarding forwarding(file, team);
  QElapsedTimer t;
  t.start();
  // The steps run on this thread with no pause between them, so the timer covers the forwarding
  // alone.
  while (forwarding.Step() > 0) {
  }
  char what[96];
  std::snprintf(what, sizeof what, "backlog of %d minutes (%d records) forwarded in", minutes,
                records);
  Figure(what, t.elapsed() / 1000.0, "s", 30);
}

// The bound i + 1 < argc makes sure a value follows the name; a name given last falls back to the
// default. The first match wins, and atoi reads a value that is not a number as 0.
int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  TBenchFolders folders;
  QCoreApplication app(argc, argv);
  if (const std::string missing = TPgServer::Missing(); !missing.empty()) {
    std::fprintf(stderr, "team: no PostgreSQL server: %s\n", missing.c_str());
    return 2;
  }
  TPgServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "team: PostgreSQL did not start: %s\n", server.Error().c_str());
    return 2;
  }
  TTeamDatabase team{"", TPgServer::Password(), "bench"};
  // Each run gets a new database, because TenConsoles counts all rows of audit and rows from
  // another run would hide losses.
  team.ConnInfo = server.NewDatabase("consoles");
  TenConsoles(team, Arg(argc, argv, "--seconds", 10));
  team.ConnInfo = server.NewDatabase("backlog");
  Backlog(team, Arg(argc, argv, "--minutes", 10));
  team.ConnInfo = server.NewDatabase("search");
  Search(team, Arg(argc, argv, "--actions", 1000000));
  return gMissed ? 1 : 0;
}
