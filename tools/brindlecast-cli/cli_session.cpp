// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_session.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <algorithm>

#include "core/app_error.h"

namespace {

// The system's reason as the middle of a sentence: "connection refused".
std::string InWords(std::string reason) {
  // Only a capital followed by something other than a capital is lowered: "Connection refused"
  // becomes "connection refused", while "SSL error" keeps its acronym. The size check comes first
  // because reason[1] is read.
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

}  // namespace

// The handlers connected here turn what the daemon client reports into flags. Quitting FLoop only
// wakes a blocking wait, which then tests those flags itself, so flags must be set before the loop
// is quit or the queued waits are served.
TCliSession::TCliSession(const TCliTarget& target, int timeoutMs, QObject* parent)
    : QObject(parent), FTarget(target), FTimeoutMs(timeoutMs), FHlds(new THlds(this)) {
  FHlds->SetHLServer(target.Host);
  FHlds->SetHLport(target.Port);
  FHlds->HLAuth = target.Access;
  // Socket errors are worded here, from the system's reason; the application's handler
  // gets the other errors (a line that does not decode).
  FHlds->SetReportErrors(false);
  connect(FHlds, &THlds::SocketFailed, this, [this](const std::string& reason) {
    // The first reason is kept. It must be stored before FailWaits, which builds its error from
    // it.
    if (FLinkError.empty()) FLinkError = InWords(reason);
    if (FLoop) FLoop->quit();
    FailWaits();
  });
  SetApplicationErrorHandler([this](const std::string& message) {
    if (FSocketError.empty()) FSocketError = message;
    if (FLoop) FLoop->quit();
  });
  connect(FHlds, &THlds::LinkConnected, this, [this] { FHlds->SendAuth(); });
  FDisconnected = connect(FHlds, &THlds::LinkDisconnected, this, [this] {
    // Set before FailWaits, so that a handler calling When again fails at once instead of queueing
    // on a dead connection.
    FLost = true;
    if (FLoop) FLoop->quit();
    FailWaits();
    if (OnLost) OnLost(ConnectionFailure().what());
  });
  connect(FHlds, &THlds::MessageParsed, this, [this](TMsgType MsgType, const TServer& Server) {
    if (MsgType == mtInit) FGotInit = true;
    // FSeen has eight entries; the bound keeps a higher kind from writing past it.
    if (MsgType < 8) FSeen[MsgType] = true;
    FLastKind = MsgType;
    if (OnMessage) OnMessage(MsgType, Server);
    if (FLoop) FLoop->quit();
    RunReadyWaits();
  });
  connect(FHlds, &THlds::TextReceived, this, [this](const std::string& Msg, bool Log, bool Sb) {
    if (OnText) OnText(Msg, Log, Sb);
  });
  connect(FHlds, &THlds::MapListReceived, this, [this](const std::vector<std::string>& MapList) {
    FMapList = MapList;
    // A list that arrives before this session asked is stored and passed on, but does not satisfy
    // a MapList need.
    if (FMapListAsked) FMapListCame = true;
    if (OnMapList) OnMapList(MapList);
    if (FLoop) FLoop->quit();
    RunReadyWaits();
  });
}

TCliSession::~TCliSession() {
  SetApplicationErrorHandler(nullptr);
  FWaits.clear();
  // FHlds is a child object, deleted only after this class's members are gone, so its signals are
  // cut off while the handlers' state still exists.
  QObject::disconnect(FHlds, nullptr, this, nullptr);
}

std::string TCliSession::Address() const {
  return FTarget.Host + ":" + std::to_string(FTarget.Port);
}

ECliExit TCliSession::ConnectionFailure() const {
  // The most specific reason wins: the system's socket error, then an error from the application's
  // handler, then a plain close.
  if (!FLinkError.empty()) return ECliExit(ceCannotConnect, FLinkError);
  if (!FSocketError.empty()) return ECliExit(ceCannotConnect, FSocketError);
  return ECliExit(ceCannotConnect, "the daemon closed the connection");
}

ECliExit TCliSession::TimeoutFailure(TCliNeed need) const {
  const char* what = need == TCliNeed::Answer    ? "answer to the access string"
                     : need == TCliNeed::Status  ? "UPDATE message"
                     : need == TCliNeed::Players ? "player table"
                     : need == TCliNeed::MapList ? "map list"
                                                 : "answer";
  // Dividing by 1000.0 keeps fractions: 2500 ms reads "2.5 s".
  return ECliExit(ceTimeout, std::string("no ") + what + " within " +
                                 QString::number(FTimeoutMs / 1000.0).toStdString() + " s");
}

void TCliSession::WaitUntil(TCliNeed need) {
  const auto done = [this, need] { return Has(need); };
  QTimer limit;
  limit.setSingleShot(true);
  bool expired = false;
  QEventLoop loop;
  connect(&limit, &QTimer::timeout, &loop, [&] {
    expired = true;
    loop.quit();
  });
  limit.start(FTimeoutMs);
  // Waits can nest when a handler waits in its turn. FLoop points to the innermost loop and is put
  // back afterwards, since this one lives on the stack.
  QEventLoop* outer = FLoop;
  FLoop = &loop;
  while (!done() && !expired && !FLost && FSocketError.empty() && FLinkError.empty()) loop.exec();
  FLoop = outer;
  // The need is tested before the failures: an answer that came just before the connection closed
  // still counts.
  if (done()) return;
  if (!FSocketError.empty() || !FLinkError.empty() || FLost) throw ConnectionFailure();
  throw TimeoutFailure(need);
}

// Everything of the last connection is forgotten: a command on this one waits for this
// one's messages.
void TCliSession::StartConnection() {
  FGotInit = false;
  FLost = false;
  FSocketError.clear();
  FLinkError.clear();
  std::fill(std::begin(FSeen), std::end(FSeen), false);
  // Without this reset, Ask could take a map list of the previous connection for a current one and
  // send no request.
  FLastKind = mtNone;
  FMapListAsked = FMapListCame = false;
  FHlds->Open();
}

void TCliSession::Connect() {
  StartConnection();
  Await(TCliNeed::Answer);
  if (FHlds->Server.AuthLevel == alDenied)
    throw ECliExit(ceDenied, "the daemon refused the access string");
}

void TCliSession::Reopen(std::function<void()> up,
                         const std::function<void(const ECliExit&)>& failed) {
  CancelWaits();
  // OnLost is set aside so that closing the old connection is not reported as a loss.
  // StartConnection must come after Close, because it clears the FLost that the close may have
  // set.
  const auto onLost = std::exchange(OnLost, nullptr);
  FHlds->Close();
  OnLost = onLost;
  StartConnection();
  // A loss during this attempt reaches failed through FailWaits and then OnLost as well, so a
  // caller using both must act on only one.
  When(
      TCliNeed::Answer,
      [this, up = std::move(up), failed] {
        if (FHlds->Server.AuthLevel == alDenied)
          failed(ECliExit(ceDenied, "the daemon refused the access string"));
        else
          up();
      },
      failed);
}

void TCliSession::RequireAdmin(const std::string& command) const {
  if (FHlds->Server.AuthLevel != alAdmin)
    throw ECliExit(ceDenied, "'" + command + "' needs administrator rights; the daemon granted " +
                                 "user rights to this access string");
}

bool TCliSession::Has(TCliNeed need) const {
  switch (need) {
    case TCliNeed::Nothing:
      return true;
    case TCliNeed::Answer:
      return FGotInit;
    case TCliNeed::Status:
      return FSeen[mtUpdate];
    case TCliNeed::Players:
      return FSeen[mtUsers];
    case TCliNeed::MapList:
      return FMapListCame;
  }
  return false;
}

void TCliSession::Ask(TCliNeed need) {
  if (need != TCliNeed::MapList) return;
  FMapListAsked = true;
  // The daemon client drops a line that repeats the one before it: when the last message
  // was a map list, the answer to another request would be that same line, and dropped. The
  // list in hand is then the latest word of the daemon.
  FMapListCame = FLastKind == mtMapList;
  if (!FMapListCame) FHlds->RequestMapList();
}

void TCliSession::Await(TCliNeed need) {
  // An earlier request is not repeated, so a list already received is reused. A caller that wants
  // a fresh one calls Ask first.
  if (need == TCliNeed::MapList && !FMapListAsked) Ask(need);
  if (!Has(need)) WaitUntil(need);
}

void TCliSession::When(TCliNeed need, std::function<void()> then,
                       std::function<void(const ECliExit&)> fail) {
  if (need == TCliNeed::MapList && !FMapListAsked) Ask(need);
  // Here then runs before When returns, so the caller's own bookkeeping must be done before the
  // call.
  if (Has(need)) {
    then();
    return;
  }
  if (FLost || !FLinkError.empty()) {
    fail(ConnectionFailure());
    return;
  }
  // The timer holds an id, not a position, because the vector shifts. If the wait has already run
  // or been cancelled, the id is not found and the timer does nothing.
  const int id = ++FNextWait;
  FWaits.push_back({id, need, std::move(then), std::move(fail)});
  QTimer::singleShot(FTimeoutMs, this, [this, id] {
    const auto at =
        std::find_if(FWaits.begin(), FWaits.end(), [id](const TWait& w) { return w.Id == id; });
    if (at == FWaits.end()) return;
    const TWait wait = std::move(*at);
    FWaits.erase(at);
    wait.Fail(TimeoutFailure(wait.Need));
  });
}

void TCliSession::RunReadyWaits() {
  // A handler may add or drop waits: look again from the start after each.
  for (;;) {
    const auto at =
        std::find_if(FWaits.begin(), FWaits.end(), [this](const TWait& w) { return Has(w.Need); });
    if (at == FWaits.end()) return;
    const TWait wait = std::move(*at);
    // Removed before its handler runs, since the handler may change FWaits and invalidate the
    // iterator.
    FWaits.erase(at);
    wait.Then();
  }
}

void TCliSession::FailWaits() {
  // The list is emptied first, so handlers can add waits without disturbing this loop, and a
  // second failure signal does not fail the same wait twice.
  const std::vector<TWait> waits = std::exchange(FWaits, {});
  for (const TWait& w : waits) w.Fail(ConnectionFailure());
}

void TCliSession::CancelWaits() { FWaits.clear(); }

bool TCliSession::Run(int msecs) {
  // A Stop made before Run is forgotten here.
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
  while (!FStopped && !FLost && FSocketError.empty() && FLinkError.empty()) loop.exec();
  FLoop = outer;
  // Reaching the time limit or being stopped gives true; only a failed or lost connection gives
  // false.
  return !FLost && FSocketError.empty() && FLinkError.empty();
}

void TCliSession::Stop() {
  // The flag ends Run; quitting alone would just make its loop start again. WaitUntil does not
  // look at it and goes on waiting.
  FStopped = true;
  if (FLoop) FLoop->quit();
}

// Meant as the last call on a session: the loss handler is disconnected and not connected again.
// On a timeout it throws before closing, leaving the connection open.
void TCliSession::Finish() {
  if (!FHlds->Connected()) return;
  if (!FHlds->WaitForOutput(FTimeoutMs))
    throw ECliExit(ceTimeout, "the daemon did not take the commands within the time limit");
  // The session's own close is no loss.
  QObject::disconnect(FDisconnected);
  FHlds->Close();
}
