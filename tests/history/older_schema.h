// SPDX-License-Identifier: GPL-3.0-or-later
// Files of an older schema for the migration tests: a file of today's schema taken back to
// an older version by undoing what the later steps added (indexes and a column).
#pragma once

#include <iterator>
#include <string>

#include "db/sqlite_db.h"

// Undoes the steps after version and sets the version.
inline void TakeBackTo(TSqliteDb& db, int version) {
  struct TStep {
    int To;
    const char* Indexes;    // that the step made
    const char* Undo = "";  // what else takes it back
  };
  static const TStep kSteps[] = {
      {4, "audit_profile players_profile"},
      {5, "player_sessions_stay"},
      {6,
       "audit_kind audit_bytes audit_daemon audit_target_name audit_target_userid"
       " audit_target_wonid audit_target_address audit_source_name audit_source_file"
       " players_last_name players_wonid players_last_address players_server players_first"
       " players_sessions players_total players_best_frags players_kicks players_bans"},
      {7, "",
       "DROP INDEX audit_kind; ALTER TABLE audit DROP COLUMN automatic;"
       " CREATE INDEX audit_kind ON audit(kind)"},
      {8, "",
       "DROP TRIGGER players_team_new; DROP TRIGGER players_team_changed;"
       " DROP TRIGGER player_sessions_team_new; DROP TRIGGER player_sessions_team_changed;"
       " DROP TRIGGER player_sessions_team_gone; DROP TABLE team_pending"},
      {9, "", "DROP TABLE history_ids; DROP TABLE team_forward"},
  };
  // The newest step first, as each undoes what came after the one before it.
  for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it) {
    const TStep& step = *it;
    if (step.To <= version) continue;
    if (*step.Undo) db.Exec(step.Undo);
    const std::string names = step.Indexes;
    for (std::size_t at = 0; at < names.size();) {
      const std::size_t end = std::min(names.find(' ', at), names.size());
      db.Exec(("DROP INDEX " + names.substr(at, end - at)).c_str());
      at = end + 1;
    }
  }
  db.Exec(("PRAGMA user_version=" + std::to_string(version)).c_str());
}
