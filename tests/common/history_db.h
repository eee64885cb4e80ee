// SPDX-License-Identifier: GPL-3.0-or-later
// A connection of the test's own to the file of a history store, to look at the tables that
// the store wrote: the store itself answers the questions of the console, not SQL.
#pragma once

#include <memory>

#include "db/sqlite_db.h"
#include "history/history_store.h"

inline std::unique_ptr<TSqliteDb> HistoryDb(const THistoryStore& store) {
  return std::make_unique<TSqliteDb>(store.File(), TSqliteDb::TMode::ReadWrite, "history file");
}
