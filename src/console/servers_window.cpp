// SPDX-License-Identifier: GPL-3.0-or-later
// The Servers window and its rows.
#include "console/servers_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app_error.h"
#include "history/history_link.h"

namespace {

// Keeps a table with one row per profile and shows it in a sortable, filterable dialog. Follow
// decides whether a row has a watcher; a watcher's signals find their row again through
// RowOfWatcher, feed the history and the callbacks, and reach the view as dataChanged. The main
// window's profile gets no watcher: its cells are read from the linked connection, and a
// one-second timer asks for news of it. Open sets the profiles before watching starts; closing
// stops timer and watchers unless the box is ticked.
const char* const kHeaders[] = {"Name",       "Address",    "State", "Map",
                                "Players",    "Time left",  "Vote",  "Auth",
                                "Round trip", "Last error", "Alerts"};

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Hours, minutes and seconds with two digits each: 3725 gives 3725 / 3600 = 1, 62 % 60 = 2 and
// 3725 % 60 = 5, so "01:02:05". Zero and negative times give an empty cell.
QString TimeText(std::int32_t seconds) {
  if (seconds <= 0) return {};
  return QString("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QChar('0'))
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'));
}

const char* VoteText(TVoteState vote) {
  switch (vote) {
    case vsEnabled:
      return "Enabled";
    case vsRunning:
      return "Running";
    default:
      return "Disabled";
  }
}

const char* AuthText(TAuthLevel level) {
  switch (level) {
    case alUser:
      return "User";
    case alAdmin:
      return "Administrator";
    default:
      return "denied";
  }
}

// The columns that come from the daemon's record, for a row that has heard from it.
QString RecordCell(const TServer& server, int column) {
  switch (column) {
    case TServersModel::ColMap:
      return Latin1(server.MapName);
    case TServersModel::ColPlayers:
      return QString("%1/%2").arg(server.UserCount).arg(server.MaxUsers);
    case TServersModel::ColTimeLeft:
      return TimeText(server.ServerTime);
    case TServersModel::ColVote:
      return VoteText(server.Vote);
    case TServersModel::ColAuth:
      return AuthText(server.AuthLevel);
    default:
      return {};
  }
}

// The states in which the daemon's record may be shown. ServerDown counts too: the daemon answers
// although its game server does not run.
bool HeardFrom(TWatchState state) {
  return state == TWatchState::Up || state == TWatchState::ServerDown;
}

}  // namespace

TServersModel::TServersModel(QObject* parent) : QAbstractTableModel(parent) {}

TServersModel::~TServersModel() {
  for (TRow& row : FRows) DropWatcher(row);
}

// PlayersSeen makes this safe to repeat: the history is told of an end once, and just for a
// connection whose player table it has received.
void TServersModel::EndSessions(TRow& row) {
  if (row.History && row.PlayersSeen) row.History->ConnectionEnded();
  row.PlayersSeen = false;
}

// The order matters: the sessions end while the history link still exists, the link goes before
// the watcher whose client it uses, and the signals are cut so that nothing the watcher emits
// while closing reaches the model. A row without a watcher passes through unchanged.
void TServersModel::DropWatcher(TRow& row) {
  EndSessions(row);
  row.History.reset();
  if (row.Watcher) row.Watcher->disconnect();
  row.Watcher.reset();
}

void TServersModel::SetRecorder(THistoryRecorder* recorder) {
  if (recorder == FRecorder) return;
  // Each link holds on to the recorder it was built with, so the links go before the pointer
  // changes. Follow then builds new ones for the rows that are watched.
  for (TRow& row : FRows) {
    EndSessions(row);
    row.History.reset();
  }
  FRecorder = recorder;
  for (TRow& row : FRows) Follow(row);
}

// A watcher's message: its player tables go to the player history; the players' sessions
// end when its connection is no longer logged in.
void TServersModel::WatcherMsg(TRow& row, TMsgType kind, const TServer& server) {
  if (row.History && kind == mtUsers) {
    row.History->SeePlayers(server);
    row.PlayersSeen = true;
  }
  if (OnWatchedMsg) OnWatchedMsg(row.Profile.ModName, kind, server);
}

TWatchTarget TServersModel::TargetOf(const TSettings& profile) {
  // An empty Access in the result means the profile cannot be watched; Follow and RowState both
  // test for it.
  TWatchTarget t;
  t.Host = profile.HostName;
  try {
    t.Port = THlds::StrToInt(profile.PortName);
  } catch (const std::exception&) {
    t.Port = 0;  // the attempt fails and says so in the row
  }
  // Only a stored access string is used: a watcher never asks for one.
  if (profile.SavePassword) t.Access = profile.Auth;
  return t;
}

void TServersModel::SetProfiles(const TModSettings& profiles) {
  beginResetModel();
  std::vector<TRow> rows;
  rows.reserve(profiles.size());
  for (const TSettings& p : profiles) {
    TRow row;
    row.Profile = p;
    for (TRow& old : FRows) {
      // The profile's name is what identifies a row across the change. A watcher with the same
      // name moves over with its connection and alert count, so editing one profile does not
      // reconnect the others; a renamed profile counts as a new one.
      if (old.Profile.ModName != p.ModName) continue;
      row.Watcher = std::move(old.Watcher);
      row.History = std::move(old.History);
      row.Alerts = old.Alerts;
    }
    rows.push_back(std::move(row));
  }
  // Watchers of deleted profiles close with their rows.
  for (TRow& old : FRows) DropWatcher(old);
  FRows = std::move(rows);
  // Runs after the new rows are in place, because a watcher's signals look for their row in FRows.
  // Here a changed host, port or access string reaches the watcher that was moved over.
  for (TRow& row : FRows) Follow(row);
  endResetModel();
}

void TServersModel::SetWatching(bool on) {
  if (on == FWatching) return;
  FWatching = on;
  for (TRow& row : FRows) Follow(row);
  emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TServersModel::SetTextWanted(bool on) {
  // Kept as well as passed on: Follow hands it to watchers that are created later.
  FTextWanted = on;
  for (TRow& row : FRows)
    if (row.Watcher) row.Watcher->WantText(on);
}

bool TServersModel::IsMain(const TRow& row) const {
  return FMainLink && row.Profile.ModName == FMainProfile;
}

// Gives the row a watcher on its profile's daemon, or takes it away.
void TServersModel::Follow(TRow& row) {
  const TWatchTarget target = TargetOf(row.Profile);
  // Follow decides afresh from the present state, so it can be called after any change to the
  // profiles, the watching, the main link or the recorder. A row that must not have a watcher
  // loses the one it has.
  if (!FWatching || IsMain(row) || target.Access.empty()) {
    DropWatcher(row);
    return;
  }
  if (!row.Watcher) {
    row.Watcher = std::make_unique<TServerWatcher>();
    row.Watcher->RetryBaseMs = RetryBaseMs;
    row.Watcher->AnswerTimeoutMs = AnswerTimeoutMs;
    TServerWatcher* const w = row.Watcher.get();
    // The slots capture the watcher, not the row: SetProfiles moves the rows into a new vector,
    // which would leave a row reference dangling. While that happens RowOfWatcher may find
    // nothing, and the signal is dropped.
    connect(w, &TServerWatcher::Changed, this, [this, w] {
      const int i = RowOfWatcher(w);
      if (i < 0) return;
      // Not logged in any more: the players seen on that connection have left.
      if (!HeardFrom(w->State())) EndSessions(FRows[std::size_t(i)]);
      RowChanged(w);
    });
    connect(w, &TServerWatcher::MessageParsed, this, [this, w](TMsgType kind, const TServer& s) {
      const int i = RowOfWatcher(w);
      if (i >= 0) WatcherMsg(FRows[std::size_t(i)], kind, s);
    });
    // The name can be copied here because a watcher passes on just to a row with the same profile
    // name.
    connect(w, &TServerWatcher::TextReceived, this,
            [this, name = row.Profile.ModName](const std::string& msg, bool, bool) {
              if (OnWatchedText) OnWatchedText(name, msg);
            });
  }
  // Built after the watcher, since it attaches to the watcher's link. It is also made for an
  // existing watcher when a recorder is set later.
  if (FRecorder && !row.History) {
    row.History = std::make_unique<THistoryLink>(*row.Watcher->Link(), *FRecorder);
    row.History->SetProfile(row.Profile.ModName);
  }
  // Must come before Watch: the players seen so far belong to the old target's connection, and the
  // new one starts without any.
  if (row.Watcher->Target() != target) EndSessions(row);
  row.Watcher->WantText(FTextWanted);
  row.Watcher->Watch(target);
}

int TServersModel::RowOfWatcher(const TServerWatcher* watcher) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Watcher.get() == watcher) return int(i);
  return -1;
}

int TServersModel::RowOf(const std::string& profile) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Profile.ModName == profile) return int(i);
  return -1;
}

void TServersModel::RowChanged(const TServerWatcher* watcher) {
  const int row = RowOfWatcher(watcher);
  if (row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void TServersModel::SetMainLink(const std::string& profile, const THlds* link) {
  // Repeated calls with the same link are cheap: they compare the cells and leave the watchers
  // alone.
  if (profile == FMainProfile && link == FMainLink) {
    RefreshMainRow();
    return;
  }
  // Two rows can change: the former main profile may need a watcher again, and the new one gives
  // its watcher up. When the same profile gets another link, both names are equal and one row is
  // handled.
  const std::string before = FMainProfile;
  FMainProfile = link ? profile : std::string();
  FMainLink = link;
  // An empty list differs from a full set of cells, so the next RefreshMainRow tells the view even
  // if the texts are the same.
  FMainCells.clear();
  for (TRow& row : FRows) {
    if (row.Profile.ModName != before && row.Profile.ModName != FMainProfile) continue;
    Follow(row);
    const int i = RowOf(row.Profile.ModName);
    emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
  }
}

void TServersModel::RefreshMainRow() {
  const int i = RowOf(FMainProfile);
  if (i < 0 || !FMainLink) return;
  // Only a row whose texts changed is told.
  std::vector<QString> cells;
  cells.reserve(ColumnCount);
  for (int c = 0; c < ColumnCount; ++c) cells.push_back(Cell(FRows[std::size_t(i)], c));
  if (cells == FMainCells) return;
  FMainCells = std::move(cells);
  emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
}

void TServersModel::AddAlert(int row) {
  // Takes the -1 that RowOf gives for an unknown profile, and does nothing with it.
  if (row < 0 || row >= rowCount()) return;
  ++FRows[std::size_t(row)].Alerts;
  emit dataChanged(index(row, ColAlerts), index(row, ColAlerts));
}

void TServersModel::Seen() {
  for (TRow& row : FRows) row.Alerts = 0;
  // Without rows the last index would be row -1, which is no valid index to announce.
  if (rowCount() > 0) emit dataChanged(index(0, ColAlerts), index(rowCount() - 1, ColAlerts));
}

int TServersModel::rowCount(const QModelIndex& parent) const {
  // A table has no children: a valid parent means that a cell is being asked for rows below it.
  return parent.isValid() ? 0 : int(FRows.size());
}

int TServersModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

const std::string& TServersModel::ProfileName(int row) const {
  // An index out of range throws here. The reference holds until SetProfiles replaces the rows.
  return FRows.at(std::size_t(row)).Profile.ModName;
}

TServerWatcher* TServersModel::Watcher(int row) const {
  return FRows.at(std::size_t(row)).Watcher.get();
}

TWatchState TServersModel::RowState(int row) const {
  const TRow& r = FRows.at(std::size_t(row));
  if (IsMain(r)) {
    // The tests go from the outside in: without a connection the access level means nothing, and
    // without access neither does the server's state.
    if (!FMainLink->Connected()) return TWatchState::Connecting;
    if (FMainLink->Server.AuthLevel == alDenied) return TWatchState::Refused;
    return FMainLink->Server.Up ? TWatchState::Up : TWatchState::ServerDown;
  }
  if (r.Watcher) return r.Watcher->State();
  // Without a watcher the row tells why: no stored access string, or one that is merely not in use
  // now.
  return TargetOf(r.Profile).Access.empty() ? TWatchState::NoAccess : TWatchState::Connecting;
}

QString TServersModel::Cell(const TRow& row, int column) const {
  // These columns need no connection, so they are answered before the state is looked up and stay
  // filled while nothing is watched.
  switch (column) {
    case ColName:
      return Latin1(row.Profile.ModName);
    case ColAddress:
      return Latin1(row.Profile.HostName + ":" + row.Profile.PortName);
    case ColAlerts:
      return row.Alerts ? QString::number(row.Alerts) : QString();
    default:
      break;
  }
  const int index = RowOf(row.Profile.ModName);
  const TWatchState state = RowState(index);
  if (column == ColState) {
    const QString text = WatchStateText(state);
    return IsMain(row) ? text + " (main window)" : text;
  }
  // The main window's row leaves round trip and last error empty, because RecordCell has no text
  // for these columns.
  if (IsMain(row)) return HeardFrom(state) ? RecordCell(FMainLink->Server, column) : QString();
  if (!row.Watcher) return {};
  const TServerWatcher& w = *row.Watcher;
  // A negative round trip means that there is no measurement to show.
  if (column == ColRoundTrip)
    return w.RoundTripMs() < 0 ? QString() : QString("%1 ms").arg(w.RoundTripMs());
  if (column == ColError) {
    if (w.LastError().empty()) return {};
    return QString("%1 (%2)")
        .arg(Latin1(w.LastError()))
        .arg(QDateTime::fromMSecsSinceEpoch(w.LastErrorAt()).toString("HH:mm:ss"));
  }
  return HeardFrom(state) ? RecordCell(w.Server(), column) : QString();
}

QVariant TServersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TRow& row = FRows[std::size_t(index.row())];
  if (role == Qt::DisplayRole) return Cell(row, index.column());
  // Numbers sort as numbers.
  if (role == Qt::UserRole) {
    // The main row takes its numbers from the main link, as Cell does, so that sorting agrees with
    // the text shown.
    const TServer* s = IsMain(row)   ? &FMainLink->Server
                       : row.Watcher ? &row.Watcher->Server()
                                     : nullptr;
    switch (index.column()) {
      case ColPlayers:
        // As text "10/32" would sort before "9/32"; the bare counts 9 and 10 sort correctly. Rows
        // without a record give -1 and so sort below an empty server with 0.
        return s ? s->UserCount : -1;
      case ColTimeLeft:
        return s ? s->ServerTime : -1;
      case ColRoundTrip:
        return row.Watcher ? qlonglong(row.Watcher->RoundTripMs()) : -1;
      case ColAlerts:
        return row.Alerts;
      default:
        return Cell(row, index.column());
    }
  }
  return {};
}

QVariant TServersModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= ColumnCount)
    return {};
  // The titles are looked up by column number, so kHeaders must keep the order and length of
  // TColumn.
  return QString(kHeaders[section]);
}

TServersWindow::TServersWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("ServersWindow");
  setWindowTitle("Servers");
  setModal(false);
  resize(900, 360);
  FModel = new TServersModel(this);
  FProxy = new QSortFilterProxyModel(this);
  FProxy->setSourceModel(FModel);
  // Sorting uses the numbers from data's UserRole, while the filter keeps to the displayed text.
  FProxy->setSortRole(Qt::UserRole);
  // -1 lets the filter match in any column.
  FProxy->setFilterKeyColumn(-1);
  FProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

  auto* layout = new QVBoxLayout(this);
  FilterEdit = new QLineEdit(this);
  FilterEdit->setObjectName("FilterEdit");
  FilterEdit->setPlaceholderText("Filter");
  FilterEdit->setClearButtonEnabled(true);
  // A fixed string is matched literally, so the dots of an address are no wildcards.
  connect(FilterEdit, &QLineEdit::textChanged, FProxy,
          [this](const QString& text) { FProxy->setFilterFixedString(text); });
  layout->addWidget(FilterEdit);

  ServersView = new QTableView(this);
  ServersView->setObjectName("ServersView");
  ServersView->setModel(FProxy);
  ServersView->setSortingEnabled(true);
  ServersView->sortByColumn(TServersModel::ColName, Qt::AscendingOrder);
  ServersView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ServersView->setSelectionMode(QAbstractItemView::SingleSelection);
  ServersView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ServersView->verticalHeader()->hide();
  ServersView->horizontalHeader()->setStretchLastSection(true);
  ServersView->installEventFilter(this);
  connect(ServersView, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { RunGuarded([&] { ChooseIndex(index); }); });
  layout->addWidget(ServersView);

  KeepWatchingCB = new QCheckBox("Keep watching in the background", this);
  KeepWatchingCB->setObjectName("KeepWatchingCB");
  connect(KeepWatchingCB, &QCheckBox::toggled, this,
          [](bool on) { RunGuarded([on] { SaveServersKeepWatching(on); }); });
  layout->addWidget(KeepWatchingCB);

  // Closed by its button, Escape or the window manager.
  connect(this, &QDialog::finished, this, [this] { Closed(); });

  FMainTimer = new QTimer(this);
  FMainTimer->setInterval(1000);
  connect(FMainTimer, &QTimer::timeout, this, [this] {
    if (OnRefreshMain) OnRefreshMain();
  });
}

void TServersWindow::Open(const TModSettings& profiles) {
  {
    // Without the blocker, ticking the box from the stored setting would fire toggled and save
    // that setting again.
    const QSignalBlocker block(KeepWatchingCB);
    KeepWatchingCB->setChecked(LoadServersKeepWatching());
  }
  FModel->SetProfiles(profiles);
  // Asked before watching starts, so that a main profile reported now does not first get a watcher
  // that is closed again at once.
  if (OnRefreshMain) OnRefreshMain();
  FModel->SetWatching(true);
  FMainTimer->start();
  show();
  raise();
  activateWindow();
}

void TServersWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The operator looks at the rows: their alert counts start again.
  FModel->Seen();
}

void TServersWindow::ChooseIndex(const QModelIndex& index) {
  if (!index.isValid()) return;
  // The view's index counts sorted and filtered rows. With the rows sorted, view row 0 may be
  // model row 3, and ProfileName needs the latter.
  const int row = FProxy->mapToSource(index).row();
  if (row < 0 || !OnChoose) return;
  OnChoose(FModel->ProfileName(row));
}

bool TServersWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ServersView && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      RunGuarded([this] { ChooseIndex(ServersView->currentIndex()); });
      // Consumed, so that Enter does not travel on to the dialog, where it could press a default
      // button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TServersWindow::Closed() {
  // With the box ticked the watchers and the timer outlive the closed window; the next Open finds
  // the watching already on.
  if (KeepWatchingCB->isChecked()) return;
  FMainTimer->stop();
  FModel->SetWatching(false);
}
