// SPDX-License-Identifier: GPL-3.0-or-later
// Every profile's status at once: a watcher per profile, all on one event loop.
#include "cli_status_all.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "cli_commands.h"
#include "cli_format.h"
#include "cli_session.h"
#include "core/app_error.h"
#include "link/server_watcher.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace cli {

namespace {

// Asks several daemons for their status in parallel and folds the answers into one table or JSON
// array and one exit code. StatusAll fills a fixed list of records, starts a watcher for each
// profile it can use, and turns the event loop until Done holds for each record or the shared
// deadline passes. The signal handlers write into those records while the loop runs. Afterwards
// Judge turns each watcher's last state into a code and an error text, and the rows or JsonObject
// print them.
struct TAsked {
  TSettings Profile;
  std::unique_ptr<TServerWatcher> Watcher;
  bool Updated = false;  // an UPDATE came after the answer: the record is whole
  std::string Error;     // why this profile fails, empty when it answered and is up
  int Code = ceOk;
};

// Tells StatusAll whether waiting longer could change this record. A record without a watcher
// failed during set-up and counts as finished. An answered daemon is finished only once its update
// has come, and a refused or unreachable one is finished at once.
bool Done(const TAsked& a) {
  if (!a.Watcher) return true;
  switch (a.Watcher->State()) {
    case TWatchState::Up:
    case TWatchState::ServerDown:
      return a.Updated;
    case TWatchState::Connecting:
      return false;
    default:
      return true;
  }
}

// What a profile's outcome means for the run.
void Judge(TAsked& a) {
  if (!a.Watcher) return;
  const TServerWatcher& w = *a.Watcher;
  switch (w.State()) {
    case TWatchState::Up:
      // Reached when the deadline passed between the daemon's answer and its first update: the
      // record is not whole, so it counts as a time-out.
      if (!a.Updated) {
        a.Code = ceTimeout;
        a.Error = "no status in time";
      }
      return;
    case TWatchState::ServerDown:
      a.Code = 1;
      a.Error = a.Updated ? "the server is down" : "no status in time";
      // Without an update the code 1 set above gives way to the time-out code, since the down
      // state was never confirmed by a whole record.
      if (!a.Updated) a.Code = ceTimeout;
      return;
    case TWatchState::Refused:
      a.Code = ceDenied;
      a.Error = "access denied";
      return;
    case TWatchState::Unreachable:
      // The watcher's error text alone tells a silent daemon from a failed connection, so this
      // comparison must follow any change of that wording.
      a.Code = w.LastError() == "no answer from the daemon" ? ceTimeout : ceCannotConnect;
      a.Error = w.LastError();
      return;
    case TWatchState::Connecting:
      a.Code = ceTimeout;
      a.Error = "no answer in time";
      return;
    case TWatchState::NoAccess:
      return;
  }
}

std::string JsonObject(const TAsked& a) {
  // The tail is cut so that members can be added inside the same object. For example {"a":1} and
  // its line end become {"a":1 and, with the first brace dropped, end as
  // {"profile":"x","a":1,"error":null}.
  std::string status = StatusJson(a.Watcher ? a.Watcher->Server() : TServer{});
  // StatusJson gives one object and its line end; the profile and the error join it.
  while (!status.empty() && (status.back() == '\n' || status.back() == '}')) status.pop_back();
  return "{\"profile\":" + JsonString(a.Profile.ModName) + "," + status.substr(1) +
         ",\"error\":" + (a.Error.empty() ? std::string("null") : JsonString(a.Error)) + "}";
}

}  // namespace

int StatusAll(int timeoutMs, bool json) {
  TModSettings profiles;
  try {
    LoadModSettings(profiles);
  } catch (const EBrindlecastError& e) {
    throw ECliExit(ceUsage, std::string("the settings in ") + TKeyStore::Folder() +
                                " cannot be read: " + e.what());
  }
  if (profiles.empty()) throw ECliExit(ceUsage, "no stored profile in " + TKeyStore::Folder());
  // Sized once and never grown: the handlers below keep references to the elements, which a
  // reallocation would leave dangling.
  std::vector<TAsked> asked(profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    TAsked& a = asked[i];
    a.Profile = profiles[i];
    // Nobody is prompted here, so a profile without a stored access string fails by itself. It
    // keeps a null Watcher, which Done and Judge pass over, and its row still shows the error.
    if (!a.Profile.SavePassword || a.Profile.Auth.empty()) {
      a.Code = ceUsage;
      a.Error = "no stored access string";
      continue;
    }
    TWatchTarget target;
    target.Host = a.Profile.HostName;
    target.Access = a.Profile.Auth;
    try {
      target.Port = THlds::StrToInt(a.Profile.PortName);
    } catch (const EBrindlecastError& e) {
      a.Code = ceUsage;
      a.Error = e.what();
      continue;
    }
    a.Watcher = std::make_unique<TServerWatcher>();
    // One try each, and the run's one time-out decides for all of them together.
    a.Watcher->RetryBaseMs = a.Watcher->RetryMaxMs = std::int64_t(timeoutMs) * 2;
    a.Watcher->AnswerTimeoutMs = std::int64_t(timeoutMs) * 2;
    TServerWatcher* const w = a.Watcher.get();
    // An update counts only once the watcher is in one of the two answered states; Done relies on
    // this flag to end the wait.
    QObject::connect(w, &TServerWatcher::MessageParsed, [&a, w](TMsgType kind, const TServer&) {
      if (kind == mtUpdate &&
          (w->State() == TWatchState::Up || w->State() == TWatchState::ServerDown))
        a.Updated = true;
    });
    a.Watcher->Watch(target);
  }
  const QDeadlineTimer deadline(timeoutMs);
  while (!std::all_of(asked.begin(), asked.end(), Done) && !deadline.hasExpired()) {
    QEventLoop loop;
    // Each turn lasts about 10 ms, in which the watchers' events are handled; then the condition
    // above is tested again.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  int worst = ceOk;
  std::vector<std::vector<std::string>> rows{
      {"Profile", "Address", "Up", "Players", "Map", "Time left", "Vote", "Auth", "Error"}};
  std::string out = json ? "[" : "";
  for (std::size_t i = 0; i < asked.size(); ++i) {
    TAsked& a = asked[i];
    // Judged before Stop, so that the verdict rests on the state the wait ended in.
    Judge(a);
    if (a.Watcher) a.Watcher->Stop();
    // The highest number wins: a down server (1) beside a silent daemon (5) makes the run return
    // 5.
    worst = std::max(worst, a.Code);
    // A down server has still sent its record, so its columns are filled; after other failures
    // they stay blank and only the error shows.
    const bool heard = a.Code == ceOk || (a.Code == 1 && a.Updated);
    const TServer s = a.Watcher ? a.Watcher->Server() : TServer{};
    if (json) {
      out += (i ? ",\n " : "") + JsonObject(a);
    } else {
      rows.push_back({a.Profile.ModName, a.Profile.HostName + ":" + a.Profile.PortName,
                      heard ? (s.Up ? "yes" : "no") : "",
                      heard ? std::to_string(s.UserCount) + "/" + std::to_string(s.MaxUsers) : "",
                      heard ? s.MapName : "", heard ? Clock(s.ServerTime) : "",
                      heard ? VoteName(s.Vote) : "", heard ? AuthName(s.AuthLevel) : "",
                      a.Error.empty() ? "-" : a.Error});
    }
  }
  Out(json ? out + "]\n" : Table(rows));
  return worst;
}

}  // namespace cli
