// SPDX-License-Identifier: GPL-3.0-or-later
// The daemon's records on the status panel, the vote actions and the player list.
#include <QAction>
#include <QComboBox>

#include "console/command_availability.h"
#include "console/log_control.h"
#include "console/main_form.h"
#include "console/player_list.h"
#include "console/profile_list.h"
#include "console/status_panel.h"
#include "console/window_history.h"
#include "history/history_link.h"

void TMainForm::HldsParseMsg(TMsgType MsgType, const TServer& Server) {
  StatusPanel->ShowServer(MsgType, Server);
  switch (MsgType) {
    case mtInit:
      Availability->Apply(Server.AuthLevel);
      FStatusBar->SetPanel(0, "Connected to " + QString::fromLatin1(Server.ServerName));
      // Refused, the connection would look like one that just has no name yet.
      if (Server.AuthLevel == alDenied) FStatusBar->SetPanel(0, AccessRefusedText());
      LogControl->AddServerColours(Server.ServerName);
      break;
    case mtUpdate:
      ShowVoteState(Server.Vote);
      FStatusBar->SetPanel(1, QString::fromLatin1(Server.MapName));
      break;
    case mtUsers:
      if (THistoryLink* link = FHistory->Link()) link->SeePlayers(Server);
      RebuildUserList(Server);
      break;
    default:  // text and map lists arrive by their own events
      break;
  }
}

QString TMainForm::AccessRefusedText() const {
  // A profile that keeps no access string asks for it at each Connect: the advice is to type
  // it again there, not to look for it in the setup.
  const TSettings* chosen = Profiles->Chosen();
  const bool asked = chosen && !chosen->SavePassword;
  return QStringLiteral("Access string refused by %1:%2; %3")
      .arg(QString::fromLatin1(Hlds->HLServer()))
      .arg(Hlds->HLport())
      .arg(asked ? QStringLiteral("type it again at Connect")
                 : QStringLiteral("change it in Options > Setup"));
}

// Each action keeps its access key (V, S) in every vote state.
void TMainForm::ShowVoteState(TVoteState Vote) {
  StatusPanel->ShowVote(Vote);
  switch (Vote) {
    case vsDisabled:
      Actions->DoEnableVote->setText("Enable &Voting");
      Actions->DoStartVote->setText("&Start Vote");
      break;
    case vsEnabled:
      Actions->DoEnableVote->setText("Disable &Voting");
      Actions->DoStartVote->setText("&Start Vote");
      break;
    case vsRunning:
      Actions->DoEnableVote->setText("Disable &Voting");
      Actions->DoStartVote->setText("&Stop Vote");
      break;
  }
}

// Each player table goes to the list, and the count of players to LCDConn, while the list
// follows the tables.
void TMainForm::RebuildUserList(const TServer& Server) {
  static const TUserInfos noPlayers;
  if (!PlayerList->SetTable(Server.UserCount > 0 ? Server.Users : noPlayers)) return;
  StatusPanel->ShowPlayerCount(Server.UserCount);
  if (Server.UserCount > 0 && OnUserListShown) OnUserListShown();
}
