// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the daemon's lines: sequences of brace groups, the first naming the kind. Every
// line leaves here without its CR LF; the connection adds it.
#pragma once

#include <string>
#include <vector>

struct TSimPlayer;
class TGameState;

namespace line {

// A text that a brace group can carry: braces that do not pair up would end or open a
// group in the reader, so such a text has all of its braces turned into parentheses.
std::string Balanced(const std::string& text);

// One value: braced when it holds a blank or a brace, or when it is empty ("{}").
std::string Value(const std::string& text);
// "{key value}"; value is taken as it is.
std::string Field(const std::string& key, const std::string& value);
// A list value "{a {b c} {}}": items by Value(), blank-separated, the whole list braced.
std::string List(const std::vector<std::string>& items);

// "{type KIND}" followed by the groups, blank-separated.
std::string Message(const std::string& kind, const std::vector<std::string>& groups);

std::string Init(const TGameState& game, const std::string& ip, int auth);
std::string Denied();
std::string Update(const TGameState& game);
std::string Status(const TGameState& game);
std::string Text(const std::string& text);
std::string Sb(bool statusBar, const std::string& text);
std::string MapList(const std::vector<std::string>& maps);

}  // namespace line
