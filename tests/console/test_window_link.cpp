// SPDX-License-Identifier: GPL-3.0-or-later
// The window's connection bookkeeping on its own, without the window:
// what Connect opens for the chosen profile and the count of the connections that came up.
#include <gtest/gtest.h>

#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "console/status_bar.h"
#include "console/window_link.h"
#include "core/app_error.h"
#include "link/hlds.h"
#include "scripted_prompt.h"
#include "settings/settings_ops.h"

namespace {
class WindowLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.listen(QHostAddress::LocalHost));
    Profile.ModName = "Dust";
    Profile.HostName = "127.0.0.1";
    Profile.PortName = std::to_string(Server.serverPort());
    Profile.Auth = "secret";
    Profile.SavePassword = true;
    TWindowLink::TParts parts;
    parts.Hlds = &Hlds;
    parts.Status = &Status;
    parts.ChosenProfile = [this]() -> const TSettings* { return Chosen ? &Profile : nullptr; };
    parts.PasswordDlg = [] { return nullptr; };
    parts.Choosing = [this](const TSettings& p) { Calls.push_back("choosing " + p.ModName); };
    parts.Opening = [this] { Calls.push_back("opening " + Hlds.HLAuth); };
    parts.NoProfile = [this] { Calls.push_back("no profile"); };
    Link = std::make_unique<TWindowLink>(std::move(parts));
  }

  QTcpServer Server;
  THlds Hlds;
  QStatusBar Bar;
  TStatusBar Status{&Bar};
  TSettings Profile;
  bool Chosen = true;
  std::vector<std::string> Calls;
  std::unique_ptr<TWindowLink> Link;
};

TEST_F(WindowLinkTest, ConnectOpensTheChosenProfileWithItsStoredAccessString) {
  Link->Connect();
  EXPECT_EQ(Calls, (std::vector<std::string>{"choosing Dust", "opening secret"}));
  EXPECT_EQ(Hlds.HLServer(), "127.0.0.1");
  EXPECT_EQ(Hlds.HLport(), Server.serverPort());
  EXPECT_TRUE(Link->Reconnect().Wanted());
  ASSERT_TRUE(QTest::qWaitFor([this] { return Server.hasPendingConnections(); }, 10000));
}

TEST_F(WindowLinkTest, WithoutAProfileOrAnAccessStringNothingOpens) {
  Chosen = false;
  Link->Reconnect().KeepConnected = true;
  Link->Connect();
  EXPECT_EQ(Calls, (std::vector<std::string>{"no profile"}));
  EXPECT_FALSE(Link->Reconnect().KeepConnected);
  // A profile that asks for its access string, with no dialog to ask in: no attempt.
  Chosen = true;
  Profile.SavePassword = false;
  Link->Connect();
  EXPECT_EQ(Calls.back(), "opening ");
  EXPECT_FALSE(Hlds.Active());
  // A profile that stores an empty access string (none that could not be opened): nothing to
  // tell and nothing to ask.
  TScriptedPrompt prompt;
  Profile.SavePassword = true;
  Profile.Auth.clear();
  Link->Connect();
  EXPECT_EQ(Calls.back(), "opening ");
  EXPECT_TRUE(prompt.Log.isEmpty()) << prompt.Log.join('\n').toStdString();
  EXPECT_FALSE(Hlds.Active());
}

// A profile that keeps reconnecting, on a port where nobody listens: the attempts are told
// on panel 0 and report no boxes; Disconnect ends them, and errors are reported again.
TEST_F(WindowLinkTest, TheAttemptsAreToldOnThePanelAndEndWithDisconnect) {
  std::vector<std::string> errors;
  const TErrorHandler previous =
      SetApplicationErrorHandler([&errors](const std::string& text) { errors.push_back(text); });
  const quint16 port = Server.serverPort();
  Server.close();
  Profile.KeepReconnecting = true;
  std::int64_t now = 0;
  Link->Reconnect().SetClock([&now] { return now; });
  Status.SetPanel(0, "Connected to Test");
  // Up without attempts shown: the panel keeps what it says.
  Link->LinkUp();
  EXPECT_EQ(Status.PanelText(0), "Connected to Test");
  Link->LinkDown();
  Link->Disconnect();
  const auto tickUntilIdle = [this](std::int64_t at, std::int64_t& clock) {
    clock = at;
    Link->Tick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Hlds.Active(); }, 10000));
  };
  Link->Connect();
  // The operator's own Connect reports its failure (from the event loop).
  ASSERT_TRUE(QTest::qWaitFor([&errors] { return errors.size() == 1; }, 10000));
  tickUntilIdle(0, now);
  const QString where = QString("127.0.0.1:%1").arg(port);
  EXPECT_TRUE(Status.PanelText(0).contains("reconnecting to " + where + " in 2 s (attempt 1)"))
      << Status.PanelText(0).toStdString();
  tickUntilIdle(2000, now);
  tickUntilIdle(2000, now);
  EXPECT_EQ(Link->Reconnect().Attempt(), 1);
  EXPECT_FALSE(Hlds.ReportErrors());
  QTest::qWait(50);
  EXPECT_EQ(errors.size(), 1u);
  Link->Disconnect();
  EXPECT_TRUE(Hlds.ReportErrors());
  EXPECT_EQ(Status.PanelText(0), "Not Connected");
  SetApplicationErrorHandler(previous);
}

TEST_F(WindowLinkTest, EachConnectionUpIsCountedAndIsWantedUntilDisconnect) {
  const std::uint64_t before = Link->Serial();
  EXPECT_TRUE(Link->SameLink(before));
  Link->LinkUp();
  EXPECT_FALSE(Link->SameLink(before));
  EXPECT_EQ(Link->Serial(), before + 1);
  EXPECT_TRUE(Link->Reconnect().KeepConnected);
  EXPECT_TRUE(Link->Reconnect().Wanted());
  // Up but not connected: nothing to close for a reset.
  EXPECT_FALSE(Link->CloseWanted());
  Link->Disconnect();
  EXPECT_FALSE(Link->Reconnect().KeepConnected);
  EXPECT_EQ(Link->Serial(), before + 1);
}
}  // namespace
