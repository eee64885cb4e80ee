// SPDX-License-Identifier: GPL-3.0-or-later
// The command set: the exact bytes of every command as a real peer receives them.
#include <gtest/gtest.h>

#include <functional>

#include "link/hlds.h"
#include "loopback_server.h"

namespace {

// Runs each client command against a real loopback connection and compares the bytes the peer got
// with the exact text expected. SetUp connects the fixture's client first, because commands need
// an established connection. BytesOf then sends a marker line behind the command, so even a
// command that sends nothing has a definite end to wait for. The remaining tests look at return
// values, the stored text mode and clients that are not connected yet.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Host and port have to be set before Open. The peer's accept and the client's connected state
    // are separate events, so both are awaited before a test may send.
    Hlds.SetHLServer("127.0.0.1");
    Hlds.SetHLport(Server.Port());
    Hlds.Open();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(WaitFor([&] { return Hlds.Connected(); }));
  }

  // What the peer receives for command, up to a marker line sent behind it.
  QByteArray BytesOf(const std::function<void(THlds&)>& command) {
    // Bytes of an earlier case would otherwise be counted as part of this one.
    Server.Received.clear();
    command(Hlds);
    // TCP keeps the order of the bytes, so once the marker has arrived, whatever the command sent
    // has arrived before it.
    Hlds.SendLine("#");
    WaitFor([&] { return Server.Received.endsWith("#\n\r"); });
    return Server.Received.chopped(Server.Received.endsWith("#\n\r") ? 3 : 0);
  }

  // Members are destroyed in reverse order, so the client goes away before the peer it is
  // connected to.
  TLoopbackServer Server;
  THlds Hlds;
};

}  // namespace

TEST_F(CommandsTest, EveryCommandIsOneLineEndedInLfCr) {
  const struct {
    const char* Title;
    std::function<void(THlds&)> Command;
    QByteArray Bytes;
  } cases[] = {
      {"auth",
       [](THlds& h) {
         h.HLAuth = "admin:s3cret";
         h.SendAuth();
       },
       "admin:s3cret\n\r"},
      {"exec", [](THlds& h) { h.Exec("STATS"); }, "STATS\n\r"},
      {"exec joins lines", [](THlds& h) { h.Exec("sv_gravity\r\n 800\n"); }, "sv_gravity 800\n\r"},
      {"say", [](THlds& h) { h.Say("hello all"); }, "say hello all\n\r"},
      {"empty say", [](THlds& h) { h.Say(""); }, "say \n\r"},
      {"kick", [](THlds& h) { h.Kick("12"); }, "kick # 12\n\r"},
      {"timed ban", [](THlds& h) { h.Ban("123", 30); }, "banid 30 123 kick\n\r"},
      {"permanent ban", [](THlds& h) { h.Ban("123", 0); }, "banid 0 123 kick\n\rwriteid\n\r"},
      {"change level", [](THlds& h) { h.ChangeLevel("de_dust2"); }, "changelevel de_dust2\n\r"},
      {"map list", [](THlds& h) { h.RequestMapList(); }, "MAPLIST\n\r"},
      {"refresh", [](THlds& h) { h.Refresh(); }, "REFRESH\n\r"},
      {"no text", [](THlds& h) { h.SetTextMode(tmNoText); }, "NOTEXT\n\r"},
      {"text", [](THlds& h) { h.SetTextMode(tmText); }, "TEXT\n\r"},
      {"chat", [](THlds& h) { h.SetTextMode(tmChat); }, "CHAT\n\r"},
      {"no such text mode", [](THlds& h) { h.SetTextMode(3); }, ""},
      {"negative text mode", [](THlds& h) { h.SetTextMode(-1); }, ""},
      {"start", [](THlds& h) { h.StartServer(); }, "START\n\r"},
      {"stop", [](THlds& h) { h.StopServer(); }, "STOP\n\r"},
      {"stop all", [](THlds& h) { h.StopAll(); }, "STOPALL\n\r"},
      {"start vote", [](THlds& h) { h.StartVote(); }, "STARTVOTE\n\r"},
      {"stop vote", [](THlds& h) { h.StopVote(); }, "STOPVOTE\n\r"},
      {"vote on", [](THlds& h) { h.EnableVote(true); }, "VOTEON\n\r"},
      {"vote off", [](THlds& h) { h.EnableVote(false); }, "VOTEOFF\n\r"},
      {"8-bit bytes unchanged", [](THlds& h) { h.Say("gr\xfc\xdf"); }, "say gr\xfc\xdf\n\r"},
  };
  // The cases run in table order on one connection, so client state such as the text mode carries
  // over from one to the next.
  for (const auto& c : cases) EXPECT_EQ(BytesOf(c.Command), c.Bytes) << c.Title;
}

TEST_F(CommandsTest, SendLineReturnsTheBytesHandedOver) {
  // The line end counts too: 7 characters plus LF and CR make 9. In the next call CR and LF inside
  // the text are dropped, which leaves "abc" and 3 + 2 = 5.
  EXPECT_EQ(Hlds.SendLine("REFRESH"), 9);
  EXPECT_EQ(Hlds.SendLine("a\rb\nc"), 5);
}

TEST_F(CommandsTest, TextModeIsStoredOnlyForKnownModes) {
  Hlds.SetTextMode(tmChat);
  EXPECT_EQ(Hlds.Server.TextMode, tmChat);
  Hlds.SetTextMode(7);
  EXPECT_EQ(Hlds.Server.TextMode, tmChat);
  Hlds.SetTextMode(tmText);
  EXPECT_EQ(Hlds.Server.TextMode, tmText);
}

TEST(CommandsDisconnected, NothingIsSent) {
  THlds hlds;
  hlds.HLAuth = "secret";
  EXPECT_EQ(hlds.SendLine("REFRESH"), 0);
  THLSock sock;
  EXPECT_EQ(sock.SendText("raw"), 0);
  hlds.SendAuth();
  hlds.Say("x");
  // The mode is still the client's own state.
  hlds.SetTextMode(tmText);
  EXPECT_EQ(hlds.Server.TextMode, tmText);
  EXPECT_FALSE(hlds.Active());
}

TEST_F(CommandsTest, AuthBeforeTheConnectionIsUpSendsNothing) {
  THlds early;
  early.HLAuth = "secret";
  early.SetHLServer("127.0.0.1");
  early.SetHLport(Server.Port());
  early.Open();
  // The event loop has not run since Open, so the connection is still pending here.
  ASSERT_FALSE(early.Connected());
  early.SendAuth();
  EXPECT_EQ(early.SendLine("too early"), 0);
  // The fixture's own client was the first connection. Accepting the second one clears Received,
  // which from then on holds only what this client sends.
  ASSERT_TRUE(Server.WaitForClient(2));
  ASSERT_TRUE(WaitFor([&] { return early.Connected(); }));
  early.SendLine("#");
  ASSERT_TRUE(WaitFor([&] { return Server.Received.endsWith("#\n\r"); }));
  // Comparing the whole buffer shows that the access string and the early line were dropped, not
  // queued until the connection came up.
  EXPECT_EQ(Server.Received, QByteArray("#\n\r"));
}
