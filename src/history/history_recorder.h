// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryRecorder: writes the audit trail, the player history and the command history on
// a thread of its own, in batches: what the window hands over is queued at once and goes
// into the database at most once a flush interval (a second), and all of it at Flush and
// when the recorder ends. The window never waits for the disk; a killed program loses at
// most the last interval. Between the batches it indexes the records of a file that had no
// search index yet, a slice at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_rule.h"
#include "history/history_store.h"

class THistoryRecorder {
 public:
  explicit THistoryRecorder(const std::string& file = THistoryStore::DefaultFile(),
                            int flushMs = 1000);
  ~THistoryRecorder();
  THistoryRecorder(const THistoryRecorder&) = delete;
  THistoryRecorder& operator=(const THistoryRecorder&) = delete;

  const std::string& File() const { return FFile; }

  // What may be kept of the lines handed over (Audit, AddCommand): a front end gives it the
  // access strings of its connection before it sends. Set and read on the thread that hands
  // the records over.
  void SetRule(const THistoryRule& rule) { FRule = rule; }
  const THistoryRule& Rule() const { return FRule; }

  void Audit(TAuditRecord record);
  // atMs: when the table came (0: now).
  void Players(const std::string& profile, const std::string& server, const TUserInfos& users,
               std::int64_t atMs = 0);
  void EndSessions(const std::string& profile);
  void CountAction(const TUserInfo& target, bool ban);
  void AddCommand(const std::string& profile, const std::string& edit, const std::string& line);
  void ClearCommands(const std::string& profile);
  // The command history of one edit of one profile, oldest first, read after everything
  // queued before it is written; empty when the history cannot be kept.
  std::vector<std::string> Commands(const std::string& profile, const std::string& edit);

  // Waits until everything queued so far is written.
  void Flush();
  // What the writer has to tell the operator (a damaged file moved aside, a history that
  // cannot be kept), each once; empty when nothing.
  std::string TakeNotice();
  // Transactions written so far.
  std::int64_t Transactions();
  // Whether the database could be opened and written.
  bool Usable();

  static std::int64_t NowMs();

 private:
  struct TJob {
    enum TKind {
      Audit,
      Players,
      EndSessions,
      CountAction,
      AddCommand,
      ClearCommands,
      ReadCommands
    };
    TKind Kind = Audit;
    TAuditRecord Record;
    std::string Profile, Server, Edit, Line;
    TUserInfos Users;
    TUserInfo Target;
    bool Ban = false;
    std::int64_t AtMs = 0;
    // ReadCommands: where the lines go; a promise never kept tells the reader nothing came.
    std::shared_ptr<std::promise<std::vector<std::string>>> Read;
  };
  void Queue(TJob job);
  void Run();
  void Write(std::deque<TJob>& jobs, THistoryStore& store);

  std::string FFile;
  THistoryRule FRule;
  int FFlushMs;
  std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FWritten;
  std::deque<TJob> FQueue;
  std::uint64_t FQueued = 0;
  std::uint64_t FDone = 0;
  bool FFlushNow = false;
  bool FStop = false;
  bool FIdle = false;  // the writer sleeps until a job comes
  bool FUsable = true;
  bool FOpened = false;
  std::string FNotice;
  std::int64_t FTransactions = 0;
  std::thread FThread;
};
