// SPDX-License-Identifier: GPL-3.0-or-later
// TCliSession: one connection of the command-line client to the daemon, on the same daemon
// client (THlds) as the window. It connects, sends the access string, waits for what a
// command needs (the INIT answer, a player table, the map list) within a time limit, and
// turns every way a connection can fail into an exit code and a one-line reason. A command
// uses what has already come on the connection; the shell waits without blocking (When).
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
  ceKeyringLocked = 6,  // the profile's access string is protected by a locked keyring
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

// What a command needs from the daemon before it acts: the answer to the access string, the
// server's state (an UPDATE), the player table, or the map list, which comes only when asked.
enum class TCliNeed { Nothing, Answer, Status, Players, MapList };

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

  // Whether what need names has come on this connection; the map list: since it was last
  // asked for.
  bool Has(TCliNeed need) const;
  // Asks the daemon for what comes only when asked (the map list); the rest comes by itself.
  void Ask(TCliNeed need);
  // Waits until Has(need), asking first where nothing was asked yet. Throws ceTimeout when
  // it does not come in time, ceCannotConnect when the connection ends first.
  void Await(TCliNeed need);
  // Does not wait: calls then once Has(need) (at once when it already holds), or fail when
  // the time limit passes or the connection ends first.
  void When(TCliNeed need, std::function<void()> then, std::function<void(const ECliExit&)> fail);
  // Forgets every When still waiting; none of its handlers runs.
  void CancelWaits();
  // The map list last received.
  const std::vector<std::string>& Maps() const { return FMapList; }

  // Runs the event loop for msecs (0: until Stop or the connection ends). Returns false
  // when the connection ended.
  bool Run(int msecs);
  void Stop();
  // Waits until every line sent has left, then closes.
  void Finish();
  bool Connected() const { return FHlds->Connected(); }
  // Opens the connection again without waiting (the shell after a loss): up once the daemon
  // granted rights, failed with the reason otherwise (ceDenied when it refused the access
  // string).
  void Reopen(std::function<void()> up, const std::function<void(const ECliExit&)>& failed);

  // Every TEXT and SB line of the daemon, as the window's log gets it.
  std::function<void(const std::string& Msg, bool Log, bool Sb)> OnText;
  // The connection ended from the daemon's side or by an error; the reason in words.
  std::function<void(const std::string& reason)> OnLost;
  // Every message the daemon client decoded (kind and the record as it then stood).
  std::function<void(TMsgType MsgType, const TServer& Server)> OnMessage;
  // Every map list, asked for by anyone.
  std::function<void(const std::vector<std::string>& MapList)> OnMapList;

 private:
  struct TWait {
    int Id;
    TCliNeed Need;
    std::function<void()> Then;
    std::function<void(const ECliExit&)> Fail;
  };
  // Runs the loop until Has(need), the connection fails or the time limit passes.
  void WaitUntil(TCliNeed need);
  void StartConnection();
  // Runs the waits whose need has come, in the order they were made.
  void RunReadyWaits();
  // Fails every wait with the reason the connection ended.
  void FailWaits();
  ECliExit ConnectionFailure() const;
  ECliExit TimeoutFailure(TCliNeed need) const;

  TCliTarget FTarget;
  int FTimeoutMs;
  THlds* FHlds;
  QMetaObject::Connection FDisconnected;
  std::string FSocketError;  // an error reported through the application's handler
  std::string FLinkError;    // the reason of the socket error that ended the connection
  bool FGotInit = false;
  bool FLost = false;
  bool FStopped = false;
  // Kinds of message seen on this connection.
  bool FSeen[8] = {};
  TMsgType FLastKind = mtNone;
  std::vector<std::string> FMapList;
  bool FMapListAsked = false;
  bool FMapListCame = false;
  std::vector<TWait> FWaits;
  int FNextWait = 0;
  class QEventLoop* FLoop = nullptr;
};
