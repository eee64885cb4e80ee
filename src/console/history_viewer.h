// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryViewer: the window of Options > History...: the audit trail (Actions) and the
// player history (Players), each a sortable table that reads its rows a page at a time,
// filtered by a search text, a date range, a profile and (the actions) whether the lines
// the client sent on its own are shown; a selected player's names, addresses, sessions and
// the actions taken on him; CSV export of what a table shows; and the deletion of records
// older than the days the history keeps.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "settings/core/sqlite_db.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class TTeamDatabasePanel;

// Rows of one query, read in pages as the view asks for more; never the whole table.
class THistoryPageModel : public QAbstractTableModel {
 public:
  using TParam = THistoryParam;
  struct TColumn {
    QString Header;
    std::string Expr;   // the SQL expression of the column, also what it sorts by
    bool Time = false;  // milliseconds since 1970, shown in local time (UTC as its tooltip)
    // Sorting by it is sorting in the order of recording, when the condition offers it.
    bool RecordOrder = false;
  };
  static constexpr int kPage = 200;

  THistoryPageModel(std::vector<TColumn> columns, std::string from, QObject* parent = nullptr);
  // The database, the condition (with its bound parameters) and the order; reads page one.
  void SetQuery(TSqliteDb* db, THistoryCondition condition);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  void sort(int column, Qt::SortOrder order) override;

  // The raw bytes of a cell of a row already read (a time as its milliseconds).
  const std::string& Cell(int row, int column) const { return FRows[row][column]; }
  // Every row of the query in the view's order, for export; fn gets the raw cells.
  void ForEachRow(const std::function<void(const std::vector<std::string>&)>& fn) const;
  const std::vector<TColumn>& Columns() const { return FColumns; }
  // A time as the operator reads it: local, with its offset from UTC ("2027-01-03 16:04:05
  // +01:00"); as UTC (the tooltip); and both as ISO 8601 for the CSV.
  static std::string TimeText(std::int64_t ms);
  static std::string UtcText(std::int64_t ms);
  static std::string IsoLocal(std::int64_t ms);
  static std::string IsoUtc(std::int64_t ms);
  // Binds the values of a condition to ?1 to ?n.
  static void BindAll(TSqliteDb::TStatement& q, const std::vector<TParam>& params);

 private:
  // Whether the rows come through the condition's form in the order of recording.
  bool InRecordOrder() const;
  const std::vector<TParam>& Params() const;
  std::string Sql(bool paged) const;
  void Bind(TSqliteDb::TStatement& q) const;
  std::vector<std::string> RowOf(TSqliteDb::TStatement& q) const;
  void ReadPage();

  std::vector<TColumn> FColumns;
  std::string FFrom;
  TSqliteDb* FDb = nullptr;
  THistoryCondition FCondition;
  int FSortColumn = 0;
  Qt::SortOrder FOrder = Qt::DescendingOrder;
  std::vector<std::vector<std::string>> FRows;
  bool FAtEnd = true;
};

class THistoryViewer : public QWidget {
 public:
  explicit THistoryViewer(const std::string& file, QWidget* parent = nullptr);
  ~THistoryViewer() override;

  // Reads the tables again (the recorder has written more).
  void Refresh();
  // Searches the tables with the text, profile and dates as they stand (what a pause in
  // the typing does).
  void ApplyFilters();
  // The Players tab on this player, found by his history key, selected with his details.
  void ShowPlayer(const TUserInfo& player);
  // The CSV of the current tab's view into the file; false with a notice when it cannot.
  bool ExportCsv(const QString& file);
  // Deletes records older than the days kept, a slice per turn of the event loop.
  void DeleteOld();
  bool Deleting() const;

  THistoryStore* Store() { return FStore.get(); }

  QLineEdit* SearchEdit = nullptr;
  QComboBox* ProfileCB = nullptr;
  QCheckBox* FromCB = nullptr;
  QDateEdit* FromDate = nullptr;
  QCheckBox* ToCB = nullptr;
  QDateEdit* ToDate = nullptr;
  QCheckBox* AutomaticCB = nullptr;  // "Show automatic lines", off: the operator's lines only
  QTabWidget* Tabs = nullptr;
  QTableView* ActionsView = nullptr;
  QTableView* PlayersView = nullptr;
  QPlainTextEdit* PlayerDetails = nullptr;
  TTeamDatabasePanel* TeamPanel = nullptr;  // the "Team database" tab
  QPushButton* ExportBtn = nullptr;
  QSpinBox* DaysSE = nullptr;
  QPushButton* DeleteBtn = nullptr;
  QLabel* StateLabel = nullptr;
  THistoryPageModel* Actions = nullptr;
  THistoryPageModel* Players = nullptr;

 private:
  void FillProfiles();
  // Each column as wide as its header and the rows read, but those the operator sized
  // himself; the stretched column takes what is left.
  void FitColumns(QTableView* view);
  // The command (the name in the players' table) takes what is left of the width.
  void Stretch(QTableView* view);
  bool eventFilter(QObject* watched, QEvent* event) override;
  static constexpr int kStretched[2] = {4, 1};
  // The operator's widths and sort of both tables, kept between runs.
  void RestoreLayout();
  void SaveLayout();
  void hideEvent(QHideEvent* event) override;
  // Tells the operator what the last search could not reach: a text too short for the
  // index, or records still being indexed.
  void ShowSearchNote(bool newest);
  void ShowDetails(int row);
  void DeleteSlice();

  std::unique_ptr<THistoryStore> FStore;
  QTimer* FSearchTimer = nullptr;
  QTimer* FDeleteTimer = nullptr;
  QTimer* FBacklogTimer = nullptr;
  bool FSearchNoteShown = false;
  bool FFitting = false;  // the columns are being sized by the viewer, not the operator
  bool FLayoutDirty = false;
  std::map<int, int> FOperatorWidths[2];  // of Actions and Players
  int FStretchBase[2] = {0, 0};           // the stretched column's width for its contents
  bool FOperatorResizing = false;         // a mouse button is down on a header
  bool FNewest = false;
  std::int64_t FDeleteCut = 0;
  std::int64_t FDeleted = 0;
};
