// SPDX-License-Identifier: GPL-3.0-or-later
// Output forms of the command-line client: aligned text tables for people, JSON for
// programs. Daemon texts are bytes; JSON gets them as Latin-1 characters in UTF-8, the
// same reading the window gives them. Text output never lets the daemon's control bytes
// reach the terminal as they came, unless the operator asks for the bytes (--raw).
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "link/hlds.h"

namespace cli {

// How text output writes the daemon's bytes: control bytes shown as \xHH, or as they came.
enum class TTextBytes { Visible, Raw };

// The text as a JSON string literal, quotes included. Every control character (C0, DEL and
// C1) is written as an escape, so that JSON read on a terminal cannot drive it either.
std::string JsonString(const std::string& bytes);
// A number of the player table as JSON: the daemon's text through the daemon numbers' one
// conversion, null where the daemon sent none or no number.
std::string JsonNumber(const std::string& text);

// Bytes for a terminal: every control byte (C0 but tab, DEL, C1) as "\x1b" and the like, so
// that a player's name or a server text cannot clear the screen, retitle the window or plant
// a link. On a terminal that reads UTF-8 (utf8), a well-formed UTF-8 sequence passes whole,
// since its bytes above 0x7F are parts of a character, unless it is itself a C1 control.
std::string Visible(std::string_view bytes, bool utf8);
void AppendVisible(std::string& out, std::string_view bytes, bool utf8);
// Whether this process's terminal reads UTF-8 (its locale's character set), asked once.
bool TerminalTakesUtf8();
// Visible for this process's terminal, or the bytes unchanged for Raw.
std::string ForTerminal(std::string_view bytes, TTextBytes form);

// Columns padded to their widest cell, one row a line, the first row the heading.
std::string Table(const std::vector<std::vector<std::string>>& rows);
// "hh:mm:ss" of a number of seconds (negative: 00:00:00).
std::string Clock(int seconds);
const char* VoteName(TVoteState vote);
const char* AuthName(TAuthLevel level);

std::string StatusText(const TServer& server, TTextBytes form = TTextBytes::Visible);
std::string StatusJson(const TServer& server);
std::string PlayersText(const TUserInfos& users, TTextBytes form = TTextBytes::Visible);
std::string PlayersJson(const TUserInfos& users);
std::string MapsText(const std::vector<std::string>& maps, TTextBytes form = TTextBytes::Visible);
std::string MapsJson(const std::vector<std::string>& maps);
// One line of server text as the log shows it ("SB: " in front of a text for both).
std::string TextLine(const std::string& Msg, bool Log, bool Sb,
                     TTextBytes form = TTextBytes::Visible);
void AppendTextLine(std::string& out, const std::string& Msg, bool Log, bool Sb, TTextBytes form);
// The local time of a moment as the tail's JSON gives it ("2026-12-22T10:15:00.123"). The
// date and time to the second are worked out once a second: a stream of lines then costs a
// clock reading each, not a look at the time zone each; the zone is looked at again at every
// new second, so a change of it shows within a second.
class TLocalClock {
 public:
  // Valid until the next call.
  std::string_view Text(const timespec& now);

 private:
  char FText[32] = {};
  time_t FShownSecond = 0;
  bool FShown = false;
};

// One JSON object for a line of server text, with the local time it arrived.
std::string TextJson(const std::string& Msg, bool Log, bool Sb, std::string_view time);
void AppendTextJson(std::string& out, const std::string& Msg, bool Log, bool Sb,
                    std::string_view time);

}  // namespace cli
