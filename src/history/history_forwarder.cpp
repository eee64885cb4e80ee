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

std::string NewConsoleId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

}  // namespace

THistoryForwarding::THistoryForwarding(std::string file, TTeamDatabase database, int batch)
    : FFile(std::move(file)), FDatabase(std::move(database)), FBatch(batch) {}

THistoryForwarding::~THistoryForwarding() = default;

bool THistoryForwarding::OpenFile() {
  if (FDb) return true;
  // The recorder makes the file and its tables; until it has, there is nothing to send.
  if (!QFile::exists(QString::fromLocal8Bit(FFile.c_str()))) {
    FReason = "The history file \"" + FFile + "\" is not there yet.";
    return false;
  }
  auto db = std::make_unique<TSqliteDb>(FFile, TSqliteDb::TMode::ReadWrite, "history file");
  if (!db->QueryInt("SELECT count(*) FROM sqlite_master WHERE name='audit'")) {
    FReason = "The history file \"" + FFile + "\" has no audit trail yet.";
    return false;
  }
  // What was forwarded where, beside the records themselves: the file moves as one.
  db->ExecWaitingForLock(
      "CREATE TABLE IF NOT EXISTS team_forward(database BLOB PRIMARY KEY, console_id TEXT NOT"
      " NULL, last_id INTEGER NOT NULL)");
  FDb = std::move(db);
  return true;
}

void THistoryForwarding::ReadState() {
  TStatement q(*FDb, "SELECT console_id, last_id FROM team_forward WHERE database=?");
  q.Bind(1, FDatabase.ConnInfo);
  const bool known = q.Step();
  FConsoleId = known ? q.Bytes(0) : "";
  FLastId = known ? q.Int(1) : 0;
  q.Reset();
  if (!known) {
    // One console id per file: a database known by another spelling of its string (another
    // sslmode, a host by its address) gets the same records under the same ids, kept once.
    TStatement any(*FDb, "SELECT console_id FROM team_forward LIMIT 1");
    FConsoleId = any.Step() ? any.Bytes(0) : NewConsoleId();
  }
  // Ids begin again only where the newest records were deleted: those of the file now are
  // all new, and must not meet the ones the database has of this console id.
  const bool again = FDb->QueryInt("SELECT coalesce(max(id), 0) FROM audit") < FLastId;
  if (known && !again) return;
  if (again) {
    FConsoleId = NewConsoleId();
    FLastId = 0;
    TStatement restart(*FDb, "UPDATE team_forward SET console_id=?, last_id=0");
    restart.Bind(1, FConsoleId);
    restart.Run();
  }
  TStatement note(*FDb, "INSERT OR REPLACE INTO team_forward VALUES(?, ?, ?)");
  note.Bind(1, FDatabase.ConnInfo).Bind(2, FConsoleId).Bind(3, FLastId);
  note.Run();
}

std::string THistoryForwarding::ConsoleId() {
  try {
    if (OpenFile()) ReadState();
  } catch (const EBrindlecastError&) {
    FDb.reset();
  }
  return FConsoleId;
}

std::int64_t THistoryForwarding::Backlog() {
  try {
    if (!OpenFile()) return -1;
    ReadState();
    TStatement q(*FDb, "SELECT count(*) FROM audit WHERE id > ?");
    q.Bind(1, FLastId);
    q.Step();
    return q.Int(0);
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return -1;
  }
}

std::int64_t THistoryForwarding::Step() {
  std::vector<TTeamRecord> records;
  try {
    if (!OpenFile()) return kFileAway;
    ReadState();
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
  if (!FStore) {
    FStore = std::make_unique<TTeamStore>(FDatabase.ConnInfo, FDatabase.Password);
    if (!FStore->Usable()) {
      FReason = FStore->Error();
      FStore.reset();
      return kDatabaseAway;
    }
  }
  if (FStore->Write(records) < 0) {
    FReason = FStore->Error();
    if (!FStore->Usable()) FStore.reset();
    return kDatabaseAway;
  }
  // Noted only now: a console killed before this sends the batch again, kept there once.
  try {
    TStatement note(*FDb, "UPDATE team_forward SET last_id=? WHERE database=? AND console_id=?");
    note.Bind(1, records.back().LocalId).Bind(2, FDatabase.ConnInfo).Bind(3, FConsoleId);
    note.Run();
    FLastId = records.back().LocalId;
  } catch (const EBrindlecastError& e) {
    FReason = e.what();
    FDb.reset();
    return kFileAway;
  }
  return static_cast<std::int64_t>(records.size());
}

THistoryForwarder::THistoryForwarder(const std::string& file, TTeamDatabase database,
                                     int intervalMs)
    : FForwarding(file, std::move(database)), FIntervalMs(intervalMs) {
  FThread = std::thread([this] { Run(); });
}

THistoryForwarder::~THistoryForwarder() { StopThread(); }

void THistoryForwarder::StopThread() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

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
    FWoken = false;
  }
}
