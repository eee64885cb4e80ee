// SPDX-License-Identifier: GPL-3.0-or-later
// Staying connected: with the profile's KeepReconnecting on, the console goes on trying after
// the single automatic reconnection failed (or the operator's Connect did), ever later, and
// says so in status panel 0. Only socket errors end a connection: a quiet daemon is no loss.
#include <QComboBox>
#include <QElapsedTimer>
#include <memory>

#include "console/main_form.h"

bool TMainForm::ProfileKeepsReconnecting() {
  const int index = ModCB->currentIndex();
  if (index < 0 || index >= int(ModSettings().size())) return false;
  const TSettings& p = ModSettings()[std::size_t(index)];
  // A profile that asks for its access string would put the prompt up at every attempt.
  return p.KeepReconnecting && p.SavePassword;
}

void TMainForm::StopRetrying() {
  FRetryWanted = false;
  FRetryAttempt = 0;
  FRetryDue = -1;
  Hlds->ReportErrors = true;
  // The panel says again what it said before the attempts.
  if (StatusPanelText(0).startsWith("Reconnecting to ")) SetStatusPanel(0, "Not Connected");
}

void TMainForm::RetryStep() {
  if (!FRetryNow) {
    FRetryNow = [clock = std::make_shared<QElapsedTimer>()] {
      if (!clock->isValid()) clock->start();
      return clock->elapsed();
    };
  }
  if (Hlds->Connected()) {
    // Up again: the next loss starts from the first, shortest wait, and is reported.
    FRetryAttempt = 0;
    FRetryDue = -1;
    Hlds->ReportErrors = true;
    return;
  }
  if (!FRetryWanted || !ProfileKeepsReconnecting()) return;
  // An attempt is under way, or the single automatic one is still to come.
  if (Hlds->Active() || (KeepConnected && !ReconnectTried)) return;
  const std::int64_t now = FRetryNow();
  if (FRetryDue < 0) {
    std::int64_t wait = FRetryBaseMs;
    for (int i = 0; i < FRetryAttempt && wait < FRetryMaxMs; ++i) wait *= 2;
    FRetryDue = now + std::min(wait, FRetryMaxMs);
  }
  if (now < FRetryDue) {
    const std::int64_t seconds = (FRetryDue - now + 999) / 1000;
    SetStatusPanel(0, QString("Reconnecting to %1:%2 in %3 s (attempt %4)")
                          .arg(QString::fromLatin1(Hlds->Host()))
                          .arg(Hlds->Port())
                          .arg(seconds)
                          .arg(FRetryAttempt + 1));
    return;
  }
  FRetryDue = -1;
  ++FRetryAttempt;
  // The first failure was reported; the repeated ones are not.
  Hlds->ReportErrors = false;
  // Set first, as for the single attempt: a tick inside this one starts no other.
  ReconnectTried = true;
  ConnectToProfile();
}
