// SPDX-License-Identifier: GPL-3.0-or-later
// Connection control: the daemon client's wiring, the MOD list, Connect, Disconnect and
// Reset Connection, the connect and disconnect notifications and the timer's reconnection.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <utility>

#include "console/dns_lookup.h"
#include "console/log_control.h"
#include "console/main_form.h"
#include "console/password_dlg.h"
#include "console/player_list.h"
#include "console/status_panel.h"
#include "console/window_history.h"
#include "core/app_error.h"
#include "history/history_link.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

void TMainForm::FormCreate() {
  Hlds = new THlds(this);
  connect(Hlds, &THlds::MessageParsed, this,
          [this](TMsgType kind, const TServer& server) { HldsParseMsg(kind, server); });
  connect(Hlds, &THlds::TextReceived, this, &TMainForm::HldsText);
  connect(Hlds, &THlds::ClosedTextReceived, this, &TMainForm::HldsClosedText);
  connect(Hlds, &THlds::MapListReceived, this, &TMainForm::HldsMapList);
  connect(Hlds, &THlds::NoticeRaised, this, &TMainForm::HldsNotice);
  // The socket's notifications come straight from the event loop: each runs guarded.
  connect(Hlds, &THlds::LinkConnected, this, [this] { RunGuarded([this] { HldsConnect(); }); });
  connect(Hlds, &THlds::LinkDisconnected, this,
          [this] { RunGuarded([this] { HldsDisconnect(); }); });

  Dns = new TDnsQuery(this);
  Dns->OnRequestDone = [this](TDnsQuery*, int error) {
    RunGuarded([this, error] { DnsRequestDone(error); });
  };
}

void TMainForm::FillProfiles() {
  ModCB->clear();
  for (const TSettings& p : ModSettings()) ModCB->addItem(QString::fromLatin1(p.ModName));
  // A freshly filled list has nothing selected until SelectProfile picks an entry.
  ModCB->setCurrentIndex(-1);
}

void TMainForm::SelectProfile(int Index) {
  if (ModCB->count() == 0) {
    ModCB->setCurrentIndex(-1);
    Actions->Execute(Actions->DoResetConnection);
    return;
  }
  if (Index >= ModCB->count()) return;
  // -1 means "the first entry"; an index below -1 leaves nothing selected.
  ModCB->setCurrentIndex(Index == -1 ? 0 : (Index < -1 ? -1 : Index));
  Actions->Execute(Actions->DoResetConnection);
}

void TMainForm::ReloadProfiles(int Index) {
  FillProfiles();
  SelectProfile(Index);
}

void TMainForm::ConnectToProfile() {
  const int index = ModCB->currentIndex();
  if (index < 0 || index >= static_cast<int>(ModSettings().size())) {
    FReconnect.KeepConnected = false;
    PlayerList->SetFollowing(false);
    return;
  }
  const TSettings profile = ModSettings()[static_cast<std::size_t>(index)];
  if (THistoryLink* link = FHistory->Link()) link->SetProfile(profile.ModName);
  Hlds->SetHLServer(profile.HostName);
  Hlds->SetHLport(THlds::StrToInt(profile.PortName));
  Hlds->HLAuth = profile.SavePassword ? StoredAccessString(profile) : AskPassword();
  // No history keeps a line that holds it, from the first line sent.
  FHistory->ApplyRule();
  if (!Hlds->HLAuth.empty()) Hlds->Open();
}

// A profile's stored access string. One that cannot be opened would read as empty and make
// Connect do nothing: the operator is told why and asked for it; what he types serves this
// run (the store keeps its own until Setup gives the profile a new one).
std::string TMainForm::StoredAccessString(const TSettings& Profile) {
  if (!Profile.Auth.empty() || Profile.UnopenedAuth.empty()) return Profile.Auth;
  if (const auto typed = FTypedAccess.find(Profile.ModName); typed != FTypedAccess.end())
    return typed->second;
  Prompt().Notice(QString::fromLatin1(UnopenedAuthText(Profile.ModName)));
  std::string typed = AskPassword();
  if (!typed.empty()) FTypedAccess[Profile.ModName] = typed;
  return typed;
}

std::string TMainForm::AskPassword() {
  TPasswordDlg* dlg = Dialogs.PasswordDlg;
  if (!dlg) return {};
  dlg->ClearPassword();
  if (dlg->exec() != QDialog::Accepted) return {};
  return dlg->PasswordText();
}

void TMainForm::HldsConnect() {
  ++FLinkSerial;
  FLinkOpen = true;
  LogControl->MarkLiveStart();
  // The attempts are over: their text goes until the daemon's INIT says more.
  if (std::exchange(FRetryShown, false)) SetStatusPanel(0, "Not Connected");
  // Whatever goes out from here is the console's own doing, not the operator's.
  THistoryLink::TAutomatic automatic(FHistory->Link());
  FReconnect.Want();
  FReconnect.KeepConnected = true;
  PlayerList->SetFollowing(true);
  // A new connection starts in "No Text" without telling the daemon.
  LogControl->SetTextModeChecks(Actions->DoNoText);
  Actions->Execute(Actions->DoEnable);
  if (!Hlds->Connected()) return;
  Hlds->SendAuth();
  // Opened again by the console (the timer, Reset Connection) for the same profile: the text
  // the operator asked for before keeps coming.
  if (QAction* mode = LogControl->TextModeToRestore()) Actions->Execute(mode);
}

void TMainForm::HldsDisconnect() {
  FLinkOpen = false;
  FHistory->ConnectionEnded();
  PlayerList->SetFollowing(false);
  LogControl->SetTextModeChecks(nullptr);
  Actions->Execute(Actions->DoDisable);
  ResetConsole({TResetOption::ClearDisplays, TResetOption::OfferSave});
}

void TMainForm::DoConnectExecute() {
  // The operator's own Connect starts a session of its own, in "No Text".
  LogControl->ForgetTextMode();
  FReconnect.Want();
  FReconnect.Reset();
  Hlds->SetReportErrors(true);
  ConnectToProfile();
}

void TMainForm::DoDisconnectExecute() {
  FReconnect.KeepConnected = false;
  LogControl->ForgetTextMode();
  StopRetrying();
  Hlds->Close();
}

void TMainForm::DoResetConnectionExecute() {
  // A wanted connection is closed first: the lines it sent that were read go into the log
  // for the clearing question, and its disconnect runs that clearing, once. The timer opens
  // the connection again for the profile selected now.
  if (FReconnect.KeepConnected && Hlds->Connected()) {
    Hlds->Close();
    return;
  }
  ResetConsole({TResetOption::ClearDisplays, TResetOption::OfferSave});
}

void TMainForm::ResetConsole(TResetOptions Options) {
  TClearOptions clear;
  if (Options.testFlag(TResetOption::OfferSave)) clear |= TClearOption::OfferSave;
  if (Options & (TResetOption::ClearDisplays | TResetOption::ResetConnection))
    clear |= TClearOption::ClearDisplays;
  if (Options.testFlag(TResetOption::RefillProfiles)) clear |= TClearOption::ClearProfiles;
  ClearConsole(clear);
  // LoadLastMod is asked while the MOD list is still empty.
  if (Options.testFlag(TResetOption::RefillProfiles)) ReloadProfiles(LoadLastMod(ModCB->count()));
  if (Options.testFlag(TResetOption::ResetConnection)) Actions->Execute(Actions->DoResetConnection);
}

void TMainForm::TimerTimer() {
  if (const std::optional<QString> countdown = StatusPanel->CountdownStep())
    SetStatusPanel(2, *countdown);
  const bool up = Hlds->Connected();
  StatusPanel->ShowConnected(up);
  if (up) {
    FReconnect.ReconnectTried = false;
    RetryStep();
    return;
  }
  PlayerList->SetFollowing(false);
  // The socket is down but its end is still on its way from the loop: an attempt now would
  // tell it from inside this tick, and the clearing question would hold the timer (Qt runs
  // no tick of a timer while its last one is still running) and every attempt behind it.
  if (FLinkOpen) return;
  if (FReconnect.AutomaticPending()) {
    // Set first: a tick inside the password prompt starts no second attempt.
    FReconnect.ReconnectTried = true;
    // A profile that keeps reconnecting tells failed attempts in the status panel, not in
    // boxes that would pile up while it goes on trying.
    if (FReconnect.Wanted() && ProfileKeepsReconnecting()) Hlds->SetReportErrors(false);
    ConnectToProfile();
  }
  RetryStep();
}
