// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_forwarder.h"

#include <QFile>
#include <QUuid>
#include <chrono>
#include <utility>

#include "core/app_error.h"
#include "db/sqlite_db.h"
#include "history/team_store.h"

namespace {

using TStatement = TSqliteDb::TStatement;

// A random UUID, so an id drawn when a file starts over does not meet records the database already
// holds under the old one.
std::string NewConsoleId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

}  // namespace

// Opens neither the file nor the database: each call does so when it needs them, so either may be
// away at this point and turn up later.
THistoryForwarding::THistoryForwarding(std::string file, TTeamDatabase database, int batch)
    : FFile(std::move(file)), FDatabase(std::move(database)), FBatch(batch) {}

// Defined here, where the database and store classes are complete; the header only declares them,
// and unique_ptr needs the full type to delete its object.
THistoryForwarding::~THistoryForwarding() = default;

// Opens the file once and keeps the connection; later calls return at once until an error handler
// drops FDb, after which the next call opens and checks it again.
bool THistoryForwarding::OpenFile() {
  if (FDb) return true;
  // The recorder makes the file and its tables; until it has, there is nothing to send.
  if (!QFile::exists(QString::fromLocal8Bit(FFile.c_str()))) {
    FReason = "The history file \"" + FFile + "\" is not there yet.";
    return false;
  }
  auto db = std::make_unique<TSqliteDb>(FFile, TSqliteDb::TMode::ReadWrite, "history file");
  // What was forwarded where (team_forward) is kept beside the records themselves: the file
  // moves as one. The recorder brings an older file up to it.
  if (db->QueryInt("SELECT count(*) FROM sqlite_master WHERE name IN ('audit', 'team_pending',"
                   " 'team_forward')") < 3) {
    FReason = "The history file \"" + FFile + "\" has no audit trail yet.";
    return false;
  }
  // Kept only after the three tables were found, so a file still being set up is looked at afresh
  // on the next call.
  FDb = std::move(db);
  return true;
}

// Loads the console id and both marks from the row of this connection string, and writes that row
// if it is missing or out of date. Step and Backlog call it each time, so the file, not memory,
// decides where forwarding goes on.
void THistoryForwarding::ReadState() {
  TStatement q(*FDb, "SELECT console_id, last_id, last_seq FROM team_forward WHERE database=?");
  q.Bind(1, FDatabase.ConnInfo);
  const bool known = q.Step();
  FConsoleId = known ? q.Bytes(0) : "";
  FLastId = known ? q.Int(1) : 0;
  FLastSeq = known ? q.Int(2) : 0;
  // Ends the read before the writes below, as an unfinished SELECT would keep its read transaction
  // open.
  q.Reset();
  if (!known) {
    // One console id per file: a database known by another spelling of its string (another
    // sslmode, a host by its address) gets the same records under the same ids, kept once.
    TStatement any(*FDb, "SELECT console_id FROM team_forward LIMIT 1");
    // Must come before the DELETE below, which removes the row this id is taken from. The marks
    // stay 0 here, so the whole file is sent to the newly named database.
    FConsoleId = any.Step() ? any.Bytes(0) : NewConsoleId();
    any.Reset();
    // The file forwards to one database: what another one has not been sent is not held
    // back from retention for it.
    TStatement others(*FDb, "DELETE FROM team_forward WHERE database <> ?");
    others.Bind(1, FDatabase.ConnInfo);
    others.Run();
  }
  // Ids begin again only where the newest records were deleted: those of the file now are
  // all new, and must not meet the ones the database has of this console id.
  const bool again = FDb->QueryInt("SELECT coalesce(max(id), 0) FROM audit") < FLastId;
  if (known && !again) return;
  // Example: last_id is 120 and the audit table now ends at id 5, or is empty and gives 0. Either
  // is below 120, so the file takes a new id and starts from 0. With FLastId at 0 this cannot
  // happen, so the next pass keeps the new id.
  if (again) {
    FConsoleId = NewConsoleId();
    FLastId = FLastSeq = 0;
    TStatement restart(*FDb, "UPDATE team_forward SET console_id=?, last_id=0, last_seq=0");
    restart.Bind(1, FConsoleId);
    restart.Run();
  }
  TStatement note(*FDb, "INSERT OR REPLACE INTO team_forward VALUES(?, ?, ?, ?)");
  note.Bind(1, FDatabase.ConnInfo).Bind(2, FConsoleId).Bind(3, FLastId).Bind(4, FLastSeq);
  note.Run();
}

// Sets both marks to -1 and leaves the console ids alone. If forwarding starts again, even an
// empty audit table gives 0, which is not below -1, so ReadState keeps the id and everything is
// sent from the beginning.
void THistoryForwarding::Forget(const std::string& file) {
  if (!QFile::exists(QString::fromLocal8Bit(file.c_str()))) return;
  try {
    TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
    if (db.QueryInt("SELECT count(*) FROM sqlite_master WHERE name='team_forward'"))
      db.ExecWaitingForLock("UPDATE team_forward SET last_id=-1, last_seq=-1");
  } catch (const EBrindlecastError&) {
    // A file that cannot be written holds nothing back that could go.
  }
}

// May write to the file, since ReadState makes the id on first use. On failure it gives the id
// read last, or an empty string when none was read.
std::string THistoryForwarding::ConsoleId() {
  try {
    if (OpenFile()) ReadState();
  } catch (const EBrindlecastError&) {
    FDb.reset();
  }
  return FConsoleId;
}

// Counts audit rows and change entries past the two marks without contacting the database. A
// change entry whose player or session was deleted counts too, until StepPlayers has moved past
// it.
std::int64_t THistoryForwarding::Backlog() {
  try {
    if (!OpenFile()) return -1;
    ReadState();
    TStatement q(*FDb,
                 "SELECT (SELECT count(*) FROM audit WHERE id > ?1) + (SELECT count(*) FROM"
                 " team_pending WHERE seq > ?2)");
    q.Bind(1, FLastId).Bind(2, FLastSeq);
    q.Step();
    return q.Int(0);
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return -1;
  }
}

// Keeps one connection across batches. A store that fails to connect is dropped after its error
// text is copied, so the next call tries with a new one.
bool THistoryForwarding::Reach() {
  if (FStore) return true;
  FStore = std::make_unique<TTeamStore>(FDatabase.ConnInfo, FDatabase.Password);
  if (FStore->Usable()) return true;
  FReason = FStore->Error();
  FStore.reset();
  return false;
}

// The column name goes into the SQL as text, so it must be a literal of this code, never outside
// input. Matching the console id as well leaves a row alone that has been given another id since
// ReadState.
void THistoryForwarding::Note(const char* column, std::int64_t last) {
  // Noted only now: a console killed before this sends the batch again, kept there once.
  TStatement note(*FDb, (std::string("UPDATE team_forward SET ") + column +
                         "=? WHERE database=? AND console_id=?")
                            .c_str());
  note.Bind(1, last).Bind(2, FDatabase.ConnInfo).Bind(3, FConsoleId);
  note.Run();
}

// One call sends one batch. With 2500 audit records and a batch of 1000, three calls give 1000,
// 1000 and 500; only the fourth finds no audit records and goes on to the players.
std::int64_t THistoryForwarding::Step() {
  try {
    if (!OpenFile()) return kFileAway;
    ReadState();
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return kFileAway;
  }
  const std::int64_t audit = StepAudit();
  if (audit != 0) return audit;
  std::int64_t players;
  // Ends because each such batch moves FLastSeq past its entries. Skipping them here keeps the
  // internal code from callers, who would take a negative result for a failure.
  while ((players = StepPlayers()) == kOnlyDeleted) {
  }
  return players;
}

// Reads the whole batch into memory first, so the query is closed before the database is waited
// for. The order by id matters: the last record's id becomes the mark, and everything up to it
// counts as sent.
std::int64_t THistoryForwarding::StepAudit() {
  std::vector<TTeamRecord> records;
  try {
    TStatement q(*FDb,
                 "SELECT id, at_ms, profile, host, port, kind, bytes, target_name, target_userid,"
                 " target_wonid, target_address, source_name, source_file, automatic FROM audit"
                 " WHERE id > ? ORDER BY id LIMIT ?");
    q.Bind(1, FLastId).Bind(2, static_cast<std::int64_t>(FBatch));
    while (q.Step()) {
      TTeamRecord r;
      r.ConsoleId = FConsoleId;
      r.LocalId = q.Int(0);
      r.Operator = FDatabase.Operator;
      TAuditRecord& a = r.Audit;
      a.AtMs = q.Int(1);
      a.Profile = q.Bytes(2);
      a.Host = q.Bytes(3);
      a.Port = static_cast<int>(q.Int(4));
      a.Kind = q.Bytes(5);
      a.Bytes = q.Bytes(6);
      a.HasTarget = q.Type(7) != SQLITE_NULL;
      a.Target.UserName = q.Bytes(7);
      a.Target.UserId = q.Bytes(8);
      a.Target.WonId = q.Bytes(9);
      a.Target.UserIp = q.Bytes(10);
      a.SourceName = q.Bytes(11);
      a.SourceFile = q.Bytes(12);
      a.Automatic = q.Int(13) != 0;
      records.push_back(std::move(r));
    }
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return kFileAway;
  }
  if (records.empty()) return 0;
  if (!Reach()) return kDatabaseAway;
  if (FStore->Write(records) < 0) {
    FReason = FStore->Error();
    // A store that is still usable after refusing a batch is kept; only a broken one is replaced
    // on the next try.
    if (!FStore->Usable()) FStore.reset();
    return kDatabaseAway;
  }
  try {
    Note("last_id", records.back().LocalId);
    FLastId = records.back().LocalId;
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return kFileAway;
  }
  // The batch size rather than the store's own result, so records sent a second time count here as
  // well.
  return static_cast<std::int64_t>(records.size());
}

// Sends the current state of the changed rows. With the mark at 40 and entries 41 (a player), 42
// (deleted) and 43 (a session), two items are sent and the mark becomes 43.
std::int64_t THistoryForwarding::StepPlayers() {
  TTeamPlayers batch;
  batch.ConsoleId = FConsoleId;
  batch.Operator = FDatabase.Operator;
  std::int64_t last = FLastSeq;
  try {
    // What changed, in the order it changed: a player with his row, a session with its
    // player's key. A row deleted since (retention) has nothing left to send.
    TStatement q(*FDb,
                 "SELECT t.seq, t.kind, t.row, p.key, p.wonid, p.last_name, p.last_address,"
                 " p.profile, p.server, p.first_ms, p.last_ms, p.best_frags, p.kicks, p.bans,"
                 " s.profile, s.server, s.start_ms, s.end_ms, sp.key FROM team_pending t"
                 " LEFT JOIN players p ON t.kind = 0 AND p.id = t.row"
                 " LEFT JOIN player_sessions s ON t.kind = 1 AND s.id = t.row"
                 " LEFT JOIN players sp ON sp.id = s.player"
                 " WHERE t.seq > ? ORDER BY t.seq LIMIT ?");
    q.Bind(1, FLastSeq).Bind(2, static_cast<std::int64_t>(FBatch));
    TStatement seen[] = {
        TStatement(*FDb, "SELECT name, first_ms, last_ms FROM player_names WHERE player=?"),
        TStatement(*FDb, "SELECT address, first_ms, last_ms FROM player_addresses WHERE player=?")};
    while (q.Step()) {
      last = q.Int(0);
      // Only a player's entry has his row joined, only a session's its player's key.
      if (q.Type(3) != SQLITE_NULL) {
        TTeamPlayer t;
        t.Seq = last;
        TPlayerRecord& p = t.Player;
        p.Id = q.Int(2);
        p.Key = q.Bytes(3);
        p.WonId = q.Bytes(4);
        p.LastName = q.Bytes(5);
        p.LastAddress = q.Bytes(6);
        p.Profile = q.Bytes(7);
        p.Server = q.Bytes(8);
        p.FirstMs = q.Int(9);
        p.LastMs = q.Int(10);
        p.BestFrags = q.Int(11);
        p.Kicks = q.Int(12);
        p.Bans = q.Int(13);
        for (int i = 0; i < 2; ++i) {
          // SQLite refuses to bind to a statement that has been stepped and not reset, and these
          // two serve every player of the batch.
          seen[i].Reset();
          seen[i].Bind(1, p.Id);
          while (seen[i].Step())
            (i ? t.Addresses : t.Names)
                .push_back({seen[i].Bytes(0), seen[i].Int(1), seen[i].Int(2)});
        }
        batch.Players.push_back(std::move(t));
      } else if (q.Type(18) != SQLITE_NULL) {
        TTeamSession t;
        t.LocalId = q.Int(2);
        t.Seq = last;
        t.Profile = q.Bytes(14);
        t.Server = q.Bytes(15);
        t.StartMs = q.Int(16);
        t.EndMs = q.Type(17) == SQLITE_NULL ? 0 : q.Int(17);
        t.Key = q.Bytes(18);
        batch.Sessions.push_back(std::move(t));
      }
    }
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return kFileAway;
  }
  // No entry past the mark was read. A batch of deleted rows differs: it moves last, so it is
  // noted below without contacting the database.
  if (last == FLastSeq) return 0;
  const std::int64_t sent = static_cast<std::int64_t>(batch.Players.size() + batch.Sessions.size());
  if (sent > 0) {
    if (!Reach()) return kDatabaseAway;
    if (!FStore->WritePlayers(batch)) {
      FReason = FStore->Error();
      if (!FStore->Usable()) FStore.reset();
      return kDatabaseAway;
    }
  }
  try {
    Note("last_seq", last);
    FLastSeq = last;
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return kFileAway;
  }
  return sent > 0 ? sent : kOnlyDeleted;
}

// The thread starts in the body, when all the members Run uses are initialised.
THistoryForwarder::THistoryForwarder(const std::string& file, TTeamDatabase database,
                                     int intervalMs)
    : FForwarding(file, std::move(database)), FIntervalMs(intervalMs) {
  FThread = std::thread([this] { Run(); });
}

THistoryForwarder::~THistoryForwarder() { StopThread(); }

// Waits for a batch in progress to finish. The lock is released before the join because Run needs
// it to end; the joinable check lets the destructor call this again after ForwardRest.
void THistoryForwarder::StopThread() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

// Joining first matters: FForwarding has no lock of its own, so only one thread may use it at a
// time. The thread is not started again afterwards.
void THistoryForwarder::ForwardRest() {
  StopThread();
  if (!Reached()) return;
  std::int64_t sent = 0;
  for (std::int64_t n; (n = FForwarding.Step()) > 0;) sent += n;
  std::lock_guard<std::mutex> lock(FLock);
  FForwarded += sent;
}

void THistoryForwarder::Wake() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FWoken = true;
  }
  FWake.notify_all();
}

// Hands a notice out once and leaves the slot empty. There is one slot, so a newer notice replaces
// one not yet taken.
std::string THistoryForwarder::TakeNotice() {
  std::lock_guard<std::mutex> lock(FLock);
  return std::exchange(FNotice, {});
}

bool THistoryForwarder::Reached() {
  std::lock_guard<std::mutex> lock(FLock);
  return FReached;
}

std::int64_t THistoryForwarder::Forwarded() {
  std::lock_guard<std::mutex> lock(FLock);
  return FForwarded;
}

// Each pass calls Step until nothing more is sent, then waits for the interval, a Wake or a stop.
// The lock is released during the pass, so callers on other threads do not wait for the file or
// the database.
void THistoryForwarder::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  while (!FStop) {
    lock.unlock();
    std::int64_t sent = 0;
    std::int64_t n;
    do {
      n = FForwarding.Step();
      if (n > 0) sent += n;
    } while (n > 0 && !FStop);
    lock.lock();
    FForwarded += sent;
    // A file not there yet says nothing about the database.
    if (n != THistoryForwarding::kFileAway && FReached != (n >= 0)) {
      FReached = n >= 0;
      FNotice = FReached ? "The team database is reached again; the history kept meanwhile goes"
                           " to it."
                         : "The team database cannot be reached: " + FForwarding.Reason() +
                               " The history is kept in this console's file and forwarded"
                               " when the database is back.";
    }
    FWake.wait_for(lock, std::chrono::milliseconds(FIntervalMs),
                   [this] { return FStop || FWoken; });
    // Cleared only after the wait: a Wake that comes during a pass leaves the flag set, and the
    // wait then returns at once.
    FWoken = false;
  }
}
