// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryForwarder: brings the audit trail and the player history of the console's history
// file into the team's database. The recorder writes the file as ever; the forwarder reads
// what the file holds past the last record it forwarded, and the players and sessions changed
// past the last change it forwarded (both noted in the file itself, per database), and sends
// them in batches, noting the new last ones only after the database took the batch. A console
// killed at any point sends at most that batch again, which the database keeps once; a lost
// or refusing database leaves the records in the file until it is back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TSqliteDb;
class TTeamStore;

// Where a team keeps its history, as the operator set it (Options > History...).
struct TTeamDatabase {
  std::string ConnInfo;  // empty: no team database
  std::string Password;  // from the keyring, never kept elsewhere
  std::string Operator;
};

// One console's forwarding from its file, a batch at a time, on the caller's thread.
class THistoryForwarding {
 public:
  static constexpr int kBatch = 1000;
  // What Step gives when nothing could be sent.
  static constexpr std::int64_t kDatabaseAway = -1;
  static constexpr std::int64_t kFileAway = -2;  // no file or audit trail yet, or unreadable

  THistoryForwarding(std::string file, TTeamDatabase database, int batch = kBatch);
  ~THistoryForwarding();
  THistoryForwarding(const THistoryForwarding&) = delete;
  THistoryForwarding& operator=(const THistoryForwarding&) = delete;

  // The file forwards to no database any more: retention deletes what was not forwarded as
  // it does the rest. Its console id stays, for the same records under the same ids should
  // the forwarding start again.
  static void Forget(const std::string& file);

  // Sends the next batch, the audit trail's before the players': the records sent (players
  // and sessions count one each), 0 when the database has all the file holds, or
  // kDatabaseAway or kFileAway (Reason() says why).
  std::int64_t Step();
  const std::string& Reason() const { return FReason; }
  // Records, players and sessions of the file that the database does not have as they are
  // yet (-1: the file cannot be read).
  std::int64_t Backlog();
  // The id under which this file's records go to the database: one per file, whatever the
  // database's string.
  std::string ConsoleId();

 private:
  bool OpenFile();
  // Reads the noted state, making it at the first time; a file whose records begin again
  // below the last one forwarded (retention emptied it) goes on under a new console id.
  void ReadState();
  // The next batch of the audit trail, and of the players and sessions changed.
  std::int64_t StepAudit();
  std::int64_t StepPlayers();
  // What StepPlayers gives for a batch of rows that were all deleted since they changed.
  static constexpr std::int64_t kOnlyDeleted = -3;
  // The store, connected when it is not; false (FReason) when the database is away.
  bool Reach();
  // Notes in the file what the database has now.
  void Note(const char* column, std::int64_t last);

  std::string FFile;
  TTeamDatabase FDatabase;
  int FBatch;
  std::unique_ptr<TSqliteDb> FDb;
  std::unique_ptr<TTeamStore> FStore;
  std::string FConsoleId;
  std::int64_t FLastId = 0;
  std::int64_t FLastSeq = 0;  // of the file's player changes
  std::string FReason;
};

// The forwarding on a thread of its own: a pass every interval, and at once after Wake().
class THistoryForwarder {
 public:
  THistoryForwarder(const std::string& file, TTeamDatabase database, int intervalMs = 500);
  ~THistoryForwarder();  // what is not forwarded stays in the file for the next run
  THistoryForwarder(const THistoryForwarder&) = delete;
  THistoryForwarder& operator=(const THistoryForwarder&) = delete;

  void Wake();
  // Ends the passes of the thread and forwards what the file holds now, waited for (a
  // command-line run ends): only when the last pass reached the database, so that a run never
  // waits on a database known to be away.
  void ForwardRest();
  // What the status bar tells, once each time the database is lost or back; empty when
  // nothing changed since the last call.
  std::string TakeNotice();
  // Whether the last pass reached the database.
  bool Reached();
  // Records forwarded by this run.
  std::int64_t Forwarded();

 private:
  void Run();
  void StopThread();

  THistoryForwarding FForwarding;
  int FIntervalMs;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;
  bool FStop = false;
  bool FReached = true;  // nothing said until a pass fails
  std::string FNotice;
  std::int64_t FForwarded = 0;
  std::thread FThread;
};
