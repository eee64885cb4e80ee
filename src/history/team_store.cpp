// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/team_store.h"

#include <libpq-fe.h>

#include <cctype>
#include <memory>

#include "history/team_sql.h"

using namespace team_sql;

namespace {

// Each step brings the schema from its index to the next version. Text columns compare
// byte for byte (collation "C"), so that the search folds A-Z and a-z alone, as the file's.
const char* const kMigrations[] = {
    // 0 -> 1: the audit trail, known by console and local id, with the search's indexes.
    "CREATE TABLE audit(console_id text COLLATE \"C\" NOT NULL, local_id bigint NOT NULL,"
    " operator text COLLATE \"C\" NOT NULL, at_ms bigint NOT NULL, profile text COLLATE \"C\","
    " host text COLLATE \"C\", port integer, kind text COLLATE \"C\" NOT NULL,"
    " bytes text COLLATE \"C\" NOT NULL, target_name text COLLATE \"C\","
    " target_userid text COLLATE \"C\", target_wonid text COLLATE \"C\","
    " target_address text COLLATE \"C\", source_name text COLLATE \"C\","
    " source_file text COLLATE \"C\", automatic boolean NOT NULL DEFAULT false,"
    " received_ms bigint NOT NULL DEFAULT (extract(epoch FROM clock_timestamp()) * 1000)::bigint,"
    " PRIMARY KEY(console_id, local_id));"
    "CREATE INDEX audit_at ON audit(at_ms);"
    "CREATE INDEX audit_profile ON audit(profile, at_ms);"
    "CREATE INDEX audit_operator ON audit(operator, at_ms);"
    "CREATE INDEX audit_bytes_search ON audit USING gin(bytes gin_trgm_ops);"
    "CREATE INDEX audit_name_search ON audit USING gin(target_name gin_trgm_ops);"
    "CREATE INDEX audit_wonid_search ON audit USING gin(target_wonid gin_trgm_ops);"
    "CREATE INDEX audit_address_search ON audit USING gin(target_address gin_trgm_ops);",
    // 1 -> 2: the player history. Each console's rows of its players and sessions, known by
    // console and local id (seq: the console's number of the change, so that an older copy
    // never overwrites a newer one), and what they make together: a player by his key, his
    // names and addresses, and the stays, each the sessions of consoles that saw one stay.
    "CREATE TABLE player_console(console_id text COLLATE \"C\" NOT NULL, local_id bigint NOT NULL,"
    " seq bigint NOT NULL, operator text COLLATE \"C\" NOT NULL, key text COLLATE \"C\" NOT NULL,"
    " wonid text COLLATE \"C\", last_name text COLLATE \"C\", last_address text COLLATE \"C\","
    " profile text COLLATE \"C\", server text COLLATE \"C\", first_ms bigint, last_ms bigint,"
    " best_frags bigint NOT NULL, kicks bigint NOT NULL, bans bigint NOT NULL,"
    " PRIMARY KEY(console_id, local_id));"
    "CREATE INDEX player_console_key ON player_console(key);"
    "CREATE TABLE players(key text COLLATE \"C\" PRIMARY KEY, wonid text COLLATE \"C\","
    " last_name text COLLATE \"C\", last_address text COLLATE \"C\", profile text COLLATE \"C\","
    " server text COLLATE \"C\", first_ms bigint, last_ms bigint, sessions bigint NOT NULL,"
    " total_s bigint NOT NULL, best_frags bigint NOT NULL, kicks bigint NOT NULL,"
    " bans bigint NOT NULL);"
    "CREATE INDEX players_last ON players(last_ms);"
    "CREATE INDEX players_profile ON players(profile, last_ms);"
    "CREATE INDEX players_wonid_search ON players USING gin(wonid gin_trgm_ops);"
    "CREATE TABLE player_names(key text COLLATE \"C\" NOT NULL, name text COLLATE \"C\" NOT NULL,"
    " first_ms bigint, last_ms bigint, PRIMARY KEY(key, name));"
    "CREATE INDEX player_names_search ON player_names USING gin(name gin_trgm_ops);"
    "CREATE TABLE player_addresses(key text COLLATE \"C\" NOT NULL,"
    " address text COLLATE \"C\" NOT NULL, first_ms bigint, last_ms bigint,"
    " PRIMARY KEY(key, address));"
    "CREATE INDEX player_addresses_search ON player_addresses USING gin(address gin_trgm_ops);"
    "CREATE TABLE stays(id bigserial PRIMARY KEY, key text COLLATE \"C\" NOT NULL,"
    " server text COLLATE \"C\", start_ms bigint NOT NULL, end_ms bigint);"
    "CREATE INDEX stays_key ON stays(key, start_ms);"
    "CREATE TABLE player_sessions(console_id text COLLATE \"C\" NOT NULL,"
    " local_id bigint NOT NULL, seq bigint NOT NULL, operator text COLLATE \"C\" NOT NULL,"
    " key text COLLATE \"C\" NOT NULL, profile text COLLATE \"C\", server text COLLATE \"C\","
    " start_ms bigint NOT NULL, end_ms bigint, stay bigint REFERENCES stays(id),"
    " PRIMARY KEY(console_id, local_id));"
    "CREATE INDEX player_sessions_stay ON player_sessions(stay);"
    "CREATE INDEX player_sessions_new ON player_sessions(start_ms) WHERE stay IS NULL;"
    // A new session goes on with the stay of its player and server that began within gap of
    // it (the newest such), or begins one; run under the players' lock, one writer at a time.
    "CREATE FUNCTION history_join_stays(gap bigint) RETURNS void LANGUAGE plpgsql AS $$"
    " DECLARE s record; found bigint; BEGIN"
    " FOR s IN SELECT console_id, local_id, key, server, start_ms FROM player_sessions"
    "  WHERE stay IS NULL ORDER BY start_ms, console_id, local_id LOOP"
    "  SELECT id INTO found FROM stays WHERE key = s.key AND server IS NOT DISTINCT FROM"
    "   s.server AND start_ms BETWEEN s.start_ms - gap AND s.start_ms + gap"
    "   ORDER BY id DESC LIMIT 1;"
    "  IF found IS NULL THEN INSERT INTO stays(key, server, start_ms)"
    "   VALUES(s.key, s.server, s.start_ms) RETURNING id INTO found; END IF;"
    "  UPDATE player_sessions SET stay = found WHERE console_id = s.console_id AND"
    "   local_id = s.local_id;"
    " END LOOP; END $$;",
};
// Migrate indexes the steps by the version it finds, up to kSchemaVersion - 1, so a step added
// without raising the constant, or the reverse, must stop the build.
static_assert(sizeof kMigrations / sizeof *kMigrations == TTeamStore::kSchemaVersion);

// One less than the sixteen values Write binds for a record: its placeholder loop runs from 0
// through this number, and its reserve adds one. A new column in the INSERT needs this raised too.
constexpr int kAuditColumns = 15;

// Connects with the string (its own time-out first, so that the string's overrides it) and
// the password given apart; the connection, or null with the reason.
PGconn* Connect(const std::string& conninfo, const std::string& password, std::string& error) {
  char* parseError = nullptr;
  // Parsed just to tell a malformed string from a failed connection; the options are freed at once
  // and libpq reads the string again below. The parser may leave its message null when memory runs
  // out.
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
  if (!parsed) {
    error = "The connection string cannot be read: " +
            std::string(parseError ? parseError : "out of memory");
    PQfreemem(parseError);
    return nullptr;
  }
  PQconninfoFree(parsed);
  const std::string timeout = std::to_string(TTeamStore::kConnectSeconds);
  // The last argument of PQconnectdbParams lets libpq expand the connection string given as dbname
  // in its place among the keys, and a later key wins over an earlier one. So the string may
  // override the time-out and the application name, while the password after it overrides one in
  // the string.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", "password", nullptr};
  const char* values[] = {timeout.c_str(), "brindlecast", conninfo.c_str(), password.c_str(),
                          nullptr};
  // A null key ends the list, so without a password of its own the call leaves one in the string,
  // or found by libpq itself, in force.
  if (password.empty()) keys[3] = values[3] = nullptr;
  PGconn* c = PQconnectdbParams(keys, values, 1);
  if (PQstatus(c) == CONNECTION_OK) {
    // The server's notices ("already exists, skipping") are nothing to tell anyone.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return c;
  }
  // The message belongs to the connection, so it is turned into a string before PQfinish. The
  // connection is null when libpq could not allocate it, and PQfinish accepts that.
  error = TTeamStore::PlainReason(c ? PQerrorMessage(c) : "out of memory");
  PQfinish(c);
  return nullptr;
}

}  // namespace

// The table is searched over the whole message, since the telling words may stand on an earlier
// line, and the first row that matches decides. Without a plain wording the last line is used, cut
// after its severity: 'connection failed: FATAL:  database "x" does not exist' gives 'The database
// says: Database "x" does not exist.'
std::string TTeamStore::PlainReason(const std::string& message) {
  struct TCase {
    const char* Says;
    const char* Plain;
  };
  // The order counts. libpq's complaint about a missing root certificate file also says "does not
  // exist", so the general row must come after the particular ones.
  static const TCase kCases[] = {
      {"server closed the connection", "The connection to the database was lost."},
      {"terminating connection", "The connection to the database was lost."},
      {"no connection to the server", "The connection to the database was lost."},
      {"password authentication failed", "The database refused the user name or password."},
      {"no password supplied", "The database asks for a password."},
      {"could not translate host name", "The database server's name cannot be found."},
      {"certificate verify failed", "The database server's certificate cannot be verified."},
      {"server certificate for", "The database server's certificate is for another name."},
      {"root certificate file", "No root certificate to verify the database server with."},
      {"server does not support SSL", "The database server does not offer encryption."},
      {"Connection refused", "No database server answers at that address."},
      {"No such file or directory", "No database server answers at that address."},
      {"timeout expired", "The database server did not answer in time."},
      {"timed out", "The database server did not answer in time."},
      {"no pg_hba.conf entry", "The database server does not let this computer or user in."},
      {"too many connections", "The database server has too many connections."},
      {"does not exist", nullptr},  // the server's own words name what is missing
  };
  // libpq's last line says it in the server's words: "FATAL:  database "x" does not exist".
  std::string last = message;
  while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
  if (const std::size_t nl = last.rfind('\n'); nl != std::string::npos) last = last.substr(nl + 1);
  for (const char* prefix : {"FATAL:  ", "ERROR:  "})
    if (const std::size_t at = last.find(prefix); at != std::string::npos)
      last = last.substr(at + std::char_traits<char>::length(prefix));
  for (const TCase& c : kCases)
    if (message.find(c.Says) != std::string::npos) {
      // A null Plain ends the search and leaves the answer to the server's own line below.
      if (!c.Plain) break;
      return c.Plain;
    }
  if (last.empty()) return "The database cannot be reached.";
  // toupper is defined for unsigned char values and EOF, so a byte above 127 must not reach it as
  // a negative char.
  last[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
  return "The database says: " + last + (last.back() == '.' ? "" : ".");
}

// Both steps leave FConn null when they fail, so Usable() covers the connection and the schema
// alike. Migrate closes what Connect opened if the tables cannot be used.
TTeamStore::TTeamStore(const std::string& conninfo, const std::string& password) {
  FConn = Connect(conninfo, password, FError);
  if (FConn) Migrate();
}

TTeamStore::~TTeamStore() { PQfinish(FConn); }

// The status and the message are read first, because closing the connection frees both. A
// connection that still works is kept, so one refused statement does not make the store unusable;
// after a lost one the methods here that check FConn return at once.
void TTeamStore::Fail(const std::string& what) {
  const bool lost = PQstatus(FConn) != CONNECTION_OK;
  std::string message = PQerrorMessage(FConn);
  // A lost connection is told without what was being done. Otherwise the two are joined, as in
  // "The records cannot be written to the team database: The database says: Permission denied for
  // table audit."
  FError = lost ? PlainReason(message) : what + PlainReason(message);
  if (lost) {
    PQfinish(FConn);
    FConn = nullptr;
  }
}

// This goes through the whole constructor, so a successful test also creates or updates the
// tables. The connection closes on return, and the result is a string of its own that outlives the
// store.
std::string TTeamStore::Test(const std::string& conninfo, const std::string& password) {
  TTeamStore store(conninfo, password);
  return store.Usable() ? "" : store.Error();
}

// All of it runs in one transaction, from BEGIN to the COMMIT at the end, and the advisory lock is
// released with that transaction. A failure on the way closes the connection, so no half-made
// schema stays behind.
void TTeamStore::Migrate() {
  // One console makes the schema while the others wait for it (the lock's key: "BCST").
  const char* const steps[] = {
      "BEGIN", "SELECT pg_advisory_xact_lock(1111704404)",
      "CREATE TABLE IF NOT EXISTS history_schema(version integer NOT NULL)"};
  for (const char* sql : steps) {
    // BEGIN and CREATE TABLE answer with PGRES_COMMAND_OK, the SELECT that takes the lock with
    // PGRES_TUPLES_OK; either means the step went through.
    TResult r(PQexec(FConn, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
      return Refuse("The history's tables cannot be made: ");
  }
  // The version must be read after the lock is held: at PostgreSQL's default isolation a console
  // that waited then sees what the first one committed, and skips the steps. A table just made has
  // no row and counts as version 0.
  TResult v(PQexec(FConn, "SELECT coalesce(max(version), 0) FROM history_schema"));
  if (PQresultStatus(v.get()) != PGRES_TUPLES_OK)
    return Refuse("The history's tables cannot be read: ");
  int version = std::atoi(PQgetvalue(v.get(), 0, 0));
  // Tables of an unknown later layout are left alone. Closing the connection also rolls back the
  // open transaction and gives the lock free.
  if (version > kSchemaVersion) {
    FError = "The team database's history is of a newer version (" + std::to_string(version) +
             ") than this program knows.";
    PQfinish(FConn);
    FConn = nullptr;
    return;
  }
  std::string sql;
  // A schema up to date is left as it is: a role that may not delete still reads and adds.
  if (version < kSchemaVersion) sql = "CREATE EXTENSION IF NOT EXISTS pg_trgm;";
  // From version 1 this adds kMigrations[1] alone; from 0 it adds both steps in order. The
  // extension comes before them because their gin_trgm_ops indexes need it.
  for (; version < kSchemaVersion; ++version) sql += kMigrations[version];
  if (!sql.empty())
    sql += "DELETE FROM history_schema; INSERT INTO history_schema VALUES(" +
           std::to_string(kSchemaVersion) + ");";
  // COMMIT travels in the same string as the steps. When one of them fails the server skips the
  // rest, COMMIT included, and PQexec returns the error; when all succeed it returns the result of
  // the last command. With nothing to bring up to date, this just ends the transaction.
  sql += "COMMIT";
  TResult done(PQexec(FConn, sql.c_str()));
  if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
    Refuse("The history's tables cannot be made: ");
}

// Unlike Fail, this gives up a connection that still works, since its transaction has failed and
// would refuse further statements. If Fail has closed it already, FConn is null here and PQfinish
// does nothing.
void TTeamStore::Refuse(const std::string& what) {
  Fail(what);
  PQfinish(FConn);  // its transaction rolled back with it
  FConn = nullptr;
}

// 0 stands for no connection, a failed read and an empty table alike; Error() is not changed by
// it.
int TTeamStore::SchemaVersion() {
  if (!FConn) return 0;
  TResult r(PQexec(FConn, "SELECT max(version) FROM history_schema"));
  return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0)) : 0;
}

// One INSERT carries the whole batch, so either it is taken or nothing of it is. PostgreSQL allows
// 65535 parameters in a statement; at sixteen a record that makes 4095 records at most, and a
// larger batch returns -1.
std::int64_t TTeamStore::Write(const std::vector<TTeamRecord>& records) {
  if (!FConn) return -1;
  if (records.empty()) return 0;
  std::string sql =
      "INSERT INTO audit(console_id, local_id, operator, at_ms, profile, host, port, kind, bytes,"
      " target_name, target_userid, target_wonid, target_address, source_name, source_file,"
      " automatic) VALUES";
  std::vector<std::string> values;
  // Runs alongside values, one flag for each, because an empty string cannot stand for SQL NULL:
  // an empty text is stored as such.
  std::vector<bool> null;
  values.reserve(records.size() * (kAuditColumns + 1));
  auto add = [&](std::string v, bool isNull = false) {
    values.push_back(std::move(v));
    null.push_back(isNull);
  };
  int n = 0;
  for (const TTeamRecord& r : records) {
    const TAuditRecord& a = r.Audit;
    sql += n ? ",(" : "(";
    // The count n runs on over the records, so the first takes $1 to $16 and the second $17 to
    // $32. It also tells the first record, which needs no comma before it.
    for (int i = 0; i <= kAuditColumns; ++i) sql += (i ? ",$" : "$") + std::to_string(++n);
    sql += ")";
    // The calls from here on must keep the order of the column list above, as the placeholders are
    // matched by position alone. The console's id goes in without ToText, and Actions reads it
    // back without FromText.
    add(r.ConsoleId);
    add(std::to_string(r.LocalId));
    add(ToText(r.Operator));
    add(std::to_string(a.AtMs));
    add(ToText(a.Profile));
    add(ToText(a.Host));
    add(std::to_string(a.Port));
    add(ToText(a.Kind));
    add(ToText(a.Bytes));
    // Without a target all four columns become NULL, and Actions takes a NULL target_name to mean
    // that there was none. A target whose name is empty is stored as an empty text and so remains
    // a target.
    for (const std::string* t :
         {&a.Target.UserName, &a.Target.UserId, &a.Target.WonId, &a.Target.UserIp})
      add(ToText(*t), !a.HasTarget);
    // One of the two is enough to store both, the other then as an empty text; NULL in both means
    // that the record names no source.
    const bool source = !a.SourceName.empty() || !a.SourceFile.empty();
    add(ToText(a.SourceName), !source);
    add(ToText(a.SourceFile), !source);
    add(a.Automatic ? "true" : "false");
  }
  // The primary key decides what is a duplicate, also between two records of the same batch.
  // Skipped rows are not in the count the server returns: ten records of which three are known
  // give 7.
  sql += " ON CONFLICT (console_id, local_id) DO NOTHING";
  // The pointers are taken once values is complete. Taken earlier, they could dangle when the
  // vector grew, since a short string keeps its characters inside the object that moves.
  std::vector<const char*> params(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) params[i] = null[i] ? nullptr : values[i].c_str();
  // No types are given, so the server derives them from the columns; the values go and come as
  // text, numbers and booleans too.
  TResult r(PQexecParams(FConn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                         params.data(), nullptr, nullptr, 0));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    Fail("The records cannot be written to the team database: ");
    return -1;
  }
  return std::atoll(PQcmdTuples(r.get()));
}

std::int64_t TTeamStore::AuditCount() { return Count("audit"); }

std::int64_t TTeamStore::DeleteOlderThan(std::int64_t cutMs) {
  // A record exactly at cutMs stays. When none is older the answer is 0, which differs from the -1
  // of a failed statement.
  const auto r = Query("DELETE FROM audit WHERE at_ms < $1", {std::to_string(cutMs)},
                       "The team database refused the deletion: ");
  return r ? std::atoll(PQcmdTuples(r.get())) : -1;
}

// Conditions are joined to "TRUE" with AND, so that each can be left out by itself. A placeholder
// takes its number from the size of values after the push, which keeps text and parameters in step
// even if the caller has put values there already.
std::string TTeamStore::ActionsWhere(const THistoryFilter& f, std::vector<std::string>& values) {
  auto param = [&](std::string v) {
    values.push_back(std::move(v));
    return "$" + std::to_string(values.size());
  };
  std::string where = "TRUE";
  if (!f.Text.empty()) {
    // One parameter serves all four columns. For a record without a target the three target
    // columns are NULL and cannot match, which leaves the bytes to decide.
    const std::string p = param(Anywhere(f.Text));
    where += " AND (bytes ILIKE " + p + " OR target_name ILIKE " + p + " OR target_wonid ILIKE " +
             p + " OR target_address ILIKE " + p + ")";
  }
  // The flag decides, not the text: with ByProfile set, an empty profile looks for records whose
  // profile is empty.
  if (f.ByProfile) where += " AND profile = " + param(ToText(f.Profile));
  if (f.ByOperator) where += " AND operator = " + param(ToText(f.Operator));
  // The range includes its start and excludes its end, so two ranges that meet share no record. 0
  // leaves that side open.
  if (f.FromMs) where += " AND at_ms >= " + param(std::to_string(f.FromMs));
  if (f.ToMs) where += " AND at_ms < " + param(std::to_string(f.ToMs));
  if (!f.Automatic) where += " AND NOT automatic";
  return where;
}

std::vector<TTeamRecord> TTeamStore::Actions(const TTeamFilter& filter, int limit) {
  std::vector<TTeamRecord> out;
  if (!FConn) return out;
  std::vector<std::string> values;
  // The operator of the team filter replaces the one in Base, even when it is switched off; an
  // operator set in Base has no effect here.
  THistoryFilter f = filter.Base;
  f.ByOperator = filter.ByOperator;
  f.Operator = filter.Operator;
  const std::string where = ActionsWhere(f, values);
  // Goes on with the numbering where ActionsWhere stopped: after a text and a profile as $1 and
  // $2, the limit becomes $3.
  auto param = [&](std::string v) {
    values.push_back(std::move(v));
    return "$" + std::to_string(values.size());
  };
  // The rows below are read by column number, so a change to this list must be carried over there.
  // Console and local id settle the order of records with the same time, so that a limit cuts at
  // the same place each time.
  const std::string sql =
      "SELECT console_id, local_id, operator, at_ms, profile, host, port, kind, bytes,"
      " target_name, target_userid, target_wonid, target_address, source_name, source_file,"
      " automatic, target_name IS NOT NULL FROM audit WHERE " +
      where + " ORDER BY at_ms DESC, console_id, local_id DESC LIMIT " +
      param(std::to_string(limit));
  const auto r = Query(sql, values, "The team database cannot be searched: ");
  // A failed search looks like one without matches; Error() holds the reason.
  if (!r) return out;
  for (int row = 0; row < PQntuples(r.get()); ++row) {
    // libpq gives an empty string for NULL, so the fields of an absent target or source come out
    // empty without a test.
    auto text = [&](int column) { return FromText(PQgetvalue(r.get(), row, column)); };
    TTeamRecord t;
    t.ConsoleId = PQgetvalue(r.get(), row, 0);
    t.LocalId = std::atoll(PQgetvalue(r.get(), row, 1));
    t.Operator = text(2);
    TAuditRecord& a = t.Audit;
    a.AtMs = std::atoll(PQgetvalue(r.get(), row, 3));
    a.Profile = text(4);
    a.Host = text(5);
    a.Port = std::atoi(PQgetvalue(r.get(), row, 6));
    a.Kind = text(7);
    a.Bytes = text(8);
    // Booleans arrive as "t" or "f". This one is the computed column at the end of the list, which
    // keeps a target with an empty name apart from no target.
    a.HasTarget = *PQgetvalue(r.get(), row, 16) == 't';
    a.Target.UserName = text(9);
    a.Target.UserId = text(10);
    a.Target.WonId = text(11);
    a.Target.UserIp = text(12);
    a.SourceName = text(13);
    a.SourceFile = text(14);
    a.Automatic = *PQgetvalue(r.get(), row, 15) == 't';
    out.push_back(std::move(t));
  }
  return out;
}

// A column name cannot be a bound parameter, so it is put into the statement as it is; it must be
// a fixed name from the code, as in the two calls below, and not a text from outside.
std::vector<std::string> TTeamStore::Distinct(const char* column) {
  std::vector<std::string> out;
  if (!FConn) return out;
  const std::string sql = std::string("SELECT DISTINCT ") + column + " FROM audit WHERE " + column +
                          " IS NOT NULL ORDER BY 1";
  TResult r(PQexec(FConn, sql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    Fail("The team database cannot be read: ");
    return out;
  }
  for (int row = 0; row < PQntuples(r.get()); ++row)
    out.push_back(FromText(PQgetvalue(r.get(), row, 0)));
  return out;
}

std::vector<std::string> TTeamStore::Operators() { return Distinct("operator"); }
std::vector<std::string> TTeamStore::Profiles() { return Distinct("profile"); }
