// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/team_query.h"

#include <libpq-fe.h>

#include <algorithm>

#include "history/query_columns.h"
#include "history/team_sql.h"
#include "history/team_store.h"

using namespace team_sql;

namespace {

// In the order of TAuditColumn. The kind as shown.
const TQueryColumn kAuditColumns[] = {
    {"at_ms", true},
    {"profile"},
    {"host || ':' || port"},
    {"kind || CASE WHEN automatic THEN ' (automatic)' ELSE '' END"},
    {"bytes"},
    {"target_name"},
    {"target_userid"},
    {"target_wonid"},
    {"target_address"},
    {"source_name"},
    {"source_file"},
    {"operator"},
};
// This catches a column added on one side only, not two that are swapped: sorting and the cells go
// by position, so the order has to be kept by hand.
static_assert(std::size(kAuditColumns) == kAuditColumnCount);

// The rows of one condition over one table of the database, a page per query.
class TTeamRows final : public THistoryRows {
 public:
  // The store and the columns are borrowed, so the rows must not outlive the TTeamQuery that made
  // them. A null store is allowed and gives no rows. The $ numbers in where must match values from
  // $1 on.
  TTeamRows(TTeamStore* store, const TQueryColumn* columns, int count, const char* from,
            const char* ties, std::string where, std::vector<std::string> values)
      : FStore(store),
        FColumns(columns),
        FCount(count),
        FFrom(from),
        FTies(ties),
        FWhere(std::move(where)),
        FValues(std::move(values)) {}

  // Runs a query of its own for each page and keeps nothing between calls. An empty page can mean
  // the end of the rows, a count of 0 or less, no store, or a failed query.
  std::vector<THistoryRow> Page(const THistoryOrder& order, std::int64_t first,
                                int count) override {
    std::vector<THistoryRow> page;
    if (!FStore || count <= 0) return page;
    // A copy, since the two numbers added here belong to this page alone and FValues serves the
    // next query too. With two filter values, LIMIT is $3 and OFFSET is $4.
    std::vector<std::string> values = FValues;
    values.push_back(std::to_string(count));
    values.push_back(std::to_string(first));
    const std::string sql = Sql(order) + " LIMIT $" + std::to_string(values.size() - 1) +
                            " OFFSET $" + std::to_string(values.size());
    const auto r = FStore->Query(sql, values, "The team database cannot be searched: ");
    if (!r) return page;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      // The cells stand in the order of the columns. NULL becomes an empty cell, and a time stays
      // as the digits the database sent, without FromText.
      THistoryRow cells;
      for (int c = 0; c < FCount; ++c)
        cells.push_back(PQgetisnull(r.get(), row, c) ? std::string()
                        : FColumns[c].Time           ? std::string(PQgetvalue(r.get(), row, c))
                                                     : FromText(PQgetvalue(r.get(), row, c)));
      page.push_back(std::move(cells));
    }
    return page;
  }

  void ForEach(const THistoryOrder& order,
               const std::function<void(const THistoryRow&)>& fn) override {
    // Slices keep a long result from being held in memory as a whole.
    constexpr int kSlice = 5000;
    for (std::int64_t first = 0;; first += kSlice) {
      const std::vector<THistoryRow> page = Page(order, first, kSlice);
      for (const THistoryRow& row : page) fn(row);
      // A page that is not full is the last. 12000 rows take pages of 5000, 5000 and 2000; 10000
      // rows take a third, empty one. A failed query also gives an empty page, so it ends the loop
      // instead of repeating forever.
      if (page.size() < static_cast<std::size_t>(kSlice)) return;
    }
  }

  // FValues fits as it is, because this statement has no LIMIT or OFFSET. A failure counts as 0.
  std::int64_t Count() override {
    if (!FStore) return 0;
    const auto r = FStore->Query("SELECT count(*) FROM " + FFrom + " WHERE " + FWhere, FValues,
                                 "The team database cannot be searched: ");
    return r ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
  }

  bool Newest() const override { return false; }

 private:
  std::string Sql(const THistoryOrder& order) const {
    // An unknown column falls back to the first, which is the time in both tables of columns; this
    // also keeps the index within the array.
    const int column = order.Column >= 0 && order.Column < FCount ? order.Column : 0;
    const char* dir = order.Ascending ? " ASC" : " DESC";
    std::string sql = "SELECT ";
    for (int i = 0; i < FCount; ++i) sql += (i ? ", " : "") + std::string(FColumns[i].Expr);
    // NULLs go first when ascending and last when descending, so they count as the lowest value;
    // PostgreSQL's default is the reverse. The tie columns order rows with equal values, without
    // which a row could show up on two pages or on none.
    return sql + " FROM " + FFrom + " WHERE " + FWhere + " ORDER BY " + FColumns[column].Expr +
           dir + (order.Ascending ? " NULLS FIRST, " : " NULLS LAST, ") + FTies + dir;
  }

  TTeamStore* FStore;
  const TQueryColumn* FColumns;
  int FCount;
  std::string FFrom;
  std::string FTies;
  std::string FWhere;
  std::vector<std::string> FValues;
};

// No rows at all.
class TNoRows final : public THistoryRows {
 public:
  std::vector<THistoryRow> Page(const THistoryOrder&, std::int64_t, int) override { return {}; }
  void ForEach(const THistoryOrder&, const std::function<void(const THistoryRow&)>&) override {}
  std::int64_t Count() override { return 0; }
  bool Newest() const override { return false; }
};

// The rows of the file with the operator's name in their Operator cell.
class TOwnRows final : public THistoryRows {
 public:
  TOwnRows(std::unique_ptr<THistoryRows> rows, std::string name)
      : FRows(std::move(rows)), FName(std::move(name)) {}
  std::vector<THistoryRow> Page(const THistoryOrder& order, std::int64_t first,
                                int count) override {
    std::vector<THistoryRow> page = FRows->Page(order, first, count);
    for (THistoryRow& row : page) Own(row);
    return page;
  }
  void ForEach(const THistoryOrder& order,
               const std::function<void(const THistoryRow&)>& fn) override {
    // The callback's row is const, so the name is written into a copy.
    FRows->ForEach(order, [&](const THistoryRow& row) {
      THistoryRow own = row;
      Own(own);
      fn(own);
    });
  }
  std::int64_t Count() override { return FRows->Count(); }
  bool Newest() const override { return FRows->Newest(); }

 private:
  void Own(THistoryRow& row) const {
    const auto at = static_cast<std::size_t>(TAuditColumn::Operator);
    // The check keeps a row with fewer cells from being written past its end.
    if (row.size() > at) row[at] = FName;
  }
  std::unique_ptr<THistoryRows> FRows;
  std::string FName;
};

}  // namespace

TTeamQuery::TTeamQuery(const std::string& conninfo, const std::string& password)
    : FStore(std::make_unique<TTeamStore>(conninfo, password)) {}

TTeamQuery::~TTeamQuery() = default;

bool TTeamQuery::Usable() const { return FStore->Usable(); }
const std::string& TTeamQuery::Error() const { return FStore->Error(); }
// The query makes a round trip to the server, which Usable alone does not show; a null result
// already answers false.
bool TTeamQuery::Reachable() { return FStore->Query("SELECT 1", {}, "") && FStore->Usable(); }
std::int64_t TTeamQuery::AuditCount() { return FStore->AuditCount(); }

std::vector<std::string> TTeamQuery::Profiles() {
  std::vector<std::string> out = FStore->Profiles();
  const auto r =
      FStore->Query("SELECT DISTINCT profile FROM players WHERE profile IS NOT NULL ORDER BY 1", {},
                    "The team database cannot be read: ");
  // If the query failed the loop is skipped and the store's own list is still returned.
  for (int row = 0; r && row < PQntuples(r.get()); ++row)
    out.push_back(FromText(PQgetvalue(r.get(), row, 0)));
  // unique drops only equal neighbours, so the joined list must be sorted first; a profile found
  // in both sources is then listed once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> TTeamQuery::Operators() { return FStore->Operators(); }

std::unique_ptr<THistoryRows> TTeamQuery::SearchActions(const THistoryFilter& filter) {
  std::vector<std::string> values;
  // Fills values while it builds the text, so both are moved into the rows together.
  std::string where = TTeamStore::ActionsWhere(filter, values);
  return std::make_unique<TTeamRows>(FStore->Usable() ? FStore.get() : nullptr, kAuditColumns,
                                     kAuditColumnCount, "audit", "console_id, local_id",
                                     std::move(where), std::move(values));
}

std::unique_ptr<THistoryRows> TTeamQuery::SearchPlayers(const THistoryFilter& filter) {
  std::vector<std::string> values;
  std::string where = TTeamStore::PlayersWhere(filter, values);
  // A store that is not usable is passed as null, and the rows then stay empty without a query.
  // The key is unique among players, so it settles the order fully.
  return std::make_unique<TTeamRows>(FStore->Usable() ? FStore.get() : nullptr, kPlayerQueryColumns,
                                     kPlayerColumnCount, "players", "key", std::move(where),
                                     std::move(values));
}

// Gathers one player's details with a query for each part. The limit applies to the sessions and
// the commands, not to the names and addresses. After the player is found, a part whose query
// fails is left empty and the others are still filled.
TPlayerDetails TTeamQuery::Details(const std::string& key, int most) {
  TPlayerDetails d;
  const std::string k = ToText(key), n = std::to_string(most);
  const char* what = "The team database cannot be read: ";
  const auto found = FStore->Query("SELECT wonid FROM players WHERE key = $1", {k}, what);
  // A failed query looks the same as an unknown key: Found is false and the lists are empty.
  d.Found = found && PQntuples(found.get()) == 1;
  if (!d.Found) return d;
  // The list's address tells which of the two tables fills it.
  for (auto* seen : {&d.Names, &d.Addresses}) {
    const std::string table = seen == &d.Names ? "player_names" : "player_addresses";
    const std::string column = seen == &d.Names ? "name" : "address";
    const auto r = FStore->Query("SELECT " + column + ", first_ms, last_ms FROM " + table +
                                     " WHERE key = $1 ORDER BY first_ms, " + column,
                                 {k}, what);
    for (int row = 0; r && row < PQntuples(r.get()); ++row)
      seen->push_back({FromText(PQgetvalue(r.get(), row, 0)),
                       std::atoll(PQgetvalue(r.get(), row, 1)),
                       std::atoll(PQgetvalue(r.get(), row, 2))});
  }
  // A stay as the team saw it: from its first begin to its last end.
  const auto stays = FStore->Query(
      "SELECT start_ms, end_ms, (SELECT profile FROM player_sessions WHERE stay = s.id LIMIT 1),"
      " server, end_ms IS NOT NULL FROM stays s WHERE key = $1 ORDER BY start_ms DESC LIMIT $2",
      {k, n}, what);
  // An open stay has a NULL end, which atoll reads as 0, so the fifth column says whether it
  // ended: PostgreSQL writes a boolean as t or f in text results.
  for (int row = 0; stays && row < PQntuples(stays.get()); ++row)
    d.Sessions.push_back(
        {std::atoll(PQgetvalue(stays.get(), row, 0)), *PQgetvalue(stays.get(), row, 4) == 't',
         std::atoll(PQgetvalue(stays.get(), row, 1)), FromText(PQgetvalue(stays.get(), row, 2)),
         FromText(PQgetvalue(stays.get(), row, 3))});
  // The commands for him: by his WON ID, or without one by his names.
  const std::string wonId = PQgetvalue(found.get(), 0, 0);
  // Both an empty WON ID and "0" count as none; searching by "0" would bring in the commands for
  // every target stored with it.
  const bool byWonId = !wonId.empty() && wonId != "0";
  // $1 is the WON ID in one form and the player's key in the other, so the value passed must
  // follow the same choice as the condition. By names, a command counts if its target had any name
  // ever stored for this key.
  const auto actions = FStore->Query(
      std::string("SELECT at_ms, kind, bytes FROM audit WHERE ") +
          (byWonId ? "target_wonid = $1"
                   : "target_name IN (SELECT name FROM player_names WHERE key = $1)") +
          " ORDER BY at_ms DESC LIMIT $2",
      {byWonId ? wonId : k, n}, what);
  for (int row = 0; actions && row < PQntuples(actions.get()); ++row)
    d.Actions.push_back({std::atoll(PQgetvalue(actions.get(), row, 0)),
                         FromText(PQgetvalue(actions.get(), row, 1)),
                         FromText(PQgetvalue(actions.get(), row, 2))});
  return d;
}

std::vector<std::string> TOwnRecordsQuery::Operators() {
  return FOperator.empty() ? std::vector<std::string>{} : std::vector<std::string>{FOperator};
}

std::unique_ptr<THistoryRows> TOwnRecordsQuery::SearchActions(const THistoryFilter& filter) {
  // All rows of the file are given the one name FOperator, so a search for another operator can
  // match none of them.
  if (filter.ByOperator && filter.Operator != FOperator) return std::make_unique<TNoRows>();
  THistoryFilter mine = filter;
  // The operator is settled above and the file's records do not keep one, so the file is searched
  // by the other conditions alone. TOwnRows then puts the name in.
  mine.ByOperator = false;
  return std::make_unique<TOwnRows>(FFile.SearchActions(mine), FOperator);
}
