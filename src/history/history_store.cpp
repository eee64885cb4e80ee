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

#include "core/private_file.h"
#include "db/sqlite_db.h"
#include "history/history_rule.h"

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
  } catch (const EDbDamaged& e) {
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
    throw EDbError("The history folder \"" + folder.toStdString() + "\" cannot be made.");
  MakePrivate(folder.toLocal8Bit().toStdString());
  {
    // Made or checked here without following a link; SQLite then opens it the same way.
    const TPrivateFile file(FFile, TPrivateFile::TOpen::Write, "history file");
    if (!file.Opened()) throw EDbError(file.Error());
  }
  if (const std::string link = CompanionLinkRefused("history file", FFile); !link.empty())
    throw EDbError(link);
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
      throw EDbError("The history file \"" + FFile + "\" is of a newer version (" +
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
