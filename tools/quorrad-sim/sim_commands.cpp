// SPDX-License-Identifier: GPL-3.0-or-later
// The console commands quorrad-sim carries out, and who may give them.
#include <cctype>
#include <cstdlib>

#include "line_builder.h"
#include "sim_connection.h"
#include "sim_server.h"

namespace {

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  // Without this return a text of blanks only would reach substr() with npos as its start, which
  // throws.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string Upper(std::string s) {
  // toupper() is undefined for negative values, and a Latin-1 letter above 127 is negative where
  // char is signed; hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits off the first blank-separated word.
std::string TakeWord(std::string& rest) {
  // Trimming first means leading blanks never yield an empty word: "  kick  # 12 " gives "kick"
  // and leaves "# 12". Once rest is used up, further calls return an empty word, which callers
  // treat as a missing argument.
  rest = Trim(rest);
  const std::size_t blank = rest.find(' ');
  std::string word = rest.substr(0, blank);
  rest = blank == std::string::npos ? std::string() : Trim(rest.substr(blank + 1));
  return word;
}

}  // namespace

// One row of the command table. The handler is called on this server with the console that sent
// the line and the trimmed text after the verb.
struct TSimServer::TCommand {
  const char* Verb;  // compared without regard to case
  int MinAuth;       // 1: every granted console; 2: administrators only
  THandler Handler;
};

// Called by TSimConnection::Received() for each non-empty line after the access line. The first
// row whose verb matches decides what happens, so at most one handler runs.
void TSimServer::HandleCommand(TSimConnection& c, const std::string& line) {
  if (c.State != TSimConnection::TState::Granted) return;  // a denied console gets nothing
  static const TCommand kCommands[] = {
      {"kick", 2, &TSimServer::Kick},         {"banid", 2, &TSimServer::BanId},
      {"writeid", 2, &TSimServer::WriteId},   {"changelevel", 2, &TSimServer::ChangeLevel},
      {"say", 2, &TSimServer::Say},           {"VOTEON", 2, &TSimServer::VoteOn},
      {"VOTEOFF", 2, &TSimServer::VoteOff},   {"STARTVOTE", 2, &TSimServer::StartVote},
      {"STOPVOTE", 2, &TSimServer::StopVote}, {"START", 2, &TSimServer::StartServer},
      {"STOP", 2, &TSimServer::StopServer},   {"STOPALL", 2, &TSimServer::StopServer},
      {"STATS", 1, &TSimServer::Stats},       {"REFRESH", 1, &TSimServer::Refresh},
      {"NOTEXT", 1, &TSimServer::NoText},     {"TEXT", 1, &TSimServer::Text},
      {"CHAT", 1, &TSimServer::Chat},         {"MAPLIST", 1, &TSimServer::MapList},
  };
  std::string args = line;
  const std::string verb = Upper(TakeWord(args));
  for (const TCommand& cmd : kCommands) {
    if (verb != Upper(cmd.Verb)) continue;
    // A known verb from a console with too low a level is dropped without an answer. The return
    // stands outside the test so that such a line does not go on to the unknown-command answer
    // below.
    if (c.Auth >= cmd.MinAuth) (this->*cmd.Handler)(c, args);
    return;
  }
  // Any other line is a console command of the game server that the made-up game does not
  // know; an administrator sees the game server's answer in the text stream.
  if (c.Auth >= 2) Deliver(FFeed.UnknownCommand(verb.empty() ? line : Trim(line)), &c);
}

void TSimServer::Kick(TSimConnection&, const std::string& args) {
  // "kick # 12", also "kick #12".
  std::string id = args;
  // "# 12" and "#12" both end up as "12"; a bare "12" is taken as well.
  if (!id.empty() && id[0] == '#') id = Trim(id.substr(1));
  // If nobody was removed, no text goes out and the state is not announced.
  if (auto gone = FGame.RemoveByUserId(id)) {
    Deliver(FFeed.Kicked(*gone));
    StateChanged();
  }
}

void TSimServer::BanId(TSimConnection&, const std::string& args) {
  // "banid MINUTES ID kick": the ID is a WON ID, or "#N" for a user id.
  std::string rest = args;
  const std::string minutesText = TakeWord(rest);
  std::string id = TakeWord(rest);
  char* end = nullptr;
  const long minutes = std::strtol(minutesText.c_str(), &end, 10);
  // "5x" is refused because parsing stops at the x. An empty text needs its own test, since end
  // then points at the terminator just as after a good number. 0 is accepted.
  if (minutesText.empty() || *end != '\0' || minutes < 0 || id.empty()) return;
  const bool kick = Upper(TakeWord(rest)) == "KICK";
  std::optional<TSimPlayer> gone;
  if (id[0] == '#') {
    if (id.size() == 1) id += TakeWord(rest);
    gone = kick ? FGame.RemoveByUserId(id.substr(1)) : std::nullopt;
    // The ban is kept under the WON ID of the removed player when there is one: "banid 5 #12 kick"
    // stores that ID instead of "#12".
    if (gone && !gone->WonId.empty()) id = gone->WonId;
  } else if (kick) {
    gone = FGame.RemoveByWonId(id);
  }
  // The ban is noted whether or not a player was removed; only the message and the state change
  // depend on that.
  FGame.Bans.emplace_back(id, static_cast<int>(minutes));
  if (gone) {
    Deliver(FFeed.Banned(*gone, static_cast<int>(minutes)));
    StateChanged();
  }
}

void TSimServer::WriteId(TSimConnection&, const std::string&) { Deliver(FFeed.BansWritten()); }

void TSimServer::ChangeLevel(TSimConnection& c, const std::string& args) {
  const std::string map = Trim(args);
  // A refused map changes nothing, so only the answer is sent and StateChanged() is skipped.
  if (!FGame.ChangeLevel(map)) {
    Deliver(FFeed.NoSuchMap(map), &c);
    return;
  }
  Deliver(FFeed.MapStarted());
  StateChanged();
}

void TSimServer::Say(TSimConnection&, const std::string& args) { Deliver(FFeed.ServerSay(args)); }

void TSimServer::Stats(TSimConnection& c, const std::string&) {
  // Sent as a reply, so it is not skipped when dripping falls behind, though it still counts
  // against the output cap.
  c.SendReply(line::Sb(true, FFeed.Stats()));
}

void TSimServer::VoteOn(TSimConnection&, const std::string&) {
  // Vote is 0 with voting off, 1 with voting enabled and 2 while a vote runs. VOTEON acts only on
  // 0, so it cannot knock a running vote back to 1.
  if (FGame.Vote != 0) return;
  FGame.Vote = 1;
  StateChanged();
}

void TSimServer::VoteOff(TSimConnection&, const std::string&) {
  // Works from 1 and from 2, so switching voting off also ends a running vote.
  if (FGame.Vote == 0) return;
  FGame.Vote = 0;
  StateChanged();
}

void TSimServer::StartVote(TSimConnection&, const std::string&) {
  if (FGame.Vote != 1) return;  // only with voting enabled and no vote running
  FGame.Vote = 2;
  StateChanged();
}

void TSimServer::StopVote(TSimConnection&, const std::string&) {
  if (FGame.Vote != 2) return;
  // Back to 1, not 0: voting stays enabled and STARTVOTE can be given again.
  FGame.Vote = 1;
  StateChanged();
}

void TSimServer::StartServer(TSimConnection&, const std::string&) {
  if (FGame.Up) return;
  FGame.Start();
  StateChanged();
  Deliver(FFeed.MapStarted());
}

void TSimServer::StopServer(TSimConnection&, const std::string&) {
  // Stopping a stopped server announces nothing, just as starting a running one does not.
  if (!FGame.Up) return;
  FGame.Stop();
  StateChanged();
}

void TSimServer::Refresh(TSimConnection& c, const std::string&) {
  c.SendReply(line::Update(FGame));
}

void TSimServer::NoText(TSimConnection& c, const std::string&) { c.SetTextMode(0, 0); }

void TSimServer::Text(TSimConnection& c, const std::string&) {
  // The burst goes out only when the mode changes to 1. A second TEXT in a row brings no new
  // burst, but TEXT, CHAT, TEXT brings two.
  c.SetTextMode(1, FOptions.FloodBurst);
}

void TSimServer::Chat(TSimConnection& c, const std::string&) { c.SetTextMode(2, 0); }

void TSimServer::MapList(TSimConnection& c, const std::string&) {
  c.SendReply(line::MapList(FGame.Maps));
}
