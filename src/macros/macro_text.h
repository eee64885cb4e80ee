// SPDX-License-Identifier: GPL-3.0-or-later
// The text rules of say macros and server scripts, free of menus, store and socket:
// placeholder expansion with a player row, and cutting a script file into its commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/hlds.h"

// A player's value as it may go into a console command: the game server's console splits
// commands at ";" and reads quotes and line breaks itself, so those are removed. A player
// named "x;quit" must not make a macro run "quit" with administrator rights.
std::string PlaceholderValue(const std::string& value);

// Replaces, in the order %u% %p% %f% %t% %a% %i% %w%, every occurrence of each placeholder
// (case-sensitive) by the row's column, each step working on the result of the one before.
// Without a row the text comes back unchanged. The macro text itself is kept as written;
// only the inserted values pass through PlaceholderValue.
std::string ExpandMacro(const std::string& text, const std::optional<TUserInfo>& row);

// The commands of a script file, one per line. A line ends at CR LF, at CR alone and at LF
// alone; a Ctrl+Z (26) ends the file. Lines are kept exactly (empty and comment lines too,
// nothing trimmed); a line end at the very end gives no extra empty command.
std::vector<std::string> ScriptLines(const std::string& bytes);

// A menu caption in its stored form: every "&" removed.
std::string StripAmpersands(const std::string& caption);
