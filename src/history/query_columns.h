// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL behind the viewer's columns, for the queries of the console's file and of the team
// database: each column's expression, whether it holds a time, and what it sorts by when that
// is not its expression. The players' columns are the same in both stores; the audit trail's
// differ in their SQL dialect and in the operator, which only the team database keeps.
#pragma once

#include <iterator>

#include "history/history_query.h"

struct TQueryColumn {
  const char* Expr;
  bool Time = false;
  const char* Sort = nullptr;  // what it sorts by when not its expression
};

// In the order of TPlayerColumn.
inline constexpr TQueryColumn kPlayerQueryColumns[] = {
    {"last_ms", true}, {"last_name"},      {"wonid"},    {"last_address"}, {"profile"},
    {"server"},        {"first_ms", true}, {"sessions"}, {"total_s"},      {"best_frags"},
    {"kicks"},         {"bans"},           {"key"},
};
static_assert(std::size(kPlayerQueryColumns) == kPlayerColumnCount);
