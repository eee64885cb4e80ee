// SPDX-License-Identifier: GPL-3.0-or-later
// The reconnection rules: growing waits on a clock that the user may set.
#include "link/reconnect_policy.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <utility>

// Paces repeated attempts: PlanNext fixes a due time once, AttemptDue polls it, and BeginAttempt
// clears it and raises the count that lengthens the next wait. A negative FDue means nothing is
// planned. Reset goes back to the first wait.
std::int64_t TReconnectPolicy::GrowingWaitMs(std::int64_t first, std::int64_t longest,
                                             int attempt) {
  std::int64_t wait = first;
  // Doubling stops at longest: first 1000, longest 5000, attempt 3 reaches 8000, cut to 5000.
  for (int i = 0; i < attempt && wait < longest; ++i) wait *= 2;
  return std::min(wait, longest);
}

TReconnectPolicy::TReconnectPolicy(TClock clock) { SetClock(std::move(clock)); }

// The policy's own clock starts when it is first read.
void TReconnectPolicy::SetClock(TClock clock) {
  if (clock) {
    FNow = std::move(clock);
    return;
  }
  FNow = [steady = std::make_shared<QElapsedTimer>()] {
    if (!steady->isValid()) steady->start();
    return steady->elapsed();
  };
}

void TReconnectPolicy::Reset() {
  FAttempt = 0;
  FDue = -1;
}

void TReconnectPolicy::Stop() {
  FWanted = false;
  Reset();
}

std::int64_t TReconnectPolicy::PlanNext() {
  const std::int64_t now = Now();
  // A due time already set is kept, so polling doesn't postpone it.
  if (FDue < 0) FDue = now + GrowingWaitMs(FirstWaitMs, LongestWaitMs, FAttempt);
  return FDue > now ? FDue - now : 0;
}

void TReconnectPolicy::BeginAttempt() {
  FDue = -1;
  ++FAttempt;
}

bool TReconnectPolicy::AttemptDue() {
  if (PlanNext() > 0) return false;
  BeginAttempt();
  return true;
}

std::int64_t TReconnectPolicy::SecondsLeft() const {
  if (FDue < 0) return 0;
  const std::int64_t left = FDue - Now();
  // Rounds up: 1 ms left gives 1, 1001 ms gives 2.
  return left > 0 ? (left + 999) / 1000 : 0;
}
