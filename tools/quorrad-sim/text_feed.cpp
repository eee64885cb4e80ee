// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_feed.h"

#include <QDateTime>
#include <cstdio>

namespace {

// Makes up the server's text from the shared game state and its random generator. Tick advances
// the feed's own counter and returns the kills, chat, scores and system lines of that step;
// StatusNote reads the same counter, so it belongs after Tick in each step. The other methods
// format one answer each, and the kind they set decides which text modes receive it.
const char* const kWeapons[] = {"crossbow", "357", "9mmAR", "shotgun", "crowbar", "rpg"};
// One entry holds braces, the characters that also group fields in the protocol lines.
const char* const kChat[] = {"hi all", "gg",  "nice shot!",  "lag again?", "who is {it}?",
                             "rush B", "brb", "L 2 team up", "ty",         "next map pls"};
const char* const kSystem[] = {"[ADMIN] Please respect the server rules",
                               "[ADMIN] Visit our forum for map requests",
                               "Server is recording this game"};

// N comes from the array type, so the index stays within 0 to N-1 when a table grows or shrinks.
template <typename T, std::size_t N>
const T& Pick(QRandomGenerator& r, const T (&table)[N]) {
  return table[r.bounded(static_cast<int>(N))];
}

}  // namespace

// Made once a second: the local time behind it costs a look at the system's time zone file
// each time, which a flood of thousands of lines a second must not pay for every line.
std::string TTextFeed::LogStamp() {
  static qint64 second = -1;
  static std::string stamp;
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // Tests for a difference, not for a later time, so a clock that is set back also renews the
  // stamp.
  if (now != second) {
    second = now;
    stamp = "L " +
            QDateTime::fromSecsSinceEpoch(now).toString("MM/dd/yyyy - hh:mm:ss").toStdString() +
            ": ";
  }
  return stamp;
}

std::string TTextFeed::Who(const TSimPlayer& p) {
  return "\"" + p.Name + "<" + std::to_string(p.UserId) + "><" + p.WonId + "><>\"";
}

std::vector<TSimText> TTextFeed::Tick() {
  std::vector<TSimText> out;
  // Counts while the game is down too, so the status notes keep their rhythm.
  ++FTicks;
  if (!FGame.Up) return out;
  QRandomGenerator& r = FGame.Random;
  std::vector<TSimPlayer>& players = FGame.Players;
  if (players.size() >= 2 && r.bounded(100) < 60) {
    const int a = r.bounded(static_cast<int>(players.size()));
    // Draws from one player fewer, then steps over the killer. With three players and a = 1, a
    // draw of 0 stays 0 and a draw of 1 becomes 2, so nobody kills himself here. The size check
    // above keeps the range from being empty.
    int b = r.bounded(static_cast<int>(players.size()) - 1);
    if (b >= a) ++b;
    if (r.bounded(10) == 0) {
      --players[a].Frags;
      out.push_back({TTextKind::Log,
                     LogStamp() + Who(players[a]) + " committed suicide with \"worldspawn\""});
    } else {
      ++players[a].Frags;
      out.push_back({TTextKind::Log, LogStamp() + Who(players[a]) + " killed " + Who(players[b]) +
                                         " with \"" + Pick(r, kWeapons) + "\""});
    }
  }
  if (!players.empty() && r.bounded(100) < 35) {
    const TSimPlayer& p = players[r.bounded(static_cast<int>(players.size()))];
    out.push_back({TTextKind::Chat, LogStamp() + Who(p) + " say \"" + Pick(r, kChat) + "\""});
  }
  if (FTicks % 15 == 0) {
    (r.bounded(2) ? FTerroristWins : FCtWins)++;
    out.push_back({TTextKind::Log, "Terrorist wins = " + std::to_string(FTerroristWins) +
                                       "  CT wins = " + std::to_string(FCtWins)});
  }
  // Falls on ticks 7, 27, 47 and so on, never together with the score, whose ticks are multiples
  // of 15.
  if (FTicks % 20 == 7) out.push_back({TTextKind::System, "\x02" + std::string(Pick(r, kSystem))});
  return out;
}

bool TTextFeed::StatusNote(bool& statusBar, std::string& text) {
  if (FTicks % 10 != 5) return false;
  // Ticks 5 and 25 give the map note for the status bar, ticks 15 and 35 the player count for the
  // log.
  statusBar = (FTicks / 10) % 2 == 0;
  text = statusBar ? "Map " + FGame.Map + ", " + std::to_string(FGame.TimeLeft() / 60) + " min left"
                   : std::to_string(FGame.VisiblePlayers().size()) + " players online";
  return true;
}

TSimText TTextFeed::Kicked(const TSimPlayer& p) const {
  return {TTextKind::Log, LogStamp() + "Kick: " + Who(p) + " was kicked by \"Console\""};
}

TSimText TTextFeed::Banned(const TSimPlayer& p, int minutes) const {
  const std::string span =
      minutes == 0 ? "permanently" : "for " + std::to_string(minutes) + " minutes";
  return {TTextKind::Log,
          LogStamp() + "Ban: " + Who(p) + " was banned " + span + " by \"Console\""};
}

// Only reports the number of bans in the game state; no file is written here.
TSimText TTextFeed::BansWritten() const {
  return {TTextKind::Log, LogStamp() + "Ban list written: " + std::to_string(FGame.Bans.size()) +
                              " entries to banned.cfg"};
}

// Reads the current map, so it must be called after the change, as the server does once Advance
// has returned true.
TSimText TTextFeed::MapStarted() const {
  return {TTextKind::Log, LogStamp() + "Started map \"" + FGame.Map + "\""};
}

// Counts as chat, so consoles in text mode 2 get it as well.
TSimText TTextFeed::ServerSay(const std::string& text) const {
  return {TTextKind::Chat, "<" + FGame.ServerName + "> " + text};
}

// Counts as a log line, which Deliver sends only to consoles in text mode 1.
TSimText TTextFeed::UnknownCommand(const std::string& command) const {
  return {TTextKind::Log, "Unknown command \"" + command + "\""};
}

TSimText TTextFeed::NoSuchMap(const std::string& map) const {
  return {TTextKind::Log, "changelevel failed: map \"" + map + "\" is not in the rotation"};
}

std::string TTextFeed::Stats() const {
  char buf[160];
  std::snprintf(
      buf, sizeof buf, "CPU %.2f  In %.2f  Out %.2f  Uptime %lld  Users %zu  FPS %.2f  Players %zu",
      FGame.Random.generateDouble() * 20, FGame.Random.generateDouble() * 5,
      FGame.Random.generateDouble() * 12, FGame.UptimeS() / 60, FGame.VisiblePlayers().size(),
      400 + FGame.Random.generateDouble() * 100, FGame.VisiblePlayers().size());
  return buf;
}

std::string TTextFeed::FloodText(const char* tag, long long number) {
  char buf[48];
  // Cuts off at 47 characters, so a tag of more than 36 would cost digits of the number.
  std::snprintf(buf, sizeof buf, "%s %09lld ", tag, number);
  // "{type TEXT} {data {" + text + "}}" + CR LF comes to 100 bytes.
  std::string text = LogStamp() + buf;
  // The wrapping takes 19 bytes before the text and 4 after it, which leaves 77. The stamp has 25
  // and buf at most 47, so this pads with x and never cuts.
  text.resize(100 - 23, 'x');
  return text;
}
