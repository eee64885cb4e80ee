// SPDX-License-Identifier: GPL-3.0-or-later
// The history's search: the conditions that the viewer's search field, profile and dates
// make over the audit trail and the players, and the upkeep of the trigram index that they
// run on.
//
// A row matches a text when one of its searched columns holds the text's bytes, A-Z and
// a-z taken alike and nothing else folded: instr() over the lowered bytes, so that quotes,
// '%', '_' and Latin-1 bytes are only themselves. That check decides; the index only narrows
// the rows it runs on. The index reads the bytes as UTF-8, which Latin-1 is not, so it is
// asked only for the runs of three or more ASCII signs in the text: an ASCII byte is the same
// sign wherever it stands, and a row holding the text holds each of those runs.
#include <algorithm>

#include "db/sqlite_db.h"
#include "history/history_store.h"

namespace {

using TStatement = TSqliteDb::TStatement;

// The condition being built, its parameters numbered as they come.
class TConditionBuilder {
 public:
  std::string Param(THistoryParam value) {
    FParams.push_back(std::move(value));
    std::string placeholder(1, '?');
    placeholder += std::to_string(FParams.size());
    return placeholder;
  }
  std::vector<THistoryParam>& Params() { return FParams; }

 private:
  std::vector<THistoryParam> FParams;
};

std::string Joined(const std::vector<std::string>& terms, const char* with) {
  std::string out;
  for (const std::string& t : terms) out += (out.empty() ? "" : with) + t;
  return out;
}

std::string InParentheses(const std::string& sql) {
  std::string out(1, '(');
  out += sql;
  out += ')';
  return out;
}

std::string AsciiLowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The column holds the (lowered) text bound as needle.
std::string Holds(const std::string& column, const std::string& needle) {
  return "instr(CAST(lower(" + column + ") AS BLOB), " + needle + ") > 0";
}

// The index query of a text: each run of three or more printable ASCII signs as a phrase,
// all of them wanted; empty when the text has no such run.
std::string IndexQuery(const std::string& text) {
  std::vector<std::string> runs(1);
  for (const char c : text) {
    if (c >= 0x20 && c < 0x7f)
      runs.back() += c;
    else if (!runs.back().empty())
      runs.emplace_back();
  }
  std::string query;
  for (const std::string& run : runs) {
    if (run.size() < 3) continue;
    std::string phrase = "\"";
    for (const char c : run) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    query += (query.empty() ? "" : " AND ") + phrase + "\"";
  }
  return query;
}

// The rows that the index gives for a query (bound as match), and those that it does not
// hold yet (notYet: the rest of a condition on their id). A few are read by id and sorted;
// many are looked up as the table is read in the order asked (the '+' keeps the planner from
// reading by id): a page then costs one reading of their ids and at most one pass over the
// table's order, wherever in it they stand.
std::string FromIndex(const char* table, bool many, const std::string& match,
                      const std::string& notYet) {
  const std::string id = many ? "+id" : "id";
  std::string in =
      id + " IN (SELECT rowid FROM " + table + " WHERE " + table + " MATCH " + match + ")";
  if (!notYet.empty()) in = InParentheses(in + " OR " + id + notYet);
  return in;
}

}  // namespace

std::int64_t THistoryStore::AuditBacklogBelow() {
  return FDb->QueryInt("SELECT audit_below FROM search_backlog");
}

bool THistoryStore::ManyMatches(const char* table, const std::string& query) {
  const std::string sql = std::string("SELECT count(*) FROM (SELECT 1 FROM ") + table + " WHERE " +
                          table + " MATCH ?1 LIMIT ?2)";
  TStatement q(*FDb, sql.c_str());
  q.Bind(1, query).Bind(2, static_cast<std::int64_t>(kFewMatches) + 1);
  q.Step();
  return q.Int(0) > kFewMatches;
}

bool THistoryStore::FewInProfile(const char* table, const std::string& profile) {
  const std::string sql =
      std::string("SELECT count(*) FROM (SELECT 1 FROM ") + table + " WHERE profile = ?1 LIMIT ?2)";
  TStatement q(*FDb, sql.c_str());
  q.Bind(1, profile).Bind(2, static_cast<std::int64_t>(kFewMatches) + 1);
  q.Step();
  return q.Int(0) <= kFewMatches;
}

THistoryCondition THistoryStore::ActionsWhere(const THistoryFilter& filter) {
  // A profile of few records is read through its index, and each of them checked for the
  // text; any other is looked for in the order asked (the '+' keeps the planner from reading
  // all its records through the index to sort them).
  const bool fewInProfile = filter.ByProfile && FDb && FewInProfile("audit", filter.Profile);
  // The profile and the time range, then the text.
  auto within = [&](TConditionBuilder& b) {
    std::vector<std::string> terms;
    if (filter.ByProfile)
      terms.push_back((fewInProfile ? "profile = " : "+profile = ") + b.Param(filter.Profile));
    if (!filter.Automatic) terms.push_back("automatic = 0");
    if (filter.FromMs) terms.push_back("at_ms >= " + b.Param(filter.FromMs));
    if (filter.ToMs) terms.push_back("at_ms < " + b.Param(filter.ToMs));
    return terms;
  };
  auto holds = [&](TConditionBuilder& b) {
    const std::string needle = b.Param(AsciiLowered(filter.Text));
    std::vector<std::string> any;
    for (const char* column : {"bytes", "target_name", "target_wonid", "target_address"})
      any.push_back(Holds(column, needle));
    return InParentheses(Joined(any, " OR "));
  };
  THistoryCondition out;
  TConditionBuilder b;
  std::vector<std::string> terms = within(b);
  if (!filter.Text.empty() && fewInProfile) {
    terms.push_back(holds(b));
  } else if (!filter.Text.empty() && FDb) {
    const std::string query = IndexQuery(filter.Text);
    const std::int64_t below = AuditBacklogBelow();
    const bool inRecordOrder =
        !query.empty() && !below && FDb->QueryInt("SELECT audit_in_order FROM search_backlog");
    const bool many = !query.empty() && ManyMatches("audit_search", query);
    if (query.empty()) {
      out.Newest = true;
      const std::vector<std::string> newest = within(b);
      terms.push_back("id IN (SELECT id FROM audit" +
                      (newest.empty() ? "" : " WHERE " + Joined(newest, " AND ")) +
                      " ORDER BY at_ms DESC, id DESC LIMIT " + std::to_string(kShortReach) + ")");
    } else if (!many || !inRecordOrder) {
      // (Many matches sorted by anything but time are all read and sorted: then the table is
      // read without asking the index.)
      const std::string match = b.Param(query);
      terms.push_back(FromIndex("audit_search", many, match, below ? " <= " + b.Param(below) : ""));
    }
    terms.push_back(holds(b));
    if (inRecordOrder) {
      // Sorted by time, the index gives the matches newest (or oldest) first, and the time
      // range is a range of ids.
      THistoryCondition::TInRecordOrder ordered;
      TConditionBuilder o;
      std::vector<std::string> all{"audit_search MATCH " + o.Param(query)};
      if (filter.FromMs)
        all.push_back("audit_search.rowid >= (SELECT id FROM audit WHERE at_ms >= " +
                      o.Param(filter.FromMs) + " ORDER BY at_ms, id LIMIT 1)");
      if (filter.ToMs)
        all.push_back("audit_search.rowid <= (SELECT id FROM audit WHERE at_ms < " +
                      o.Param(filter.ToMs) + " ORDER BY at_ms DESC, id DESC LIMIT 1)");
      for (std::string& t : within(o)) all.push_back(std::move(t));
      all.push_back(holds(o));
      ordered.From = "audit_search JOIN audit ON audit.id = audit_search.rowid";
      ordered.Where = Joined(all, " AND ");
      ordered.Params = std::move(o.Params());
      ordered.Id = "audit_search.rowid";
      out.InRecordOrder = std::move(ordered);
    }
  }
  out.Where = Joined(terms, " AND ");
  out.Params = std::move(b.Params());
  return out;
}

THistoryCondition THistoryStore::PlayersWhere(const THistoryFilter& filter) {
  // As for the actions: a profile of few players through its index.
  const bool fewInProfile = filter.ByProfile && FDb && FewInProfile("players", filter.Profile);
  THistoryCondition out;
  TConditionBuilder b;
  std::vector<std::string> within;
  if (filter.ByProfile)
    within.push_back((fewInProfile ? "profile = " : "+profile = ") + b.Param(filter.Profile));
  if (filter.FromMs) within.push_back("last_ms >= " + b.Param(filter.FromMs));
  if (filter.ToMs) within.push_back("last_ms < " + b.Param(filter.ToMs));
  std::vector<std::string> terms = within;
  if (!filter.Text.empty() && FDb) {
    const std::string needle = b.Param(AsciiLowered(filter.Text));
    std::vector<std::string> holds;
    for (const char* column : {"wonid", "last_name", "last_address"})
      holds.push_back(Holds(column, needle));
    holds.push_back("EXISTS (SELECT 1 FROM player_names WHERE player = players.id AND " +
                    Holds("name", needle) + ")");
    holds.push_back("EXISTS (SELECT 1 FROM player_addresses WHERE player = players.id AND " +
                    Holds("address", needle) + ")");
    const std::string query = IndexQuery(filter.Text);
    if (fewInProfile) {
      // Each of them is checked: no index asked.
    } else if (query.empty()) {
      out.Newest = true;
      terms.push_back("id IN (SELECT id FROM players" +
                      (within.empty() ? "" : " WHERE " + Joined(within, " AND ")) +
                      " ORDER BY last_ms DESC, id DESC LIMIT " + std::to_string(kShortReach) + ")");
    } else {
      const bool pending = FDb->QueryInt("SELECT EXISTS (SELECT 1 FROM player_search_pending)");
      terms.push_back(FromIndex("player_search", ManyMatches("player_search", query),
                                b.Param(query),
                                pending ? " IN (SELECT player FROM player_search_pending)" : ""));
    }
    terms.push_back(InParentheses(Joined(holds, " OR ")));
  }
  out.Where = Joined(terms, " AND ");
  out.Params = std::move(b.Params());
  return out;
}

THistoryCondition THistoryStore::ActionsOn(const TPlayerRecord& player) {
  THistoryCondition out;
  TConditionBuilder b;
  // Each value the record must hold exactly, and what the index is asked for it.
  std::vector<std::string> values, queries;
  const bool byWonId = player.Key == player.WonId;
  const char* column = byWonId ? "target_wonid" : "target_name";
  const char* indexColumn = byWonId ? "wonid" : "name";
  if (byWonId)
    values.push_back(player.WonId);
  else
    values = PlayerNames(player.Id);
  std::vector<std::string> equal;
  for (const std::string& v : values) {
    equal.push_back(b.Param(v));
    const std::string query = IndexQuery(v);
    if (!query.empty()) queries.push_back(std::string(indexColumn) + " : (" + query + ")");
  }
  if (equal.empty()) {
    out.Where = "0";
    return out;
  }
  std::vector<std::string> terms{std::string(column) + " IN (" + Joined(equal, ", ") + ")"};
  // A value without three signs in a row is not in the index: the table is read then.
  if (queries.size() == values.size()) {
    std::string indexed = "id IN (SELECT rowid FROM audit_search WHERE audit_search MATCH " +
                          b.Param(Joined(queries, " OR ")) + ")";
    if (const std::int64_t below = AuditBacklogBelow())
      indexed = InParentheses(indexed + " OR id <= " + b.Param(below));
    terms.insert(terms.begin(), indexed);
  }
  out.Where = Joined(terms, " AND ");
  out.Params = std::move(b.Params());
  return out;
}

void THistoryStore::IndexAudit(std::int64_t first, std::int64_t last) {
  // One statement for all of them: one each would cost the index a segment each.
  TStatement index(*FDb,
                   "INSERT INTO audit_search(rowid, command, name, wonid, address) SELECT id,"
                   " CAST(bytes AS TEXT), CAST(target_name AS TEXT), CAST(target_wonid AS TEXT),"
                   " CAST(target_address AS TEXT) FROM audit WHERE id BETWEEN ?1 AND ?2");
  index.Bind(1, first).Bind(2, last);
  index.Run();
}

void THistoryStore::IndexPlayers(int limit) {
  {
    TStatement waiting(*FDb, "SELECT EXISTS (SELECT 1 FROM player_search_pending)",
                       TSqliteDb::kKept);
    if (!waiting.Step() || !waiting.Int(0)) return;
  }
  // The same players in each statement: the lowest ids waiting, in this transaction. Kept
  // prepared, as a table with a new player runs them each time it is written.
  static constexpr const char* kSteps[] = {
      "DELETE FROM player_search WHERE rowid IN (SELECT player FROM player_search_pending"
      " ORDER BY player LIMIT ?1)",
      "INSERT INTO player_search(rowid, wonid, names, addresses) SELECT p.id,"
      " CAST(p.wonid AS TEXT),"
      " coalesce(CAST(p.last_name AS TEXT), '') || char(10) || coalesce((SELECT"
      " group_concat(CAST(name AS TEXT), char(10)) FROM player_names WHERE player = p.id), ''),"
      " coalesce(CAST(p.last_address AS TEXT), '') || char(10) || coalesce((SELECT"
      " group_concat(CAST(address AS TEXT), char(10)) FROM player_addresses WHERE"
      " player = p.id), '')"
      " FROM players p WHERE p.id IN (SELECT player FROM player_search_pending ORDER BY player"
      " LIMIT ?1)",
      "DELETE FROM player_search_pending WHERE player IN (SELECT player FROM"
      " player_search_pending ORDER BY player LIMIT ?1)",
  };
  for (const char* sql : kSteps) {
    TStatement step(*FDb, sql, TSqliteDb::kKept);
    step.Bind(1, static_cast<std::int64_t>(limit));
    step.Run();
  }
}

double THistoryStore::SearchBacklog() {
  if (!FDb) return 0;
  TStatement q(*FDb,
               "SELECT audit_below, audit_from, audit_rows, player_rows, (SELECT count(*) FROM"
               " player_search_pending) FROM search_backlog",
               TSqliteDb::kKept);
  if (!q.Step()) return 0;
  const double below = static_cast<double>(q.Int(0)), from = static_cast<double>(q.Int(1));
  const double actions = static_cast<double>(q.Int(2)), players = static_cast<double>(q.Int(3));
  const double pending = static_cast<double>(q.Int(4));
  if (below <= 0 && pending <= 0) return 0;
  // The ids left below the mark stand for the share of the records left.
  const double left = (from > 0 ? below / from * actions : 0) + pending;
  const double all = std::max(actions + players, left);
  return all > 0 ? std::max(left / all, 1e-6) : 1e-6;
}

bool THistoryStore::IndexSlice(int actions, int players) {
  if (!FDb) return false;
  Begin();
  try {
    const std::int64_t below = AuditBacklogBelow();
    if (below > 0) {
      // The newest first: they are the ones searched for most.
      TStatement last(*FDb,
                      "SELECT id FROM audit WHERE id <= ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2");
      last.Bind(1, below).Bind(2, static_cast<std::int64_t>(actions - 1));
      const std::int64_t lowest = last.Step() ? last.Int(0) : 0;
      IndexAudit(lowest, below);
      // Whether the slice runs in the order of its times, up to the first record above it.
      TStatement order(*FDb,
                       "SELECT EXISTS (SELECT 1 FROM (SELECT at_ms, lag(at_ms) OVER (ORDER BY id)"
                       " AS before FROM audit WHERE id >= ?1 AND id <= (SELECT coalesce(min(id),"
                       " ?2) FROM audit WHERE id > ?2)) WHERE at_ms < before)");
      order.Bind(1, lowest).Bind(2, below);
      order.Step();
      TStatement mark(*FDb,
                      "UPDATE search_backlog SET audit_below = ?1,"
                      " audit_in_order = audit_in_order AND NOT ?2");
      mark.Bind(1, lowest > 0 ? lowest - 1 : 0).Bind(2, order.Int(0));
      mark.Run();
    }
    IndexPlayers(players);
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
  return SearchBacklog() > 0;
}
