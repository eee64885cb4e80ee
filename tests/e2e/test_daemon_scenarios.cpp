// SPDX-License-Identifier: GPL-3.0-or-later
// What the console sees when it gives the daemon a command, and what it sees when the
// daemon misbehaves on purpose: one table of scenarios, each a fresh daemon and a console's
// client going through steps (a command, then the messages that must follow it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "e2e_client.h"
#include "sim_process.h"

namespace {

struct TStep {
  std::function<void(TE2eClient&)> Act;  // may be empty: only wait
  // Whether the effect has arrived, looking at the events from the mark before Act.
  std::function<bool(const TE2eClient&, std::size_t mark)> Done;
};

struct TScenario {
  const char* Name;
  QStringList Args;  // on top of access, name, players and maps
  std::vector<TStep> Steps;
};

void PrintTo(const TScenario& s, std::ostream* os) { *os << s.Name; }

// The first player table after the mark, which answers the command before it.
const TServer* FirstTable(const TE2eClient& c, std::size_t mark) {
  const TE2eEvent* e = c.FirstParse(mtUsers, mark);
  return e ? &e->Server : nullptr;
}

// The console drops a line that repeats the one before, so an unchanged UPDATE cannot show
// that a command had no effect. STATS can (see StatsAnswered): a fenced step checks the
// console's record once that answer is in.
TStep Fenced(std::function<void(THlds&)> act, std::function<bool(const TE2eClient&)> check) {
  return {[act = std::move(act)](TE2eClient& c) {
            act(c.Hlds);
            c.Hlds.Exec("STATS");
          },
          [check = std::move(check)](const TE2eClient& c, std::size_t mark) {
            return c.StatsAnswered(mark) && check(c);
          }};
}

TStep VoteStep(std::function<void(THlds&)> act, TVoteState expected) {
  return {[act = std::move(act)](TE2eClient& c) { act(c.Hlds); },
          [expected](const TE2eClient& c, std::size_t mark) {
            const TServer* s = FirstTable(c, mark);
            return s && s->Vote == expected && c.Hlds.VoteState == expected;
          }};
}

// The texts after the mark that contain the word, in order.
std::vector<std::string> TextsWith(const TE2eClient& c, std::size_t mark, const std::string& w) {
  std::vector<std::string> out;
  for (const TE2eEvent* e : c.Texts(mark))
    if (e->Msg.find(w) != std::string::npos) out.push_back(e->Msg);
  return out;
}

// The numbers of the load lines with that word, as the daemon wrote them ("burst 000000042").
std::vector<long> LoadNumbers(const TE2eClient& c, std::size_t mark, const std::string& w) {
  std::vector<long> out;
  for (const std::string& t : TextsWith(c, mark, w + " "))
    out.push_back(std::strtol(t.c_str() + t.find(w + " ") + w.size() + 1, nullptr, 10));
  return out;
}

bool Ascending(const std::vector<long>& v) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != static_cast<long>(i) + 1) return false;
  return true;
}

const QStringList kSlow{"--tick", "60000"};  // only commands make the daemon speak

// With --churn: players leave and join while the table keeps its size, a newcomer's time
// starts from nothing, and one who left comes back with his WON ID under a user number of
// his own.
bool ChurnSeen(const TE2eClient& c) {
  std::vector<const TServer*> tables;
  for (const TE2eEvent& e : c.Events)
    if (e.Type == TE2eEvent::Parse && e.Kind == mtUsers) tables.push_back(&e.Server);
  if (tables.size() < 2) return false;
  const auto has = [](const TServer& s, const std::string& wonId) {
    return std::any_of(s.Users.begin(), s.Users.end(),
                       [&](const TUserInfo& u) { return u.WonId == wonId; });
  };
  bool joined = false, returned = false;
  for (std::size_t i = 1; i < tables.size(); ++i) {
    const TServer& now = *tables[i];
    if (now.Users.size() != 5) return false;
    for (const TUserInfo& u : now.Users) {
      const bool before = std::any_of(tables[i - 1]->Users.begin(), tables[i - 1]->Users.end(),
                                      [&](const TUserInfo& p) { return p.UserId == u.UserId; });
      if (before) continue;
      joined |= std::stoi(u.UserId) >= 17 && u.UserTime.rfind("00:0", 0) == 0;
      // A WON ID missing from the table before and seen in an older one.
      if (u.WonId.empty() || has(*tables[i - 1], u.WonId)) continue;
      for (std::size_t j = 0; j + 1 < i && !returned; ++j) returned = has(*tables[j], u.WonId);
    }
  }
  return joined && returned;
}

const TScenario kScenarios[] = {
    {"ChangeLevelToAMapOfTheRotation",
     kSlow,
     {{[](TE2eClient& c) { c.Hlds.ChangeLevel("bounce"); },
       [](const TE2eClient& c, std::size_t m) {
         const TServer* s = FirstTable(c, m);
         return s && s->MapName == "bounce";
       }},
      Fenced([](THlds& h) { h.ChangeLevel("nowhere"); },
             [](const TE2eClient& c) { return c.Hlds.Server.MapName == "bounce"; })}},
    {"VoteOnStartStopOff",
     kSlow,
     {VoteStep([](THlds& h) { h.EnableVote(true); }, vsEnabled),
      VoteStep([](THlds& h) { h.StartVote(); }, vsRunning),
      VoteStep([](THlds& h) { h.StopVote(); }, vsEnabled),
      VoteStep([](THlds& h) { h.EnableVote(false); }, vsDisabled)}},
    {"StartVoteWithVotingOffChangesNothing",
     kSlow,
     {Fenced([](THlds& h) { h.StartVote(); },
             [](const TE2eClient& c) {
               return c.Hlds.Server.Vote == vsDisabled && c.Hlds.VoteState == vsDisabled;
             })}},
    {"StopEmptiesTheServerAndStartFillsIt",
     kSlow,
     {{[](TE2eClient& c) { c.Hlds.StopServer(); },
       [](const TE2eClient& c, std::size_t m) {
         const TE2eEvent* u = c.FirstParse(mtUpdate, m);
         return u && !u->Server.Up && u->Server.Users.empty() && u->Server.UserCount == 0 &&
                u->Server.ServerTime == 0;
       }},
      {[](TE2eClient& c) { c.Hlds.StartServer(); },
       [](const TE2eClient& c, std::size_t m) {
         const TE2eEvent* u = c.FirstParse(mtUpdate, m);
         return u && u->Server.Up && u->Server.Users.size() == 5 && u->Server.ServerTime > 0;
       }},
      {[](TE2eClient& c) { c.Hlds.StopAll(); },
       [](const TE2eClient& c, std::size_t m) {
         const TE2eEvent* u = c.FirstParse(mtUpdate, m);
         return u && !u->Server.Up;
       }}}},
    {"BanByWonIdRemovesThePlayer",
     kSlow,
     {{[](TE2eClient& c) { c.Hlds.Ban(c.Hlds.Server.Users.at(0).WonId, 30); },
       [](const TE2eClient& c, std::size_t m) {
         const TServer* s = FirstTable(c, m);
         return s && s->Users.size() == 4 && s->Users[0].UserName == "Owl";
       }}}},
    {"PermanentBanWritesTheBanList",
     kSlow,
     {{[](TE2eClient& c) {
         c.Hlds.SetTextMode(tmText);
         c.Hlds.Ban(c.Hlds.Server.Users.at(1).WonId, 0);
       },
       [](const TE2eClient& c, std::size_t m) {
         return TextsWith(c, m, "Ban: \"Owl<13>").size() == 1 &&
                TextsWith(c, m, "Ban list written: 1 entries").size() == 1;
       }}}},
    {"MapListAnswersMapList",
     kSlow,
     {{[](TE2eClient& c) { c.Hlds.RequestMapList(); },
       [](const TE2eClient& c, std::size_t m) {
         for (std::size_t i = m; i < c.Events.size(); ++i)
           if (c.Events[i].Type == TE2eEvent::Maps)
             return c.Events[i].MapList ==
                    std::vector<std::string>{"crossfire", "bounce", "datacore"};
         return false;
       }}}},
    {"SayWithoutTextModeIsNotRelayed",
     kSlow,
     {{[](TE2eClient& c) {
         c.Hlds.Say("quiet please");
         c.Hlds.Exec("STATS");
       },
       [](const TE2eClient& c, std::size_t m) {
         // The answer to STATS is the one text.
         return c.StatsAnswered(m) && c.Texts(m).size() == 1;
       }}}},
    {"StatsAnswersWithAStatusBarLine",
     kSlow,
     {{[](TE2eClient& c) { c.Hlds.Exec("STATS"); },
       [](const TE2eClient& c, std::size_t m) {
         const auto t = c.Texts(m);
         return t.size() == 1 && t[0]->Sb && t[0]->Log &&
                t[0]->Msg.find("  Players 5") != std::string::npos;
       }}}},
    {"UnknownCommandIsAnsweredInTextMode",
     kSlow,
     {{[](TE2eClient& c) {
         c.Hlds.SetTextMode(tmText);
         c.Hlds.Exec("mp_timelimit 5");
       },
       [](const TE2eClient& c, std::size_t m) {
         return TextsWith(c, m, "Unknown command \"mp_timelimit 5\"").size() == 1;
       }}}},
    {"TextModeRelaysServerLogLines",
     {"--tick", "50"},
     {{[](TE2eClient& c) { c.Hlds.SetTextMode(tmText); },
       [](const TE2eClient& c, std::size_t m) {
         // Log lines, chat, system lines and the score line, which carries the log stamp.
         return !TextsWith(c, m, " killed ").empty() && !TextsWith(c, m, " say \"").empty() &&
                !TextsWith(c, m, "Sys: ").empty() &&
                !TextsWith(c, m, ": Terrorist wins = ").empty() &&
                c.Hlds.LogPrefix.rfind("L ", 0) == 0;
       }}}},
    {"TimeCountsDownAndTheMapRotates",
     {"--tick", "100", "--timelimit", "2"},
     {{nullptr,
       [](const TE2eClient& c, std::size_t) {
         const TE2eEvent* low = nullptr;  // the clock below its start: it counts down
         for (const TE2eEvent& e : c.Events)
           if (e.Type == TE2eEvent::Parse && e.Kind == mtStatus && e.Server.ServerTime < 2) {
             low = &e;
             break;
           }
         const TE2eEvent* next = low ? c.FirstParse(mtUpdate, low - c.Events.data()) : nullptr;
         while (next && next->Server.MapName != "bounce")
           next = c.FirstParse(mtUpdate, next - c.Events.data() + 1);
         return next && next->Server.ServerTime == 2;
       }}}},
    {"PlayersLeaveJoinAndReturnWithChurn",
     {"--tick", "50", "--churn", "0.1"},
     {{nullptr, [](const TE2eClient& c, std::size_t) { return ChurnSeen(c); }}}},
    {"DrippedLinesArriveWhole",
     {"--tick", "60000", "--drip"},
     {Fenced([](THlds&) {},
             [](const TE2eClient& c) {
               return c.Hlds.Server.Users.size() == 5 &&
                      c.Hlds.Server.Users[0].UserName == "Red Fox" &&
                      c.Hlds.Server.ServerName == "E2E Server" && c.Count(TE2eEvent::Error) == 0;
             })}},
    {"DroppedConnectionIsSeenAsADisconnect",
     {"--tick", "100", "--drop-after", "0.5"},
     {{nullptr,
       [](const TE2eClient& c, std::size_t) {
         return c.Count(TE2eEvent::Disconnect) == 1 && !c.Hlds.Connected();
       }}}},
    {"MalformedLinesAreReportedAndDecodingGoesOn",
     {"--tick", "50", "--malformed"},
     {{nullptr,
       [](const TE2eClient& c, std::size_t m) {
         std::size_t error = c.Events.size();
         for (std::size_t i = m; i < c.Events.size() && error == c.Events.size(); ++i)
           if (c.Events[i].Type == TE2eEvent::Error &&
               c.Events[i].Msg.find("is not a valid integer value") != std::string::npos)
             error = i;
         return error < c.Events.size() && c.FirstParse(mtStatus, error + 1) != nullptr;
       }}}},
    {"BurstArrivesCompleteAndInOrder",
     {"--tick", "60000", "--flood-burst", "2000"},
     {{[](TE2eClient& c) { c.Hlds.SetTextMode(tmText); },
       [](const TE2eClient& c, std::size_t m) {
         return LoadNumbers(c, m, "burst").size() >= 2000 && c.Count(TE2eEvent::Error) == 0;
       }},
      Fenced([](THlds&) {},
             [](const TE2eClient& c) { return Ascending(LoadNumbers(c, 0, "burst")); })}},
    {"FloodKeepsComingInOrder",
     {"--tick", "60000", "--flood", "500"},
     {{[](TE2eClient& c) { c.Hlds.SetTextMode(tmText); },
       [](const TE2eClient& c, std::size_t m) {
         const std::vector<long> n = LoadNumbers(c, m, "flood");
         return n.size() >= 300 && Ascending(n);
       }}}},
};

class DaemonScenario : public ::testing::TestWithParam<TScenario> {};

TEST_P(DaemonScenario, ConsoleSeesTheEffect) {
  const TScenario& s = GetParam();
  TSimProcess sim;
  ASSERT_TRUE(sim.Start(QStringList{"--access", "admin=secret", "--name", "E2E Server", "--players",
                                    "5", "--maps", "crossfire,bounce,datacore"} +
                        s.Args));
  TE2eClient c(sim.Port(), "secret");
  ASSERT_TRUE(c.WaitReady());
  for (std::size_t i = 0; i < s.Steps.size(); ++i) {
    const std::size_t mark = c.Mark();
    if (s.Steps[i].Act) s.Steps[i].Act(c);
    EXPECT_TRUE(WaitUntil([&] { return s.Steps[i].Done(c, mark); })) << "step " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(E2E, DaemonScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<TScenario>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
