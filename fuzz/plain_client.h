// SPDX-License-Identifier: GPL-3.0-or-later
// A plain model of the daemon client's line handling for the decode fuzz target: the same
// record and events as THlds, reached by the obvious route over the plain text rules, with
// every event written down as one text so that two runs compare as lists of texts.
#pragma once

#include <string>
#include <vector>

#include "plain_model.h"

namespace plain {

// The index is the contract: DecodeStatus puts column c into F[c], and the fuzz target fills its
// users in the same order.
struct TUser {
  std::string F[7];  // name, ping, frags, time, address, user number, WON ID
};

// The starting values must equal those of a new client, since the states are compared after the
// very first line.
struct TRecord {
  std::string ServerName, ServerIp, MapName;
  std::int32_t ServerPort = 0, MaxUsers = 0, UserCount = 0, ServerTime = 0;
  bool Up = false;
  int Vote = 0, AuthLevel = 0, TextMode = 0;
  std::vector<TUser> Users;
};

// One text per record, every field in a fixed order.
inline std::string Describe(const TRecord& r) {
  std::string out =
      "name=" + r.ServerName + "|ip=" + r.ServerIp + "|port=" + std::to_string(r.ServerPort) +
      "|up=" + (r.Up ? "1" : "0") + "|vote=" + std::to_string(r.Vote) +
      "|auth=" + std::to_string(r.AuthLevel) + "|map=" + r.MapName +
      "|max=" + std::to_string(r.MaxUsers) + "|cnt=" + std::to_string(r.UserCount) +
      "|time=" + std::to_string(r.ServerTime) + "|mode=" + std::to_string(r.TextMode) + "|users=";
  for (const TUser& u : r.Users) {
    out += "[";
    for (const std::string& f : u.F) out += f + ";";
    out += "]";
  }
  return out;
}

// Thrown by Int and DecodeSb and caught in ReceivedLine, where it becomes an "error" event.
struct TFailure {
  std::string Message;
};

class TClient {
 public:
  TRecord Server;
  int VoteState = 0;
  std::string LastLine;
  std::string LogPrefix;
  // Only grows here; the caller empties it between lines.
  std::vector<std::string> Events;

  void ReceivedLine(const std::string& msg) {
    if (msg.empty() || SameText(msg, LastLine)) return;
    // Set before decoding, so a line that fails or is of unknown kind is also ignored when it
    // comes again straight after.
    LastLine = msg;
    try {
      DecodeLine(msg);
    } catch (const TFailure& f) {
      Events.push_back("error " + ErrorText(f.Message));
    }
  }

 private:
  static std::int32_t Int(const std::string& t) {
    const auto v = StrToInt(t);
    if (!v) throw TFailure{"'" + t + "' is not a valid integer value"};
    return *v;
  }

  // Numbers the words from 1, with 0 for an unknown word. The numbers end up in the event texts,
  // so they must agree with the client's TMsgType; 7 is used by DecodeStatus.
  static int Kind(const std::string& word) {
    static const char* const words[] = {"INIT", "UPDATE", "STATUS", "SB", "MAPLIST", "TEXT"};
    for (int i = 0; i < 6; ++i)
      if (SameText(word, words[i])) return i + 1;
    return 0;
  }

  // Cuts at the first blank only: "map a b" gives "map" and "a b". Without a blank both key and
  // value are the whole content, so "up" hands "up" to Int, not an empty text.
  static void Split(const std::string& content, std::string& key, std::string& value) {
    const std::size_t blank = content.find(' ');
    key = blank == npos ? content : content.substr(0, blank);
    value = blank == npos ? content : content.substr(blank + 1);
  }

  void Parsed(int kind) {
    Events.push_back("parse " + std::to_string(kind) + " " + Describe(Server));
  }

  void DecodeLine(const std::string& line) {
    std::string t = line;
    const std::size_t brace = t.find('{');
    // Drops the brace and the five characters after it, then everything from the first '}' on:
    // "{12345UPDATE}{up 1}" becomes "UPDATE", kind 2. Text before the brace stays and makes the
    // word unknown. The groups are read from the untouched line.
    if (brace != npos) t.erase(brace, 6);
    const std::size_t close = t.find('}');
    if (close != npos) t.erase(close);
    const int kind = Kind(t);
    if (kind == 0) return;
    std::vector<std::string> groups;
    ListGroups(line, groups);
    // Groups take effect one by one, so when Int throws, the fields already set keep their new
    // values and no "parse" event follows.
    for (const std::string& g : groups) {
      std::string key, value;
      Split(g, key, value);
      if (SameText(key, "up")) {
        Server.Up = Int(value) == 1;
      } else if (SameText(key, "auth")) {
        const std::int32_t a = Int(value);
        // A level outside 0 to 2 is ignored and the old one stays.
        if (a >= 0 && a <= 2) Server.AuthLevel = a;
      } else if (SameText(key, "ip")) {
        Server.ServerIp = value;
      } else if (SameText(key, "max")) {
        Server.MaxUsers = Int(value);
      } else if (SameText(key, "port")) {
        Server.ServerPort = Int(value);
      } else if (SameText(key, "name")) {
        Server.ServerName = Unbrace(value);
      } else if (SameText(key, "time")) {
        Server.ServerTime = (!value.empty() && value[0] == '+') ? 0 : Int(value);
      } else if (SameText(key, "data")) {
        // Data is decoded on the spot, so its events come before the line's own: an UPDATE with
        // data raises 7 and then 2. Kinds 1 and 3 ignore data.
        if (kind == 2) DecodeStatus(Unbrace(value));
        if (kind == 4) DecodeSb(value);
        if (kind == 6) DecodeText(value);
        if (kind == 5) DecodeMapList(value);
      }
    }
    Parsed(kind);
  }

  void DecodeStatus(const std::string& data) {
    static const char* const keys[7] = {"users", "pings",  "frags", "times",
                                        "ips",   "userid", "wonid"};
    // Columns are collected first and turned into users after the loop, so their order in the data
    // does not matter. A failure inside the loop leaves the old users in place.
    std::string columns[7];
    std::vector<std::string> groups;
    ListGroups(data, groups);
    for (const std::string& g : groups) {
      std::string key, value;
      Split(g, key, value);
      if (SameText(key, "vote")) {
        const std::int32_t v = Int(value);
        if (v >= 0 && v <= 2) Server.Vote = v;
        // Follows the vote that was kept: a value of 5 while Vote is 1 leaves both at 1.
        VoteState = Server.Vote;
        continue;
      }
      if (SameText(key, "map")) {
        Server.MapName = value;
        continue;
      }
      bool column = false;
      for (int c = 0; c < 7 && !column; ++c)
        if (SameText(key, keys[c])) {
          columns[c] = Unbrace(value);
          column = true;
        }
      // Only a count of 0 is taken over; any other number is parsed and dropped, as the names
      // below set the count.
      if (!column && SameText(key, "cnt") && Int(Unbrace(value)) == 0) Server.UserCount = 0;
    }
    // Data without names empties the table, yet UserCount then changes only through a "cnt" of 0.
    Server.Users.clear();
    if (!columns[0].empty()) {
      std::vector<std::string> names;
      SplitItems(columns[0], " ", true, names);
      Server.UserCount = static_cast<std::int32_t>(names.size());
      Server.Users.resize(names.size());
      for (std::size_t i = 0; i < names.size(); ++i) Server.Users[i].F[0] = Unbrace(names[i]);
      for (int c = 1; c < 7; ++c) {
        if (columns[c].empty()) continue;
        std::vector<std::string> items;
        SplitItems(columns[c], " ", true, items);
        // The names decide the number of rows: surplus items are dropped, and two pings for three
        // names leave the third ping empty.
        for (std::size_t i = 0; i < items.size() && i < Server.Users.size(); ++i)
          Server.Users[i].F[c] = items[i];
      }
    }
    Parsed(7);
  }

  void Text(const std::string& msg, bool log, bool sb) {
    Events.push_back(std::string("text ") + (log ? "L" : "-") + (sb ? "S " : "- ") + msg);
  }

  void DecodeText(const std::string& value) {
    std::string v = Unbrace(value);
    const std::size_t sys = v.find('\x02');
    // Takes out the first \x02 and marks the text: "a\x02b" becomes "Sys: ab".
    if (sys != npos) v = "Sys: " + v.substr(0, sys) + v.substr(sys + 1);
    // The first 25 characters of a text containing "L " are remembered, and a later text with
    // "Terrorist wins =" gets them in front. One with both takes its prefix from itself, so this
    // step must come first.
    if (v.find("L ") != npos) LogPrefix = v.substr(0, 25);
    if (v.find("Terrorist wins =") != npos) v = LogPrefix + v;
    Text(v, true, false);
  }

  void DecodeSb(const std::string& value) {
    std::vector<std::string> g;
    ListGroups(Unbrace(value), g);
    if (g.size() < 2) throw TFailure{"List index out of bounds (" + std::to_string(g.size()) + ")"};
    // The flag is the fourth character of the first group, "1" in "abc1", and empty if the group
    // is shorter.
    const std::string flag = g[0].size() >= 4 ? g[0].substr(3, 1) : std::string();
    std::string t = g[1];
    const std::size_t blank = t.find(' ');
    if (blank != npos) t = t.substr(blank + 1);
    t = StripOuterBraces(t);
    if (t.compare(0, 2, "L ") == 0) {
      Text(t, true, false);
      return;
    }
    // The flag is parsed only here, so a bad one does not fail a text that starts with "L " and
    // has returned above.
    Text(t, true, Int(flag) != 0);
  }

  void DecodeMapList(const std::string& value) {
    std::vector<std::string> names;
    SplitItems(StripOuterBraces(value), " ", false, names);
    // Must match, character for character, the text the fuzz target builds for MapListReceived.
    std::string out = "maps";
    for (const std::string& n : names) out += " <" + n + ">";
    Events.push_back(out);
  }
};

}  // namespace plain
