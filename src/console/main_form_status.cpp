// SPDX-License-Identifier: GPL-3.0-or-later
// The daemon's records on the status panel and the vote actions.
#include <QAction>
#include <QComboBox>

#include "console/main_form.h"
#include "console/status_panel.h"
#include "console/window_history.h"
#include "history/history_link.h"

void TMainForm::HldsParseMsg(TMsgType MsgType, const TServer& Server) {
  StatusPanel->ShowServer(MsgType, Server);
  switch (MsgType) {
    case mtInit:
      ApplyAuthLevel(Server.AuthLevel);
      SetStatusPanel(0, "Connected to " + QString::fromLatin1(Server.ServerName));
      // Refused, the connection would look like one that just has no name yet.
      if (Server.AuthLevel == alDenied) SetStatusPanel(0, AccessRefusedText());
      InstallColorRules(Server);
      break;
    case mtUpdate:
      ShowVoteState(Server.Vote);
      SetStatusPanel(1, QString::fromLatin1(Server.MapName));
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
  const int index = ModCB->currentIndex();
  const TModSettings& mods = ModSettings();
  const bool asked = index >= 0 && index < static_cast<int>(mods.size()) &&
                     !mods[static_cast<std::size_t>(index)].SavePassword;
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
