// SPDX-License-Identifier: GPL-3.0-or-later
// TServerWatcher: a light, read-only connection to one daemon for the Servers window. It
// logs in with the profile's access string, keeps the server record up to date, and after a
// loss tries again after ever longer waits; it sends no command of its own.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "link/hlds.h"

class QTimer;

// Where a watcher connects and what it logs in with.
struct TWatchTarget {
  std::string Host;
  int Port = 0;
  // Sent as the first line, exactly as the main window sends it.
  std::string Access;
  bool operator==(const TWatchTarget&) const = default;
};

// What the Servers window shows for a daemon.
enum class TWatchState : std::uint8_t {
  Connecting,   // an attempt or the wait for the daemon's answer is under way
  Up,           // logged in, the game server is up
  ServerDown,   // logged in, the game server is down
  Refused,      // the daemon denied the access string
  Unreachable,  // no connection could be made, or it broke
  NoAccess,     // the profile stores no access string: nothing is tried
};
// The state as the Servers window words it ("up", "server down", ...).
const char* WatchStateText(TWatchState state);

class TServerWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TServerWatcher(QObject* owner = nullptr);

  // Connects to target (an empty access string shows NoAccess and opens nothing). A target
  // that differs from the one watched closes the connection and starts afresh.
  void Watch(const TWatchTarget& target);
  // Closes the connection and plans no further attempt.
  void Stop();
  const TWatchTarget& Target() const { return FTarget; }

  TWatchState State() const { return FState; }
  // The daemon's record as the last message left it (empty before the first).
  const TServer& Server() const { return FLink->Server; }
  // Milliseconds from the last line sent to the next message; -1 before the first.
  std::int64_t RoundTripMs() const { return FRoundTripMs; }
  // The last error in words ("Connection refused", "access denied") and when it came
  // (milliseconds since the epoch); empty and 0 before the first.
  const std::string& LastError() const { return FLastError; }
  std::int64_t LastErrorAt() const { return FLastErrorAt; }
  // Attempts that failed since the connection was last up, and the wait planned before the
  // next one (-1: none planned).
  int FailedAttempts() const { return FFailed; }
  std::int64_t PlannedWaitMs() const { return FPlannedWaitMs; }

  // Asks the daemon for its text (TEXT mode) or for none; for watchers whose text is read.
  void WantText(bool on);
  bool TextWanted() const { return FTextWanted; }

  // The waits after a loss: base, twice that, ... up to max. An answer (INIT) must come
  // within the answer time after the connection opened, else the attempt counts as failed.
  std::int64_t RetryBaseMs = 2000;
  std::int64_t RetryMaxMs = 60000;
  std::int64_t AnswerTimeoutMs = 15000;

  // The daemon client underneath, for tests.
  THlds* Link() const { return FLink; }

 signals:
  // The record, state or round trip changed.
  void Changed();
  // Every message as the daemon client raised it, after the watcher took it in, and every
  // line of server text.
  void MessageParsed(TMsgType kind, const TServer& server);
  void TextReceived(const std::string& msg, bool log, bool sb);

 private:
  void Open();
  void CloseLink();
  void LinkConnected();
  void LinkDisconnected();
  void LinkError(const std::string& reason);
  void ParseMsg(TMsgType kind, const TServer& server);
  void Failed(TWatchState state, const std::string& error);
  void PlanRetry();
  void SetState(TWatchState state);
  void SendTimed(const std::function<void()>& send);
  void SendTextMode(TTextMode mode);
  void TellChanged();

  THlds* FLink = nullptr;
  QTimer* FRetry = nullptr;
  QTimer* FAnswer = nullptr;
  TWatchTarget FTarget;
  bool FWatching = false;
  bool FTextWanted = false;
  bool FLoggedIn = false;
  // Between Open and the connect notification: an error then is a failed attempt.
  bool FAttempting = false;
  bool FOwnClose = false;
  TWatchState FState = TWatchState::NoAccess;
  std::int64_t FRoundTripMs = -1;
  std::int64_t FSentAt = -1;
  std::string FLastError;
  std::int64_t FLastErrorAt = 0;
  int FFailed = 0;
  std::int64_t FPlannedWaitMs = -1;
};
