// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryRule: what the history may keep of a line sent to the daemon, one rule for the
// window, the one-shot commands of brindlecast-cli and its shell. A line holding the access
// string in use or the profile's stored one is kept nowhere (no command history on disk or
// in memory, no readable trace in the audit trail); a line whose first word holds "password"
// (rcon_password, sv_password) keeps its first word only.
#pragma once

#include <string>
#include <vector>

class THistoryRule {
 public:
  // The access strings no kept line may hold: the one the connection sent and the one the
  // profile stores (either may be empty, or both the same).
  void SetAccess(const std::string& current, const std::string& stored);

  // Whether the line holds one of the access strings: then it is kept nowhere, not even in
  // a history walked with Up and Down this session.
  bool HoldsAccess(const std::string& line) const;
  // Whether a command history on disk may keep the line: it holds no access string and no
  // "password" in its first word.
  bool MayKeep(const std::string& line) const;
  // The bytes the audit trail keeps of a line sent: a line holding an access string keeps
  // its first word and "(hidden)", or "(hidden)" alone when that word holds one; a line
  // whose first word holds "password" keeps that word (and the blanks before it) and
  // "(hidden)" in place of the rest.
  std::string Audited(const std::string& line) const;

  // The "password" part alone, for a line of no connection.
  static bool PasswordLine(const std::string& line);
  static std::string HidePassword(const std::string& line);

 private:
  std::vector<std::string> FAccess;
};
