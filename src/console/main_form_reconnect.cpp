// SPDX-License-Identifier: GPL-3.0-or-later
// Staying connected: with the profile's KeepReconnecting on, the console goes on trying after
// the single automatic reconnection failed (or the operator's Connect did), ever later, and
// says in status panel 0 what failed and when the next attempt comes; the attempts open no
// boxes. Only socket errors end a connection: a quiet daemon is no loss.
#include <QComboBox>
#include <QElapsedTimer>
#include <memory>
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
  FRetryWanted = false;
  FRetryAttempt = 0;
  FRetryDue = -1;
  Hlds->ReportErrors = true;
  // The panel says again what it said before the attempts.
  if (std::exchange(FRetryShown, false)) SetStatusPanel(0, "Not Connected");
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
    const QString where = QString("%1:%2").arg(QString::fromLatin1(Hlds->Host())).arg(Hlds->Port());
    const QString failure = QString::fromLatin1(Hlds->LastFailure());
    const QString text =
        failure.isEmpty()
            ? QString("Reconnecting to %1 in %2 s (attempt %3)").arg(where).arg(seconds)
            : QString("%1; reconnecting to %2 in %3 s (attempt %4)")
                  .arg(failure, where)
                  .arg(seconds);
    SetStatusPanel(0, text.arg(FRetryAttempt + 1));
    FRetryShown = true;
    return;
  }
  FRetryDue = -1;
  ++FRetryAttempt;
  // Only the operator's own Connect reports its failure in a box.
  Hlds->ReportErrors = false;
  // Set first, as for the single attempt: a tick inside this one starts no other.
  ReconnectTried = true;
  ConnectToProfile();
}
