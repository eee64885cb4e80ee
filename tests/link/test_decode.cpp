// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of daemon lines: header keys, repeated lines, the player table of UPDATE and the
// text kinds, each line fed through the receive path as a CR LF line.
#include <gtest/gtest.h>

#include <functional>

#include "event_recorder.h"
#include "test_link.h"

using Strings = std::vector<std::string>;

namespace {

// Feeds daemon lines to a client and checks both the ordered list of recorded events and the state
// left in the client's record. A line's groups are decoded from left to right: header groups fill
// the record, the data group is handled according to the line's kind, and the event of the kind
// itself comes last. The table tests build a new client and recorder for each case, because the
// client remembers its last line and its record between lines. Some tests call DecodeStatus or
// DecodeLine directly to check one stage without the receive path.
class DecodeTest : public ::testing::Test {
 protected:
  // One line through the same path as data read from the daemon.
  void Feed(const std::string& line) { Hlds.Feed(line + "\r\n"); }

  // The recorder attaches to the client when it is constructed, so the client is declared first
  // and, in turn, destroyed last.
  TTestHlds Hlds;
  TEventRecorder Rec{Hlds};
};

// One line, the events it must raise, and a look at the record afterwards.
struct TLineCase {
  const char* Title;
  // Puts values into the record before the line is fed, so that a field which was overwritten can
  // be told from one which was left alone.
  std::function<void(THlds&)> Before;
  std::string Line;
  // The expected recorder names in order; an empty list means the line raises neither an event nor
  // an error.
  Strings Events;
  std::function<void(const THlds&)> Check;
};

// The offending text is quoted exactly as it was cut from the line, so an empty value shows up as
// a pair of quotes with nothing between them.
std::string NotInteger(const std::string& text) {
  return "error '" + text + "' is not a valid integer value";
}

}  // namespace

TEST_F(DecodeTest, HeaderKeys) {
  const auto nothing = [](THlds&) {};
  // Some values need a closer look. $6987 is hexadecimal: 6*4096 + 9*256 + 8*16 + 7 = 27015. "+12"
  // is stored as 0 without an error, which the preset 99 makes visible. "a{b}c" contains a brace,
  // so its first and last characters are cut and "{b}" remains, whereas an ip value is stored with
  // its braces.
  const TLineCase cases[] = {
      {"every INIT key",
       nothing,
       "{type INIT} {name {My Server}} {ip 10.0.0.1} {port 27015} {up 1} {max 16} {auth 2}",
       {"parse 1"},
       [](const THlds& h) {
         EXPECT_EQ(h.Server.ServerName, "My Server");
         EXPECT_EQ(h.Server.ServerIp, "10.0.0.1");
         EXPECT_EQ(h.Server.ServerPort, 27015);
         EXPECT_TRUE(h.Server.Up);
         EXPECT_EQ(h.Server.MaxUsers, 16);
         EXPECT_EQ(h.Server.AuthLevel, alAdmin);
       }},
      {"up 2 is not up",
       [](THlds& h) { h.Server.Up = true; },
       "{type STATUS} {up 2}",
       {"parse 3"},
       [](const THlds& h) { EXPECT_FALSE(h.Server.Up); }},
      {"auth 5 keeps the level",
       [](THlds& h) { h.Server.AuthLevel = alUser; },
       "{type INIT} {auth 5}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.AuthLevel, alUser); }},
      {"auth 0 denies",
       [](THlds& h) { h.Server.AuthLevel = alAdmin; },
       "{type INIT} {auth 0}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.AuthLevel, alDenied); }},
      {"time +12 is zero",
       [](THlds& h) { h.Server.ServerTime = 99; },
       "{type STATUS} {time +12}",
       {"parse 3"},
       [](const THlds& h) { EXPECT_EQ(h.Server.ServerTime, 0); }},
      {"time 300",
       nothing,
       "{type STATUS} {time 300}",
       {"parse 3"},
       [](const THlds& h) { EXPECT_EQ(h.Server.ServerTime, 300); }},
      {"hexadecimal port",
       nothing,
       "{type INIT} {port $6987}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.ServerPort, 27015); }},
      {"name with a brace inside loses first and last character",
       nothing,
       "{type INIT} {name a{b}c}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.ServerName, "{b}"); }},
      {"plain name",
       nothing,
       "{type INIT} {name Bob}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.ServerName, "Bob"); }},
      {"ip keeps its braces",
       nothing,
       "{type INIT} {ip {1.2.3.4}}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.ServerIp, "{1.2.3.4}"); }},
      {"bare INIT",
       [](THlds& h) { h.Server.MaxUsers = 4; },
       "INIT",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.MaxUsers, 4); }},
      {"a value equal to another key sets its own field only",
       [](THlds& h) { h.Server.ServerTime = 77; },
       "{type INIT} {name time} {max 5}",
       {"parse 1"},
       [](const THlds& h) {
         // The value "time" must not be taken for the time key: the preset 77 survives, and the
         // max group behind it is still decoded.
         EXPECT_EQ(h.Server.ServerName, "time");
         EXPECT_EQ(h.Server.ServerTime, 77);
         EXPECT_EQ(h.Server.MaxUsers, 5);
       }},
      {"keys and kind in any case",
       nothing,
       "{TYPE status} {UP 1} {Time 5}",
       {"parse 3"},
       [](const THlds& h) {
         EXPECT_TRUE(h.Server.Up);
         EXPECT_EQ(h.Server.ServerTime, 5);
       }},
      {"unknown kind changes nothing",
       nothing,
       "{type FOO} {up 1} {name X}",
       {},
       [](const THlds& h) {
         // The kind is judged before the other groups are stored, so a line of unknown kind leaves
         // the record at its defaults.
         EXPECT_FALSE(h.Server.Up);
         EXPECT_EQ(h.Server.ServerName, "");
       }},
      {"the kind word is the text after the first five",
       nothing,
       "{typeINIT} {up 1}",
       {},
       [](const THlds& h) { EXPECT_FALSE(h.Server.Up); }},
      {"unknown keys are ignored",
       nothing,
       "{type INIT} {colour red} {max 3}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.MaxUsers, 3); }},
      {"data of INIT is ignored",
       [](THlds& h) { h.Server.MapName = "old"; },
       "{type INIT} {data {{map new}}}",
       {"parse 1"},
       [](const THlds& h) { EXPECT_EQ(h.Server.MapName, "old"); }},
      {"a bad number ends the line, earlier fields kept",
       nothing,
       "{type INIT} {name Kept} {max x} {port 5}",
       {NotInteger("x")},
       [](const THlds& h) {
         // Each group is stored as soon as it is decoded. The name before the bad number is
         // therefore kept, while the port behind it is not reached and stays 0.
         EXPECT_EQ(h.Server.ServerName, "Kept");
         EXPECT_EQ(h.Server.MaxUsers, 0);
         EXPECT_EQ(h.Server.ServerPort, 0);
       }},
      {"a group without a blank is its own value",
       nothing,
       "{type STATUS} {up}",
       {NotInteger("up")},
       [](const THlds& h) { EXPECT_FALSE(h.Server.Up); }},
      {"an empty number",
       nothing,
       "{type STATUS} {time }",
       {NotInteger("")},
       [](const THlds& h) { EXPECT_EQ(h.Server.ServerTime, 0); }},
      {"an overflowing number",
       nothing,
       "{type INIT} {max 2147483648}",
       {NotInteger("2147483648")},
       [](const THlds& h) { EXPECT_EQ(h.Server.MaxUsers, 0); }},
  };
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Title);
    TTestHlds h;
    TEventRecorder r(h);
    // The preset has to be applied before the feed, since several cases expect exactly these
    // values to survive the line.
    c.Before(h);
    h.Feed(c.Line + "\r\n");
    EXPECT_EQ(r.Names(), c.Events);
    c.Check(h);
    // The last line is kept in its original case and without the CR LF, also when its kind was
    // unknown or its decoding failed.
    EXPECT_EQ(h.LastLine, c.Line);
  }
}

// A listener's record stays as its message left it, also while a line decoded inside the
// listener changes the client's own.
TEST_F(DecodeTest, ParseMsgCarriesACopyOfTheRecord) {
  std::vector<std::string> seen;
  // The handler runs directly inside the decoding of the INIT line, so the UPDATE line it feeds is
  // completely decoded before the outer call goes on. The test for mtInit keeps the nested call
  // from feeding yet another line.
  QObject::connect(&Hlds, &THlds::MessageParsed, [&](TMsgType kind, const TServer& server) {
    if (kind == mtInit) Hlds.Feed("{type UPDATE} {name Later}\r\n");
    seen.push_back(server.ServerName + "/" + Hlds.Server.ServerName);
  });
  Feed("{type INIT} {name Real}");
  // The nested UPDATE is noted first, with "Later" in both records. Then the outer call goes on:
  // its copy still says "Real", while the client's own record already says "Later".
  EXPECT_EQ(seen, (std::vector<std::string>{"Later/Later", "Real/Later"}));
}

// A line is skipped when it equals the one decoded just before it, ignoring the case of ASCII
// letters. Only the direct predecessor counts, so time 5, 6, 5 gives three events. Empty lines
// raise nothing.
TEST_F(DecodeTest, RepeatedLines) {
  const struct {
    Strings Lines;
    std::size_t Decoded;
  } cases[] = {
      {{"{type STATUS} {time 5}", "{type STATUS} {time 5}"}, 1},
      {{"{type STATUS} {time 5}", "{TYPE status} {TIME 5}"}, 1},
      {{"{type STATUS} {time 5}", "{type STATUS} {time 6}", "{type STATUS} {time 5}"}, 3},
      {{"", "{type STATUS} {time 5}", ""}, 1},
      // Only ASCII letters have a case: these differ in bit 0x20 but are not letters.
      {{"{type INIT} {name @[}", "{type INIT} {name `{}"}, 2},
      {{"{type INIT} {name \xc4}", "{type INIT} {name \xe4}"}, 2},
  };
  for (const auto& c : cases) {
    TTestHlds h;
    TEventRecorder r(h);
    for (const std::string& line : c.Lines) h.Feed(line + "\r\n");
    EXPECT_EQ(r.Events().size(), c.Decoded) << c.Lines.size() << " lines";
  }
}

// The failed line is remembered like a good one, so its repetition is skipped and the error
// appears once. The third line differs and is decoded normally.
TEST_F(DecodeTest, ALineThatFailedIsNotDecodedAgain) {
  Feed("{type INIT} {max x}");
  Feed("{type INIT} {max x}");
  Feed("{type INIT} {max 2}");
  EXPECT_EQ(Rec.Names(), (Strings{NotInteger("x"), "parse 1"}));
  EXPECT_EQ(Hlds.Server.MaxUsers, 2);
}

// A line that fails to decode is told to the listeners of LineFailed, with its error, and
// reported through the application's handler only while that is on; the lines behind it are
// decoded either way.
TEST_F(DecodeTest, AFailedLineIsToldAndReportedWhenThatIsOn) {
  const struct {
    bool Report;
    Strings Events;
  } cases[] = {
      {true, {"failed 'x' is not a valid integer value", NotInteger("x"), "parse 1"}},
      {false, {"failed 'x' is not a valid integer value", "parse 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Report);
    TTestHlds h;
    h.ReportLineErrors = c.Report;
    TEventRecorder r(h);
    Strings events;
    // This listener notes the failure whether or not reporting is on, which separates the signal
    // from the application's error handler that the recorder stands in for.
    QObject::connect(&h, &THlds::LineFailed, [&](const std::exception& e) {
      events.push_back(std::string("failed ") + e.what());
    });
    // Both lines arrive in a single chunk, so this also checks that the failure of the first does
    // not discard the rest of the chunk.
    h.Feed("{type INIT} {max x}\r\n{type INIT} {max 2}\r\n");
    for (const std::string& name : r.Names()) events.push_back(name);
    // The recorder's own list is in order; the failure comes before anything after it.
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(h.Server.MaxUsers, 2);
  }
}

// One UPDATE line raises two events: 7 for the player table as soon as the data group is decoded,
// then 2 for the line itself.
TEST_F(DecodeTest, UpdateRaisesUsersThenUpdate) {
  Feed(
      "{type UPDATE} {up 1} {time 120} {data {{vote 1} {map de_dust} {users {{Red Fox} Owl}} "
      "{pings {12 40}} {frags {3 -1}} {times {10:00 0:05}} {ips {1.2.3.4:27005 5.6.7.8:27005}} "
      "{userid {7 9}} {wonid {{} 123}}}}");
  ASSERT_EQ(Rec.Names(), (Strings{"parse 7", "parse 2"}));
  const TServer& s = Rec.Events()[0].Server;
  // The fields are name, ping, frags, time, address, user id and won id. The columns are joined by
  // position, so the first entry of each belongs to Red Fox; the empty braces in wonid give him an
  // empty string and keep 123 with Owl.
  const TUserInfos expected{
      {"Red Fox", "12", "3", "10:00", "1.2.3.4:27005", "7", ""},
      {"Owl", "40", "-1", "0:05", "5.6.7.8:27005", "9", "123"},
  };
  EXPECT_EQ(s.Users, expected);
  EXPECT_EQ(s.UserCount, 2);
  EXPECT_EQ(s.MapName, "de_dust");
  EXPECT_EQ(s.Vote, vsEnabled);
  // A vote group updates the copy in the record and the client's separate VoteState.
  EXPECT_EQ(Hlds.VoteState, vsEnabled);
  EXPECT_TRUE(Rec.Events()[1].Server.Up);
  EXPECT_EQ(Rec.Events()[1].Server.ServerTime, 120);
}

// Groups take effect in the order in which they stand. With time behind the data, the table event
// still carries the preset 1 and only the closing UPDATE event carries 9.
TEST_F(DecodeTest, HeaderBehindTheDataIsStoredAfterTheDataEvent) {
  Hlds.Server.ServerTime = 1;
  Feed("{type UPDATE} {data {{map c1a0}}} {time 9}");
  ASSERT_EQ(Rec.Names(), (Strings{"parse 7", "parse 2"}));
  EXPECT_EQ(Rec.Events()[0].Server.ServerTime, 1);
  EXPECT_EQ(Rec.Events()[1].Server.ServerTime, 9);
}

TEST_F(DecodeTest, PlayerTable) {
  // Builds an expected row; columns that a case does not mention must come out as empty strings.
  const auto row = [](std::string name, std::string ping = "", std::string wonId = "") {
    TUserInfo u;
    u.UserName = std::move(name);
    u.Ping = std::move(ping);
    u.WonId = std::move(wonId);
    return u;
  };
  // The names alone decide how many rows there are. Other columns are matched by position wherever
  // their group stands: surplus values are dropped and absent ones stay empty, so pings {1} for
  // the names a and b leaves b without a ping.
  const struct {
    const char* Title;
    std::string Data;
    TUserInfos Users;
    std::int32_t UserCount;
  } cases[] = {
      {"braced name with a blank",
       "{users {{Red Fox} Owl}} {pings {12 40}}",
       {row("Red Fox", "12"), row("Owl", "40")},
       2},
      {"empty wonid entry",
       "{users {a b}} {wonid {{} 123}}",
       {row("a", "", ""), row("b", "", "123")},
       2},
      {"more pings than names", "{users {a b}} {pings {1 2 3}}", {row("a", "1"), row("b", "2")}, 2},
      {"fewer pings than names", "{users {a b}} {pings {1}}", {row("a", "1"), row("b")}, 2},
      {"no users keeps the count", "{map x}", {}, 5},
      {"cnt 0 clears the count", "{map x} {cnt 0}", {}, 0},
      {"braced cnt 0", "{cnt {0}}", {}, 0},
      {"cnt 5 changes nothing", "{cnt 5}", {}, 5},
      {"names without a blank are one row",
       "{users {Abcdefghijklmnopqrstuvwxyz0123456789}}",
       {row("Abcdefghijklmnopqrstuvwxyz0123456789")},
       1},
      {"a lone braced name", "{users {{Bob}}}", {row("Bob")}, 1},
      {"unbraced single name", "{users Bob}", {row("Bob")}, 1},
      {"columns in any order and case",
       "{PINGS {5 6}} {Users {a b}}",
       {row("a", "5"), row("b", "6")},
       2},
      {"names list overrides cnt", "{cnt 0} {users {a b c}}", {row("a"), row("b"), row("c")}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TTestHlds h;
    TEventRecorder r(h);
    // The presets tell the outcomes apart. A users group sets the count to its number of names,
    // cnt 0 without names sets it to 0, and otherwise 5 stays. The left-over row disappears in all
    // cases, even when the data has no users group.
    h.Server.UserCount = 5;
    h.Server.Users = {row("left over")};
    h.DecodeStatus(c.Data);
    EXPECT_EQ(h.Server.Users, c.Users);
    EXPECT_EQ(h.Server.UserCount, c.UserCount);
    // DecodeStatus raises only the table event; the UPDATE event belongs to the decoding of a
    // whole line.
    EXPECT_EQ(r.Names(), Strings{"parse 7"});
  }
}

TEST_F(DecodeTest, VoteAndMap) {
  // 0 means disabled and 2 running, while other integers, such as 7 and -1, count as enabled. A
  // braced map name keeps its braces, unlike a braced player name.
  const struct {
    std::string Data;
    TVoteState Vote;
    std::string Map;
  } cases[] = {
      {"{vote 0}", vsDisabled, "start"},
      {"{vote 2}", vsRunning, "start"},
      {"{vote 7}", vsEnabled, "start"},
      {"{vote -1}", vsEnabled, "start"},
      {"{map {de dust}}", vsDisabled, "{de dust}"},
      {"{map c2a1} {vote 2}", vsRunning, "c2a1"},
  };
  for (const auto& c : cases) {
    TTestHlds h;
    TEventRecorder r(h);
    h.Server.Vote = vsEnabled;
    h.Server.MapName = "start";
    h.DecodeStatus(c.Data);
    EXPECT_EQ(h.Server.MapName, c.Map) << c.Data;
    // Without a vote group the client's copy is left alone.
    const bool hasVote = c.Data.find("vote") != std::string::npos;
    // Without a vote group the record keeps the preset vsEnabled and VoteState its initial
    // vsDisabled, so the Vote entry of such a case is not consulted.
    EXPECT_EQ(h.Server.Vote, hasVote ? c.Vote : vsEnabled) << c.Data;
    EXPECT_EQ(h.VoteState, hasVote ? c.Vote : vsDisabled) << c.Data;
  }
}

TEST_F(DecodeTest, BadVoteKeepsTheTableAndRaisesNothing) {
  Hlds.Server.Users = {TUserInfo{"kept", "", "", "", "", "", ""}};
  // The users group stands before the bad vote, yet the old table survives: new rows are put into
  // the record only after the data was decoded without an error. Neither the table event nor the
  // UPDATE event is raised.
  Feed("{type UPDATE} {data {{users {a b}} {vote yes}}}");
  EXPECT_EQ(Rec.Names(), Strings{NotInteger("yes")});
  ASSERT_EQ(Hlds.Server.Users.size(), 1u);
  EXPECT_EQ(Hlds.Server.Users[0].UserName, "kept");
}

TEST_F(DecodeTest, TextLines) {
  // The prefix kept from a log line is at most its first 25 characters, here the time stamp up to
  // and including the blank after the last colon: 2 + 10 + 3 + 8 + 2 = 25.
  const std::string logLine = "L 12/24/2003 - 18:03:12: \"Owl<2>\" killed Fox";  // over 25
  // Text holding a capital L and a blank at any position replaces the prefix, even in chat; if
  // shorter than 25 characters it is stored whole. Score text gets the current prefix put in
  // front. A text that is both stores its own first 25 characters, "L 01/02: Terrorist wins =",
  // before they are put in front, so that part appears twice. A leading \x02 becomes "Sys: ", a
  // later one stays.
  const struct {
    const char* Title;
    std::string Prefix;  // LogPrefix before the line
    std::string Line;
    std::string Delivered;
    std::string PrefixAfter;
  } cases[] = {
      {"braced log line", "", "{type TEXT} {data {" + logLine + "}}", logLine,
       logLine.substr(0, 25)},
      {"unbraced text", "", "{type TEXT} {data hello world}", "hello world", ""},
      {"score line takes the prefix",
       "L 01/01/2004 - 10:00:00: ", "{type TEXT} {data {Terrorist wins = 3}}",
       "L 01/01/2004 - 10:00:00: Terrorist wins = 3", "L 01/01/2004 - 10:00:00: "},
      {"score line without prefix", "", "{type TEXT} {data {Terrorist wins = 3}}",
       "Terrorist wins = 3", ""},
      {"score inside a log line uses its own prefix", "old",
       "{type TEXT} {data {L 01/02: Terrorist wins = 1}}",
       "L 01/02: Terrorist wins =L 01/02: Terrorist wins = 1", "L 01/02: Terrorist wins ="},
      {"system message", "", "{type TEXT} {data {\x02server\x02 down}}", "Sys: server\x02 down",
       ""},
      {"chat holding L and a blank", "keep", "{type TEXT} {data {Owl: I AM L 33T}}",
       "Owl: I AM L 33T", "Owl: I AM L 33T"},
      {"lower-case l is no log line", "keep", "{type TEXT} {data {l ok}}", "l ok", "keep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TTestHlds h;
    TEventRecorder r(h);
    h.LogPrefix = c.Prefix;
    h.Feed(c.Line + "\r\n");
    // The text is delivered before the event of the line itself, so a listener of the latter can
    // rely on the text having been seen.
    EXPECT_EQ(r.Names(), (Strings{"text " + c.Delivered + " log=1 sb=0", "parse 6"}));
    EXPECT_EQ(h.LogPrefix, c.PrefixAfter);
  }
}

TEST_F(DecodeTest, StatusBarLines) {
  // The flag is the fourth character of the first group, so "sb 1" and "xyz1" both give 1. The
  // text is what follows the first blank of the second group, or the whole group if it has none,
  // less its braces. Log text is recognised before the flag is read, which is why a flag group
  // that is too short does no harm there. The index in an out-of-bounds error is that of the
  // absent group.
  const struct {
    const char* Title;
    std::string Data;
    Strings Events;
  } cases[] = {
      {"flag 1", "{{sb 1} {tx {Map changed}}}", {"text Map changed log=1 sb=1", "parse 4"}},
      {"flag 0", "{{sb 0} {tx {Map changed}}}", {"text Map changed log=1 sb=0", "parse 4"}},
      // Any other digit counts as a set flag.
      {"flag 2", "{{sb 2} {tx {hi}}}", {"text hi log=1 sb=1", "parse 4"}},
      {"flag 9", "{{sb 9} {tx {hi}}}", {"text hi log=1 sb=1", "parse 4"}},
      {"log text ignores the flag",
       "{{sb 1} {tx {L 10:00: x}}}",
       {"text L 10:00: x log=1 sb=0", "parse 4"}},
      {"log text needs no valid flag", "{{s} {tx {L x}}}", {"text L x log=1 sb=0", "parse 4"}},
      {"the first three characters are not examined",
       "{{xyz1} {whatever {t}}}",
       {"text t log=1 sb=1", "parse 4"}},
      {"text group without a blank", "{{sb 0} {{abc}}}", {"text abc log=1 sb=0", "parse 4"}},
      {"non-digit flag", "{{sb x} {tx {hi}}}", {NotInteger("x")}},
      {"short flag group", "{{sb} {tx {hi}}}", {NotInteger("")}},
      {"one group only", "{{sb 1}}", {"error List index out of bounds (1)"}},
      {"no group at all", "{plain}", {"error List index out of bounds (0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TTestHlds h;
    TEventRecorder r(h);
    // Log text in a status bar line must not replace the prefix that TEXT lines maintain, so a
    // recognisable value is set and compared afterwards.
    h.LogPrefix = "unchanged";
    h.Feed("{type SB} {data " + c.Data + "}\r\n");
    EXPECT_EQ(r.Names(), c.Events);
    EXPECT_EQ(h.LogPrefix, "unchanged");
  }
}

TEST_F(DecodeTest, MapLists) {
  // Map names are split at blanks only and braces do not group, so "{x y} z" gives three names:
  // "{x", "y}" and "z". Double and trailing blanks add no empty names.
  const struct {
    std::string Data;
    std::string Maps;
  } cases[] = {
      {"{a b  c}", "maps a|b|c"},
      {"{}", "maps "},
      {"{single}", "maps single"},
      {"{{x y} z}", "maps {x|y}|z"},
      {"{de_dust cs_office }", "maps de_dust|cs_office"},
  };
  for (const auto& c : cases) {
    TTestHlds h;
    TEventRecorder r(h);
    h.Feed("{type MAPLIST} {data " + c.Data + "}\r\n");
    EXPECT_EQ(r.Names(), (Strings{c.Maps, "parse 5"})) << c.Data;
  }
  // One empty name, not none.
  TTestHlds h;
  // The joined text "maps " looks the same for no name and for one empty name, so the list itself
  // is examined. It starts with a different value so that a signal which did not arrive would be
  // noticed.
  std::vector<std::string> got{"x"};
  QObject::connect(&h, &THlds::MapListReceived,
                   [&got](const std::vector<std::string>& maps) { got = maps; });
  h.Feed("{type MAPLIST} {data {}}\r\n");
  EXPECT_EQ(got, Strings{""});
}

TEST_F(DecodeTest, EventsWithoutHandlersAreSkipped) {
  TTestHlds h;  // no handler attached at all
  h.Feed("{type TEXT} {data {L 1: x}}\r\n");
  h.Feed("{type MAPLIST} {data {a b}}\r\n");
  h.Feed("{type UPDATE} {data {{users {a b}}}}\r\n");
  // The record and the prefix are updated whether or not somebody listens. The text is shorter
  // than 25 characters, so all of it becomes the prefix.
  EXPECT_EQ(h.LogPrefix, "L 1: x");
  EXPECT_EQ(h.Server.UserCount, 2);
}

// The whole word has to match, apart from its case: a trailing blank already makes it unknown.
// USERS is not accepted as the kind of a line, although the player table raises an event of its
// own.
TEST_F(DecodeTest, ClassifyKind) {
  const struct {
    std::string Word;
    TMsgType Kind;
  } cases[] = {{"INIT", mtInit},  {"update", mtUpdate},   {"Status", mtStatus},
               {"sb", mtSb},      {"MapList", mtMapList}, {"text", mtText},
               {"USERS", mtNone}, {"", mtNone},           {"INIT ", mtNone}};
  for (const auto& c : cases) EXPECT_EQ(THlds::ClassifyKind(c.Word), c.Kind) << c.Word;
}

// Called directly, DecodeLine lets the conversion error reach its caller. Passing it to the
// application's handler is part of the receive path, so the recorder has to stay empty here.
TEST_F(DecodeTest, DecodeLineDirectlyRaisesTheError) {
  try {
    Hlds.DecodeLine("{type INIT} {port abc}");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_TRUE(Rec.Events().empty());
}

// Records share the daemon client's player table; an edit gives the edited copy rows of its
// own, so that no other copy changes.
TEST_F(DecodeTest, CopiesShareTheTableAndAnEditIsTheCopysOwn) {
  const TUserInfos original{{"a", "1", "", "", "", "7", ""}};
  // Copying takes over the same table instead of duplicating the rows, which is what SameTable
  // checks; equal contents alone would not be enough.
  TUserInfos copy = original;
  EXPECT_TRUE(copy.SameTable(original));
  // The table is shared at this moment, so the copy has to get rows of its own before the new one
  // is added. The original keeps its single row.
  copy.push_back(TUserInfo{"b", "2", "", "", "", "8", ""});
  EXPECT_FALSE(copy.SameTable(original));
  ASSERT_EQ(original.size(), 1u);
  EXPECT_EQ(original[0].UserName, "a");
  EXPECT_EQ(copy.size(), 2u);
  // A table nobody else holds is changed where it is.
  const TUserInfo* const rows = copy.Rows().data();
  // The copy has been the only holder since the push_back, so Edit need not duplicate the rows and
  // their address stays the same.
  copy.Edit()[1].Frags = "9";
  EXPECT_EQ(copy.Rows().data(), rows);
  EXPECT_EQ(copy[1].Frags, "9");
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy, TUserInfos{});
}

// A player table whose columns did not change leaves the record's table as it was, so that
// a reader holding the previous record can tell at once that nothing changed; any change,
// and any table put into the record by someone else, is decoded anew.
TEST_F(DecodeTest, AnUnchangedPlayerTableIsTheSameTable) {
  // The table decoded first in each case; the second decode is compared with it column by column.
  // The map is not part of the table, so a new map name alone must leave the table shared.
  const std::string players = "{users {{Red Fox} Owl}} {pings {12 40}} {frags {3 -1}}";
  const struct {
    const char* Title;
    std::string Next;
    // Changes the record between the two decodes. The columns received are then the same as
    // before, but the table in the record is no longer the one they produced.
    std::function<void(THlds&)> Between;
    bool Same;
    std::vector<std::string> Names;
    std::vector<std::string> Pings;
  } cases[] = {
      {"the same columns, another map",
       "{map c1a1} " + players,
       nullptr,
       true,
       {"Red Fox", "Owl"},
       {"12", "40"}},
      {"a ping changed",
       "{users {{Red Fox} Owl}} {pings {12 41}} {frags {3 -1}}",
       nullptr,
       false,
       {"Red Fox", "Owl"},
       {"12", "41"}},
      {"a player left", "{users {Owl}} {pings {40}} {frags {-1}}", nullptr, false, {"Owl"}, {"40"}},
      {"the record's table was edited",
       players,
       [](THlds& h) {
         h.Server.Users.push_back(TUserInfo{"x", "", "", "", "", "", ""});
       },
       false,
       {"Red Fox", "Owl"},
       {"12", "40"}},
      {"the record's table was replaced",
       players,
       [](THlds& h) {
         h.Server.Users = {TUserInfo{"x", "", "", "", "", "", ""}};
       },
       false,
       {"Red Fox", "Owl"},
       {"12", "40"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    THlds h;
    TEventRecorder r(h);
    h.DecodeStatus(players);
    if (c.Between) c.Between(h);
    // Taken after the change in between, so the comparison is with the table that the second
    // decode finds. Holding this copy also keeps that table shared, so its rows cannot be altered
    // in place unnoticed.
    const TServer before = h.Server;
    h.DecodeStatus(c.Next);
    EXPECT_EQ(h.Server.Users.SameTable(before.Users), c.Same);
    std::vector<std::string> names, pings;
    for (const TUserInfo& u : h.Server.Users) {
      names.push_back(u.UserName);
      pings.push_back(u.Ping);
    }
    EXPECT_EQ(names, c.Names);
    EXPECT_EQ(pings, c.Pings);
    EXPECT_EQ(h.Server.UserCount, static_cast<std::int32_t>(c.Names.size()));
    // An unchanged table still raises its event: two decodes give two events, and the second
    // carries the current rows.
    ASSERT_EQ(r.Events().size(), 2u);
    EXPECT_EQ(r.Events()[1].Server.Users, h.Server.Users);
  }
}
