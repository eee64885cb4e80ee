// SPDX-License-Identifier: GPL-3.0-or-later
#include "game_state.h"

#include <algorithm>
#include <cstdio>

#include "sim_options.h"

namespace {

// Names with blanks and odd characters on purpose: the console must keep them whole.
const char* const kNames[] = {"Red Fox",       "Owl",          "[TK] Mad Dog", "Sniper",
                              "Ghost of Mars", "xX_Slayer_Xx", "Lucky Luke",   "Nine",
                              "The Doctor",    "Bravo-6",      "Mister Pink",  "Dr. Freeman"};
constexpr int kNameCount = static_cast<int>(std::size(kNames));

std::string MadeUpName(int index) {
  const std::string base = kNames[index % kNameCount];
  // Index 14 gives name 14 % 12 = 2 in round 14 / 12 = 1, so "(1)[TK] Mad Dog"; indexes 0 to 11
  // keep the plain names.
  const int round = index / kNameCount;
  // The game server renames a second player of the same name "(1)Name".
  return round == 0 ? base : "(" + std::to_string(round) + ")" + base;
}

}  // namespace

TGameState::TGameState(const TSimOptions& options)
    : ServerName(options.ServerName),
      MaxPlayers(std::max(16, options.Players)),
      Maps(options.Maps),
      Random(options.Seed),
      FTimeLimitS(options.TimeLimitS) {
  FClock.start();
  Up = !options.StartDown;
  Map = Maps.front();
  for (int i = 0; i < options.Players; ++i) Players.push_back(MadePlayer(i));
  FNextIndex = options.Players;
  FNextUserId = 12 + options.Players;
}

TSimPlayer TGameState::MadePlayer(int i) {
  TSimPlayer p;
  p.Name = MadeUpName(i);
  p.Ping = Random.bounded(5, 250);
  // The second player starts in the red, so negative frags are always on show.
  p.Frags = i == 1 ? -1 : Random.bounded(-2, 30);
  p.OnlineAtStartS = Random.bounded(0, 5400);
  p.Ip = std::to_string(Random.bounded(1, 224)) + "." + std::to_string(Random.bounded(256)) + "." +
         std::to_string(Random.bounded(256)) + "." + std::to_string(Random.bounded(1, 255)) + ":" +
         std::to_string(27005 + i % 3);
  p.UserId = 12 + i;
  // Every fourth player has no WON ID, as with LAN clients.
  if (i % 4 != 3) p.WonId = std::to_string(Random.bounded(100000, 999999999));
  return p;
}

void TGameState::Churn() {
  if (!Players.empty()) {
    const auto gone = Players.begin() + Random.bounded(static_cast<int>(Players.size()));
    FAway.push_back(*gone);
    Players.erase(gone);
    if (FAway.size() > 64) FAway.erase(FAway.begin());
  }
  TSimPlayer p;
  // Half the time one who left earlier comes back, now and then under another name.
  if (FAway.size() > 1 && Random.bounded(2) == 0) {
    // The last entry is left out of the draw, so a player who has just left cannot come straight
    // back; the size test above keeps the bound at 1 or more.
    const auto back = FAway.begin() + Random.bounded(static_cast<int>(FAway.size()) - 1);
    p = *back;
    FAway.erase(back);
    if (Random.bounded(3) == 0) p.Name = MadeUpName(FNextIndex++);
  } else {
    p = MadePlayer(FNextIndex++);
  }
  p.UserId = FNextUserId++;
  p.Frags = 0;
  // The game server counts a player's time from his connection.
  p.OnlineAtStartS = -static_cast<int>(UptimeS());
  Players.push_back(p);
}

int TGameState::TimeLeft() const {
  if (!Up) return 0;
  const qint64 left = FTimeLimitS - (FClock.elapsed() - FMapStartMs) / 1000;
  return static_cast<int>(std::max<qint64>(0, left));
}

std::string TGameState::OnlineTime(const TSimPlayer& player) const {
  const qint64 s = player.OnlineAtStartS + FClock.elapsed() / 1000;
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 60, s % 60);
  return buf;
}

std::vector<TSimPlayer> TGameState::VisiblePlayers() const {
  return Up ? Players : std::vector<TSimPlayer>{};
}

std::optional<TSimPlayer> TGameState::RemoveFirst(bool (*match)(const TSimPlayer&,
                                                                const std::string&),
                                                  const std::string& id) {
  auto it = std::find_if(Players.begin(), Players.end(),
                         [&](const TSimPlayer& p) { return match(p, id); });
  if (it == Players.end()) return std::nullopt;
  // Copied first, because erase invalidates the iterator.
  TSimPlayer gone = *it;
  Players.erase(it);
  return gone;
}

std::optional<TSimPlayer> TGameState::RemoveByUserId(const std::string& id) {
  return RemoveFirst(
      [](const TSimPlayer& p, const std::string& i) { return std::to_string(p.UserId) == i; }, id);
}

std::optional<TSimPlayer> TGameState::RemoveByWonId(const std::string& id) {
  // An empty id would otherwise match the first player who has no WON ID.
  if (id.empty()) return std::nullopt;
  return RemoveFirst([](const TSimPlayer& p, const std::string& i) { return p.WonId == i; }, id);
}

bool TGameState::ChangeLevel(const std::string& map) {
  if (std::find(Maps.begin(), Maps.end(), map) == Maps.end()) return false;
  Map = map;
  FMapStartMs = FClock.elapsed();
  return true;
}

void TGameState::Start() {
  // A second start must not give the running map a fresh time limit.
  if (Up) return;
  Up = true;
  FMapStartMs = FClock.elapsed();
}

void TGameState::Stop() { Up = false; }

bool TGameState::Advance() {
  for (TSimPlayer& p : Players) p.Ping = std::clamp(p.Ping + Random.bounded(-6, 7), 5, 400);
  // TimeLeft is also 0 while the server is down, so without the test of Up the map would change at
  // every tick.
  if (!Up || TimeLeft() > 0) return false;
  auto it = std::find(Maps.begin(), Maps.end(), Map);
  // After the last of 12 maps, (11 + 1) % 12 = 0 returns to the first; a rotation of one map
  // restarts that map.
  const std::size_t next = it == Maps.end() ? 0 : (it - Maps.begin() + 1) % Maps.size();
  return ChangeLevel(Maps[next]);
}
