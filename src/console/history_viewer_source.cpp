// SPDX-License-Identifier: GPL-3.0-or-later
// Where the history viewer reads: a team's database when one is set (Options > History...,
// "Team database") and it answers, else this console's own file, whose records are all of
// this console's operator; the viewer says which when a team is set.
#include <QLabel>

#include "console/history_viewer.h"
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
  // A database that answered goes on being read while it does; a lost one is asked anew.
  if (FTeam && !FTeam->Reachable()) FTeam.reset();
  if (!team.ConnInfo.empty() && !FTeam && unread.empty()) {
    // Asked again at each refresh, so that a database back is read again.
    auto query = std::make_unique<TTeamQuery>(team.ConnInfo, password);
    if (query->Usable())
      FTeam = std::move(query);
    else
      unread = query->Error();
  }
  if (team.ConnInfo.empty()) FTeam.reset();
  FOwn = std::make_unique<TOwnRecordsQuery>(*FStore, team.Operator);
  FActionsQuery = FTeam ? static_cast<THistoryQuery*>(FTeam.get()) : FOwn.get();
  FPlayersQuery = FTeam ? static_cast<TPlayerQuery*>(FTeam.get()) : FStore.get();
  SourceLabel->setVisible(!team.ConnInfo.empty());
  if (FTeam)
    SourceLabel->setText("The records of the team database: every operator's.");
  else if (!team.ConnInfo.empty())
    SourceLabel->setText(QString("The team database cannot be read (") +
                         QString::fromLatin1(unread) +
                         "); these are this console's own records only.");
}
