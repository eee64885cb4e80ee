// SPDX-License-Identifier: GPL-3.0-or-later
// The interactive shell of the command-line client: a prompt naming the server, line
// editing with a kept history and completion, the server's text printed above the prompt
// as it arrives, "/kick 9"-style commands and raw lines for the game server's console.
#pragma once

#include "cli_commands.h"
#include "cli_session.h"

namespace cli {

// Runs until Ctrl+D, "/quit" or a connection that cannot be reopened; returns the exit code.
int RunShell(TCliSession& session, const TCommandOptions& options);

// The file that keeps the shell's history, in the program's data folder.
std::string ShellHistoryFile();

// Whether a line may be kept in a history on disk: a line whose first word holds
// "password" (rcon_password, sv_password) is not.
bool MayKeepInHistory(const std::string& line);

}  // namespace cli
