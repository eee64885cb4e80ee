// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's questions answered from the console's own file: the rows of a search a page
// at a time in the order of any column, their count, and a player's details.
#include <algorithm>

#include "db/sqlite_db.h"
#include "history/history_store.h"
#include "history/query_columns.h"

namespace {

using TStatement = TSqliteDb::TStatement;

// In the order of TAuditColumn. The kind as shown, the expression of its index.
const TQueryColumn kAuditColumnsOfFile[] = {
    {"at_ms", true},
    {"profile"},
    {"host || ':' || port"},
    {"kind || iif(automatic, ' (automatic)', '')"},
    {"bytes"},
    {"target_name"},
    {"target_userid"},
    {"target_wonid"},
    {"target_address"},
    {"source_name"},
    {"source_file"},
    {"NULL", false, "id"},  // the file keeps no operator: all its records are of one
};
static_assert(std::size(kAuditColumnsOfFile) == kAuditColumnCount);

static_assert(IsTimeColumn(TAuditColumn::Time) && IsTimeColumn(TPlayerColumn::FirstSeen));

// The rows of one condition over one table of the file. Each page is one query that reads
// that page only (the table in the order asked, through its index).
class TFileRows final : public THistoryRows {
 public:
  // recordOrder: the column (a time) by which the rows sort in the order of recording, when
  // the condition offers that way; -1 for none.
  TFileRows(TSqliteDb* db, const TQueryColumn* columns, int count, const char* from,
            int recordOrder, THistoryCondition condition)
      : FDb(db),
        FColumns(columns),
        FCount(count),
        FFrom(from),
        FRecordOrder(recordOrder),
        FCondition(std::move(condition)) {}

  std::vector<THistoryRow> Page(const THistoryOrder& order, std::int64_t first,
                                int count) override {
    std::vector<THistoryRow> page;
    if (!FDb || count <= 0) return page;
    const std::string sql = Sql(order) + " LIMIT ? OFFSET ?";
    TStatement q(*FDb, sql.c_str());
    const std::vector<THistoryParam>& params = Params(order);
    q.BindAll(params);
    const int n = static_cast<int>(params.size());
    q.Bind(n + 1, static_cast<std::int64_t>(count)).Bind(n + 2, first);
    while (q.Step()) page.push_back(RowOf(q));
    return page;
  }

  void ForEach(const THistoryOrder& order,
               const std::function<void(const THistoryRow&)>& fn) override {
    if (!FDb) return;
    const std::string sql = Sql(order);
    TStatement q(*FDb, sql.c_str());
    q.BindAll(Params(order));
    while (q.Step()) fn(RowOf(q));
  }

  std::int64_t Count() override {
    if (!FDb) return 0;
    std::string sql = "SELECT count(*) FROM " + FFrom;
    if (!FCondition.Where.empty()) sql += " WHERE " + FCondition.Where;
    TStatement q(*FDb, sql.c_str());
    q.BindAll(FCondition.Params);
    return q.Step() ? q.Int(0) : 0;
  }

  bool Newest() const override { return FCondition.Newest; }

 private:
  int Column(const THistoryOrder& order) const {
    return order.Column >= 0 && order.Column < FCount ? order.Column : 0;
  }
  // Whether the rows come through the condition's other form, in the order of recording.
  bool InRecordOrder(const THistoryOrder& order) const {
    return FCondition.InRecordOrder && Column(order) == FRecordOrder;
  }
  const std::vector<THistoryParam>& Params(const THistoryOrder& order) const {
    return InRecordOrder(order) ? FCondition.InRecordOrder->Params : FCondition.Params;
  }
  std::string Sql(const THistoryOrder& order) const {
    std::string sql = "SELECT ";
    for (int i = 0; i < FCount; ++i) sql += (i ? ", " : "") + std::string(FColumns[i].Expr);
    const char* dir = order.Ascending ? " ASC" : " DESC";
    if (InRecordOrder(order)) {
      const auto& ordered = *FCondition.InRecordOrder;
      sql += " FROM " + ordered.From + " WHERE " + ordered.Where + " ORDER BY " + ordered.Id + dir;
    } else {
      sql += " FROM " + FFrom;
      if (!FCondition.Where.empty()) sql += " WHERE " + FCondition.Where;
      const TQueryColumn& by = FColumns[Column(order)];
      sql += " ORDER BY " + std::string(by.Sort ? by.Sort : by.Expr) + dir + ", id" + dir;
    }
    return sql;
  }
  THistoryRow RowOf(TStatement& q) const {
    THistoryRow row;
    row.reserve(static_cast<std::size_t>(FCount));
    for (int c = 0; c < FCount; ++c) {
      if (FColumns[c].Time)
        row.push_back(q.Type(c) == SQLITE_NULL ? std::string() : std::to_string(q.Int(c)));
      else
        row.push_back(q.Bytes(c));
    }
    return row;
  }

  TSqliteDb* FDb;
  const TQueryColumn* FColumns;
  int FCount;
  std::string FFrom;
  int FRecordOrder;
  THistoryCondition FCondition;
};

}  // namespace

std::vector<std::string> THistoryStore::Operators() { return {}; }

std::unique_ptr<THistoryRows> THistoryStore::SearchActions(const THistoryFilter& filter) {
  return std::make_unique<TFileRows>(FDb.get(), kAuditColumnsOfFile, kAuditColumnCount, "audit",
                                     static_cast<int>(TAuditColumn::Time),
                                     FDb ? ActionsWhere(filter) : THistoryCondition());
}

std::unique_ptr<THistoryRows> THistoryStore::SearchPlayers(const THistoryFilter& filter) {
  return std::make_unique<TFileRows>(FDb.get(), kPlayerQueryColumns, kPlayerColumnCount, "players",
                                     -1, FDb ? PlayersWhere(filter) : THistoryCondition());
}

TPlayerDetails THistoryStore::Details(const std::string& key, int most) {
  TPlayerDetails d;
  if (!FDb) return d;
  const TPlayerRecord p = Player(key);
  d.Found = p.Id != 0;
  auto seen = [&](const char* sql, std::vector<TPlayerDetails::TSeen>& out) {
    TStatement q(*FDb, sql);
    q.Bind(1, p.Id);
    while (q.Step()) out.push_back({q.Bytes(0), q.Int(1), q.Int(2)});
  };
  seen("SELECT name, first_ms, last_ms FROM player_names WHERE player=? ORDER BY first_ms, name",
       d.Names);
  seen(
      "SELECT address, first_ms, last_ms FROM player_addresses WHERE player=?"
      " ORDER BY first_ms, address",
      d.Addresses);
  {
    TStatement q(*FDb,
                 "SELECT start_ms, end_ms, profile, server FROM player_sessions"
                 " WHERE player=? ORDER BY start_ms DESC LIMIT ?");
    q.Bind(1, p.Id).Bind(2, static_cast<std::int64_t>(most));
    while (q.Step())
      d.Sessions.push_back({q.Int(0), q.Type(1) != SQLITE_NULL, q.Int(1), q.Bytes(2), q.Bytes(3)});
  }
  const THistoryCondition on = ActionsOn(p);
  const std::string sql = "SELECT at_ms, kind, bytes FROM audit WHERE " + on.Where +
                          " ORDER BY at_ms DESC LIMIT " + std::to_string(most);
  TStatement q(*FDb, sql.c_str());
  q.BindAll(on.Params);
  while (q.Step()) d.Actions.push_back({q.Int(0), q.Bytes(1), q.Bytes(2)});
  return d;
}
