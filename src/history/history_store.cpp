// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/private_file.h"
#include "history/history_rule.h"
#include "settings/core/sqlite_db.h"
#include "settings/key_store.h"

namespace {

using TStatement = TSqliteDb::TStatement;

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Each step brings the schema from its index to the next version.
const char* const kMigrations[] = {
    // 0 -> 1: the command history of the Say and Execute lines.
    "CREATE TABLE command_history(id INTEGER PRIMARY KEY, profile BLOB NOT NULL,"
    " edit TEXT NOT NULL, line BLOB NOT NULL, at_ms INTEGER NOT NULL);"
    "CREATE INDEX command_history_edit ON command_history(profile, edit, id);",
    // 1 -> 2: the audit trail and the player history.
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
    "CREATE INDEX player_sessions_start ON player_sessions(start_ms);",
    // 2 -> 3: the search index (trigrams) of the audit trail and of the players. The audit
    // records keep their bytes: the index holds no copy of them (its columns are named apart
    // so that it can be joined to the records). A player's row in it holds his WON ID and
    // every name and address he had, one a line; the triggers note the players whose row is
    // to be written again (a new player, a new name or address: a last name is always one of
    // the names), and the store writes it before it commits. Records already there
    // form the backlog, indexed in slices after the file is open.
    "CREATE VIRTUAL TABLE audit_search USING fts5(command, name, wonid, address, content='',"
    " tokenize='trigram', columnsize=0);"
    "CREATE VIRTUAL TABLE player_search USING fts5(wonid, names, addresses,"
    " tokenize='trigram', columnsize=0);"
    "CREATE TABLE player_search_pending(player INTEGER PRIMARY KEY);"
    "CREATE TRIGGER players_search_new AFTER INSERT ON players BEGIN"
    " INSERT OR IGNORE INTO player_search_pending VALUES(new.id); END;"
    "CREATE TRIGGER player_names_search AFTER INSERT ON player_names BEGIN"
    " INSERT OR IGNORE INTO player_search_pending VALUES(new.player); END;"
    "CREATE TRIGGER player_addresses_search AFTER INSERT ON player_addresses BEGIN"
    " INSERT OR IGNORE INTO player_search_pending VALUES(new.player); END;"
    // Audit records with an id up to audit_below are not in the index yet; the next columns
    // tell how large the backlog was, for the progress shown. audit_in_order: whether the
    // records' ids and times run in the same order (the clock was never set back), so that
    // the index, which gives ids in order, gives the records in the order of their times.
    "CREATE TABLE search_backlog(audit_below INTEGER NOT NULL, audit_from INTEGER NOT NULL,"
    " audit_rows INTEGER NOT NULL, player_rows INTEGER NOT NULL,"
    " audit_in_order INTEGER NOT NULL);"
    "INSERT INTO search_backlog VALUES(0, 0, 0, 0, 1);",
    // 3 -> 4: the profile of each record and player in an index (within a profile, in the
    // order of the ids): the viewer's list of profiles reads one entry of it per profile,
    // and the records of a profile that has few of them are read without passing over the
    // others. On a file of a million records it takes about a second, once, while the
    // recorder opens the file at start-up.
    "CREATE INDEX audit_profile ON audit(profile);"
    "CREATE INDEX players_profile ON players(profile);",
    // 4 -> 5: a session is the player's stay on the server, not one connection of a console.
    // Files from before kept one session per connection (every reconnect and every CLI run
    // began one) and did not know when a stay began: sessions of the same player on the same
    // server that follow each other within kOldStayGapMs are one stay. The player's count and
    // total time lose what the merge takes away; sessions that retention deleted stay counted.
    "CREATE TEMP TABLE stay AS WITH s AS (SELECT id, player, server, start_ms, end_ms,"
    " max(coalesce(end_ms, start_ms)) OVER (PARTITION BY player, server ORDER BY start_ms, id"
    " ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS reach FROM player_sessions)"
    " SELECT id, player, server, start_ms, end_ms, sum(CASE WHEN reach IS NULL OR start_ms >"
    " reach + 90000 THEN 1 ELSE 0 END) OVER (PARTITION BY player, server ORDER BY start_ms,"
    " id) AS grp FROM s;"
    "CREATE TEMP TABLE stay_whole AS SELECT min(id) AS keep, player, server, grp,"
    " count(*) AS n, min(start_ms) AS start_ms, max(end_ms) AS end_ms,"
    " sum(CASE WHEN end_ms IS NULL THEN 0 ELSE (end_ms - start_ms) / 1000 END) AS old_s"
    " FROM stay GROUP BY player, server, grp HAVING count(*) > 1;"
    "UPDATE players SET sessions = max(1, sessions - (SELECT sum(n - 1) FROM stay_whole w"
    " WHERE w.player = players.id)), total_s = max(0, total_s + (SELECT sum(coalesce((end_ms"
    " - start_ms) / 1000, 0) - old_s) FROM stay_whole w WHERE w.player = players.id))"
    " WHERE id IN (SELECT player FROM stay_whole);"
    "DELETE FROM player_sessions WHERE id IN (SELECT s.id FROM stay s JOIN stay_whole w ON"
    " s.player = w.player AND s.server IS w.server AND s.grp = w.grp WHERE s.id <> w.keep);"
    "UPDATE player_sessions SET start_ms = (SELECT start_ms FROM stay_whole WHERE keep ="
    " player_sessions.id), end_ms = (SELECT end_ms FROM stay_whole WHERE keep ="
    " player_sessions.id) WHERE id IN (SELECT keep FROM stay_whole);"
    "DROP TABLE stay;"
    "DROP TABLE stay_whole;"
    "CREATE INDEX player_sessions_stay ON player_sessions(player, start_ms);",
    // 5 -> 6: the audit trail and the players in the order of each column that the viewer
    // sorts by, so that a page of a text that many records hold is read in that order up to
    // its end rather than all of them read and sorted. And the records of brindlecast-cli
    // runs given a daemon's address rather than a profile are known by that address, as
    // those of later runs are.
    "UPDATE audit SET profile = CAST(host || ':' || port AS BLOB)"
    " WHERE coalesce(length(profile), 0) = 0 AND length(host) > 0;"
    "CREATE INDEX audit_kind ON audit(kind);"
    "CREATE INDEX audit_bytes ON audit(bytes);"
    "CREATE INDEX audit_daemon ON audit(host || ':' || port);"
    "CREATE INDEX audit_target_name ON audit(target_name);"
    "CREATE INDEX audit_target_userid ON audit(target_userid);"
    "CREATE INDEX audit_target_wonid ON audit(target_wonid);"
    "CREATE INDEX audit_target_address ON audit(target_address);"
    "CREATE INDEX audit_source_name ON audit(source_name);"
    "CREATE INDEX audit_source_file ON audit(source_file);"
    "CREATE INDEX players_last_name ON players(last_name);"
    "CREATE INDEX players_wonid ON players(wonid);"
    "CREATE INDEX players_last_address ON players(last_address);"
    "CREATE INDEX players_server ON players(server);"
    "CREATE INDEX players_first ON players(first_ms);"
    "CREATE INDEX players_sessions ON players(sessions);"
    "CREATE INDEX players_total ON players(total_s);"
    "CREATE INDEX players_best_frags ON players(best_frags);"
    "CREATE INDEX players_kicks ON players(kicks);"
    "CREATE INDEX players_bans ON players(bans);",
    // 6 -> 7: whether the client sent the line on its own (the text mode at start, the map
    // list for completion); the records already there were all the operator's. The viewer
    // shows and sorts the kind with that mark: its index is of the kind as shown.
    "ALTER TABLE audit ADD COLUMN automatic INTEGER NOT NULL DEFAULT 0;"
    "DROP INDEX audit_kind;"
    "CREATE INDEX audit_kind ON audit(kind || iif(automatic, ' (automatic)', ''));",
    // 7 -> 8: what changed in the player history, in the order it changed, for the team's
    // database: one entry per player (kind 0) and session (kind 1), moved to the end at each
    // change (its number never given again), so that a forwarder sends what changed past the
    // last number it sent. What was there before is all of it changed. (No INSERT OR REPLACE:
    // an upsert that fires the trigger would impose its own conflict handling on it.)
    "CREATE TABLE team_pending(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,"
    " row INTEGER NOT NULL, UNIQUE(kind, row));"
    "CREATE TRIGGER players_team_new AFTER INSERT ON players BEGIN"
    " DELETE FROM team_pending WHERE kind = 0 AND row = new.id;"
    " INSERT INTO team_pending(kind, row) VALUES(0, new.id); END;"
    "CREATE TRIGGER players_team_changed AFTER UPDATE ON players BEGIN"
    " DELETE FROM team_pending WHERE kind = 0 AND row = new.id;"
    " INSERT INTO team_pending(kind, row) VALUES(0, new.id); END;"
    "CREATE TRIGGER player_sessions_team_new AFTER INSERT ON player_sessions BEGIN"
    " DELETE FROM team_pending WHERE kind = 1 AND row = new.id;"
    " INSERT INTO team_pending(kind, row) VALUES(1, new.id); END;"
    "CREATE TRIGGER player_sessions_team_changed AFTER UPDATE ON player_sessions BEGIN"
    " DELETE FROM team_pending WHERE kind = 1 AND row = new.id;"
    " INSERT INTO team_pending(kind, row) VALUES(1, new.id); END;"
    "CREATE TRIGGER player_sessions_team_gone AFTER DELETE ON player_sessions BEGIN"
    " DELETE FROM team_pending WHERE kind = 1 AND row = old.id; END;"
    "INSERT INTO team_pending(kind, row) SELECT 0, id FROM players ORDER BY id;"
    "INSERT INTO team_pending(kind, row) SELECT 1, id FROM player_sessions ORDER BY id;",
    // 8 -> 9: ids of audit records and sessions are never given again, not even after
    // retention deleted the newest (history_ids: the greatest it deleted), so that the team's
    // database, which knows them by their id, can miss and double none. And what was
    // forwarded to it (team_forward, made here so that retention can read it at any time).
    "CREATE TABLE history_ids(audit INTEGER NOT NULL, sessions INTEGER NOT NULL);"
    "INSERT INTO history_ids SELECT (SELECT coalesce(max(id), 0) FROM audit),"
    " (SELECT coalesce(max(id), 0) FROM player_sessions);"
    "CREATE TABLE IF NOT EXISTS team_forward(database BLOB PRIMARY KEY, console_id TEXT NOT"
    " NULL, last_id INTEGER NOT NULL);"
    "CREATE TABLE team_forward_new(database BLOB PRIMARY KEY, console_id TEXT NOT NULL,"
    " last_id INTEGER NOT NULL, last_seq INTEGER NOT NULL DEFAULT 0);"
    "INSERT INTO team_forward_new(database, console_id, last_id) SELECT database, console_id,"
    " last_id FROM team_forward;"
    "DROP TABLE team_forward;"
    "ALTER TABLE team_forward_new RENAME TO team_forward;",
};
static_assert(sizeof kMigrations / sizeof *kMigrations == THistoryStore::kSchemaVersion);
static_assert(THistoryStore::kOldStayGapMs == 90000, "the merge of step 4 -> 5 writes it out");

// Every record into the backlog of the search index (the index itself empty).
const char* const kBacklogEverything =
    "INSERT OR IGNORE INTO player_search_pending SELECT id FROM players;"
    "UPDATE search_backlog SET audit_below=(SELECT coalesce(max(id), 0) FROM audit),"
    " audit_from=(SELECT coalesce(max(id), 0) FROM audit), audit_rows=(SELECT count(*) FROM"
    " audit), player_rows=(SELECT count(*) FROM player_search_pending), audit_in_order=1;";

// An address without its port.
std::string Host(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

// How long a player has been on the server, from a row's Time ("SS", "M:SS", "H:MM:SS"):
// seconds, or -1 when the daemon sent nothing that reads as a time.
std::int64_t OnlineSeconds(const std::string& text) {
  std::int64_t total = 0;
  std::int64_t part = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      part = (part < 0 ? 0 : part * 10) + (c - '0');
      if (part > 100000000) return -1;
    } else if (c == ':' && part >= 0) {
      total = total * 60 + part;
      part = -1;
    } else {
      return -1;
    }
  }
  return part < 0 ? -1 : total * 60 + part;
}

std::int64_t Frags(const std::string& text) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return end && end != text.c_str() ? v : 0;
}

}  // namespace

std::string THistoryStore::DataFolder() {
  std::string data = EnvOrEmpty("XDG_DATA_HOME");
  if (data.empty()) data = EnvOrEmpty("HOME") + "/.local/share";
  return data + "/Velmarch/quorrad-client";
}

std::string THistoryStore::DefaultFile() { return DataFolder() + "/history.db"; }

bool THistoryStore::MayKeep(const std::string& line) { return !THistoryRule::PasswordLine(line); }

THistoryStore::THistoryStore(const std::string& file) : FFile(file) {
  try {
    Open();
  } catch (const EKeyStoreDamaged& e) {
    // Kept for whoever wants to look at it; the history starts again.
    const std::string aside =
        FFile + ".damaged-" +
        QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
    FDb.reset();
    std::rename(FFile.c_str(), aside.c_str());
    for (const char* extra : {"-wal", "-shm"}) std::remove((FFile + extra).c_str());
    FNotice =
        std::string(e.what()) + " It was moved to \"" + aside + "\" and a new history was started.";
    try {
      Open();
    } catch (const EBrindlecastError& again) {
      FDb.reset();
      FNotice += std::string(" ") + again.what();
    }
  } catch (const EBrindlecastError& e) {
    FDb.reset();
    FNotice = std::string("The history cannot be kept, the console works without it: ") + e.what();
  }
}

THistoryStore::~THistoryStore() = default;

void THistoryStore::Open() {
  const QString folder = QString::fromLocal8Bit(FFile.c_str()).section('/', 0, -2);
  if (!folder.isEmpty() && !QDir().mkpath(folder))
    throw EKeyStoreError("The history folder \"" + folder.toStdString() + "\" cannot be made.");
  MakePrivate(folder.toLocal8Bit().toStdString());
  {
    // Made or checked here without following a link; SQLite then opens it the same way.
    const TPrivateFile file(FFile, TPrivateFile::TOpen::Write, "history file");
    if (!file.Opened()) throw EKeyStoreError(file.Error());
  }
  if (const std::string link = CompanionLinkRefused("history file", FFile); !link.empty())
    throw EKeyStoreError(link);
  FDb = std::make_unique<TSqliteDb>(FFile, TSqliteDb::TMode::ReadWrite, "history file");
  FDb->ExecWaitingForLock("PRAGMA journal_mode=WAL");
  FDb->Exec("PRAGMA synchronous=NORMAL");
  // A damaged file shows itself here rather than in the middle of the session.
  FDb->QueryInt("PRAGMA quick_check");
  Migrate();
}

int THistoryStore::SchemaVersion() const {
  return FDb ? static_cast<int>(FDb->QueryInt("PRAGMA user_version")) : 0;
}

void THistoryStore::Migrate() {
  FDb->Exec("BEGIN IMMEDIATE");
  try {
    int version = static_cast<int>(FDb->QueryInt("PRAGMA user_version"));
    if (version > kSchemaVersion)
      throw EKeyStoreError("The history file \"" + FFile + "\" is of a newer version (" +
                           std::to_string(version) + ") than this program knows.");
    const int was = version;
    for (; version < kSchemaVersion; ++version) FDb->Exec(kMigrations[version]);
    // What a file had before it had the search index is indexed after it is open.
    if (was < 3) FDb->Exec(kBacklogEverything);
    FDb->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    FDb->Exec("COMMIT");
  } catch (...) {
    FDb->TryExec("ROLLBACK");
    throw;
  }
}

void THistoryStore::ReindexAll() {
  if (!FDb) return;
  Begin();
  try {
    FDb->Exec(
        "INSERT INTO audit_search(audit_search) VALUES('delete-all');"
        "DELETE FROM player_search;");
    FDb->Exec(kBacklogEverything);
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
}

void THistoryStore::Begin() {
  if (FBatch && FDb->Writing) return;  // the batch's transaction, begun by an earlier write
  TStatement(*FDb, "BEGIN IMMEDIATE", TSqliteDb::kKept).Run();
  FDb->Writing = true;
}

void THistoryStore::Commit() {
  if (FBatch) return;  // with the batch
  TStatement(*FDb, "COMMIT", TSqliteDb::kKept).Run();
  FDb->Writing = false;
  ++FTransactions;
}

void THistoryStore::BeginBatch() { FBatch = FDb != nullptr; }

void THistoryStore::CommitBatch() {
  if (!FBatch) return;
  FBatch = false;
  // A batch that wrote nothing began no transaction.
  if (FDb->Writing) Commit();
}

void THistoryStore::Rollback() noexcept {
  FDb->TryExec("ROLLBACK");
  FDb->Writing = false;
}

void THistoryStore::AddCommand(const std::string& profile, const std::string& edit,
                               const std::string& line) {
  if (!FDb || line.empty() || !MayKeep(line)) return;
  {
    TStatement last(*FDb,
                    "SELECT line FROM command_history WHERE profile=? AND edit=? "
                    "ORDER BY id DESC LIMIT 1");
    last.Bind(1, profile).Bind(2, edit);
    if (last.Step() && last.Bytes(0) == line) return;
  }
  Begin();
  try {
    TStatement add(*FDb, "INSERT INTO command_history(profile, edit, line, at_ms) VALUES(?,?,?,?)");
    add.Bind(1, profile)
        .Bind(2, edit)
        .Bind(3, line)
        .Bind(4, static_cast<std::int64_t>(QDateTime::currentMSecsSinceEpoch()));
    add.Run();
    TStatement trim(*FDb,
                    "DELETE FROM command_history WHERE profile=?1 AND edit=?2 AND id <= "
                    "(SELECT id FROM command_history WHERE profile=?1 AND edit=?2 "
                    "ORDER BY id DESC LIMIT 1 OFFSET ?3)");
    trim.Bind(1, profile).Bind(2, edit).Bind(3, static_cast<std::int64_t>(kCommandsKept));
    trim.Run();
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
}

std::vector<std::string> THistoryStore::Commands(const std::string& profile,
                                                 const std::string& edit) {
  std::vector<std::string> lines;
  if (!FDb) return lines;
  TStatement q(*FDb, "SELECT line FROM command_history WHERE profile=? AND edit=? ORDER BY id");
  q.Bind(1, profile).Bind(2, edit);
  while (q.Step()) lines.push_back(q.Bytes(0));
  return lines;
}

void THistoryStore::ClearCommands(const std::string& profile) {
  if (!FDb) return;
  TStatement del(*FDb, "DELETE FROM command_history WHERE profile=?");
  del.Bind(1, profile);
  del.Run();
}

void THistoryStore::WriteAudit(const std::vector<TAuditRecord>& records) {
  if (!FDb || records.empty()) return;
  Begin();
  try {
    TStatement add(*FDb,
                   "INSERT INTO audit(at_ms, profile, host, port, kind, bytes, target_name,"
                   " target_userid, target_wonid, target_address, source_name, source_file,"
                   " automatic, id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    std::int64_t next = FDb->QueryInt(
        "SELECT max(coalesce((SELECT max(id) FROM audit), 0), audit) + 1 FROM history_ids");
    std::int64_t first = 0;
    std::int64_t latest = FDb->QueryInt("SELECT coalesce(max(at_ms), 0) FROM audit");
    bool inOrder = true;
    for (const TAuditRecord& r : records) {
      inOrder &= r.AtMs >= latest;
      latest = std::max(latest, r.AtMs);
      TStatement& one = add;
      one.Reset();
      one.Bind(1, r.AtMs).Bind(2, r.Profile).Bind(3, r.Host).Bind(4, std::int64_t{r.Port});
      one.Bind(5, r.Kind).Bind(6, r.Bytes).Bind(13, std::int64_t{r.Automatic}).Bind(14, next++);
      if (r.HasTarget) {
        one.Bind(7, r.Target.UserName).Bind(8, r.Target.UserId).Bind(9, r.Target.WonId);
        one.Bind(10, r.Target.UserIp);
      }
      if (!r.SourceName.empty() || !r.SourceFile.empty())
        one.Bind(11, r.SourceName).Bind(12, r.SourceFile);
      one.Run();
      if (!first) first = FDb->LastInsertId();
    }
    // Ids that the backlog still has to come to (all older ones deleted) are left to it.
    IndexAudit(std::max(first, AuditBacklogBelow() + 1), FDb->LastInsertId());
    if (!inOrder) FDb->Exec("UPDATE search_backlog SET audit_in_order=0");
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
}

std::vector<std::string> THistoryStore::Profiles() {
  std::vector<std::string> out;
  if (!FDb) return out;
  // Each table's profiles through its index, one step each: the next profile is the least
  // one above the one before (min() passes over the records without one).
  auto steps = [](const char* name, const char* table) {
    return std::string(name) + "(p) AS (SELECT min(profile) FROM " + table +
           " UNION ALL SELECT (SELECT min(profile) FROM " + table + " WHERE profile > " + name +
           ".p) FROM " + name + " WHERE " + name + ".p IS NOT NULL)";
  };
  const std::string sql = "WITH RECURSIVE " + steps("a", "audit") + ", " + steps("b", "players") +
                          " SELECT p FROM a WHERE p IS NOT NULL UNION"
                          " SELECT p FROM b WHERE p IS NOT NULL ORDER BY 1";
  TStatement q(*FDb, sql.c_str());
  while (q.Step()) out.push_back(q.Bytes(0));
  return out;
}

std::int64_t THistoryStore::AuditCount() {
  return FDb ? FDb->QueryInt("SELECT count(*) FROM audit") : 0;
}

std::string THistoryStore::PlayerKey(const TUserInfo& user) {
  if (!user.WonId.empty() && user.WonId != "0") return user.WonId;
  return user.UserName + "|" + Host(user.UserIp);
}

THistoryStore::TSeen& THistoryStore::Seen(const std::string& profile) {
  for (auto& [p, seen] : FSeen)
    if (p == profile) return seen;
  FSeen.emplace_back(profile, TSeen{});
  return FSeen.back().second;
}

// The statements that each row of a player table runs, prepared once and kept.
struct THistoryStore::TPlayerWrites {
  explicit TPlayerWrites(TSqliteDb& db)
      : Up(db,
           "INSERT INTO players(key, wonid, last_name, last_address, profile, server,"
           " first_ms, last_ms, best_frags) VALUES(?1,?2,?3,?4,?5,?6,?7,?7,?8)"
           " ON CONFLICT(key) DO UPDATE SET last_name=?3, last_address=?4, profile=?5,"
           " server=?6, last_ms=?7, best_frags=max(best_frags, ?8)",
           TSqliteDb::kKept),
        Id(db, "SELECT id FROM players WHERE key=?", TSqliteDb::kKept),
        Name(db,
             "INSERT INTO player_names(player, name, first_ms, last_ms) VALUES(?1,?2,?3,?3)"
             " ON CONFLICT DO UPDATE SET last_ms=?3",
             TSqliteDb::kKept),
        Address(db,
                "INSERT INTO player_addresses(player, address, first_ms, last_ms)"
                " VALUES(?1,?2,?3,?3) ON CONFLICT DO UPDATE SET last_ms=?3",
                TSqliteDb::kKept) {}
  TStatement Up, Id, Name, Address;
};

std::int64_t THistoryStore::PlayerId(TPlayerWrites& w, const TUserInfo& user,
                                     const std::string& profile, const std::string& server,
                                     std::int64_t nowMs) {
  const std::string key = PlayerKey(user);
  const std::string address = Host(user.UserIp);
  w.Up.Reset();
  w.Up.Bind(1, key).Bind(2, user.WonId).Bind(3, user.UserName).Bind(4, address);
  w.Up.Bind(5, profile).Bind(6, server).Bind(7, nowMs).Bind(8, Frags(user.Frags));
  w.Up.Run();
  w.Id.Reset();
  w.Id.Bind(1, key);
  w.Id.Step();
  const std::int64_t playerId = w.Id.Int(0);
  for (auto& [seen, value] :
       {std::pair{&w.Name, &user.UserName}, std::pair{&w.Address, &address}}) {
    seen->Reset();
    seen->Bind(1, playerId).Bind(2, *value).Bind(3, nowMs);
    seen->Run();
  }
  return playerId;
}

void THistoryStore::SeePlayers(const std::string& profile, const std::string& server,
                               const TUserInfos& users, std::int64_t nowMs) {
  if (!FDb) return;
  TSeen& seen = Seen(profile);
  std::vector<std::string> rows;
  rows.reserve(users.size());
  for (const TUserInfo& u : users)
    rows.push_back(PlayerKey(u) + '\x1f' + u.UserName + '\x1f' + Host(u.UserIp) + '\x1f' + u.Frags);
  std::sort(rows.begin(), rows.end());
  if (rows == seen.Rows) return;  // nothing that the history keeps has changed

  // Who came or took another name or address (written in whole), who only reached more
  // frags than his best (that alone), who left.
  std::vector<const TUserInfo*> whole;
  std::vector<std::pair<TSeenPlayer*, std::int64_t>> better;
  std::set<std::string> present;
  for (const TUserInfo& u : users) {
    std::string key = PlayerKey(u);
    if (present.count(key)) continue;
    auto was = seen.Open.find(key);
    present.insert(std::move(key));
    if (was == seen.Open.end() || was->second.Name != u.UserName ||
        was->second.Address != Host(u.UserIp)) {
      whole.push_back(&u);
    } else if (Frags(u.Frags) > was->second.BestFrags) {
      better.emplace_back(&was->second, Frags(u.Frags));
    }
  }
  std::vector<std::string> left;
  for (const auto& [key, player] : seen.Open)
    if (!present.count(key)) left.push_back(key);
  if (whole.empty() && better.empty() && left.empty()) {
    seen.Rows = std::move(rows);
    return;
  }
  // With a write at least kRefreshMs after the last such, whoever stays is seen last now
  // too: a program that is killed leaves their last time little behind.
  const bool due = nowMs - seen.RefreshedMs >= kRefreshMs;

  Begin();
  try {
    std::vector<std::int64_t> touched;
    if (!better.empty()) {
      // One statement for all of them: a CASE of bound ids and frags.
      std::string sql = "UPDATE players SET best_frags=max(best_frags, CASE id";
      for (std::size_t i = 0; i < better.size(); ++i) sql += " WHEN ? THEN ?";
      sql += " END) WHERE id IN (";
      for (std::size_t i = 0; i < better.size(); ++i) sql += i ? ",?" : "?";
      sql += ")";
      TStatement best(*FDb, sql.c_str());
      int n = 1;
      for (const auto& [player, frags] : better) best.Bind(n++, player->Id).Bind(n++, frags);
      for (const auto& [player, frags] : better) best.Bind(n++, player->Id);
      best.Run();
    }
    if (due)
      for (const auto& [key, player] : seen.Open) touched.push_back(player.Id);
    std::vector<std::pair<std::string, TSeenPlayer>> came;
    if (!whole.empty()) {
      TPlayerWrites writes(*FDb);
      for (const TUserInfo* u : whole) {
        const std::string key = PlayerKey(*u);
        TSeenPlayer player;
        player.Id = PlayerId(writes, *u, profile, server, nowMs);
        player.Name = u->UserName;
        player.Address = Host(u->UserIp);
        TStatement best(*FDb, "SELECT best_frags FROM players WHERE id=?", TSqliteDb::kKept);
        best.Bind(1, player.Id);
        player.BestFrags = best.Step() ? best.Int(0) : 0;
        auto was = seen.Open.find(key);
        player.Session = was != seen.Open.end()
                             ? was->second.Session
                             : StaySession(player.Id, profile, server, *u, nowMs);
        came.emplace_back(key, std::move(player));
      }
    }
    // Whoever left the table ends his session, seen last now under his name and address.
    for (const std::string& key : left) {
      const TSeenPlayer& player = seen.Open.at(key);
      if (!due) touched.push_back(player.Id);
      for (const auto& [sql, value] :
           {std::pair{"UPDATE player_names SET last_ms=max(last_ms,?1) WHERE player=?2 AND name=?3",
                      &player.Name},
            std::pair{"UPDATE player_addresses SET last_ms=max(last_ms,?1) WHERE player=?2 AND"
                      " address=?3",
                      &player.Address}}) {
        TStatement last(*FDb, sql, TSqliteDb::kKept);
        last.Bind(1, nowMs).Bind(2, player.Id).Bind(3, *value);
        last.Run();
      }
      EndSession(player.Session, nowMs);
    }
    TouchPlayers(touched, nowMs);
    if (!whole.empty()) IndexPlayers(1000);
    Commit();
    for (auto& [player, frags] : better) player->BestFrags = frags;
    for (const std::string& key : left) seen.Open.erase(key);
    for (auto& [key, player] : came) seen.Open[key] = std::move(player);
    // A first table counts as a refresh of its own.
    if (due || seen.Open.size() == came.size()) seen.RefreshedMs = nowMs;
    seen.Rows = std::move(rows);
  } catch (...) {
    Rollback();
    throw;
  }
}

std::int64_t THistoryStore::StaySession(std::int64_t playerId, const std::string& profile,
                                        const std::string& server, const TUserInfo& user,
                                        std::int64_t nowMs) {
  const std::int64_t online = OnlineSeconds(user.UserTime);
  const std::int64_t begin = online < 0 ? nowMs : nowMs - online * 1000;
  if (online >= 0) {
    // The stay that another console, an earlier connection or a CLI run saw began then too:
    // it goes on, counted once. Its time is counted again in whole when it ends.
    TStatement same(*FDb,
                    "SELECT id FROM player_sessions WHERE player=?1 AND server IS ?2 AND"
                    " start_ms BETWEEN ?3-?4 AND ?3+?4 ORDER BY id DESC LIMIT 1",
                    TSqliteDb::kKept);
    same.Bind(1, playerId).Bind(2, server).Bind(3, begin).Bind(4, kSameStayMs);
    if (same.Step()) {
      const std::int64_t session = same.Int(0);
      same.Reset();
      TStatement uncount(*FDb,
                         "UPDATE players SET total_s=max(0,total_s-coalesce((SELECT"
                         " (end_ms-start_ms)/1000 FROM player_sessions WHERE id=?2),0))"
                         " WHERE id=?1",
                         TSqliteDb::kKept);
      uncount.Bind(1, playerId).Bind(2, session);
      uncount.Run();
      TStatement reopen(*FDb, "UPDATE player_sessions SET end_ms=NULL WHERE id=?",
                        TSqliteDb::kKept);
      reopen.Bind(1, session);
      reopen.Run();
      return session;
    }
  }
  TStatement start(*FDb,
                   "INSERT INTO player_sessions(id, player, profile, server, start_ms)"
                   " VALUES((SELECT max(coalesce((SELECT max(id) FROM player_sessions), 0),"
                   " sessions) + 1 FROM history_ids),?,?,?,?)",
                   TSqliteDb::kKept);
  start.Bind(1, playerId).Bind(2, profile).Bind(3, server).Bind(4, begin);
  start.Run();
  const std::int64_t session = FDb->LastInsertId();
  TStatement count(*FDb, "UPDATE players SET sessions=sessions+1 WHERE id=?", TSqliteDb::kKept);
  count.Bind(1, playerId);
  count.Run();
  return session;
}

void THistoryStore::EndSession(std::int64_t session, std::int64_t nowMs) {
  // What an earlier end of the same stay counted (another console that saw him leave or
  // closed its connection first) is counted once: only the time beyond it is added.
  TStatement total(*FDb,
                   "UPDATE players SET total_s=total_s+(SELECT (max(?1,coalesce(end_ms,start_ms))"
                   "-start_ms)/1000-(coalesce(end_ms,start_ms)-start_ms)/1000 FROM"
                   " player_sessions WHERE id=?2) WHERE id=(SELECT player FROM player_sessions"
                   " WHERE id=?2)",
                   TSqliteDb::kKept);
  total.Bind(1, nowMs).Bind(2, session);
  total.Run();
  TStatement end(*FDb,
                 "UPDATE player_sessions SET end_ms=max(?1,coalesce(end_ms,start_ms)) WHERE id=?2",
                 TSqliteDb::kKept);
  end.Bind(1, nowMs).Bind(2, session);
  end.Run();
}

void THistoryStore::TouchPlayers(const std::vector<std::int64_t>& ids, std::int64_t nowMs) {
  // One kept statement run for each: mostly one or two who left, at most a table's players
  // once a minute, which costs less than a statement prepared anew for each list of ids.
  for (const std::int64_t id : ids) {
    TStatement touch(*FDb, "UPDATE players SET last_ms=max(last_ms,?1) WHERE id=?2",
                     TSqliteDb::kKept);
    touch.Bind(1, nowMs).Bind(2, id);
    touch.Run();
  }
}

void THistoryStore::EndSessions(const std::string& profile, std::int64_t nowMs) {
  if (!FDb) return;
  SeePlayers(profile, "", {}, nowMs);
  Seen(profile).Rows.clear();
}

void THistoryStore::CountAction(const TUserInfo& target, bool ban, std::int64_t nowMs) {
  if (!FDb) return;
  const std::string sql = std::string("UPDATE players SET ") +
                          (ban ? "bans=bans+1" : "kicks=kicks+1") +
                          ", last_ms=max(last_ms,?2)"
                          " WHERE key=?1";
  TStatement count(*FDb, sql.c_str());
  count.Bind(1, PlayerKey(target)).Bind(2, nowMs);
  count.Run();
}

TPlayerRecord THistoryStore::Player(const std::string& key) {
  TPlayerRecord p;
  if (!FDb) return p;
  TStatement q(*FDb,
               "SELECT id, key, wonid, last_name, last_address, profile, server, first_ms,"
               " last_ms, sessions, total_s, best_frags, kicks, bans FROM players WHERE key=?");
  q.Bind(1, key);
  if (!q.Step()) return p;
  p.Id = q.Int(0);
  p.Key = q.Bytes(1);
  p.WonId = q.Bytes(2);
  p.LastName = q.Bytes(3);
  p.LastAddress = q.Bytes(4);
  p.Profile = q.Bytes(5);
  p.Server = q.Bytes(6);
  p.FirstMs = q.Int(7);
  p.LastMs = q.Int(8);
  p.Sessions = q.Int(9);
  p.TotalSeconds = q.Int(10);
  p.BestFrags = q.Int(11);
  p.Kicks = q.Int(12);
  p.Bans = q.Int(13);
  return p;
}

std::vector<std::string> THistoryStore::PlayerNames(std::int64_t playerId) {
  std::vector<std::string> out;
  if (!FDb) return out;
  TStatement q(*FDb, "SELECT name FROM player_names WHERE player=? ORDER BY first_ms, name");
  q.Bind(1, playerId);
  while (q.Step()) out.push_back(q.Bytes(0));
  return out;
}

std::vector<std::string> THistoryStore::PlayerAddresses(std::int64_t playerId) {
  std::vector<std::string> out;
  if (!FDb) return out;
  TStatement q(*FDb,
               "SELECT address FROM player_addresses WHERE player=? ORDER BY first_ms, address");
  q.Bind(1, playerId);
  while (q.Step()) out.push_back(q.Bytes(0));
  return out;
}

std::int64_t THistoryStore::DeleteOlderThan(std::int64_t cutMs, int slice) {
  if (!FDb) return 0;
  std::int64_t deleted = 0;
  Begin();
  try {
    // Past the greatest ids that may go, ids go on (never given again).
    FDb->Exec(
        "UPDATE history_ids SET audit=max(audit, (SELECT coalesce(max(id), 0) FROM audit)),"
        " sessions=max(sessions, (SELECT coalesce(max(id), 0) FROM player_sessions))");
    // What the team's database does not have yet stays until it is forwarded (a forwarding
    // given up has last_id -1).
    const std::int64_t sentId = FDb->QueryInt(
        "SELECT coalesce(min(last_id), 9223372036854775807) FROM team_forward WHERE last_id >= 0");
    const std::int64_t sentSeq = FDb->QueryInt(
        "SELECT coalesce(min(last_seq), 9223372036854775807) FROM team_forward WHERE"
        " last_id >= 0");
    {
      // Out of the search index first, with the values it was given; what the backlog has
      // not come to is not in it.
      TStatement unindex(*FDb,
                         "INSERT INTO audit_search(audit_search, rowid, command, name, wonid,"
                         " address) SELECT 'delete', id, CAST(bytes AS"
                         " TEXT), CAST(target_name AS TEXT), CAST(target_wonid AS TEXT),"
                         " CAST(target_address AS TEXT) FROM audit WHERE id IN (SELECT id FROM"
                         " audit WHERE at_ms < ?1 AND id <= ?4 ORDER BY at_ms, id LIMIT ?2) AND"
                         " id > ?3");
      unindex.Bind(1, cutMs).Bind(2, static_cast<std::int64_t>(slice)).Bind(3, AuditBacklogBelow());
      unindex.Bind(4, sentId);
      unindex.Run();
    }
    for (const auto& [sql, held] :
         {std::pair{"DELETE FROM audit WHERE id IN (SELECT id FROM audit WHERE at_ms < ?1 AND"
                    " id <= ?3 ORDER BY at_ms, id LIMIT ?2)",
                    sentId},
          std::pair{"DELETE FROM player_sessions WHERE id IN (SELECT id FROM player_sessions"
                    " WHERE end_ms IS NOT NULL AND end_ms < ?1 AND id NOT IN (SELECT row FROM"
                    " team_pending WHERE kind = 1 AND seq > ?3) LIMIT ?2)",
                    sentSeq},
          std::pair{"DELETE FROM command_history WHERE id IN (SELECT id FROM command_history"
                    " WHERE at_ms < ?1 LIMIT ?2)",
                    std::int64_t{-1}}}) {
      TStatement del(*FDb, sql);
      del.Bind(1, cutMs).Bind(2, static_cast<std::int64_t>(slice));
      if (held >= 0) del.Bind(3, held);
      del.Run();
      deleted += FDb->Changes();
    }
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
  return deleted;
}
