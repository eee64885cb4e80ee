// SPDX-License-Identifier: GPL-3.0-or-later
// Staying connected: with the profile's KeepReconnecting on, the console goes on trying after
// the single automatic reconnection failed (or the operator's Connect did), ever later, and
// says in status panel 0 what failed and when the next attempt comes; the attempts open no
// boxes. Only socket errors end a connection: a quiet daemon is no loss.
#include <QComboBox>
#include <utility>

#include "console/main_form.h"

bool TMainForm::ProfileKeepsReconnecting() {
  const int index = ModCB->currentIndex();
  if (index < 0 || index >= int(ModSettings().size())) return false;
  const TSettings& p = ModSettings()[std::size_t(index)];
  // A profile that asks for its access string would put the prompt up at every attempt.
  return p.KeepReconnecting && p.SavePassword;
}

void TMainForm::StopRetrying() {
  FReconnect.Stop();
  Hlds->SetReportErrors(true);
  // The panel says again what it said before the attempts.
  if (std::exchange(FRetryShown, false)) SetStatusPanel(0, "Not Connected");
}

void TMainForm::RetryStep() {
  if (Hlds->Connected()) {
    // Up again: the next loss starts from the first, shortest wait, and is reported.
    FReconnect.Reset();
    Hlds->SetReportErrors(true);
    return;
  }
  if (!FReconnect.Wanted() || !ProfileKeepsReconnecting()) return;
  // An attempt is under way, or the single automatic one is still to come.
  if (Hlds->Active() || FReconnect.AutomaticPending()) return;
  FReconnect.NoteFailure(Hlds->LastFailure());
  if (!FReconnect.AttemptDue()) {
    const QString where = QString("%1:%2").arg(QString::fromLatin1(Hlds->Host())).arg(Hlds->Port());
    const QString failure = QString::fromLatin1(FReconnect.LastFailure());
    const std::int64_t seconds = FReconnect.SecondsLeft();
    const QString text =
        failure.isEmpty()
            ? QString("Reconnecting to %1 in %2 s (attempt %3)").arg(where).arg(seconds)
            : QString("%1; reconnecting to %2 in %3 s (attempt %4)")
                  .arg(failure, where)
                  .arg(seconds);
    SetStatusPanel(0, text.arg(FReconnect.Attempt() + 1));
    FRetryShown = true;
    return;
  }
  // Only the operator's own Connect reports its failure in a box.
  Hlds->SetReportErrors(false);
  // Set first, as for the single attempt: a tick inside this one starts no other.
  FReconnect.ReconnectTried = true;
  ConnectToProfile();
}
