// SPDX-License-Identifier: GPL-3.0-or-later
// The player history's part of TTeamStore: the rows of each console's players and sessions,
// merged into the team's players and stays in the same transaction, and their search.
#include <libpq-fe.h>

#include <algorithm>
#include <set>

#include "history/team_sql.h"
#include "history/team_store.h"

using namespace team_sql;

namespace {

using TTexts = std::vector<std::optional<std::string>>;
using TNumbers = std::vector<std::int64_t>;

// The optional is always set here, so an empty value goes into the arrays as an empty string and
// not as an absent one.
std::optional<std::string> Text(const std::string& bytes) { return ToText(bytes); }

// The merged players of the keys ($1) made again from what every console sent of them.
const char* const kMergePlayers =
    "INSERT INTO players(key, wonid, last_name, last_address, profile, server, first_ms,"
    " last_ms, sessions, total_s, best_frags, kicks, bans)"
    " SELECT k.key, l.wonid, l.last_name, l.last_address, l.profile, l.server, a.first_ms,"
    " a.last_ms, coalesce(s.n, 0), coalesce(s.seconds, 0), a.best, a.kicks, a.bans"
    " FROM unnest($1::text[]) AS k(key)"
    " JOIN LATERAL (SELECT wonid, last_name, last_address, profile, server FROM player_console"
    "  WHERE key = k.key ORDER BY last_ms DESC NULLS LAST, console_id LIMIT 1) l ON TRUE"
    " CROSS JOIN LATERAL (SELECT min(first_ms) AS first_ms, max(last_ms) AS last_ms,"
    "  max(best_frags) AS best, sum(kicks) AS kicks, sum(bans) AS bans FROM player_console"
    "  WHERE key = k.key) a"
    " CROSS JOIN LATERAL (SELECT count(*) AS n, sum(CASE WHEN end_ms IS NULL THEN 0 ELSE"
    "  (end_ms - start_ms) / 1000 END) AS seconds FROM stays WHERE key = k.key) s"
    " ON CONFLICT (key) DO UPDATE SET wonid = excluded.wonid, last_name = excluded.last_name,"
    " last_address = excluded.last_address, profile = excluded.profile,"
    " server = excluded.server, first_ms = excluded.first_ms, last_ms = excluded.last_ms,"
    " sessions = excluded.sessions, total_s = excluded.total_s,"
    " best_frags = excluded.best_frags, kicks = excluded.kicks, bans = excluded.bans";

}  // namespace

// Runs one statement and waits for it. The result is freed by PQclear when its last holder lets
// go, so pointers from PQgetvalue are good only while the caller keeps the result. A null return
// means either no connection or a failed statement, so callers test it before reading rows.
std::shared_ptr<pg_result> TTeamStore::Query(const std::string& sql,
                                             const std::vector<std::string>& values,
                                             const char* what) {
  // Without a connection nothing is sent and Fail is not called, unlike after a refused statement.
  if (!FConn) return nullptr;
  std::vector<const char*> params;
  params.reserve(values.size());
  // The pointers borrow the strings of values, which outlive the blocking call below. None of them
  // is null, so a parameter cannot be an SQL NULL; statements that need one make it themselves, as
  // nullif does for session ends.
  for (const std::string& v : values) params.push_back(v.c_str());
  // With no parameter types given the server infers them, which is why the array parameters carry
  // casts such as $3::bigint[]. The closing 0 asks for results as text, so callers parse numbers
  // with atoll.
  std::shared_ptr<pg_result> r(PQexecParams(FConn, sql.c_str(), static_cast<int>(params.size()),
                                            nullptr, params.data(), nullptr, nullptr, 0),
                               PQclear);
  // libpq reports a null result as a fatal error, so running out of memory also ends in Fail.
  // COMMAND_OK is for statements without rows, TUPLES_OK for those that return a row set, even an
  // empty one.
  const ExecStatusType status = PQresultStatus(r.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  Fail(what);
  return nullptr;
}

// A table name cannot be a statement parameter, so it is joined into the SQL and must be a fixed
// name from the code. A failed query counts as 0.
std::int64_t TTeamStore::Count(const char* table) {
  const auto r = Query(std::string("SELECT count(*) FROM ") + table, {}, "");
  return r ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
}

// Turns the batch into one array per column and sends each table's rows in a single statement,
// where unnest lines the arrays up into rows again. The arrays of one statement must therefore
// grow together, one element each per row. Everything is written in one transaction, so false
// means that no part of the batch was kept on purpose, and the same batch can be sent again.
bool TTeamStore::WritePlayers(const TTeamPlayers& batch) {
  if (!FConn) return false;
  const char* const what = "The player history cannot be written to the team database: ";
  // The players that kMergePlayers makes again at the end, each once. It takes the latest name,
  // address, profile and server from the console with the greatest last_ms, but sums kicks and
  // bans: 2 kicks on one console and 3 on another give 5. Sessions and seconds come from the
  // stays, so a stay that two consoles saw counts once. A key without a player_console row yields
  // no player.
  std::set<std::string> keys;
  TNumbers ids, seqs, firsts, lasts, frags, kicks, bans;
  TTexts pkeys, wonids, names, addresses, profiles, servers;
  // Index 0 holds the names and index 1 the addresses, here and in the loop that writes them.
  TTexts seenKeys[2], seenValues[2];
  TNumbers seenFirst[2], seenLast[2];
  for (const TTeamPlayer& t : batch.Players) {
    const TPlayerRecord& p = t.Player;
    keys.insert(ToText(p.Key));
    ids.push_back(p.Id);
    seqs.push_back(t.Seq);
    pkeys.push_back(Text(p.Key));
    wonids.push_back(Text(p.WonId));
    names.push_back(Text(p.LastName));
    addresses.push_back(Text(p.LastAddress));
    profiles.push_back(Text(p.Profile));
    servers.push_back(Text(p.Server));
    firsts.push_back(p.FirstMs);
    lasts.push_back(p.LastMs);
    frags.push_back(p.BestFrags);
    kicks.push_back(p.Kicks);
    bans.push_back(p.Bans);
    // Each name or address becomes a row of its own, with the player's key repeated beside it.
    for (int i = 0; i < 2; ++i)
      for (const TTeamSeen& seen : i ? t.Addresses : t.Names) {
        seenKeys[i].push_back(Text(p.Key));
        seenValues[i].push_back(Text(seen.Value));
        seenFirst[i].push_back(seen.FirstMs);
        seenLast[i].push_back(seen.LastMs);
      }
  }
  TNumbers sessionIds, sessionSeqs, starts, ends;
  TTexts sessionKeys, sessionProfiles, sessionServers;
  for (const TTeamSession& s : batch.Sessions) {
    // A session may belong to a player who has no entry in batch.Players; his totals change all
    // the same, so his key joins the set.
    keys.insert(ToText(s.Key));
    sessionIds.push_back(s.LocalId);
    sessionSeqs.push_back(s.Seq);
    sessionKeys.push_back(Text(s.Key));
    sessionProfiles.push_back(Text(s.Profile));
    sessionServers.push_back(Text(s.Server));
    starts.push_back(s.StartMs);
    // An end of 0 is stored as NULL by the insert's nullif. Such an open stay still counts as a
    // session but adds no seconds.
    ends.push_back(s.EndMs);
  }
  // Each player and each session adds a key, so an empty set means an empty batch, and no
  // transaction is opened for it.
  if (keys.empty()) return true;
  const std::string console = batch.ConsoleId, op = ToText(batch.Operator);
  // One writer of players at a time (the lock's key: "BCSP"): two consoles that saw one stay
  // at once make one stay of it.
  if (!Run("BEGIN", {}, what) || !Run("SELECT pg_advisory_xact_lock(1111704400)", {}, what))
    return false;
  // The steps stop at the first that fails, so COMMIT runs only after all the others. Their order
  // matters: stays are joined from the stored sessions, and the merge reads both the stays and the
  // console rows. The seq condition makes a repeated batch harmless: with 7 stored, a row with 5
  // or 7 changes nothing and one with 8 replaces it.
  const bool done =
      Run("INSERT INTO player_console(console_id, local_id, seq, operator, key, wonid,"
          " last_name, last_address, profile, server, first_ms, last_ms, best_frags, kicks,"
          " bans) SELECT $1, i, q, $2, k, w, n, a, p, s, f, l, b, c, d FROM unnest($3::bigint[],"
          " $4::bigint[], $5::text[], $6::text[], $7::text[], $8::text[], $9::text[], $10::text[],"
          " $11::bigint[], $12::bigint[], $13::bigint[], $14::bigint[], $15::bigint[])"
          " AS t(i, q, k, w, n, a, p, s, f, l, b, c, d)"
          " ON CONFLICT (console_id, local_id) DO UPDATE SET seq = excluded.seq,"
          " operator = excluded.operator, wonid = excluded.wonid,"
          " last_name = excluded.last_name, last_address = excluded.last_address,"
          " profile = excluded.profile, server = excluded.server,"
          " first_ms = excluded.first_ms, last_ms = excluded.last_ms,"
          " best_frags = excluded.best_frags, kicks = excluded.kicks, bans = excluded.bans"
          " WHERE player_console.seq < excluded.seq",
          {console, op, Array(ids), Array(seqs), Array(pkeys), Array(wonids), Array(names),
           Array(addresses), Array(profiles), Array(servers), Array(firsts), Array(lasts),
           Array(frags), Array(kicks), Array(bans)},
          what) &&
      [&] {
        // These tables have no seq; least and greatest only ever widen the stored span, so sending
        // a value again or out of order gives the same result.
        for (int i = 0; i < 2; ++i) {
          const std::string table = i ? "player_addresses" : "player_names";
          const std::string column = i ? "address" : "name";
          // GROUP BY is needed because ON CONFLICT DO UPDATE refuses to change one row twice in a
          // statement. A name sent as 100 to 200 and as 50 to 150 becomes one row, 50 to 200.
          if (!Run("INSERT INTO " + table + "(key, " + column +
                       ", first_ms, last_ms) SELECT k, v, min(f), max(l) FROM unnest($1::text[],"
                       " $2::text[], $3::bigint[], $4::bigint[]) AS t(k, v, f, l) GROUP BY k, v"
                       " ON CONFLICT (key, " +
                       column + ") DO UPDATE SET first_ms = least(" + table +
                       ".first_ms, excluded.first_ms), last_ms = greatest(" + table +
                       ".last_ms, excluded.last_ms)",
                   {Array(seenKeys[i]), Array(seenValues[i]), Array(seenFirst[i]),
                    Array(seenLast[i])},
                   what))
            return false;
        }
        return true;
      }() &&
      Run("INSERT INTO player_sessions(console_id, local_id, seq, operator, key, profile,"
          " server, start_ms, end_ms) SELECT $1, i, q, $2, k, p, s, b, nullif(e, 0) FROM"
          " unnest($3::bigint[], $4::bigint[], $5::text[], $6::text[], $7::text[],"
          " $8::bigint[], $9::bigint[]) AS t(i, q, k, p, s, b, e)"
          " ON CONFLICT (console_id, local_id) DO UPDATE SET seq = excluded.seq,"
          " end_ms = excluded.end_ms WHERE player_sessions.seq < excluded.seq",
          {console, op, Array(sessionIds), Array(sessionSeqs), Array(sessionKeys),
           Array(sessionProfiles), Array(sessionServers), Array(starts), Array(ends)},
          what) &&
      Run("SELECT history_join_stays($1)", {std::to_string(THistoryStore::kSameStayMs)}, what) &&
      // A stay ends when the last of its consoles saw it end.
      Run("UPDATE stays t SET end_ms = (SELECT max(end_ms) FROM player_sessions WHERE"
          " stay = t.id) WHERE id IN (SELECT stay FROM player_sessions WHERE console_id = $1"
          " AND local_id = ANY($2::bigint[]))",
          {console, Array(sessionIds)}, what) &&
      Run(kMergePlayers, {Array(TTexts(keys.begin(), keys.end()))}, what) &&
      Run("COMMIT", {}, what);
  // After a failed statement PostgreSQL refuses further commands until the transaction is rolled
  // back. The rollback also frees the advisory lock, which is held until the transaction ends, so
  // other consoles can write.
  if (!done && FConn) Run("ROLLBACK", {}, what);
  return done;
}

std::int64_t TTeamStore::PlayerCount() { return Count("players"); }

// Builds the condition and appends its parameters to values, in step with the $ numbers in the
// text. The caller must pass both on together and may add parameters only at the end. With a text
// and FromMs = 1000 the pattern is $1 and "1000" is $2.
std::string TTeamStore::PlayersWhere(const THistoryFilter& filter,
                                     std::vector<std::string>& values) {
  // PostgreSQL counts parameters from 1, so the size after the push is the new value's number.
  auto param = [&](std::string v) {
    values.push_back(std::move(v));
    return "$" + std::to_string(values.size());
  };
  std::string where = "TRUE";
  if (!filter.Text.empty()) {
    // Each of his names and addresses is searched (the last ones are among them).
    const std::string p = param(Anywhere(filter.Text));
    where += " AND key IN (SELECT key FROM players WHERE wonid ILIKE " + p +
             " UNION SELECT key FROM player_names WHERE name ILIKE " + p +
             " UNION SELECT key FROM player_addresses WHERE address ILIKE " + p + ")";
  }
  // The flag decides, not the text, so an empty profile can be searched for too.
  if (filter.ByProfile) where += " AND profile = " + param(ToText(filter.Profile));
  // A bound of 0 means no bound. The start is included and the end is not: 1000 to 2000 finds 1999
  // but not 2000, so adjoining spans share no player.
  if (filter.FromMs) where += " AND last_ms >= " + param(std::to_string(filter.FromMs));
  if (filter.ToMs) where += " AND last_ms < " + param(std::to_string(filter.ToMs));
  return where;
}

std::vector<TPlayerRecord> TTeamStore::Players(const THistoryFilter& filter, int limit) {
  std::vector<TPlayerRecord> out;
  if (!FConn) return out;
  std::vector<std::string> values;
  // This must come before the limit is added: the numbering goes on from the filter's values, so
  // after two of them the limit is $3.
  const std::string where = PlayersWhere(filter, values);
  auto param = [&](std::string v) {
    values.push_back(std::move(v));
    return "$" + std::to_string(values.size());
  };
  // PostgreSQL puts NULLs first in a descending order, hence NULLS LAST. The unique key settles
  // equal times, so the limit cuts at a definite row.
  const std::string sql =
      "SELECT key, wonid, last_name, last_address, profile, server, first_ms, last_ms,"
      " sessions, total_s, best_frags, kicks, bans FROM players WHERE " +
      where + " ORDER BY last_ms DESC NULLS LAST, key LIMIT " + param(std::to_string(limit));
  const auto r = Query(sql, values, "The team database cannot be searched: ");
  if (!r) return out;
  for (int row = 0; row < PQntuples(r.get()); ++row) {
    // The column numbers below follow the SELECT list, and both must change together. PQgetvalue
    // gives an empty string for NULL, which number turns into 0.
    auto text = [&](int column) { return FromText(PQgetvalue(r.get(), row, column)); };
    auto number = [&](int column) { return std::atoll(PQgetvalue(r.get(), row, column)); };
    TPlayerRecord p;
    p.Key = text(0);
    p.WonId = text(1);
    p.LastName = text(2);
    p.LastAddress = text(3);
    p.Profile = text(4);
    p.Server = text(5);
    p.FirstMs = number(6);
    p.LastMs = number(7);
    p.Sessions = number(8);
    p.TotalSeconds = number(9);
    p.BestFrags = number(10);
    p.Kicks = number(11);
    p.Bans = number(12);
    out.push_back(std::move(p));
  }
  return out;
}

// Lists one player's values from the earliest seen, equal times in the order of the value. Table
// and column are joined into the SQL and must be fixed names; only the key is a parameter. A
// failure gives an empty list, just as an unknown key does.
std::vector<std::string> TTeamStore::Seen(const char* table, const char* column,
                                          const std::string& key) {
  std::vector<std::string> out;
  if (!FConn) return out;
  const std::string sql = std::string("SELECT ") + column + " FROM " + table +
                          " WHERE key = $1 ORDER BY first_ms, " + column;
  const auto r = Query(sql, {ToText(key)}, "The team database cannot be read: ");
  if (!r) return out;
  for (int row = 0; row < PQntuples(r.get()); ++row)
    out.push_back(FromText(PQgetvalue(r.get(), row, 0)));
  return out;
}

std::vector<std::string> TTeamStore::PlayerNames(const std::string& key) {
  return Seen("player_names", "name", key);
}

std::vector<std::string> TTeamStore::PlayerAddresses(const std::string& key) {
  return Seen("player_addresses", "address", key);
}
