// SPDX-License-Identifier: GPL-3.0-or-later
// The made-up game server that quorrad-sim administers: its players, map, vote and up
// state, shared by every connected console.
#pragma once

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <optional>
#include <string>
#include <vector>

struct TSimOptions;

struct TSimPlayer {
  std::string Name;
  int Ping = 0;
  int Frags = 0;
  int OnlineAtStartS = 0;  // seconds the player had been on when the daemon started
  std::string Ip;          // "a.b.c.d:port"
  int UserId = 0;
  std::string WonId;  // empty for players without one
};

class TGameState {
 public:
  explicit TGameState(const TSimOptions& options);

  std::string ServerName;
  int GamePort = 27015;
  int MaxPlayers = 16;
  bool Up = true;
  int Vote = 0;  // 0 disabled, 1 enabled, 2 running
  std::string Map;
  std::vector<std::string> Maps;
  std::vector<TSimPlayer> Players;
  // Bans handed out with banid: the id and its minutes (0 for ever); writeid saves them.
  std::vector<std::pair<std::string, int>> Bans;
  QRandomGenerator Random;

  // Seconds since the daemon started.
  qint64 UptimeS() const { return FClock.elapsed() / 1000; }
  // Seconds left on the current map; counts down while the server is up, 0 while down.
  int TimeLeft() const;
  // A player's time on the server as "mm:ss", or "h:mm:ss" from an hour on.
  std::string OnlineTime(const TSimPlayer& player) const;
  // The players a console sees: none while the server is down.
  std::vector<TSimPlayer> VisiblePlayers() const;
  // Removes and returns the first player whose user id, or WON ID, is the given text.
  std::optional<TSimPlayer> RemoveByUserId(const std::string& id);
  std::optional<TSimPlayer> RemoveByWonId(const std::string& id);
  // Whether the map is in the rotation; if so it becomes current with a fresh time limit.
  bool ChangeLevel(const std::string& map);
  void Start();
  void Stop();
  // One clock tick: pings wander; a map whose time is up gives way to the next of the
  // rotation. Returns true when the map changed.
  bool Advance();
  // A player leaves and another joins: a new one, or one who left before (with the WON ID
  // and address he had, sometimes under a new name).
  void Churn();

 private:
  std::optional<TSimPlayer> RemoveFirst(bool (*match)(const TSimPlayer&, const std::string&),
                                        const std::string& id);

  TSimPlayer MadePlayer(int index);

  std::vector<TSimPlayer> FAway;  // who left, the oldest first
  int FNextIndex = 0;             // of the next made-up player
  int FNextUserId = 0;            // the user number of the next one to join
  QElapsedTimer FClock;
  qint64 FMapStartMs = 0;
  int FTimeLimitS = 1800;
};
