// SPDX-License-Identifier: GPL-3.0-or-later
// The console's daemon client against the real reference daemon on loopback: access levels,
// a kick seen in the next player table, the exact bytes the daemon received, and two
// consoles on one game.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_client.h"
#include "sim_process.h"

namespace {

const QStringList kBase{
    "--access",   "admin=secret", "--access", "user=guest", "--name",
    "E2E Server", "--players",    "5",        "--maps",     "crossfire,bounce,datacore"};

bool HasUserId(const TServer& s, const std::string& id) {
  return std::any_of(s.Users.begin(), s.Users.end(),
                     [&](const TUserInfo& u) { return u.UserId == id; });
}

TEST(LinkE2E, KickRemovesThePlayerAndTheDaemonReceivedExactlyTheFramedLines) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kBase + QStringList{"--tick", "200"})) << sim.Output().toStdString();
  TE2eClient c(sim.Port(), "secret");
  ASSERT_TRUE(c.WaitReady());

  const TServer init = c.FirstParse(mtInit)->Server;
  EXPECT_EQ(init.AuthLevel, alAdmin);
  EXPECT_EQ(init.ServerName, "E2E Server");
  EXPECT_EQ(init.ServerIp, "127.0.0.1");
  EXPECT_TRUE(init.Up);
  EXPECT_EQ(init.MaxUsers, 16);

  const TServer first = c.FirstParse(mtUsers)->Server;
  ASSERT_EQ(first.Users.size(), 5u);
  EXPECT_EQ(first.UserCount, 5);
  EXPECT_EQ(first.MapName, "crossfire");
  // A name with a blank arrives whole, and every row carries its columns.
  EXPECT_EQ(first.Users[0].UserName, "Red Fox");
  EXPECT_EQ(first.Users[1].Frags, "-1");
  for (const TUserInfo& u : first.Users) {
    EXPECT_FALSE(u.Ping.empty()) << u.UserName;
    EXPECT_NE(u.UserIp.find(':'), std::string::npos) << u.UserName;
    EXPECT_NE(u.UserTime.find(':'), std::string::npos) << u.UserName;
  }

  const std::string victim = first.Users[2].UserId;
  const std::size_t mark = c.Mark();
  c.Hlds.Kick(victim);
  ASSERT_TRUE(WaitUntil([&] {
    const TE2eEvent* e = c.LastParse(mtUsers, mark);
    return e && !HasUserId(e->Server, victim);
  }));
  const TServer after = c.LastParse(mtUsers, mark)->Server;
  EXPECT_EQ(after.Users.size(), 4u);
  EXPECT_EQ(after.UserCount, 4);

  const QByteArray expected = "secret\n\rkick # " + QByteArray::fromStdString(victim) + "\n\r";
  EXPECT_TRUE(WaitUntil([&] { return sim.Recorded().size() >= expected.size(); }));
  EXPECT_EQ(sim.Recorded(), expected);
}

// A user-level console may ask for STATS but not kick; the answer to STATS comes after the
// daemon has dealt with the kick, so by then a kick that took effect would have shown.
TEST(LinkE2E, UserLevelConsoleCannotKick) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kBase + QStringList{"--tick", "60000"}));
  TE2eClient c(sim.Port(), "guest");
  ASSERT_TRUE(c.WaitReady());
  EXPECT_EQ(c.FirstParse(mtInit)->Server.AuthLevel, alUser);

  const std::string id = c.Hlds.Server.Users.at(0).UserId;
  const std::size_t mark = c.Mark();
  c.Hlds.Kick(id);
  c.Hlds.Exec("STATS");
  ASSERT_TRUE(WaitUntil([&] { return !c.Texts(mark).empty(); }));
  EXPECT_TRUE(c.Texts(mark).front()->Sb);
  EXPECT_EQ(c.FirstParse(mtUsers, mark), nullptr);
  EXPECT_TRUE(HasUserId(c.Hlds.Server, id));
  EXPECT_EQ(c.Hlds.Server.Users.size(), 5u);
}

// A refused console gets one INIT with auth 0 and then nothing, whatever it sends. An
// administrator's console on the same daemon serves as the clock: once it has seen three
// more ticks, anything meant for the refused console would have arrived as well.
TEST(LinkE2E, DeniedConsoleGetsInitWithAuthZeroAndNothingMore) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kBase + QStringList{"--tick", "100"}));
  TRawConsole denied;
  ASSERT_TRUE(denied.Connect(sim.Port()));
  denied.Socket.write("wrong\n\rREFRESH\n\rMAPLIST\n\rTEXT\n\r");
  const QByteArray init = "{type INIT} {auth 0}\r\n";
  ASSERT_TRUE(WaitUntil([&] { return denied.Got.size() >= init.size(); }));

  TE2eClient clock(sim.Port(), "secret");
  ASSERT_TRUE(clock.WaitReady());
  const std::size_t mark = clock.Mark();
  ASSERT_TRUE(WaitUntil([&] { return clock.CountParse(mtStatus, mark) >= 3; }));
  EXPECT_EQ(denied.Got, init);
  EXPECT_EQ(denied.Socket.state(), QAbstractSocket::ConnectedState);

  // Through the console's own client the refusal reads as alDenied.
  TE2eClient refused(sim.Port(), "not the password");
  ASSERT_TRUE(WaitUntil([&] { return refused.FirstParse(mtInit) != nullptr; }));
  EXPECT_EQ(refused.FirstParse(mtInit)->Server.AuthLevel, alDenied);
}

// Two consoles share the game (one kicks, both see it) but each has its own text mode.
TEST(LinkE2E, TwoConsolesShareTheGameButNotTheTextMode) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(kBase + QStringList{"--tick", "60000"}));
  TE2eClient chat(sim.Port(), "secret");
  TE2eClient quiet(sim.Port(), "secret");
  ASSERT_TRUE(chat.WaitReady());
  ASSERT_TRUE(quiet.WaitReady());

  chat.Hlds.SetTextMode(tmChat);
  const std::size_t chatMark = chat.Mark();
  const std::size_t quietMark = quiet.Mark();
  const std::string id = chat.Hlds.Server.Users.at(3).UserId;
  chat.Hlds.Say("hello all");
  chat.Hlds.Kick(id);
  ASSERT_TRUE(WaitUntil([&] {
    const TE2eEvent* e = quiet.LastParse(mtUsers, quietMark);
    return e && !HasUserId(e->Server, id);
  }));
  ASSERT_TRUE(WaitUntil([&] { return !chat.Texts(chatMark).empty(); }));
  EXPECT_EQ(chat.Texts(chatMark).front()->Msg, "<E2E Server> hello all");
  EXPECT_TRUE(chat.Texts(chatMark).front()->Log);
  EXPECT_FALSE(chat.Texts(chatMark).front()->Sb);
  // The quiet console has seen the kick, which the daemon sent after the chat line; it got
  // no text at all.
  EXPECT_TRUE(quiet.Texts(quietMark).empty());
}

}  // namespace
