// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's player and server commands: kick or ban, name lookup, map change, voting,
// refresh and status.
#include "console/server_commands.h"

#include <utility>

#include "console/dns_lookup.h"
#include "console/kick_dlg.h"
#include "console/map_dlg.h"
#include "console/player_list.h"
#include "console/window_dialogs.h"
#include "console/window_link.h"
#include "core/app_error.h"
#include "history/history_link.h"
#include "link/hlds.h"
#include "widgets/prompt.h"

TServerCommands::TServerCommands(TParts parts, QObject* parent)
    : QObject(parent), FParts(std::move(parts)), FDns(new TDnsQuery(this)) {
  FDns->OnRequestDone = [this](TDnsQuery*, int) { RunGuarded([this] { LookupDone(); }); };
}

void TServerCommands::KickBan() {
  TKickDlg* dlg = FParts.Dialogs->KickDlg;
  TPlayerList& players = *FParts.Players;
  // The player is taken before a dialog opens: a player table that arrives behind the dialog
  // may move another player into the row, or remove it.
  if (const std::optional<TUserInfo> target = players.SelectedPlayer(); target && dlg) {
    // The player is one of this connection's: after a reconnection behind the dialog his
    // user number may be another player's.
    const std::uint64_t link = FParts.Link->Serial();
    if (dlg->exec() == QDialog::Accepted) {
      THistoryLink::TScope scope(FParts.History(), nullptr, &*target);
      const QString name = QString::fromLatin1(target->UserName);
      if (dlg->BanChosen()) {
        const int minutes = dlg->BanMinutes();
        const QString period =
            minutes > 0 ? QString::number(minutes) + " minutes" : QStringLiteral("forever");
        if (Prompt().Confirm("Are you sure to Ban User: " + name + " " + period + " ?") &&
            FParts.Link->SameLink(link))
          FParts.Hlds->Ban(target->WonId, minutes);
      } else if (Prompt().Confirm("Are you sure to Kick User: " + name + " ?") &&
                 FParts.Link->SameLink(link)) {
        FParts.Hlds->Kick(target->UserId);
      }
    }
  }
  players.Resume();
}

void TServerCommands::LookupAddress() {
  FParts.Players->Resume();
  const std::string nameserver = FParts.Nameserver();
  if (nameserver.empty()) {
    Prompt().Notice("Set Nameserver first");
    return;
  }
  const std::optional<TUserInfo> target = FParts.Players->SelectedPlayer();
  if (!target) return;
  FDns->SetAddr(QString::fromLatin1(nameserver));
  FDns->SetPort(TDnsQuery::kDnsPort);
  // The address may carry the port ("a.b.c.d:port"); the query drops it. Anything that is
  // not an IPv4 address completes as a failure with its own message.
  FLookupAddress = QString::fromLatin1(target->UserIp);
  if (THistoryLink* link = FParts.History()) link->Note("lookup", target->UserIp, &*target);
  FDns->PTRLookup(FLookupAddress);
}

void TServerCommands::LookupDone() {
  Prompt().Notice(TDnsQuery::ResultMessage(FLookupAddress, *FDns));
}

void TServerCommands::ChangeMap() { FParts.Hlds->RequestMapList(); }

void TServerCommands::MapListReceived(const std::vector<std::string>& maps) {
  TMapDlg* dlg = FParts.Dialogs->MapDlg;
  if (!dlg) return;
  dlg->SetMaps(maps);
  // A list that arrives while the dialog is open refills it; the open dialog goes on.
  if (dlg->isVisible()) return;
  // The maps are this connection's: a later one may serve another server.
  const std::uint64_t link = FParts.Link->Serial();
  if (dlg->exec() != QDialog::Accepted || !FParts.Link->SameLink(link)) return;
  // OK without a selected map has nothing to change to.
  if (const std::optional<std::string> map = dlg->SelectedMap()) FParts.Hlds->ChangeLevel(*map);
}

void TServerCommands::StartVote() {
  THlds& hlds = *FParts.Hlds;
  switch (hlds.VoteState) {
    case vsDisabled:
      hlds.EnableVote(true);
      hlds.StartVote();
      break;
    case vsEnabled:
      hlds.StartVote();
      break;
    case vsRunning:
      hlds.StopVote();
      break;
  }
}

void TServerCommands::EnableVote() {
  FParts.Hlds->EnableVote(FParts.Hlds->VoteState == vsDisabled);
}

void TServerCommands::Refresh() {
  FParts.Players->Resume();
  FParts.Hlds->Refresh();
}

void TServerCommands::GetStatus() {
  THistoryLink::TScope scope(FParts.History(), "status");
  FParts.Hlds->Exec("STATS");
}
