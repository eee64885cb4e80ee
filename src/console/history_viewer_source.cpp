// SPDX-License-Identifier: GPL-3.0-or-later
// Where the history viewer reads: a team's database when one is set (Options > History...,
// "Team database") and it answers, else this console's own file, whose records are all of
// this console's operator; the viewer says which when a team is set. The database is asked
// on a thread of its own (an address that does not answer takes up to the connection's
// time-out): meanwhile the window shows the file's records and says that it is connecting.
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <thread>

#include "console/history_viewer.h"
#include "history/team_store.h"
#include "settings/core/team_password.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

void THistoryViewer::ChooseStore() {
  TTeamSettings team;
  std::string password, unread;
  try {
    team = LoadTeamSettings();
    if (!team.ConnInfo.empty()) password = ReadTeamPassword();
  } catch (const EKeyStoreError& e) {
    unread = e.what();
  }
  FOwn = std::make_unique<TOwnRecordsQuery>(*FStore, team.Operator);
  FLogin = {team.ConnInfo, password};
  FTeamSet = !team.ConnInfo.empty();
  if (!FTeamSet || !unread.empty()) {
    // An answer still on its way is of no use any more.
    ++FAttempt;
    FConnecting = false;
    FTeam.reset();
    FTeamError = unread;
  } else if (!FConnecting) {
    // Asked again at each refresh, so that a database back is read again; one that answered
    // goes on being read while it does.
    FConnecting = true;
    const int attempt = ++FAttempt;
    std::shared_ptr<TTeamQuery> held = std::move(FTeam);
    FTeam.reset();
    const QPointer<THistoryViewer> self(this);
    std::thread([self, attempt, held = std::move(held), conninfo = team.ConnInfo,
                 password = std::move(password)]() mutable {
      if (held && !held->Reachable()) held.reset();
      if (!held) held = std::make_shared<TTeamQuery>(conninfo, password);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, attempt, held = std::move(held)]() mutable {
            if (self) self->TeamAnswered(attempt, std::move(held));
          },
          Qt::QueuedConnection);
    }).detach();
  }
  ShowSource();
}

void THistoryViewer::TeamAnswered(int attempt, std::shared_ptr<TTeamQuery> query) {
  if (attempt != FAttempt) return;
  FConnecting = false;
  if (query->Usable()) {
    FTeam = std::move(query);
    FTeamError.clear();
  } else {
    FTeamError = query->Error();
  }
  ShowSource();
  FillProfiles();
  ApplyFilters();
}

void THistoryViewer::ShowSource() {
  FActionsQuery = FTeam ? static_cast<THistoryQuery*>(FTeam.get()) : FOwn.get();
  FPlayersQuery = FTeam ? static_cast<TPlayerQuery*>(FTeam.get()) : FStore.get();
  SourceLabel->setVisible(FTeamSet);
  if (FConnecting)
    SourceLabel->setText("Connecting to the team database ...");
  else if (FTeam)
    SourceLabel->setText("The records of the team database: every operator's.");
  else if (FTeamSet)
    SourceLabel->setText(QString("The team database cannot be read (") +
                         QString::fromLatin1(FTeamError) +
                         "); these are this console's own records only.");
}

void THistoryViewer::DeleteOnTeam() {
  FTeamDeleting = true;
  const QPointer<THistoryViewer> self(this);
  // On a connection of its own: the viewer's goes on reading meanwhile.
  std::thread([self, login = FLogin, cut = FDeleteCut] {
    TTeamStore store(login.first, login.second);
    const std::int64_t n = store.Usable() ? store.DeleteOlderThan(cut) : -1;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, n, error = store.Error()] {
          if (self) self->TeamDeleted(n, error);
        },
        Qt::QueuedConnection);
  }).detach();
}

void THistoryViewer::TeamDeleted(std::int64_t deleted, const std::string& error) {
  FTeamDeleting = false;
  if (deleted >= 0) {
    FDeleted = deleted;
    DeleteDone();
    return;
  }
  DeleteBtn->setEnabled(true);
  StateLabel->setText("The records could not be deleted: " + QString::fromLatin1(error));
}
