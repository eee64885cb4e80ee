// SPDX-License-Identifier: GPL-3.0-or-later
// Staying connected: with the profile's KeepReconnecting on, the console goes on trying after
// the single automatic reconnection failed (or the operator's Connect did), ever later, and
// says in status panel 0 what failed and when the next attempt comes; the attempts open no
// boxes. Only socket errors end a connection: a quiet daemon is no loss.
#include "console/window_link.h"

#include <QString>
#include <utility>

#include "console/password_dlg.h"
#include "console/status_bar.h"
#include "link/hlds.h"
#include "settings/settings_ops.h"
#include "widgets/prompt.h"

TWindowLink::TWindowLink(TParts parts) : FParts(std::move(parts)) {}

void TWindowLink::Connect() {
  FReconnect.Want();
  FReconnect.Reset();
  FParts.Hlds->SetReportErrors(true);
  ConnectToProfile();
}

void TWindowLink::Disconnect() {
  FReconnect.KeepConnected = false;
  StopRetrying();
  FParts.Hlds->Close();
}

bool TWindowLink::CloseWanted() {
  if (!FReconnect.KeepConnected || !FParts.Hlds->Connected()) return false;
  FParts.Hlds->Close();
  return true;
}

void TWindowLink::ConnectToProfile() {
  const TSettings* chosen = FParts.ChosenProfile();
  if (!chosen) {
    FReconnect.KeepConnected = false;
    FParts.NoProfile();
    return;
  }
  const TSettings profile = *chosen;
  FParts.Choosing(profile);
  THlds& hlds = *FParts.Hlds;
  hlds.SetHLServer(profile.HostName);
  hlds.SetHLport(THlds::StrToInt(profile.PortName));
  hlds.HLAuth = profile.SavePassword ? StoredAccessString(profile) : AskPassword();
  FParts.Opening();
  if (!hlds.HLAuth.empty()) hlds.Open();
}

// A profile's stored access string. One that cannot be opened would read as empty and make
// Connect do nothing: the operator is told why and asked for it; what he types serves this
// run (the store keeps its own until Setup gives the profile a new one).
std::string TWindowLink::StoredAccessString(const TSettings& Profile) {
  if (!Profile.Auth.empty() || Profile.UnopenedAuth.empty()) return Profile.Auth;
  if (const auto typed = FTypedAccess.find(Profile.ModName); typed != FTypedAccess.end())
    return typed->second;
  Prompt().Notice(QString::fromLatin1(UnopenedAuthText(Profile.ModName)));
  std::string typed = AskPassword();
  if (!typed.empty()) FTypedAccess[Profile.ModName] = typed;
  return typed;
}

std::string TWindowLink::AskPassword() {
  TPasswordDlg* dlg = FParts.PasswordDlg();
  if (!dlg) return {};
  dlg->ClearPassword();
  if (dlg->exec() != QDialog::Accepted) return {};
  return dlg->PasswordText();
}

void TWindowLink::LinkUp() {
  ++FLinkSerial;
  FLinkOpen = true;
  // The attempts are over: their text goes until the daemon's INIT says more.
  if (std::exchange(FRetryShown, false)) FParts.Status->SetPanel(0, "Not Connected");
  FReconnect.Want();
  FReconnect.KeepConnected = true;
}

void TWindowLink::Tick() {
  THlds& hlds = *FParts.Hlds;
  if (hlds.Connected()) {
    FReconnect.ReconnectTried = false;
    RetryStep();
    return;
  }
  // The socket is down but its end is still on its way from the loop: an attempt now would
  // tell it from inside this tick, and the clearing question would hold the timer (Qt runs
  // no tick of a timer while its last one is still running) and every attempt behind it.
  if (FLinkOpen) return;
  if (FReconnect.AutomaticPending()) {
    // Set first: a tick inside the password prompt starts no second attempt.
    FReconnect.ReconnectTried = true;
    // A profile that keeps reconnecting tells failed attempts in the status panel, not in
    // boxes that would pile up while it goes on trying.
    if (FReconnect.Wanted() && ProfileKeepsReconnecting()) hlds.SetReportErrors(false);
    ConnectToProfile();
  }
  RetryStep();
}

bool TWindowLink::ProfileKeepsReconnecting() const {
  const TSettings* p = FParts.ChosenProfile();
  // A profile that asks for its access string would put the prompt up at every attempt.
  return p && p->KeepReconnecting && p->SavePassword;
}

void TWindowLink::StopRetrying() {
  FReconnect.Stop();
  FParts.Hlds->SetReportErrors(true);
  // The panel says again what it said before the attempts.
  if (std::exchange(FRetryShown, false)) FParts.Status->SetPanel(0, "Not Connected");
}

void TWindowLink::RetryStep() {
  THlds& hlds = *FParts.Hlds;
  if (hlds.Connected()) {
    // Up again: the next loss starts from the first, shortest wait, and is reported.
    FReconnect.Reset();
    hlds.SetReportErrors(true);
    return;
  }
  if (!FReconnect.Wanted() || !ProfileKeepsReconnecting()) return;
  // An attempt is under way, or the single automatic one is still to come.
  if (hlds.Active() || FReconnect.AutomaticPending()) return;
  FReconnect.NoteFailure(hlds.LastFailure());
  if (!FReconnect.AttemptDue()) {
    const QString where = QString("%1:%2").arg(QString::fromLatin1(hlds.Host())).arg(hlds.Port());
    const QString failure = QString::fromLatin1(FReconnect.LastFailure());
    const std::int64_t seconds = FReconnect.SecondsLeft();
    const QString text =
        failure.isEmpty()
            ? QString("Reconnecting to %1 in %2 s (attempt %3)").arg(where).arg(seconds)
            : QString("%1; reconnecting to %2 in %3 s (attempt %4)")
                  .arg(failure, where)
                  .arg(seconds);
    FParts.Status->SetPanel(0, text.arg(FReconnect.Attempt() + 1));
    FRetryShown = true;
    return;
  }
  // Only the operator's own Connect reports its failure in a box.
  hlds.SetReportErrors(false);
  // Set first, as for the single attempt: a tick inside this one starts no other.
  FReconnect.ReconnectTried = true;
  ConnectToProfile();
}
