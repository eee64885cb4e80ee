// SPDX-License-Identifier: GPL-3.0-or-later
// The daemon's log: one line on standard error for every connection it refuses, closes or
// drops, and for every change in whether it accepts connections.
#pragma once

#include <cstdio>
#include <string>

inline void SimLog(const std::string& text) {
  std::fprintf(stderr, "quorrad-sim: %s\n", text.c_str());
  std::fflush(stderr);
}
