// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_recorder.h"

#include <pthread.h>

#include <QDateTime>
#include <chrono>

#include "core/app_error.h"
#include "core/log_categories.h"

THistoryRecorder::THistoryRecorder(const std::string& file, int flushMs, int retryMs)
    : FFile(file), FFlushMs(flushMs), FRetryMs(retryMs) {
  FThread = std::thread([this] { Run(); });
  // The database is opened on the thread; whether it could be is known before the window
  // relies on it.
  std::unique_lock<std::mutex> guard(FLock);
  FWritten.wait(guard, [this] { return FOpened; });
}

THistoryRecorder::~THistoryRecorder() { Finish(0); }

void THistoryRecorder::Finish(int withinMs) {
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
    if (withinMs > 0) FStopByMs = NowMs() + withinMs;
  }
  FWake.notify_all();
  FWritten.notify_all();
  FThread.join();
}

std::int64_t THistoryRecorder::NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

void THistoryRecorder::Queue(TJob job) {
  job.AtMs = job.AtMs ? job.AtMs : NowMs();
  bool wake = false;
  {
    std::unique_lock<std::mutex> guard(FLock);
    if (!FUsable || FStop) return;
    if (job.Kind == TJob::Players) {
      QueueTable(std::move(job));
    } else {
      if (FRecords >= kMaxRecords && !FFailing) {
        // Nothing the operator did is dropped while it can be written: the writer catches up
        // first.
        FFlushNow = true;
        FWake.notify_all();
        FWritten.wait(guard, [this] { return FRecords < kMaxRecords || FFailing || FStop; });
        if (FStop) return;
      }
      if (FRecords >= kMaxRecords) {
        ++FDroppedRecords;
        return;
      }
      // A table queued before a session end or a kick is not replaced by one after it.
      if (job.Kind == TJob::EndSessions) FNewestTable.erase(job.Profile);
      if (job.Kind == TJob::CountAction) FNewestTable.clear();
      FQueue.push_back(std::move(job));
      ++FRecords;
      ++FQueued;
    }
    wake = FIdle;
  }
  if (wake) FWake.notify_all();
}

// At the bound a profile's newest table not yet written gives its place to the newer one.
void THistoryRecorder::QueueTable(TJob&& job) {
  if (FTables >= kMaxTables) {
    if (auto newest = FNewestTable.find(job.Profile); newest != FNewestTable.end()) {
      FQueue[newest->second] = std::move(job);
      ++FReplaced;
      return;
    }
  }
  FNewestTable[job.Profile] = FQueue.size();
  FQueue.push_back(std::move(job));
  ++FTables;
  ++FQueued;
}

// The counts and the newest tables of FQueue, after the queue was put together anew.
void THistoryRecorder::Recount() {
  FTables = FRecords = 0;
  FNewestTable.clear();
  for (std::size_t i = 0; i < FQueue.size(); ++i) {
    const TJob& job = FQueue[i];
    if (job.Kind == TJob::Players) {
      ++FTables;
      FNewestTable[job.Profile] = i;
    } else {
      ++FRecords;
      if (job.Kind == TJob::EndSessions) FNewestTable.erase(job.Profile);
      if (job.Kind == TJob::CountAction) FNewestTable.clear();
    }
  }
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
    // Behind a batch that cannot be written the read would wait for the disk.
    if (!FUsable || FFailing || FStop) return {};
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
  FWritten.wait(guard, [&] { return FDone >= want || !FUsable || FFailing; });
}

std::string THistoryRecorder::TakeNotice() {
  std::lock_guard<std::mutex> guard(FLock);
  std::string notice;
  notice.swap(FNotice);
  return notice;
}

std::string THistoryRecorder::TakeRecordingNotice() {
  std::lock_guard<std::mutex> guard(FLock);
  std::string notice;
  notice.swap(FRecordingNotice);
  return notice;
}

bool THistoryRecorder::Failing() {
  std::lock_guard<std::mutex> guard(FLock);
  return FFailing;
}

std::int64_t THistoryRecorder::ReplacedTables() {
  std::lock_guard<std::mutex> guard(FLock);
  return FReplaced;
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
  // Copies: a batch that fails is written again later.
  std::vector<TAuditRecord> audit;
  for (const TJob& job : jobs)
    if (job.Kind == TJob::Audit) audit.push_back(job.Record);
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

namespace {

// Why a write failed, in the operator's words.
std::string FailureReason(const std::string& what) {
  if (what.find("disk is full") != std::string::npos) return "the disk is full";
  return what;
}

void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += "\n";
  text += line;
}

}  // namespace

std::string THistoryRecorder::DroppedText(std::size_t tables, std::size_t records,
                                          const char* why) const {
  return "The history lost " + std::to_string(tables) + " player table" + (tables == 1 ? "" : "s") +
         " and " + std::to_string(records) + " record" + (records == 1 ? "" : "s") + " (" + why +
         ").";
}

// Writes the batch, on a file opened afresh after a failure (what the failed batch left in
// the store's memory is not trusted). With a time limit it writes in slices while time is
// left; what is not written stays in jobs.
bool THistoryRecorder::WriteBatch(std::deque<TJob>& jobs, std::unique_ptr<THistoryStore>& store,
                                  std::string& failure) {
  if (!store) {
    store = std::make_unique<THistoryStore>(FFile);
    if (!store->Usable()) {
      failure = store->Notice();
      store.reset();
      return false;
    }
  }
  const auto stopBy = [this] {
    std::lock_guard<std::mutex> guard(FLock);
    return FStopByMs;
  };
  // In slices, so that a time limit set meanwhile is seen; small ones under a limit.
  while (!jobs.empty()) {
    const std::int64_t by = stopBy();
    if (by != 0 && NowMs() >= by) break;
    const std::size_t slice = by != 0 ? 64 : 4096;
    std::deque<TJob> part;
    for (std::size_t i = 0; i < slice && !jobs.empty(); ++i) {
      part.push_back(std::move(jobs.front()));
      jobs.pop_front();
    }
    const std::int64_t before = store->Transactions();
    try {
      Write(part, *store);
    } catch (const std::exception& e) {
      failure = e.what();
      store.reset();
      for (auto it = part.rbegin(); it != part.rend(); ++it) jobs.push_front(std::move(*it));
      return false;
    }
    std::lock_guard<std::mutex> guard(FLock);
    FTransactions += store->Transactions() - before;
  }
  return true;
}

// A batch that could not be written goes back in front of what came meanwhile. Reads in it
// learn that nothing comes (their promises end with them).
void THistoryRecorder::KeepFailed(std::deque<TJob>&& jobs) {
  std::erase_if(jobs, [](const TJob& job) { return job.Kind == TJob::ReadCommands; });
  for (TJob& job : FQueue) jobs.push_back(std::move(job));
  FQueue = std::move(jobs);
  Recount();
}

void THistoryRecorder::Run() {
  // By this name the recording's share of the program's processor time can be told apart.
  pthread_setname_np(pthread_self(), "history");
  auto store = std::make_unique<THistoryStore>(FFile);
  {
    std::lock_guard<std::mutex> guard(FLock);
    FOpened = true;
    FUsable = store->Usable();
    FNotice = store->Notice();
  }
  FWritten.notify_all();
  // A file from before the search index had one: its records are indexed a slice at a time
  // between the batches, so that neither the window nor the batches wait for all of them.
  bool backlog = false;
  try {
    backlog = FUsable && store->SearchBacklog() > 0;
  } catch (const std::exception&) {
    backlog = false;  // not indexed, the records are found all the same, only slower
  }
  std::unique_lock<std::mutex> guard(FLock);
  while (FUsable) {
    if (FFailing) {
      // The failed batch is tried again after a while, at once when the writer is to stop.
      FWake.wait_for(guard, std::chrono::milliseconds(FRetryMs), [this] { return FStop; });
    } else {
      // Asleep while there is nothing to write (and nothing left to index); from the first
      // job on, the interval collects what follows it.
      if (!backlog) {
        FIdle = true;
        FWake.wait(guard, [this] { return FStop || FFlushNow || !FQueue.empty(); });
        FIdle = false;
      }
      FWake.wait_for(guard, std::chrono::milliseconds(backlog ? 0 : FFlushMs),
                     [this] { return FStop || FFlushNow; });
    }
    FFlushNow = false;
    std::deque<TJob> jobs;
    jobs.swap(FQueue);
    FTables = FRecords = 0;
    FNewestTable.clear();
    const std::uint64_t taken = FQueued;
    const bool stop = FStop;
    const bool wasFailing = FFailing;
    guard.unlock();
    // Room in the queue again for whoever waits for it.
    FWritten.notify_all();
    std::string failure;
    const bool written = (jobs.empty() && !wasFailing) || WriteBatch(jobs, store, failure);
    if (!written)
      qCInfo(lcHistory).nospace() << "a batch of " << jobs.size() << " failed"
                                  << (wasFailing ? " again: " : ": ") << failure.c_str();
    else if (wasFailing)
      qCInfo(lcHistory) << "the retry wrote the batch of" << jobs.size();
    if (written && !backlog && store) {
      // More new players in one table than the store indexes with it.
      try {
        backlog = store->SearchBacklog() > 0;
      } catch (const std::exception&) {
        backlog = false;
      }
    }
    guard.lock();
    std::size_t tables = 0, records = 0;
    for (const TJob& job : jobs) ++(job.Kind == TJob::Players ? tables : records);
    if (written && wasFailing) {
      FFailing = false;
      std::string resumed = "Recording the history resumed: what was kept meanwhile is written.";
      if (FDroppedRecords > 0)
        resumed +=
            " " + DroppedText(0, std::exchange(FDroppedRecords, 0), "no room left in memory");
      AddLine(FRecordingNotice, resumed);
    }
    if (!written && !wasFailing)
      AddLine(FRecordingNotice, "Recording the history stopped: " + FailureReason(failure) +
                                    ". What comes is kept in memory and written once the file "
                                    "can be written again.");
    if (!written) FFailing = true;
    if (!written && !stop) {
      KeepFailed(std::move(jobs));
    } else if (tables + records + FDroppedRecords > 0) {
      // The writer stops: what is left is told, with why.
      AddLine(FRecordingNotice, DroppedText(tables, records + std::exchange(FDroppedRecords, 0),
                                            written ? "no time was left as the program ended"
                                                    : FailureReason(failure).c_str()));
    }
    if (stop && FReplaced > 0)
      AddLine(FRecordingNotice, std::to_string(FReplaced) +
                                    " player tables gave their place to newer ones before they "
                                    "could be written.");
    FDone = taken;
    FWritten.notify_all();
    if (stop) break;
    if (backlog && !FFailing && store) {
      guard.unlock();
      try {
        backlog = store->IndexSlice();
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
