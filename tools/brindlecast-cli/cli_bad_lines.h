// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of the daemon that do not decode (a bad number, a missing group): the command-line
// client skips each and goes on, as the window does, and tells them on standard error: the
// first of each kind at once, the rest counted and told in one line when the run ends, so
// that a daemon sending nothing but bad lines neither ends the client nor floods the terminal.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "link/hlds.h"

namespace cli {

class TBadLines {
 public:
  // Counts the daemon client's lines that fail to decode, in place of reporting them.
  // address names the daemon ("host:port") in every line told.
  TBadLines(THlds& hlds, std::string address, FILE* to = stderr);
  // Tells the counts of the kinds that came more than once.
  ~TBadLines();
  TBadLines(const TBadLines&) = delete;
  TBadLines& operator=(const TBadLines&) = delete;

  // The lines skipped so far, of every kind.
  long long Count() const;

 private:
  struct TKind {
    const char* Name;  // "a bad number", as the closing count says it
    long long Count = 0;
    std::string Latest;
  };
  void Skipped(TKind& kind, const char* reason);
  void Tell(const std::string& text);

  THlds& FHlds;
  QMetaObject::Connection FFailed;
  std::string FAddress;
  FILE* FTo;
  TKind FBadNumber{"a bad number", 0, {}};
  TKind FMissingGroup{"a missing group", 0, {}};
};

}  // namespace cli
