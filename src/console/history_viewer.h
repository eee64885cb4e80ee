// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryViewer: the window of Options > History...: the audit trail (Actions) and the
// player history (Players), each a sortable table that reads its rows a page at a time,
// filtered by a search text, a date range, a profile and (the actions) whether the lines
// the client sent on its own are shown; a selected player's names, addresses, sessions and
// the actions taken on him; CSV export of what a table shows; and the deletion of records
// older than the days the history keeps.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/history_page_model.h"
#include "history/history_store.h"
#include "history/team_query.h"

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
  // Whether the tables show the team's database (when one is set and reachable), not this
  // console's own records.
  bool ShowsTeam() const { return FTeam != nullptr; }
  // Whether the team's database is being asked (the file's records are shown meanwhile).
  bool Connecting() const { return FConnecting; }

  QLineEdit* SearchEdit = nullptr;
  QComboBox* ProfileCB = nullptr;
  QComboBox* OperatorCB = nullptr;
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
  QLabel* SourceLabel = nullptr;  // where the records shown come from, when a team is set
  THistoryPageModel* Actions = nullptr;
  THistoryPageModel* Players = nullptr;

 private:
  // The players' hidden column: his history key.
  static constexpr int kKeyColumn = static_cast<int>(TPlayerColumn::Key);
  // The sessions and actions of a selected player shown at most.
  static constexpr int kDetailsShown = 500;
  void FillProfiles();
  // The store the tables read: the team's database when one is set and it answers, else the
  // file, with its operator's name; SourceLabel says which when a team is set.
  void ChooseStore();
  // The outcome of a connection attempt; an answer to an attempt since replaced is dropped.
  void TeamAnswered(int attempt, std::shared_ptr<TTeamQuery> query);
  // The queries of the store chosen, and SourceLabel saying which.
  void ShowSource();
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
  void DeleteDone();
  // Deletion from the team's database, on a thread and a connection of its own; its
  // outcome, the number deleted or -1 with the database's reason.
  void DeleteOnTeam();
  void TeamDeleted(std::int64_t deleted, const std::string& error);

  std::unique_ptr<THistoryStore> FStore;
  std::shared_ptr<TTeamQuery> FTeam;
  std::unique_ptr<TOwnRecordsQuery> FOwn;
  THistoryQuery* FActionsQuery = nullptr;
  TPlayerQuery* FPlayersQuery = nullptr;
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
  bool FTeamSet = false;                       // a team's database is set
  bool FConnecting = false;                    // it is being asked
  int FAttempt = 0;                            // the number of the last attempt
  std::string FTeamError;                      // why it could not be read
  std::pair<std::string, std::string> FLogin;  // its connection string and password
  bool FTeamDeleting = false;
};
