// The operator's player and server commands: kick or ban, name lookup, map change, voting,
// refresh, status, server start and stop, Say and Execute, and the About box.
#include <QAction>
#include <QLineEdit>
#include <QTreeWidget>

#include "console/about_dlg.h"
#include "console/dns_lookup.h"
#include "console/kick_dlg.h"
#include "console/main_form.h"
#include "console/map_dlg.h"
#include "history/history_link.h"
#include "widgets/prompt.h"

namespace {
// The cells of one row, taken before a dialog opens: a player table that arrives behind the
// dialog may rebuild the list and delete the row.
struct TRowSnapshot {
  QString UserName, UserIp, UserId, WonId;
};
TRowSnapshot Snapshot(const QTreeWidgetItem* row) {
  return {row->text(0), row->text(4), row->text(5), row->text(6)};
}
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }
}  // namespace

void TMainForm::DoKickBanExecute() {
  TKickDlg* dlg = Dialogs.KickDlg;
  if (SelectedUser && dlg) {
    const TRowSnapshot row = Snapshot(SelectedUser);
    const TUserInfo target = RowUser(SelectedUser);
    // The player is one of this connection's: after a reconnection behind the dialog his
    // user number may be another player's.
    const std::uint64_t link = FLinkSerial;
    if (dlg->exec() == QDialog::Accepted) {
      // The audit keeps the player as the row showed him when the dialog opened.
      THistoryLink::TScope scope(FHistory.get(), nullptr, &target);
      if (dlg->BanChosen()) {
        const int minutes = dlg->BanMinutes();
        const QString period =
            minutes > 0 ? QString::number(minutes) + " minutes" : QStringLiteral("forever");
        if (Prompt().Confirm("Are you sure to Ban User: " + row.UserName + " " + period + " ?") &&
            SameLink(link))
          Hlds->Ban(Bytes(row.WonId), minutes);
      } else if (Prompt().Confirm("Are you sure to Kick User: " + row.UserName + " ?") &&
                 SameLink(link)) {
        Hlds->Kick(Bytes(row.UserId));
      }
    }
  }
  UpdateUserList = true;
}

void TMainForm::DoLoockupIPExecute() {
  UpdateUserList = true;
  if (Config().Dns.empty()) {
    Prompt().Notice("Set Nameserver first");
    return;
  }
  if (!SelectedUser || !Dns) return;
  Dns->SetAddr(QString::fromLatin1(Config().Dns));
  Dns->SetPort(TDnsQuery::kDnsPort);
  // The cell may carry the port ("a.b.c.d:port"); the query drops it. Anything that is not
  // an IPv4 address completes as a failure with its own message.
  FLookupAddress = SelectedUser->text(4);
  if (FHistory) {
    const TUserInfo target = RowUser(SelectedUser);
    FHistory->Note("lookup", Bytes(FLookupAddress), &target);
  }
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
  UpdateUserList = true;
  Hlds->Refresh();
}

void TMainForm::DoGetStatusExecute() {
  THistoryLink::TScope scope(FHistory.get(), "status");
  Hlds->Exec("STATS");
}

void TMainForm::DoStartServerExecute() { Hlds->StartServer(); }

void TMainForm::DoStopServerExecute() { Hlds->StopServer(); }

void TMainForm::DoStopAllExecute() { Hlds->StopAll(); }

void TMainForm::SayEditKeyPress(char Key) {
  if (Key != '\r') return;
  const std::string line = Bytes(SayEdit->text());
  Hlds->Say(line);
  SayEdit->clear();
  RememberCommand(SayHistory, "say", line);
}

void TMainForm::ExecEditKeyPress(char Key) {
  if (Key != '\r') return;
  const std::string line = Bytes(ExecEdit->text());
  Hlds->Exec(line);
  ExecEdit->clear();
  RememberCommand(ExecHistory, "exec", line);
}

void TMainForm::Info1Click() {
  TAboutDlg* dlg = Dialogs.AboutDlg;
  if (!dlg) return;
  dlg->SetVersionText(kSettingsVersion);
  dlg->exec();
}

void TMainForm::DoExitExecute() { close(); }
