// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of the command-line client: one table of names, arguments and help texts,
// and the steps of each on a connected TCliSession. Each command sends exactly the lines
// that the window's action for it sends, through the same THlds operations.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "cli_session.h"

class THistoryLink;

namespace cli {

struct TCommandOptions {
  bool Json = false;
  bool Force = false;               // map: skip the check against the daemon's map list
  double WaitSeconds = 0;           // exec: print the server text that follows for this long
  bool Chat = false;                // tail and the shell: chat only
  double ForSeconds = 0;            // tail: stop after this long (0: until interrupted)
  THistoryLink* History = nullptr;  // the audit trail and command history, when kept
};

struct TCommandInfo {
  const char* Name;
  const char* Arguments;  // as the usage line shows them
  const char* Summary;
  int MinArgs;
  int MaxArgs;          // -1: any number (joined with blanks)
  const char* Options;  // the command's own options, for its help
};

const std::vector<TCommandInfo>& Commands();
const TCommandInfo* FindCommand(const std::string& name);
// The help text of one command.
std::string CommandHelp(const TCommandInfo& command);

// Runs a command on a connected session and returns the exit code; throws ECliExit for the
// failures with their own codes. Output goes to standard output.
int RunCommand(TCliSession& session, const TCommandInfo& command, const QStringList& args,
               const TCommandOptions& options);

// The lines of a script file, as the window's Script menu sends them; throws ECliExit 1 with
// the system's reason when the file cannot be read.
std::vector<std::string> ReadScript(const std::string& path);

// Standard output, buffered; Flush after a burst (tail flushes once per delivery turn).
void Out(const std::string& text);
void FlushOut();
// Local time of now as the tail's JSON gives it ("2026-12-22T10:15:00.123").
std::string NowText();

}  // namespace cli
