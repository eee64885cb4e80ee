// SPDX-License-Identifier: GPL-3.0-or-later
// The Servers window's light connections: one daemon client each, logged in and listening.
#include "link/server_watcher.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "link/reconnect_policy.h"

namespace {
std::int64_t SteadyMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}
}  // namespace

const char* WatchStateText(TWatchState state) {
  switch (state) {
    case TWatchState::Connecting:
      return "connecting";
    case TWatchState::Up:
      return "up";
    case TWatchState::ServerDown:
      return "server down";
    case TWatchState::Refused:
      return "refused";
    case TWatchState::Unreachable:
      return "unreachable";
    case TWatchState::NoAccess:
      return "no stored access string";
  }
  return "";
}

TServerWatcher::TServerWatcher(QObject* owner)
    : QObject(owner), FLink(new THlds(this)), FRetry(new QTimer(this)), FAnswer(new QTimer(this)) {
  // A watcher's failures show in its row, never in a box of their own.
  FLink->SetReportErrors(false);
  FRetry->setSingleShot(true);
  FAnswer->setSingleShot(true);
  connect(FRetry, &QTimer::timeout, this, [this] { Open(); });
  connect(FAnswer, &QTimer::timeout, this, [this] {
    CloseLink();
    Failed(TWatchState::Unreachable, "no answer from the daemon");
  });
  connect(FLink, &THlds::LinkConnected, this, &TServerWatcher::LinkConnected);
  connect(FLink, &THlds::LinkDisconnected, this, &TServerWatcher::LinkDisconnected);
  connect(FLink, &THlds::SocketFailed, this, &TServerWatcher::LinkError);
  connect(FLink, &THlds::MessageParsed, this, &TServerWatcher::ParseMsg);
  // A line that does not decode shows in the row as its last error: a watched daemon never
  // puts up a box of its own.
  FLink->ReportLineErrors = false;
  connect(FLink, &THlds::LineFailed, this, [this](const std::exception& e) {
    FLastError = e.what();
    FLastErrorAt = QDateTime::currentMSecsSinceEpoch();
    TellChanged();
  });
  connect(FLink, &THlds::TextReceived, this, &TServerWatcher::TextReceived);
}

void TServerWatcher::Watch(const TWatchTarget& target) {
  if (FWatching && target == FTarget) return;
  Stop();
  FTarget = target;
  FFailed = 0;
  FLastError.clear();
  FLastErrorAt = 0;
  FRoundTripMs = -1;
  if (FTarget.Access.empty()) {
    SetState(TWatchState::NoAccess);
    return;
  }
  FWatching = true;
  Open();
}

void TServerWatcher::Stop() {
  FWatching = false;
  FRetry->stop();
  FAnswer->stop();
  FPlannedWaitMs = -1;
  CloseLink();
}

void TServerWatcher::CloseLink() {
  // The watcher's own close is no loss to react to.
  FOwnClose = true;
  FLink->Close();
  FOwnClose = false;
  FAttempting = false;
}

void TServerWatcher::Open() {
  if (!FWatching || FLink->Active()) return;
  FPlannedWaitMs = -1;
  FLoggedIn = false;
  SetState(TWatchState::Connecting);
  FAttempting = true;
  FLink->SetHLServer(FTarget.Host);
  FLink->SetHLport(FTarget.Port);
  FLink->HLAuth = FTarget.Access;
  FLink->Open();
}

void TServerWatcher::LinkConnected() {
  FAttempting = false;
  FAnswer->start(int(AnswerTimeoutMs));
  // The record's text mode is what this connection asked for: none, unless text is wanted.
  FLink->Server.TextMode = tmNoText;
  SendTimed([this] { FLink->SendAuth(); });
}

void TServerWatcher::SendTimed(const std::function<void()>& send) {
  FSentAt = SteadyMs();
  send();
}

void TServerWatcher::ParseMsg(TMsgType kind, const TServer& server) {
  if (FSentAt >= 0 && kind != mtUsers) {
    FRoundTripMs = SteadyMs() - FSentAt;
    FSentAt = -1;
  }
  if (kind == mtInit) {
    FAnswer->stop();
    if (server.AuthLevel == alDenied) {
      // Nothing more comes on this connection; the waits go on growing, as after a failure.
      CloseLink();
      Failed(TWatchState::Refused, "access denied");
      return;
    }
    FLoggedIn = true;
    FFailed = 0;
    FRetry->stop();
    FPlannedWaitMs = -1;
    if (FTextWanted) SendTextMode(tmText);
  }
  if (FLoggedIn && (kind == mtInit || kind == mtUpdate || kind == mtStatus))
    SetState(server.Up ? TWatchState::Up : TWatchState::ServerDown);
  emit MessageParsed(kind, server);
  TellChanged();
}

void TServerWatcher::LinkError(const std::string& reason) {
  if (!FWatching) return;
  if (!FAttempting) {
    // An error of a connection that was made: its end follows as a disconnect.
    FLastError = reason;
    FLastErrorAt = QDateTime::currentMSecsSinceEpoch();
    return;
  }
  FAttempting = false;
  Failed(TWatchState::Unreachable, reason);
}

void TServerWatcher::LinkDisconnected() {
  FAnswer->stop();
  if (FOwnClose || !FWatching || FRetry->isActive()) return;
  if (FLoggedIn) {
    // A loss after a good connection: one attempt at once, then the growing waits.
    FLoggedIn = false;
    FFailed = 0;
    FLastError = "connection lost";
    FLastErrorAt = QDateTime::currentMSecsSinceEpoch();
    SetState(TWatchState::Connecting);
    QTimer::singleShot(0, this, [this] { Open(); });
    return;
  }
  Failed(TWatchState::Unreachable, "connection closed before the daemon answered");
}

void TServerWatcher::Failed(TWatchState state, const std::string& error) {
  FLastError = error;
  FLastErrorAt = QDateTime::currentMSecsSinceEpoch();
  SetState(state);
  if (FWatching && !FRetry->isActive()) PlanRetry();
  TellChanged();
}

void TServerWatcher::PlanRetry() {
  FPlannedWaitMs = TReconnectPolicy::GrowingWaitMs(RetryBaseMs, RetryMaxMs, FFailed++);
  FRetry->start(int(FPlannedWaitMs));
}

void TServerWatcher::WantText(bool on) {
  if (on == FTextWanted) return;
  FTextWanted = on;
  if (FLoggedIn && FLink->Connected()) SendTextMode(on ? tmText : tmNoText);
}

// The text mode goes out as a plain line: it is the watcher's own need, no operator's
// command, so nothing that listens for commands sent hears of it.
void TServerWatcher::SendTextMode(TTextMode mode) {
  static constexpr const char* kModeWords[] = {"NOTEXT", "TEXT", "CHAT"};
  FLink->Server.TextMode = mode;
  SendTimed([this, mode] { FLink->SendLine(kModeWords[mode]); });
}

void TServerWatcher::SetState(TWatchState state) {
  if (state == FState) return;
  FState = state;
  TellChanged();
}

void TServerWatcher::TellChanged() { emit Changed(); }
