// SPDX-License-Identifier: GPL-3.0-or-later
// Output forms of the command-line client: aligned text tables for people, JSON for
// programs. Daemon texts are bytes; JSON gets them as Latin-1 characters in UTF-8, the
// same reading the window gives them.
#pragma once

#include <string>
#include <vector>

#include "link/hlds.h"

namespace cli {

// The text as a JSON string literal, quotes included.
std::string JsonString(const std::string& bytes);
// Columns padded to their widest cell, one row a line, the first row the heading.
std::string Table(const std::vector<std::vector<std::string>>& rows);
// "hh:mm:ss" of a number of seconds (negative: 00:00:00).
std::string Clock(int seconds);
const char* VoteName(TVoteState vote);
const char* AuthName(TAuthLevel level);

std::string StatusText(const TServer& server);
std::string StatusJson(const TServer& server);
std::string PlayersText(const TUserInfos& users);
std::string PlayersJson(const TUserInfos& users);
std::string MapsText(const std::vector<std::string>& maps);
std::string MapsJson(const std::vector<std::string>& maps);
// One line of server text as the log shows it ("SB: " in front of a text for both).
std::string TextLine(const std::string& Msg, bool Log, bool Sb);
// One JSON object for a line of server text, with the local time it arrived.
std::string TextJson(const std::string& Msg, bool Log, bool Sb, const std::string& time);

}  // namespace cli
