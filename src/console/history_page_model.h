// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryPageModel: the rows of one search of the history, read a page at a time as the view
// asks for more (never the whole table), sorted by any column through the store's own order.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/history_query.h"

class THistoryPageModel : public QAbstractTableModel {
 public:
  // The columns shown: the first ones of the rows' table, in its order.
  struct TColumn {
    QString Header;
    bool Time = false;  // milliseconds since 1970, shown in local time (UTC as its tooltip)
  };
  static constexpr int kPage = 200;

  explicit THistoryPageModel(std::vector<TColumn> columns, QObject* parent = nullptr);
  ~THistoryPageModel() override;
  // The rows of a search (none: an empty table); reads page one in the order the view asks.
  void SetRows(std::unique_ptr<THistoryRows> rows);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  void sort(int column, Qt::SortOrder order) override;

  // The raw bytes of a cell of a row already read (a time as its milliseconds).
  const std::string& Cell(int row, int column) const { return FRows[row][column]; }
  // Every row of the search in the view's order, for export; fn gets the raw cells.
  void ForEachRow(const std::function<void(const std::vector<std::string>&)>& fn) const;
  const std::vector<TColumn>& Columns() const { return FColumns; }
  // A time as the operator reads it: local, with its offset from UTC ("2027-01-03 16:04:05
  // +01:00"); as UTC (the tooltip); and both as ISO 8601 for the CSV.
  static std::string TimeText(std::int64_t ms);
  static std::string UtcText(std::int64_t ms);
  static std::string IsoLocal(std::int64_t ms);
  static std::string IsoUtc(std::int64_t ms);

 private:
  void ReadPage();

  std::vector<TColumn> FColumns;
  std::unique_ptr<THistoryRows> FSource;
  THistoryOrder FOrder;  // by the first column, newest first
  std::vector<THistoryRow> FRows;
  bool FAtEnd = true;
};
