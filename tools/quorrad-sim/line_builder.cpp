// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_builder.h"

#include "game_state.h"

namespace line {

// The depth rises on each opening brace and falls on each closing one, and a text passes only if
// it ends at 0 without having gone below. "a{b}" comes back as it is; "a}b{" has one of each but
// closes first, so it becomes "a)b(".
std::string Balanced(const std::string& text) {
  int depth = 0;
  for (char c : text) {
    if (c == '{') ++depth;
    // Stopping at -1 keeps the depth off 0, so an opening brace further on cannot make up for a
    // closing one that came too early.
    if (c == '}' && --depth < 0) break;
  }
  if (depth == 0) return text;
  std::string out = text;
  for (char& c : out) {
    if (c == '{') c = '(';
    if (c == '}') c = ')';
  }
  return out;
}

std::string Value(const std::string& text) {
  std::string v = Balanced(text);
  // The test looks at the balanced text, not the given one: "a{b" has already become "a(b", holds
  // no blank or brace, and goes out bare, while "a b" becomes "{a b}".
  if (v.empty() || v.find_first_of(" {}") != std::string::npos) return "{" + v + "}";
  return v;
}

std::string Field(const std::string& key, const std::string& value) {
  return "{" + key + " " + value + "}";
}

std::string List(const std::vector<std::string>& items) {
  // A list of one empty entry is written "{}": inside its braces "{}" alone would be read
  // as one entry that is literally "{}".
  if (items.size() == 1 && items[0].empty()) return "{}";
  // No items also give "{}". Two empty items give "{{} {}}", so each keeps its place.
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += Value(items[i]);
  }
  return out + "}";
}

std::string Message(const std::string& kind, const std::vector<std::string>& groups) {
  std::string out = Field("type", kind);
  for (const std::string& g : groups) out += " " + g;
  return out;
}

std::string Init(const TGameState& game, const std::string& ip, int auth) {
  // Only the name goes through Value(), because it may hold blanks; ip is written as given, so the
  // caller must pass a text without blanks or braces.
  return Message(
      "INIT", {Field("name", Value(game.ServerName)), Field("ip", ip),
               Field("port", std::to_string(game.GamePort)), Field("up", game.Up ? "1" : "0"),
               Field("max", std::to_string(game.MaxPlayers)), Field("auth", std::to_string(auth))});
}

// A denied console learns nothing about the server beyond the refusal.
std::string Denied() { return Message("INIT", {Field("auth", "0")}); }

std::string Update(const TGameState& game) {
  std::vector<std::string> data{Field("vote", std::to_string(game.Vote)),
                                Field("map", Value(game.Map))};
  // Taken once, so that all the columns below describe the same players in the same order.
  const std::vector<TSimPlayer> players = game.VisiblePlayers();
  if (players.empty()) {
    data.push_back(Field("users", "{}"));
    data.push_back(Field("cnt", "0"));
  } else {
    // Entry n of every column belongs to the same player. A player with an empty WonId still adds
    // an entry, which List() writes as "{}", so the later ones do not shift.
    std::vector<std::string> cols[7];
    for (const TSimPlayer& p : players) {
      cols[0].push_back(p.Name);
      cols[1].push_back(std::to_string(p.Ping));
      cols[2].push_back(std::to_string(p.Frags));
      cols[3].push_back(game.OnlineTime(p));
      cols[4].push_back(p.Ip);
      cols[5].push_back(std::to_string(p.UserId));
      cols[6].push_back(p.WonId);
    }
    // The order must match the cols indexes filled above; a new column needs its key here and both
    // sizes and the loop bound raised.
    static const char* const keys[7] = {"users", "pings",  "frags", "times",
                                        "ips",   "userid", "wonid"};
    for (int i = 0; i < 7; ++i) data.push_back(Field(keys[i], List(cols[i])));
  }
  std::string body = "{";
  // With no players the body reads like "{{vote 0} {map crossfire} {users {}} {cnt 0}}".
  for (std::size_t i = 0; i < data.size(); ++i) body += (i ? " " : "") + data[i];
  body += "}";
  return Message("UPDATE", {Field("up", game.Up ? "1" : "0"),
                            Field("time", std::to_string(game.TimeLeft())), Field("data", body)});
}

std::string Status(const TGameState& game) {
  return Message(
      "STATUS", {Field("up", game.Up ? "1" : "0"), Field("time", std::to_string(game.TimeLeft()))});
}

std::string Text(const std::string& text) {
  // Braced even for a single word, unlike Value(): "hello" gives "{data {hello}}".
  return Message("TEXT", {Field("data", "{" + Balanced(text) + "}")});
}

std::string Sb(bool statusBar, const std::string& text) {
  const std::string flag = Field("sb", statusBar ? "1" : "0");
  const std::string txt = Field("txt", "{" + Balanced(text) + "}");
  return Message("SB", {Field("data", "{" + flag + " " + txt + "}")});
}

std::string MapList(const std::vector<std::string>& maps) {
  std::string names;
  // Names are not braced one by one, so a blank inside a name would split it in two for the
  // reader; ParseSimOptions() refuses such names.
  for (const std::string& m : maps) names += (names.empty() ? "" : " ") + Balanced(m);
  return Message("MAPLIST", {Field("data", "{" + names + "}")});
}

}  // namespace line
