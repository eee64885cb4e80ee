// SPDX-License-Identifier: GPL-3.0-or-later
// TReconnectPolicy: when a program tries to connect to its daemon again on its own. Two rules
// share it: the single automatic reconnection after a connection that was wanted is lost, and
// "Keep reconnecting", which goes on trying after that, with waits of 2, 4, 8, ... up to 60 s,
// until the connection is up again or the operator gives up. It keeps the state of the
// attempts (their number, when the next is due, why the last failed) for its user to show;
// it opens nothing itself: the user asks it and connects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TReconnectPolicy {
 public:
  // A steady clock in milliseconds.
  using TClock = std::function<std::int64_t()>;

  // The wait before attempt number attempt (0: the first): first, twice that, ... at most
  // longest.
  static std::int64_t GrowingWaitMs(std::int64_t first, std::int64_t longest, int attempt);

  // Without a clock the policy reads a steady clock of its own.
  explicit TReconnectPolicy(TClock clock = {});
  void SetClock(TClock clock);
  std::int64_t Now() const { return FNow(); }

  // The waits of Keep reconnecting.
  std::int64_t FirstWaitMs = 2000;
  std::int64_t LongestWaitMs = 60000;

  // --- the single automatic reconnection ----------------------------------------------------
  // The connection is wanted: once it is lost, one attempt is made at once.
  bool KeepConnected = false;
  // That attempt has been made (set before it starts, so that nothing started inside it
  // starts another); cleared while the connection is up.
  bool ReconnectTried = false;
  // The single attempt is still to come.
  bool AutomaticPending() const { return KeepConnected && !ReconnectTried; }

  // --- Keep reconnecting ---------------------------------------------------------------------
  // The attempts are wanted (the operator connected, or a connection was up).
  void Want() { FWanted = true; }
  bool Wanted() const { return FWanted; }
  // Up again: the next loss starts from the first, shortest wait.
  void Reset();
  // No more attempts until wanted again.
  void Stop();
  // Plans the next attempt when none is planned; the milliseconds until it is due (0: due).
  std::int64_t PlanNext();
  // The planned attempt starts: the attempt number grows, nothing is planned.
  void BeginAttempt();
  // For a user that asks again and again (a timer's tick): plans the next attempt when none
  // is planned, and begins it once it is due (then true).
  bool AttemptDue();
  // Attempts started since the connection was last up.
  int Attempt() const { return FAttempt; }
  // When the next attempt is due on the clock; -1: none planned.
  std::int64_t Due() const { return FDue; }
  // Whole seconds until it is due, rounded up; 0 when none is planned or it is due.
  std::int64_t SecondsLeft() const;
  // Why the last attempt (or the connection) failed, in words; empty when unknown.
  const std::string& LastFailure() const { return FLastFailure; }
  void NoteFailure(const std::string& reason) { FLastFailure = reason; }

 private:
  TClock FNow;
  bool FWanted = false;
  int FAttempt = 0;
  std::int64_t FDue = -1;
  std::string FLastFailure;
};
