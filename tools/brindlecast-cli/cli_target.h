// SPDX-License-Identifier: GPL-3.0-or-later
// Where the command-line client connects and with which access string: a profile of the
// settings store, or a host and port with the access string from a file, the environment or
// a prompt without echo. Never from an argument, which every user can read in the process list.
#pragma once

#include <string>

#include "cli_session.h"

namespace cli {

struct TTargetRequest {
  std::string Profile;     // --profile
  std::string Host;        // --host
  std::string Port;        // --port
  std::string AccessFile;  // --access-file
};

// Throws ECliExit(ceUsage) with the reason when the request cannot be met.
TCliTarget ResolveTarget(const TTargetRequest& request);

// The access string from --access-file, BRINDLECAST_ACCESS or a prompt on the terminal;
// empty when none of them gives one.
std::string AccessString(const std::string& accessFile, const std::string& prompt);

}  // namespace cli
