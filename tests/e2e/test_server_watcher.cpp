// SPDX-License-Identifier: GPL-3.0-or-later
// The Servers window's watchers against several reference daemons at once: what each row's
// state becomes, what a watcher sends, and how it tries again after a loss.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "core/app_error.h"
#include "e2e_client.h"
#include "link/server_watcher.h"
#include "sim_process.h"

namespace {

constexpr int kLong = 30000;

// The expected outcome of one watcher facing its own daemon.
struct TWatchCase {
  const char* Name;
  std::string Access;  // what the watcher logs in with; the daemons take "secret"
  QStringList Extra;   // more options of the daemon
  TWatchState Expected;
  const char* ErrorWords;  // the last error it shows, or "" for none
};

std::unique_ptr<TServerWatcher> NewWatcher(quint16 port, const std::string& access) {
  auto w = std::make_unique<TServerWatcher>();
  // These are set before Watch so that they already apply to the first attempt. From a base of 100
  // and a cap of 400 the waits run 100, 200, 400, 400, since 800 would pass the cap; the test of
  // growing waits expects exactly these numbers.
  w->RetryBaseMs = 100;
  w->RetryMaxMs = 400;
  w->AnswerTimeoutMs = 500;
  w->Watch({"127.0.0.1", port, access});
  return w;
}

TEST(ServerWatcher, ShowsEachDaemonsStateAtOnce) {
  // The order matters: the checks after the loop pick out the first row as the logged-in watcher
  // and the fourth as the one without an access string.
  const std::vector<TWatchCase> cases{
      {"up", "secret", {}, TWatchState::Up, ""},
      {"server down", "secret", {"--down"}, TWatchState::ServerDown, ""},
      {"refused", "wrong", {}, TWatchState::Refused, "access denied"},
      {"no access string", "", {}, TWatchState::NoAccess, ""},
  };
  // Declared before the watchers, so destroyed after them: no daemon goes away under a watcher
  // that still runs.
  std::vector<std::unique_ptr<TSimProcess>> sims;
  std::vector<std::unique_ptr<TServerWatcher>> watchers;
  for (const TWatchCase& c : cases) {
    sims.push_back(std::make_unique<TSimProcess>());
    ASSERT_TRUE(sims.back()->Start(QStringList{"--access", "admin=secret"} + c.Extra)) << c.Name;
    watchers.push_back(NewWatcher(sims.back()->Port(), c.Access));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TWatchCase& c = cases[i];
    TServerWatcher& w = *watchers[i];
    EXPECT_TRUE(WaitUntil([&] { return w.State() == c.Expected; }, kLong))
        << c.Name << ": " << WatchStateText(w.State());
    EXPECT_EQ(w.LastError(), c.ErrorWords) << c.Name;
    // The first character tells whether an error is expected: for "" it is the terminator, so the
    // time must be 0, while "access denied" starts with 'a' and needs a time.
    EXPECT_EQ(w.LastErrorAt() != 0, *c.ErrorWords != 0) << c.Name;
  }
  // A logged-in watcher has the record, a round trip, and sent the access string alone.
  TServerWatcher& up = *watchers[0];
  EXPECT_TRUE(WaitUntil([&] { return !up.Server().MapName.empty(); }, kLong));
  EXPECT_EQ(up.Server().AuthLevel, alAdmin);
  EXPECT_GE(up.RoundTripMs(), 0);
  EXPECT_EQ(sims[0]->Recorded(), QByteArray("secret\n\r"));
  // Without an access string nothing was opened.
  EXPECT_FALSE(watchers[3]->Link()->Active());
  EXPECT_EQ(sims[3]->Recorded(), QByteArray());
}

TEST(ServerWatcher, ADaemonThatNeverAnswersCountsAsFailedAndIsTriedAgain) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // Holding the sockets keeps each connection open, so the watcher meets silence and not a
  // disconnect. The list must come after the server: it then deletes the sockets first, and the
  // server, their parent, does not delete them a second time.
  std::vector<std::unique_ptr<QTcpSocket>> accepted;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) accepted.emplace_back(s);
  });
  auto w = NewWatcher(silent.serverPort(), "secret");
  ASSERT_TRUE(WaitUntil([&] { return w->FailedAttempts() >= 2; }, kLong));
  EXPECT_EQ(w->LastError(), "no answer from the daemon");
  EXPECT_GE(accepted.size(), 2u);
}

TEST(ServerWatcher, ADaemonStoppedAndStartedAgainIsWatchedAgainAfterGrowingWaits) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret"}));
  const quint16 port = sim.Port();
  auto w = NewWatcher(port, "secret");
  ASSERT_TRUE(WaitUntil([&] { return w->State() == TWatchState::Up; }, kLong));
  sim.Stop();
  // The waits double from the base up to the longest, and stay there.
  std::vector<std::int64_t> waits;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The condition is polled, so one wait is seen many times. The first is taken whatever the
        // count; after that a sample is added only when the failures outnumber the samples. With
        // 100 stored, a count of 1 adds nothing and a count of 2 adds the next wait, so the two
        // equal waits of 400 are both kept.
        if (w->PlannedWaitMs() > 0 && (waits.empty() || int(waits.size()) < w->FailedAttempts()))
          waits.push_back(w->PlannedWaitMs());
        return waits.size() >= 4;
      },
      kLong));
  EXPECT_EQ(waits, (std::vector<std::int64_t>{100, 200, 400, 400}));
  EXPECT_EQ(w->State(), TWatchState::Unreachable);
  EXPECT_FALSE(w->LastError().empty());

  TSimProcess again;
  // Same port as before, because the watcher is not given a new target and must find the daemon by
  // itself.
  ASSERT_TRUE(again.Start({"--access", "admin=secret", "--port", QString::number(port)}));
  ASSERT_TRUE(WaitUntil([&] { return w->State() == TWatchState::Up; }, kLong));
  EXPECT_EQ(w->FailedAttempts(), 0);
  EXPECT_EQ(again.Recorded(), QByteArray("secret\n\r"));
}

TEST(ServerWatcher, ALineThatDoesNotDecodeIsItsLastErrorAndNoBox) {
  std::vector<std::string> boxes;
  const TErrorHandler before =
      SetApplicationErrorHandler([&](const std::string& text) { boxes.push_back(text); });
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--malformed", "--tick", "50"}));
  auto w = NewWatcher(sim.Port(), "secret");
  EXPECT_TRUE(WaitUntil(
      [&] { return w->LastError().find("is not a valid integer value") != std::string::npos; },
      kLong))
      << w->LastError();
  EXPECT_EQ(w->State(), TWatchState::Up);
  // The handler holds a reference to the local list, so the previous one goes back before the test
  // ends. The wait above is an EXPECT so that a timeout still gets here.
  SetApplicationErrorHandler(before);
  EXPECT_EQ(boxes, std::vector<std::string>{});
}

TEST(ServerWatcher, AnotherTargetMovesTheWatcherAndStopEndsIt) {
  TSimProcess first, second;
  ASSERT_TRUE(first.Start({"--access", "admin=one"}));
  ASSERT_TRUE(second.Start({"--access", "user=two"}));
  auto w = NewWatcher(first.Port(), "one");
  ASSERT_TRUE(WaitUntil([&] { return w->State() == TWatchState::Up; }, kLong));
  w->Watch({"127.0.0.1", second.Port(), "two"});
  // Up alone could still be the first daemon's state; the user level can only come from the
  // second.
  ASSERT_TRUE(WaitUntil(
      [&] { return w->State() == TWatchState::Up && w->Server().AuthLevel == alUser; }, kLong));
  EXPECT_EQ(second.Recorded(), QByteArray("two\n\r"));
  w->Stop();
  EXPECT_FALSE(w->Link()->Active());
  // Here -1 means that no further attempt is planned.
  EXPECT_EQ(w->PlannedWaitMs(), -1);
}

}  // namespace
