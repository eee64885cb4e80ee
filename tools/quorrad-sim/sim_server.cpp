// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_server.h"

#include <algorithm>

#include "line_builder.h"
#include "sim_connection.h"
#include "sim_log.h"

namespace {

// Lines that break the rules on purpose, sent in turn with --malformed: bad numbers, a
// group left open, a group without a value, an unknown kind, an SB without its text.
const char* const kMalformed[] = {
    "{type UPDATE} {up x} {time 10}",
    "{type STATUS} {up 1} {time 12",
    "{type WHATEVER} {data {nothing to see}}",
    "{type UPDATE} {up 1} {time 30} {data {{vote x} {map crossfire}}}",
    "{type STATUS} {up} {time 5}",
    "{type SB} {data {{sb 1}}}",
    "{type STATUS} {up 1} {time 99999999999}",
    "{type TEXT} {data {a text line that is never closed",
};

// The address a console reached us on, as a plain IPv4 text where it is one.
std::string LocalIp(const TSimSocket* socket) {
  QHostAddress a = socket->LocalAddress();
  bool v4 = false;
  const quint32 ip4 = a.toIPv4Address(&v4);
  if (v4) a = QHostAddress(ip4);
  return a.toString().toStdString();
}

}  // namespace

TSimServer::TSimServer(const TSimOptions& options)
    : FOptions(options), FGame(options), FFeed(FGame) {
  FListener.OnAccept = [this](int fd) { Accept(fd); };
  FClock.setInterval(FOptions.TickMs);
  connect(&FClock, &QTimer::timeout, this, &TSimServer::Tick);
  // The flood goes out in small batches on a fine timer, so its rate is smooth.
  FFloodClock.setTimerType(Qt::PreciseTimer);
  FFloodClock.setInterval(10);
  connect(&FFloodClock, &QTimer::timeout, this, &TSimServer::FloodTick);
  // Players come and go between two ticks; the next UPDATE shows who.
  FChurnClock.setInterval(std::max(1, static_cast<int>(FOptions.ChurnS * 1000)));
  connect(&FChurnClock, &QTimer::timeout, this, [this] {
    if (FGame.Up) FGame.Churn();
  });
}

TSimServer::~TSimServer() {
  for (TSimConnection* c : FConnections) delete c;
}

bool TSimServer::Start(QString& error) {
  if (!FOptions.RecordFile.isEmpty()) {
    FRecord.setFileName(FOptions.RecordFile);
    if (!FRecord.open(QIODevice::WriteOnly | QIODevice::Append)) {
      error = QStringLiteral("cannot open record file %1: %2")
                  .arg(FOptions.RecordFile, FRecord.errorString());
      return false;
    }
  }
  QString reason;
  if (!FListener.Listen(FOptions.Listen, FOptions.Port, reason)) {
    error = QStringLiteral("cannot listen on %1:%2: %3")
                .arg(FOptions.Listen.toString())
                .arg(FOptions.Port)
                .arg(reason);
    return false;
  }
  FClock.start();
  if (FOptions.FloodPerSecond > 0) FFloodClock.start();
  if (FOptions.ChurnS > 0) FChurnClock.start();
  return true;
}

void TSimServer::Record(const QByteArray& bytes) {
  if (!FRecord.isOpen()) return;
  FRecord.write(bytes);
  FRecord.flush();
}

void TSimServer::Accept(int fd) {
  if (FConnections.size() >= static_cast<std::size_t>(FOptions.MaxClients)) {
    TSimSocket refused(fd, nullptr);
    SimLog("refused " + refused.Peer() + ": " + std::to_string(FOptions.MaxClients) +
           " connections already (--max-clients)");
    refused.Abort();
    return;
  }
  const int graceMs = std::max(3000, 3 * FOptions.TickMs);
  auto* c = new TSimConnection(fd, *this, FOptions, graceMs);
  FConnections.push_back(c);
  connect(c, &TSimConnection::Closed, this, &TSimServer::Forget);
  if (FOptions.DropAfterS > 0)
    QTimer::singleShot(static_cast<int>(FOptions.DropAfterS * 1000), c, [c] { c->Drop(); });
}

void TSimServer::Forget(TSimConnection* c) {
  auto it = std::find(FConnections.begin(), FConnections.end(), c);
  if (it == FConnections.end()) return;
  FConnections.erase(it);
  c->deleteLater();
  // Its descriptor is free now.
  FListener.Resume();
}

void TSimServer::Authenticate(TSimConnection& c, const std::string& access) {
  auto it = FOptions.Access.find(access);
  c.Auth = it == FOptions.Access.end() ? 0 : it->second;
  if (c.Auth == 0) {
    // The refusal is all it gets; it is closed when its time for the access line is up.
    c.State = TSimConnection::TState::Denied;
    c.SendReply(line::Denied());
    SimLog(c.Socket()->Peer() + " was denied access");
    return;
  }
  c.State = TSimConnection::TState::Granted;
  c.SendReply(line::Init(FGame, LocalIp(c.Socket()), c.Auth));
  // The players at once, not only with the next tick.
  c.SendReply(line::Update(FGame));
}

std::vector<TSimConnection*> TSimServer::Granted() const {
  std::vector<TSimConnection*> out;
  for (TSimConnection* c : FConnections)
    if (c->State == TSimConnection::TState::Granted) out.push_back(c);
  return out;
}

void TSimServer::Broadcast(const std::string& line) {
  for (TSimConnection* c : Granted()) c->SendLine(line);
}

void TSimServer::Deliver(const TSimText& text, TSimConnection* only) {
  const std::string l = line::Text(text.Text);
  for (TSimConnection* c : Granted()) {
    if (only && c != only) continue;
    if (c->TextMode == 1 || (c->TextMode == 2 && text.Kind == TTextKind::Chat)) c->SendLine(l);
  }
}

void TSimServer::Tick() {
  ++FTicks;
  if (FGame.Advance()) Deliver(FFeed.MapStarted());
  for (const TSimText& t : FFeed.Tick()) Deliver(t);
  Broadcast(line::Update(FGame));
  Broadcast(line::Status(FGame));
  bool statusBar = false;
  std::string note;
  if (FFeed.StatusNote(statusBar, note)) {
    const std::string l = line::Sb(statusBar, note);
    for (TSimConnection* c : Granted())
      if (c->TextMode != 0) c->SendLine(l);
  }
  if (FOptions.Malformed && FTicks % 3 == 2) SendMalformed();
}

void TSimServer::SendMalformed() {
  Broadcast(kMalformed[FMalformedNext]);
  FMalformedNext = (FMalformedNext + 1) % static_cast<int>(std::size(kMalformed));
}

void TSimServer::FloodTick() {
  for (TSimConnection* c : Granted()) c->Flood(FOptions.FloodPerSecond);
}

void TSimServer::StateChanged() { Broadcast(line::Update(FGame)); }
