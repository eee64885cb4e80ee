// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_recorder.h"

#include <pthread.h>

#include <QDateTime>
#include <chrono>

#include "core/app_error.h"

THistoryRecorder::THistoryRecorder(const std::string& file, int flushMs)
    : FFile(file), FFlushMs(flushMs) {
  FThread = std::thread([this] { Run(); });
  // The database is opened on the thread; whether it could be is known before the window
  // relies on it.
  std::unique_lock<std::mutex> guard(FLock);
  FWritten.wait(guard, [this] { return FOpened; });
}

THistoryRecorder::~THistoryRecorder() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

std::int64_t THistoryRecorder::NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

void THistoryRecorder::Queue(TJob job) {
  job.AtMs = job.AtMs ? job.AtMs : NowMs();
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FUsable) return;
    FQueue.push_back(std::move(job));
    ++FQueued;
    wake = FIdle;
  }
  if (wake) FWake.notify_all();
}

void THistoryRecorder::Audit(TAuditRecord record) {
  TJob job;
  job.Kind = TJob::Audit;
  record.Bytes = FRule.Audited(record.Bytes);
  if (!record.AtMs) record.AtMs = NowMs();
  job.AtMs = record.AtMs;
  job.Record = std::move(record);
  Queue(std::move(job));
}

void THistoryRecorder::Players(const std::string& profile, const std::string& server,
                               const TUserInfos& users, std::int64_t atMs) {
  TJob job;
  job.Kind = TJob::Players;
  job.AtMs = atMs;
  job.Profile = profile;
  job.Server = server;
  job.Users = users;
  Queue(std::move(job));
}

void THistoryRecorder::EndSessions(const std::string& profile) {
  TJob job;
  job.Kind = TJob::EndSessions;
  job.Profile = profile;
  Queue(std::move(job));
}

void THistoryRecorder::CountAction(const TUserInfo& target, bool ban) {
  TJob job;
  job.Kind = TJob::CountAction;
  job.Target = target;
  job.Ban = ban;
  Queue(std::move(job));
}

void THistoryRecorder::AddCommand(const std::string& profile, const std::string& edit,
                                  const std::string& line) {
  if (!FRule.MayKeep(line)) return;
  TJob job;
  job.Kind = TJob::AddCommand;
  job.Profile = profile;
  job.Edit = edit;
  job.Line = line;
  Queue(std::move(job));
}

void THistoryRecorder::ClearCommands(const std::string& profile) {
  TJob job;
  job.Kind = TJob::ClearCommands;
  job.Profile = profile;
  Queue(std::move(job));
}

std::vector<std::string> THistoryRecorder::Commands(const std::string& profile,
                                                    const std::string& edit) {
  TJob job;
  job.Kind = TJob::ReadCommands;
  job.Profile = profile;
  job.Edit = edit;
  job.Read = std::make_shared<std::promise<std::vector<std::string>>>();
  std::future<std::vector<std::string>> lines = job.Read->get_future();
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FUsable) return {};
    job.AtMs = NowMs();
    FQueue.push_back(std::move(job));
    ++FQueued;
    FFlushNow = true;
  }
  FWake.notify_all();
  try {
    return lines.get();
  } catch (const std::future_error&) {
    return {};  // the writer gave up before it came to the read
  }
}

void THistoryRecorder::Flush() {
  std::unique_lock<std::mutex> guard(FLock);
  const std::uint64_t want = FQueued;
  FFlushNow = true;
  FWake.notify_all();
  FWritten.wait(guard, [&] { return FDone >= want || !FUsable; });
}

std::string THistoryRecorder::TakeNotice() {
  std::lock_guard<std::mutex> guard(FLock);
  std::string notice;
  notice.swap(FNotice);
  return notice;
}

std::int64_t THistoryRecorder::Transactions() {
  std::lock_guard<std::mutex> guard(FLock);
  return FTransactions;
}

bool THistoryRecorder::Usable() {
  std::lock_guard<std::mutex> guard(FLock);
  return FUsable;
}

void THistoryRecorder::Write(std::deque<TJob>& jobs, THistoryStore& store) {
  // The whole batch in one transaction: every audit record first, the rest in order.
  store.BeginBatch();
  std::vector<TAuditRecord> audit;
  for (TJob& job : jobs)
    if (job.Kind == TJob::Audit) audit.push_back(std::move(job.Record));
  store.WriteAudit(audit);
  for (TJob& job : jobs) {
    switch (job.Kind) {
      case TJob::Audit:
        break;
      case TJob::Players:
        store.SeePlayers(job.Profile, job.Server, job.Users, job.AtMs);
        break;
      case TJob::EndSessions:
        store.EndSessions(job.Profile, job.AtMs);
        break;
      case TJob::CountAction:
        store.CountAction(job.Target, job.Ban, job.AtMs);
        break;
      case TJob::AddCommand:
        store.AddCommand(job.Profile, job.Edit, job.Line);
        break;
      case TJob::ClearCommands:
        store.ClearCommands(job.Profile);
        break;
      case TJob::ReadCommands:
        job.Read->set_value(store.Commands(job.Profile, job.Edit));
        break;
    }
  }
  store.CommitBatch();
}

void THistoryRecorder::Run() {
  // By this name the recording's share of the program's processor time can be told apart.
  pthread_setname_np(pthread_self(), "history");
  THistoryStore store(FFile);
  {
    std::lock_guard<std::mutex> guard(FLock);
    FOpened = true;
    FUsable = store.Usable();
    FNotice = store.Notice();
  }
  FWritten.notify_all();
  // A file from before the search index had one: its records are indexed a slice at a time
  // between the batches, so that neither the window nor the batches wait for all of them.
  bool backlog = false;
  try {
    backlog = store.SearchBacklog() > 0;
  } catch (const std::exception&) {
    backlog = false;  // not indexed, the records are found all the same, only slower
  }
  std::unique_lock<std::mutex> guard(FLock);
  while (FUsable) {
    // Asleep while there is nothing to write (and nothing left to index); from the first job
    // on, the interval collects what follows it.
    if (!backlog) {
      FIdle = true;
      FWake.wait(guard, [this] { return FStop || FFlushNow || !FQueue.empty(); });
      FIdle = false;
    }
    FWake.wait_for(guard, std::chrono::milliseconds(backlog ? 0 : FFlushMs),
                   [this] { return FStop || FFlushNow; });
    FFlushNow = false;
    std::deque<TJob> jobs;
    jobs.swap(FQueue);
    const std::uint64_t taken = FQueued;
    const bool stop = FStop;
    guard.unlock();
    std::string failure;
    if (!jobs.empty()) {
      try {
        Write(jobs, store);
        // More new players in one table than the store indexes with it.
        if (!backlog) backlog = store.SearchBacklog() > 0;
      } catch (const std::exception& e) {
        failure = std::string(
                      "The history could not be written, the console goes on without "
                      "it: ") +
                  e.what();
      }
    }
    guard.lock();
    FTransactions = store.Transactions();
    FDone = taken;
    if (!failure.empty()) {
      FNotice = failure;
      FUsable = false;
    }
    FWritten.notify_all();
    if (stop) break;
    if (backlog && FUsable) {
      guard.unlock();
      try {
        backlog = store.IndexSlice();
      } catch (const std::exception&) {
        // The search finds the records left all the same, only slower.
        backlog = false;
      }
      guard.lock();
    }
  }
  // Reads still waiting learn that nothing comes.
  FQueue.clear();
  FWritten.notify_all();
}
