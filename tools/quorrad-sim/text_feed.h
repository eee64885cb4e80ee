// SPDX-License-Identifier: GPL-3.0-or-later
// The server text of the made-up game: log lines ("L " + date), chat, system lines (with a
// 0x02 byte) and the round score, produced on the clock and in answer to commands.
#pragma once

#include <string>
#include <vector>

#include "game_state.h"

enum class TTextKind { Log, Chat, System };

struct TSimText {
  TTextKind Kind = TTextKind::Log;
  std::string Text;
};

class TTextFeed {
 public:
  explicit TTextFeed(TGameState& game) : FGame(game) {}

  // What the game server prints during one clock tick; may change frags.
  std::vector<TSimText> Tick();
  // A note for the status bar (Sb true) or the log, every tenth tick; empty otherwise.
  bool StatusNote(bool& statusBar, std::string& text);

  // "L 12/22/2026 - 10:00:00: " with the current time.
  static std::string LogStamp();
  // "Owl<13><123><>": how the log names a player.
  static std::string Who(const TSimPlayer& player);

  TSimText Kicked(const TSimPlayer& player) const;
  TSimText Banned(const TSimPlayer& player, int minutes) const;
  TSimText BansWritten() const;
  TSimText MapStarted() const;
  TSimText ServerSay(const std::string& text) const;
  TSimText UnknownCommand(const std::string& command) const;
  TSimText NoSuchMap(const std::string& map) const;
  std::string Stats() const;
  // Numbered lines of about 100 bytes for the load runs.
  static std::string FloodText(const char* tag, long long number);

 private:
  TGameState& FGame;
  long long FTicks = 0;
  int FTerroristWins = 0;
  int FCtWins = 0;
};
