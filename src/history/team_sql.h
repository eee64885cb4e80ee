// SPDX-License-Identifier: GPL-3.0-or-later
// What the parts of TTeamStore share in talking to PostgreSQL: the daemon's bytes as the
// database's text and back, results freed with their scope, the search's patterns and the
// arrays that carry a batch's columns as one parameter each.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace team_sql {

// The daemon's bytes (Latin-1) as text of the database (UTF-8) and back. A NUL byte, which
// no daemon line holds and PostgreSQL's text cannot, is left out.
std::string ToText(const std::string& bytes);
std::string FromText(const char* text);

struct TResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using TResult = std::unique_ptr<PGresult, TResultFree>;

// A text for ILIKE that matches itself anywhere, its wildcards taken as they are.
std::string Anywhere(const std::string& text);

// An array literal ({"a","b",NULL}) of the values, for a parameter such as $1::text[]; texts
// are given as the database's text already.
std::string Array(const std::vector<std::optional<std::string>>& values);
std::string Array(const std::vector<std::int64_t>& values);

}  // namespace team_sql
