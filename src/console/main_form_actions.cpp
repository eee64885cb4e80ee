// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's player and server commands: kick or ban, name lookup, map change, voting,
// refresh, status, server start and stop, and the About box.
#include <QAction>

#include "console/about_dlg.h"
#include "console/dns_lookup.h"
#include "console/kick_dlg.h"
#include "console/main_form.h"
#include "console/map_dlg.h"
#include "console/player_list.h"
#include "console/window_history.h"
#include "history/history_link.h"
#include "widgets/prompt.h"

void TMainForm::DoKickBanExecute() {
  TKickDlg* dlg = Dialogs.KickDlg;
  // The player is taken before a dialog opens: a player table that arrives behind the dialog
  // may move another player into the row, or remove it.
  if (const std::optional<TUserInfo> target = PlayerList->SelectedPlayer(); target && dlg) {
    // The player is one of this connection's: after a reconnection behind the dialog his
    // user number may be another player's.
    const std::uint64_t link = FLinkSerial;
    if (dlg->exec() == QDialog::Accepted) {
      THistoryLink::TScope scope(FHistory->Link(), nullptr, &*target);
      const QString name = QString::fromLatin1(target->UserName);
      if (dlg->BanChosen()) {
        const int minutes = dlg->BanMinutes();
        const QString period =
            minutes > 0 ? QString::number(minutes) + " minutes" : QStringLiteral("forever");
        if (Prompt().Confirm("Are you sure to Ban User: " + name + " " + period + " ?") &&
            SameLink(link))
          Hlds->Ban(target->WonId, minutes);
      } else if (Prompt().Confirm("Are you sure to Kick User: " + name + " ?") && SameLink(link)) {
        Hlds->Kick(target->UserId);
      }
    }
  }
  PlayerList->Resume();
}

void TMainForm::DoLoockupIPExecute() {
  PlayerList->Resume();
  if (Config().Dns.empty()) {
    Prompt().Notice("Set Nameserver first");
    return;
  }
  const std::optional<TUserInfo> target = PlayerList->SelectedPlayer();
  if (!target || !Dns) return;
  Dns->SetAddr(QString::fromLatin1(Config().Dns));
  Dns->SetPort(TDnsQuery::kDnsPort);
  // The address may carry the port ("a.b.c.d:port"); the query drops it. Anything that is
  // not an IPv4 address completes as a failure with its own message.
  FLookupAddress = QString::fromLatin1(target->UserIp);
  if (THistoryLink* link = FHistory->Link()) link->Note("lookup", target->UserIp, &*target);
  Dns->PTRLookup(FLookupAddress);
}

void TMainForm::DnsRequestDone(int Error) {
  Q_UNUSED(Error);
  Prompt().Notice(TDnsQuery::ResultMessage(FLookupAddress, *Dns));
}

void TMainForm::DoChangeMapExecute() { Hlds->RequestMapList(); }

void TMainForm::HldsMapList(const std::vector<std::string>& MapList) {
  TMapDlg* dlg = Dialogs.MapDlg;
  if (!dlg) return;
  dlg->SetMaps(MapList);
  // A list that arrives while the dialog is open refills it; the open dialog goes on.
  if (dlg->isVisible()) return;
  // The maps are this connection's: a later one may serve another server.
  const std::uint64_t link = FLinkSerial;
  if (dlg->exec() != QDialog::Accepted || !SameLink(link)) return;
  // OK without a selected map has nothing to change to.
  if (const std::optional<std::string> map = dlg->SelectedMap()) Hlds->ChangeLevel(*map);
}

void TMainForm::DoStartVoteExecute() {
  switch (Hlds->VoteState) {
    case vsDisabled:
      Hlds->EnableVote(true);
      Hlds->StartVote();
      break;
    case vsEnabled:
      Hlds->StartVote();
      break;
    case vsRunning:
      Hlds->StopVote();
      break;
  }
}

void TMainForm::DoEnableVoteExecute() { Hlds->EnableVote(Hlds->VoteState == vsDisabled); }

void TMainForm::DoRefreshExecute() {
  PlayerList->Resume();
  Hlds->Refresh();
}

void TMainForm::DoGetStatusExecute() {
  THistoryLink::TScope scope(FHistory->Link(), "status");
  Hlds->Exec("STATS");
}

void TMainForm::DoStartServerExecute() { Hlds->StartServer(); }

void TMainForm::DoStopServerExecute() { Hlds->StopServer(); }

void TMainForm::DoStopAllExecute() { Hlds->StopAll(); }

void TMainForm::Info1Click() {
  TAboutDlg* dlg = Dialogs.AboutDlg;
  if (!dlg) return;
  dlg->SetVersionText(kSettingsVersion);
  dlg->exec();
}

void TMainForm::DoExitExecute() { close(); }
