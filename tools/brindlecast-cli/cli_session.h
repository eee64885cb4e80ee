// SPDX-License-Identifier: GPL-3.0-or-later
// TCliSession: one connection of the command-line client to the daemon, on the same daemon
// client (THlds) as the window. It connects, sends the access string, waits for what a
// command needs (the INIT answer, a player table, the map list) within a time limit, and
// turns every way a connection can fail into an exit code and a one-line reason.
#pragma once

#include <QObject>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/hlds.h"

// The program's exit codes.
enum TCliExit : int {
  ceOk = 0,
  ceUsage = 2,
  ceCannotConnect = 3,
  ceDenied = 4,
  ceTimeout = 5,
};

// Ends a command with an exit code; what() is the reason, without the address.
class ECliExit : public std::runtime_error {
 public:
  ECliExit(int code, const std::string& reason) : std::runtime_error(reason), Code(code) {}
  int Code;
};

struct TCliTarget {
  std::string Host;
  int Port = 0;
  std::string Access;
  std::string Profile;       // the profile's name when the address came from the store
  std::string StoredAccess;  // that profile's stored access string (no history keeps it)
};

class TCliSession : public QObject {
  Q_OBJECT
 public:
  TCliSession(const TCliTarget& target, int timeoutMs, QObject* parent = nullptr);
  ~TCliSession() override;

  const TCliTarget& Target() const { return FTarget; }
  // "host:port", as every error line names it.
  std::string Address() const;
  THlds& Hlds() { return *FHlds; }
  const TServer& Server() const { return FHlds->Server; }

  // Connects, sends the access string and waits for the INIT answer. Throws ECliExit:
  // ceCannotConnect (refused, unreachable, not resolved, closed before answering),
  // ceDenied (auth 0), ceTimeout (no INIT within the time limit).
  void Connect();
  // Throws ceDenied unless the daemon granted administrator rights.
  void RequireAdmin(const std::string& command) const;
  // Waits for the next message of the kind; ceTimeout when none comes in time.
  void WaitFor(TMsgType kind);
  // Asks for the map list and waits for it.
  std::vector<std::string> MapList();
  // Runs the event loop for msecs (0: until Stop or the connection ends). Returns false
  // when the connection ended.
  bool Run(int msecs);
  void Stop();
  // Waits until every line sent has left, then closes.
  void Finish();
  bool Connected() const { return FHlds->Connected(); }
  // Opens the connection again after a loss and waits for INIT (the shell's one retry).
  void Reconnect();

  // Every TEXT and SB line of the daemon, as the window's log gets it.
  std::function<void(const std::string& Msg, bool Log, bool Sb)> OnText;
  // The connection ended from the daemon's side or by an error.
  std::function<void()> OnLost;
  // Every message the daemon client decoded (kind and the record as it then stood).
  std::function<void(TMsgType MsgType, const TServer& Server)> OnMessage;

 private:
  // Runs the loop until done() holds, the connection fails or the time limit passes.
  void WaitUntil(const std::function<bool()>& done, const std::string& what);
  [[noreturn]] void FailConnection();

  TCliTarget FTarget;
  int FTimeoutMs;
  THlds* FHlds;
  std::string FSocketError;
  bool FGotInit = false;
  bool FLost = false;
  bool FStopped = false;
  int FMessageCount[8] = {};
  std::vector<std::string> FMapList;
  int FMapLists = 0;
  class QEventLoop* FLoop = nullptr;
};
