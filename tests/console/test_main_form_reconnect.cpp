// SPDX-License-Identifier: GPL-3.0-or-later
// Staying connected with a profile's "Keep reconnecting": after the single automatic attempt
// (or the operator's Connect) failed, the console tries again after 2, 4, 8, ... up to 60 s,
// says so in status panel 0, reports only the first failure, stops on Disconnect and on
// another profile, and gets back to a daemon started again on the same port. The tests drive
// the window's clock themselves; each attempt's end is waited for on the socket.
#include <QComboBox>

#include "main_form_fixture.h"

using namespace console_test;

namespace {
TSettings KeepProfile(const std::string& name, quint16 port) {
  TSettings p = Profile(name, port, kAdminSecret);
  p.KeepReconnecting = true;
  return p;
}

class Reconnect : public MainFormTest {
 protected:
  void OpenWith(const TModSettings& profiles) {
    WriteStore(profiles);
    OpenForm();
    Form->FRetryNow = [this] { return Now; };
  }
  // One tick at time t, then the end of any attempt it started.
  void TickAt(std::int64_t t) {
    Now = t;
    Tick();
    ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active() || Form->Hlds->Connected(); }));
  }
  std::int64_t Now = 0;
};
}  // namespace

TEST_F(Reconnect, AttemptsComeAfterDoublingWaitsAndOnlyTheFirstFailureIsReported) {
  const quint16 port = ClosedPort();
  OpenWith({KeepProfile("valve", port)});
  Run(Form->DoConnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active() && Errors().size() == 1; }));

  const QString where = QString("127.0.0.1:%1").arg(port);
  // The wait before each attempt, in seconds.
  const std::vector<int> waits = {2, 4, 8, 16, 32, 60, 60};
  std::int64_t t = 1000;
  for (std::size_t k = 0; k < waits.size(); ++k) {
    TickAt(t);  // plans the attempt
    EXPECT_EQ(
        Form->StatusPanelText(0),
        QString("Reconnecting to %1 in %2 s (attempt %3)").arg(where).arg(waits[k]).arg(k + 1));
    TickAt(t + waits[k] * 1000 - 1);  // a moment too early: nothing starts
    EXPECT_EQ(Form->FRetryAttempt, int(k));
    EXPECT_EQ(Form->StatusPanelText(0),
              QString("Reconnecting to %1 in 1 s (attempt %2)").arg(where).arg(k + 1));
    t += waits[k] * 1000;
    TickAt(t);  // the attempt, which fails
    EXPECT_EQ(Form->FRetryAttempt, int(k + 1));
  }
  EXPECT_EQ(Errors().size(), 1) << Errors().join(" | ").toStdString();

  // Disconnect ends them: no attempt, however long the wait.
  Run(Form->DoDisconnect);
  TickAt(t + 1);
  TickAt(t + 10 * 60 * 1000);
  EXPECT_EQ(Form->FRetryAttempt, 0);
  EXPECT_EQ(Form->StatusPanelText(0), "Not Connected");
}

TEST_F(Reconnect, WithoutTheSettingOneAttemptAsBefore) {
  OpenWith({Profile("valve", ClosedPort(), kAdminSecret)});
  Run(Form->DoConnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active() && Errors().size() == 1; }));
  for (std::int64_t t : {1000, 5000, 70000, 700000}) TickAt(t);
  EXPECT_EQ(Form->FRetryAttempt, 0);
  EXPECT_EQ(Errors().size(), 1);
  EXPECT_EQ(Form->StatusPanelText(0), "Not Connected");
}

TEST_F(Reconnect, ChoosingAnotherProfileStopsTheAttempts) {
  OpenWith({KeepProfile("valve", ClosedPort()), KeepProfile("cstrike", ClosedPort())});
  Run(Form->DoConnect);
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Active(); }));
  TickAt(1000);
  TickAt(3000);
  ASSERT_EQ(Form->FRetryAttempt, 1);
  // The operator's choice in the MOD list.
  Form->ModCB->setCurrentIndex(1);
  emit Form->ModCB->activated(1);
  TickAt(4000);
  TickAt(600000);
  EXPECT_EQ(Form->FRetryAttempt, 0);
  EXPECT_FALSE(Form->Hlds->Active());
}

TEST_F(Reconnect, DaemonStoppedAndStartedAgainOnTheSamePortIsReachedAgain) {
  StartSim();
  const quint16 port = Sim->Port();
  OpenWith({KeepProfile("valve", port)});
  ConnectAndWaitForInit();
  Sim->Stop();
  ASSERT_TRUE(WaitFor([this] { return !Form->Hlds->Connected(); }));
  TickAt(0);  // the single automatic attempt: refused and reported
  ASSERT_TRUE(WaitFor([this] { return Errors().size() == 1; }));
  std::int64_t t = 0;
  for (int k = 0; k < 3; ++k) {
    TickAt(t += 1);
    TickAt(t += 60000);
  }
  EXPECT_EQ(Form->FRetryAttempt, 3);

  StartSim({"--port", QString::number(port)});
  ASSERT_EQ(Sim->Port(), port);
  TickAt(t += 1);
  TickAt(t += 60000);
  ASSERT_TRUE(WaitFor([this] { return Form->StatusPanelText(0).startsWith("Connected to "); }));
  TickAt(t += 1);
  EXPECT_EQ(Form->FRetryAttempt, 0);
  EXPECT_EQ(Errors().size(), 1) << Errors().join(" | ").toStdString();
}
