// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_session.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include "core/app_error.h"

TCliSession::TCliSession(const TCliTarget& target, int timeoutMs, QObject* parent)
    : QObject(parent), FTarget(target), FTimeoutMs(timeoutMs), FHlds(new THlds(this)) {
  FHlds->SetHLServer(target.Host);
  FHlds->SetHLport(target.Port);
  FHlds->HLAuth = target.Access;
  // Socket errors come through the application's error handler, as in the window; here
  // they end the wait that is under way.
  SetApplicationErrorHandler([this](const std::string& message) {
    if (FSocketError.empty()) FSocketError = message;
    if (FLoop) FLoop->quit();
  });
  FHlds->OnConnect = [this](THLSock*) { FHlds->SendAuth(); };
  FHlds->OnDisconnect = [this](THLSock*) {
    FLost = true;
    if (FLoop) FLoop->quit();
    if (OnLost) OnLost();
  };
  FHlds->OnParseMsg = [this](THlds*, TMsgType MsgType, TServer Server) {
    if (MsgType == mtInit) FGotInit = true;
    if (MsgType < 8) ++FMessageCount[MsgType];
    if (OnMessage) OnMessage(MsgType, Server);
    if (FLoop) FLoop->quit();
  };
  FHlds->OnText = [this](THlds*, const std::string& Msg, bool Log, bool Sb) {
    if (OnText) OnText(Msg, Log, Sb);
  };
  FHlds->OnMapList = [this](THlds*, const std::vector<std::string>& MapList) {
    FMapList = MapList;
    ++FMapLists;
    if (FLoop) FLoop->quit();
  };
}

TCliSession::~TCliSession() {
  SetApplicationErrorHandler(nullptr);
  FHlds->OnDisconnect = nullptr;
  FHlds->OnParseMsg = nullptr;
  FHlds->OnText = nullptr;
}

std::string TCliSession::Address() const {
  return FTarget.Host + ":" + std::to_string(FTarget.Port);
}

void TCliSession::FailConnection() {
  if (!FSocketError.empty()) throw ECliExit(ceCannotConnect, FSocketError);
  throw ECliExit(ceCannotConnect, "the daemon closed the connection");
}

void TCliSession::WaitUntil(const std::function<bool()>& done, const std::string& what) {
  QTimer limit;
  limit.setSingleShot(true);
  bool expired = false;
  QEventLoop loop;
  connect(&limit, &QTimer::timeout, &loop, [&] {
    expired = true;
    loop.quit();
  });
  limit.start(FTimeoutMs);
  QEventLoop* outer = FLoop;
  FLoop = &loop;
  while (!done() && !expired && !FLost && FSocketError.empty()) loop.exec();
  FLoop = outer;
  if (done()) return;
  if (!FSocketError.empty() || FLost) FailConnection();
  throw ECliExit(ceTimeout, "no " + what + " within " +
                                QString::number(FTimeoutMs / 1000.0).toStdString() + " s");
}

void TCliSession::Connect() {
  FGotInit = false;
  FLost = false;
  FSocketError.clear();
  FHlds->Open();
  WaitUntil([this] { return FGotInit; }, "answer to the access string");
  if (FHlds->Server.AuthLevel == alDenied)
    throw ECliExit(ceDenied, "the daemon refused the access string");
}

void TCliSession::Reconnect() {
  FHlds->Close();
  Connect();
}

void TCliSession::RequireAdmin(const std::string& command) const {
  if (FHlds->Server.AuthLevel != alAdmin)
    throw ECliExit(ceDenied, "'" + command + "' needs administrator rights; the daemon granted " +
                                 "user rights to this access string");
}

void TCliSession::WaitFor(TMsgType kind) {
  const int before = FMessageCount[kind];
  const char* names[] = {"message", "INIT",    "UPDATE", "STATUS",
                         "SB",      "MAPLIST", "TEXT",   "player table"};
  WaitUntil([this, kind, before] { return FMessageCount[kind] > before; },
            std::string(names[kind]) + " message");
}

std::vector<std::string> TCliSession::MapList() {
  const int before = FMapLists;
  FHlds->RequestMapList();
  WaitUntil([this, before] { return FMapLists > before; }, "map list");
  return FMapList;
}

bool TCliSession::Run(int msecs) {
  FStopped = false;
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  connect(&limit, &QTimer::timeout, &loop, [&] {
    FStopped = true;
    loop.quit();
  });
  if (msecs > 0) limit.start(msecs);
  QEventLoop* outer = FLoop;
  FLoop = &loop;
  while (!FStopped && !FLost && FSocketError.empty()) loop.exec();
  FLoop = outer;
  return !FLost && FSocketError.empty();
}

void TCliSession::Stop() {
  FStopped = true;
  if (FLoop) FLoop->quit();
}

void TCliSession::Finish() {
  if (!FHlds->Connected()) return;
  if (!FHlds->WaitForOutput(FTimeoutMs))
    throw ECliExit(ceTimeout, "the daemon did not take the commands within the time limit");
  FHlds->OnDisconnect = nullptr;
  FHlds->Close();
}
