// SPDX-License-Identifier: GPL-3.0-or-later
// The Servers window: one row per MOD profile with its daemon's state, players and map, fed
// by a light watcher per profile (or by the main window's own connection), sortable and
// filterable; choosing a row moves the main window to that profile.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/server_watcher.h"
#include "settings/settings_ops.h"

class QCheckBox;
class THistoryLink;
class THistoryRecorder;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

// The rows of the Servers window, one per profile, in the profiles' order.
class TServersModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum TColumn {
    ColName,
    ColAddress,
    ColState,
    ColMap,
    ColPlayers,
    ColTimeLeft,
    ColVote,
    ColAuth,
    ColRoundTrip,
    ColError,
    ColAlerts,
    ColumnCount
  };

  explicit TServersModel(QObject* parent = nullptr);
  ~TServersModel() override;

  // Rows follow the profiles: a deleted one goes with its watcher, a new one comes, one
  // whose host, port or access string changed is watched anew.
  void SetProfiles(const TModSettings& profiles);
  // Opens (or closes) a watcher for every profile that stores its access string.
  void SetWatching(bool on);
  bool Watching() const { return FWatching; }
  // The main window's connection and the profile it serves (nullptr: none). That profile's
  // row shows the main window's data and needs no watcher of its own.
  void SetMainLink(const std::string& profile, const THlds* link);
  // Brings the main window's row up to date with its connection.
  void RefreshMainRow();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::string& ProfileName(int row) const;
  // The row's state; a row without a watcher shows "no stored access string" or, while not
  // watching, what it last showed.
  TWatchState RowState(int row) const;
  // The watcher of a row (nullptr while not watching or for the main window's row).
  TServerWatcher* Watcher(int row) const;
  int RowOf(const std::string& profile) const;

  // Alerts of a row since the operator last looked; Seen() clears them all.
  void AddAlert(int row);
  void Seen();

  // The waits of the watchers (tests and the benchmark shorten them).
  std::int64_t RetryBaseMs = 2000;
  std::int64_t AnswerTimeoutMs = 15000;

  // Every message and every text line that a watcher receives, with its profile's name.
  std::function<void(const std::string& profile, TMsgType, const TServer&)> OnWatchedMsg;
  std::function<void(const std::string& profile, const std::string& Msg)> OnWatchedText;
  // Whether watchers ask for the server's text (an alert needs it).
  void SetTextWanted(bool on);
  // The player history the watchers' tables go to, as the main window's do (nullptr: none).
  // Watchers send no commands, so the audit trail gets nothing from them.
  void SetRecorder(THistoryRecorder* recorder);

 private:
  struct TRow {
    TSettings Profile;
    std::unique_ptr<TServerWatcher> Watcher;
    // Lets go of the watcher's client before the watcher goes.
    std::unique_ptr<THistoryLink> History;
    // A player table of the current connection went to the history.
    bool PlayersSeen = false;
    int Alerts = 0;
  };
  static void DropWatcher(TRow& row);
  // The players seen on the row's connection have left (it ended or moved).
  static void EndSessions(TRow& row);
  void WatcherMsg(TRow& row, TMsgType kind, const TServer& server);
  static TWatchTarget TargetOf(const TSettings& profile);
  void Follow(TRow& row);
  void RowChanged(const TServerWatcher* watcher);
  int RowOfWatcher(const TServerWatcher* watcher) const;
  bool IsMain(const TRow& row) const;
  QString Cell(const TRow& row, int column) const;

  std::vector<TRow> FRows;
  bool FWatching = false;
  bool FTextWanted = false;
  THistoryRecorder* FRecorder = nullptr;
  std::string FMainProfile;
  const THlds* FMainLink = nullptr;
  std::vector<QString> FMainCells;
};

class TServersWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TServersWindow(QWidget* parent = nullptr);

  TServersModel* Model() const { return FModel; }
  // Shows the window and starts watching every profile given.
  void Open(const TModSettings& profiles);
  // A row was chosen (double click or Enter): its profile's name.
  std::function<void(const std::string& profile)> OnChoose;
  // Where the main window's connection stands; asked every second while the window watches.
  std::function<void()> OnRefreshMain;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TDialogAccess;
  void ChooseIndex(const QModelIndex& index);
  void Closed();

  TServersModel* FModel = nullptr;
  QSortFilterProxyModel* FProxy = nullptr;
  QLineEdit* FilterEdit = nullptr;
  QTableView* ServersView = nullptr;
  QCheckBox* KeepWatchingCB = nullptr;
  QTimer* FMainTimer = nullptr;
};
