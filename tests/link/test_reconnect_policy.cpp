// SPDX-License-Identifier: GPL-3.0-or-later
// The reconnection rules on a clock of the test's own: the growing waits, when an attempt is
// due, what its user is shown, and how a connection that came up or a Stop starts afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/reconnect_policy.h"

namespace {

struct TPolicy {
  std::int64_t Now = 1000;
  TReconnectPolicy Policy{[this] { return Now; }};
};

}  // namespace

TEST(ReconnectPolicy, TheWaitsDoubleUpToAMinute) {
  std::vector<std::int64_t> waits;
  for (int attempt = 0; attempt < 8; ++attempt)
    waits.push_back(TReconnectPolicy::GrowingWaitMs(2000, 60000, attempt));
  EXPECT_EQ(waits,
            (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  // A first wait beyond the longest is cut to it; a huge attempt number stays at the longest.
  EXPECT_EQ(TReconnectPolicy::GrowingWaitMs(90000, 60000, 0), 60000);
  EXPECT_EQ(TReconnectPolicy::GrowingWaitMs(100, 400, 1000), 400);
}

// Attempt by attempt on the clock: planned with the growing wait, due once it has passed,
// counted when it begins, and after a connection that came up the first wait again.
TEST(ReconnectPolicy, AttemptsComeDueAfterTheirWaits) {
  TPolicy t;
  TReconnectPolicy& p = t.Policy;
  EXPECT_EQ(p.Due(), -1);
  const struct {
    std::int64_t Wait;
    std::int64_t SecondsShown;  // just after planning
  } attempts[] = {{2000, 2},   {4000, 4},   {8000, 8},  {16000, 16},
                  {32000, 32}, {60000, 60}, {60000, 60}};
  for (std::size_t k = 0; k < std::size(attempts); ++k) {
    SCOPED_TRACE(k);
    const std::int64_t start = t.Now;
    EXPECT_FALSE(p.AttemptDue());
    EXPECT_EQ(p.Due(), start + attempts[k].Wait);
    EXPECT_EQ(p.SecondsLeft(), attempts[k].SecondsShown);
    EXPECT_EQ(p.Attempt(), int(k));
    t.Now = start + attempts[k].Wait - 1;
    EXPECT_FALSE(p.AttemptDue());
    EXPECT_EQ(p.SecondsLeft(), 1);  // rounded up
    t.Now = start + attempts[k].Wait;
    EXPECT_TRUE(p.AttemptDue());
    EXPECT_EQ(p.Attempt(), int(k + 1));
    EXPECT_EQ(p.Due(), -1);
    EXPECT_EQ(p.SecondsLeft(), 0);
  }
  p.Reset();
  EXPECT_EQ(p.Attempt(), 0);
  EXPECT_EQ(p.PlanNext(), 2000);
}

// A user with a timer of its own plans, waits and begins; planning again before the attempt
// began keeps the plan.
TEST(ReconnectPolicy, PlanAndBeginForATimer) {
  TPolicy t;
  TReconnectPolicy& p = t.Policy;
  p.FirstWaitMs = 100;
  p.LongestWaitMs = 400;
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 4; ++i) {
    waits.push_back(p.PlanNext());
    t.Now += 30;
    EXPECT_EQ(p.PlanNext(), waits.back() - 30);
    p.BeginAttempt();
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{100, 200, 400, 400}));
  EXPECT_EQ(p.Attempt(), 4);
}

TEST(ReconnectPolicy, WantedUntilStopped) {
  TPolicy t;
  TReconnectPolicy& p = t.Policy;
  EXPECT_FALSE(p.Wanted());
  p.Want();
  EXPECT_TRUE(p.Wanted());
  EXPECT_FALSE(p.AttemptDue());
  t.Now += 2000;
  EXPECT_TRUE(p.AttemptDue());
  p.NoteFailure("Connection refused");
  EXPECT_EQ(p.LastFailure(), "Connection refused");
  EXPECT_FALSE(p.AttemptDue());
  p.Stop();
  EXPECT_FALSE(p.Wanted());
  EXPECT_EQ(p.Attempt(), 0);
  EXPECT_EQ(p.Due(), -1);
}

// The single automatic reconnection: pending while the connection is wanted and the attempt
// not yet made.
TEST(ReconnectPolicy, TheSingleAutomaticAttempt) {
  const struct {
    bool Keep, Tried, Pending;
  } cases[] = {
      {false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
  for (const auto& c : cases) {
    TReconnectPolicy p;
    p.KeepConnected = c.Keep;
    p.ReconnectTried = c.Tried;
    EXPECT_EQ(p.AutomaticPending(), c.Pending) << c.Keep << c.Tried;
  }
}

// Without a clock of the user's the policy reads a steady one, started when first read: an
// attempt is planned from now. A new policy wants nothing and has nothing pending.
TEST(ReconnectPolicy, ItsOwnClockIsSteady) {
  TReconnectPolicy p;
  EXPECT_FALSE(p.Wanted());
  EXPECT_FALSE(p.AutomaticPending());
  const std::int64_t before = p.Now();
  EXPECT_LT(before, 1000);
  EXPECT_FALSE(p.AttemptDue());
  EXPECT_GE(p.Due(), before + 2000);
  EXPECT_LE(p.Due(), p.Now() + 2000);
  EXPECT_GE(p.Now(), before);
}
