// The command set: the exact bytes of every command as a real peer receives them.
#include <gtest/gtest.h>

#include <functional>

#include "link/hlds.h"
#include "loopback_server.h"

namespace {

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hlds.SetHLServer("127.0.0.1");
    Hlds.SetHLport(Server.Port());
    Hlds.Open();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(WaitFor([&] { return Hlds.Connected(); }));
  }

  // What the peer receives for Command, up to a marker line sent behind it.
  QByteArray BytesOf(const std::function<void(THlds&)>& Command) {
    Server.Received.clear();
    Command(Hlds);
    Hlds.SendLine("#");
    WaitFor([&] { return Server.Received.endsWith("#\n\r"); });
    return Server.Received.chopped(Server.Received.endsWith("#\n\r") ? 3 : 0);
  }

  TLoopbackServer Server;
  THlds Hlds;
};

}  // namespace

TEST_F(CommandsTest, EveryCommandIsOneLineEndedInLfCr) {
  const struct {
    const char* Title;
    std::function<void(THlds&)> Command;
    QByteArray Bytes;
  } Cases[] = {
      {"auth",
       [](THlds& H) {
         H.HLAuth = "admin:s3cret";
         H.SendAuth();
       },
       "admin:s3cret\n\r"},
      {"exec", [](THlds& H) { H.Exec("STATS"); }, "STATS\n\r"},
      {"exec joins lines", [](THlds& H) { H.Exec("sv_gravity\r\n 800\n"); }, "sv_gravity 800\n\r"},
      {"say", [](THlds& H) { H.Say("hello all"); }, "say hello all\n\r"},
      {"empty say", [](THlds& H) { H.Say(""); }, "say \n\r"},
      {"kick", [](THlds& H) { H.Kick("12"); }, "kick # 12\n\r"},
      {"timed ban", [](THlds& H) { H.Ban("123", 30); }, "banid 30 123 kick\n\r"},
      {"permanent ban", [](THlds& H) { H.Ban("123", 0); }, "banid 0 123 kick\n\rwriteid\n\r"},
      {"change level", [](THlds& H) { H.ChangeLevel("de_dust2"); }, "changelevel de_dust2\n\r"},
      {"map list", [](THlds& H) { H.RequestMapList(); }, "MAPLIST\n\r"},
      {"refresh", [](THlds& H) { H.Refresh(); }, "REFRESH\n\r"},
      {"no text", [](THlds& H) { H.SetTextMode(tmNoText); }, "NOTEXT\n\r"},
      {"text", [](THlds& H) { H.SetTextMode(tmText); }, "TEXT\n\r"},
      {"chat", [](THlds& H) { H.SetTextMode(tmChat); }, "CHAT\n\r"},
      {"no such text mode", [](THlds& H) { H.SetTextMode(3); }, ""},
      {"negative text mode", [](THlds& H) { H.SetTextMode(-1); }, ""},
      {"start", [](THlds& H) { H.StartServer(); }, "START\n\r"},
      {"stop", [](THlds& H) { H.StopServer(); }, "STOP\n\r"},
      {"stop all", [](THlds& H) { H.StopAll(); }, "STOPALL\n\r"},
      {"start vote", [](THlds& H) { H.StartVote(); }, "STARTVOTE\n\r"},
      {"stop vote", [](THlds& H) { H.StopVote(); }, "STOPVOTE\n\r"},
      {"vote on", [](THlds& H) { H.EnableVote(true); }, "VOTEON\n\r"},
      {"vote off", [](THlds& H) { H.EnableVote(false); }, "VOTEOFF\n\r"},
      {"8-bit bytes unchanged", [](THlds& H) { H.Say("gr\xfc\xdf"); }, "say gr\xfc\xdf\n\r"},
  };
  for (const auto& C : Cases) EXPECT_EQ(BytesOf(C.Command), C.Bytes) << C.Title;
}

TEST_F(CommandsTest, SendLineReturnsTheBytesHandedOver) {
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
  THlds Hlds;
  Hlds.HLAuth = "secret";
  EXPECT_EQ(Hlds.SendLine("REFRESH"), 0);
  EXPECT_EQ(Hlds.SendText("raw"), 0);
  Hlds.SendAuth();
  Hlds.Say("x");
  // The mode is still the client's own state.
  Hlds.SetTextMode(tmText);
  EXPECT_EQ(Hlds.Server.TextMode, tmText);
  EXPECT_FALSE(Hlds.Active());
}

TEST_F(CommandsTest, AuthBeforeTheConnectionIsUpSendsNothing) {
  THlds Early;
  Early.HLAuth = "secret";
  Early.SetHLServer("127.0.0.1");
  Early.SetHLport(Server.Port());
  Early.Open();
  ASSERT_FALSE(Early.Connected());
  Early.SendAuth();
  EXPECT_EQ(Early.SendLine("too early"), 0);
  ASSERT_TRUE(Server.WaitForClient(2));
  ASSERT_TRUE(WaitFor([&] { return Early.Connected(); }));
  Early.SendLine("#");
  ASSERT_TRUE(WaitFor([&] { return Server.Received.endsWith("#\n\r"); }));
  EXPECT_EQ(Server.Received, QByteArray("#\n\r"));
}
