// SPDX-License-Identifier: GPL-3.0-or-later
// Player tables for the player-list tests, as the daemon client decodes them.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "link/hlds.h"

// Readable players in failure messages.
inline void PrintTo(const TUserInfo& u, std::ostream* os) {
  *os << '{' << u.UserName << ", frags " << u.Frags << ", id " << u.UserId << ", won " << u.WonId
      << ", " << u.UserIp << '}';
}

namespace player_tables {

// A player of a test table: name, frags and user number; the rest follows from these.
struct TPlayer {
  std::string name, frags;
  int id;  // user number
};
inline TServer Players(const std::vector<TPlayer>& players) {
  TServer s;
  for (const TPlayer& p : players) {
    TUserInfo u;
    u.UserName = p.name;
    u.Ping = "50";
    u.Frags = p.frags;
    u.UserTime = "12:00";
    u.UserIp = "10.0.0." + std::to_string(p.id) + ":27005";
    u.UserId = std::to_string(p.id);
    u.WonId = std::to_string(1000 + p.id);
    s.Users.push_back(u);
  }
  s.UserCount = static_cast<std::int32_t>(s.Users.size());
  return s;
}

// Players numbered 1, 2, ... in the order given.
inline TServer Table(const std::vector<std::pair<std::string, std::string>>& nameAndFrags) {
  std::vector<TPlayer> players;
  players.reserve(nameAndFrags.size());
  for (const auto& [name, frags] : nameAndFrags)
    players.push_back({name, frags, static_cast<int>(players.size()) + 1});
  return Players(players);
}

// A player as the daemon may send him: any of the fields may be empty.
inline TUserInfo User(const std::string& name, const std::string& frags, const std::string& id,
                      const std::string& won, const std::string& ip) {
  return TUserInfo{name, "50", frags, "12:00", ip, id, won};
}
inline TServer Users(const std::vector<TUserInfo>& users) {
  TServer s;
  s.Users = TUserInfos(users);
  s.UserCount = static_cast<std::int32_t>(users.size());
  return s;
}

}  // namespace player_tables
