// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the player list: each player table goes to the list, and the count of
// players to LCDConn, while the list follows the tables.
#include "console/main_form.h"
#include "console/player_list.h"
#include "console/status_panel.h"

void TMainForm::RebuildUserList(const TServer& Server) {
  static const TUserInfos noPlayers;
  if (!PlayerList->SetTable(Server.UserCount > 0 ? Server.Users : noPlayers)) return;
  StatusPanel->ShowPlayerCount(Server.UserCount);
  if (Server.UserCount > 0 && OnUserListShown) OnUserListShown();
}

void TMainForm::ClearUserList() { PlayerList->Clear(); }
