// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_connection.h"

#include <algorithm>
#include <utility>

#include "line_builder.h"
#include "sim_log.h"
#include "sim_options.h"
#include "sim_server.h"
#include "sim_socket.h"
#include "text_feed.h"

namespace {
// A console that sends this much without a line end is not a console.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
}  // namespace

TSimConnection::TSimConnection(int fd, TSimServer& server, const TSimOptions& options, int graceMs)
    : FSocket(new TSimSocket(fd, this)),
      FServer(server),
      FDrip(options.Drip),
      FMaxOutput(options.MaxOutput),
      FDripQueueMax(options.DripQueue) {
  if (FDrip) FSocket->SetLowDelay();
  QTimer::singleShot(static_cast<int>(options.AccessTimeoutS * 1000), this,
                     &TSimConnection::AccessTimeUp);
  connect(FSocket, &TSimSocket::Drained, this, &TSimConnection::SendBurst);
  FDripTimer.setTimerType(Qt::PreciseTimer);
  FDripTimer.setInterval(1);
  connect(&FDripTimer, &QTimer::timeout, this, &TSimConnection::DripNext);
  connect(FSocket, &TSimSocket::Received, this, &TSimConnection::Received);
  connect(FSocket, &TSimSocket::Closed, this, [this] { emit Closed(this); });
  // A console that has finished sending (a piped netcat, say) can give no more commands;
  // it still reads what we send for a short while, then it is let go. One that never got
  // in would get nothing more at all.
  connect(FSocket, &TSimSocket::PeerFinished, this, [this, graceMs] {
    if (State != TState::Granted)
      FSocket->Close();
    else
      QTimer::singleShot(graceMs, this, [this] { Drop(); });
  });
}

TSimConnection::~TSimConnection() { FSocket->disconnect(this); }

void TSimConnection::Received(const QByteArray& bytes) {
  FServer.Record(bytes);
  FInput.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // A line ends at any CR or LF, so CR LF, LF CR and either alone all frame a line; the
  // empty pieces between two break characters are dropped, except that the very first
  // line, the access string, counts even when it is empty.
  // The lines handled are dropped from the input once, after the last of them.
  std::size_t start = 0;
  std::size_t end;
  while ((end = FInput.find_first_of("\r\n", start)) != std::string::npos) {
    const std::string piece = FInput.substr(start, end - start);
    start = end + 1;
    if (State == TState::AwaitingAccess)
      FServer.Authenticate(*this, piece);
    else if (!piece.empty())
      FServer.HandleCommand(*this, piece);
    if (!FSocket->IsOpen()) return;
  }
  FInput.erase(0, start);
  if (FInput.size() > kMaxLineBytes) {
    FInput.clear();
    FSocket->Abort();
  }
}

void TSimConnection::SendLine(const std::string& line, bool reply) {
  QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
  bytes += "\r\n";
  SendFramed(bytes, reply);
}

// A console that got in in time is served; one that did not, or was denied, is let go.
void TSimConnection::AccessTimeUp() {
  if (State == TState::Granted || !FSocket->IsOpen()) return;
  SimLog("closed " + FSocket->Peer() +
         (State == TState::Denied ? ": it was denied access" : ": it sent no access line in time"));
  Drop();
}

qint64 TSimConnection::Queued() const {
  return FSocket->BytesToWrite() + FDripQueue.size() - FDripSent;
}

// Every line counts against the console's output cap, replies to its own commands included:
// a console that asks and asks and never reads is dropped before it costs the daemon its
// memory. Dripping has a short queue of its own: the daemon's own lines that would overfill
// it are skipped whole, so that an answer waits behind a few lines only.
void TSimConnection::SendFramed(const QByteArray& bytes, bool reply) {
  if (!FSocket->IsOpen()) return;
  if (Queued() + bytes.size() > FMaxOutput) {
    SimLog("dropped " + FSocket->Peer() + ": more than " + std::to_string(FMaxOutput) +
           " bytes of output that it does not read (--max-output)");
    Drop();
    FSocket->Abort();
    return;
  }
  if (!FDrip) {
    FSocket->Write(bytes);
    return;
  }
  if (!reply && Queued() + bytes.size() > FDripQueueMax) {
    if (!std::exchange(FDripSkipping, true))
      SimLog("dripping to " + FSocket->Peer() + " falls behind: lines are skipped (--drip-queue)");
    return;
  }
  FDripSkipping = false;
  FDripQueue += bytes;
  if (!FDripTimer.isActive()) FDripTimer.start();
}

void TSimConnection::DripNext() {
  if (FDripSent >= FDripQueue.size() || !FSocket->IsOpen()) {
    FDripTimer.stop();
    FDripQueue.clear();
    FDripSent = 0;
    return;
  }
  FSocket->Write(FDripQueue.mid(FDripSent, 1));
  // The bytes sent are dropped from the queue a few thousand at a time, not one by one: a
  // long queue would otherwise be moved for every byte.
  if (++FDripSent >= 4096) {
    FDripQueue.remove(0, FDripSent);
    FDripSent = 0;
  }
  if (FBurstLeft > 0) SendBurst();
}

bool TSimConnection::Congested() const {
  return Queued() > (FDrip ? FDripQueueMax : FMaxOutput) / 2;
}

void TSimConnection::SetTextMode(int mode, int burst) {
  const bool entering = mode == 1 && TextMode != 1;
  TextMode = mode;
  if (!entering) return;
  FFloodClock.start();
  FFloodDue = 0;
  FBurstLeft = burst;
  FBurstNumber = 0;
  SendBurst();
}

// Burst lines are made as the console takes them, half a queue at a time, so that a burst
// of any length neither fills the daemon's memory nor runs into the output cap.
void TSimConnection::SendBurst() {
  while (FBurstLeft > 0 && FSocket->IsOpen()) {
    const qint64 room = (FDrip ? FDripQueueMax : FMaxOutput) / 2 - Queued();
    if (room < 100) return;  // the rest when the console has taken some
    const long long count = std::min<long long>(FBurstLeft, room / 100);
    QByteArray batch;
    batch.reserve(static_cast<qsizetype>(count) * 100);
    for (long long i = 0; i < count; ++i) {
      batch += QByteArray::fromStdString(line::Text(TTextFeed::FloodText("burst", ++FBurstNumber)));
      batch += "\r\n";
    }
    FBurstLeft -= count;
    SendFramed(batch);
  }
}

void TSimConnection::Flood(int perSecond) {
  if (TextMode != 1 || perSecond <= 0 || !FFloodClock.isValid()) return;
  const long long due = FFloodClock.elapsed() * perSecond / 1000;
  if (due <= FFloodDue) return;
  const long long count = due - FFloodDue;
  FFloodDue = due;
  // A console that does not keep up misses load lines rather than piling up memory here.
  if (Congested()) return;
  QByteArray batch;
  batch.reserve(static_cast<qsizetype>(count) * 100);
  for (long long i = 0; i < count; ++i) {
    batch += QByteArray::fromStdString(line::Text(TTextFeed::FloodText("flood", ++FFloodNumber)));
    batch += "\r\n";
  }
  SendFramed(batch);
}

void TSimConnection::Drop() {
  FBurstLeft = 0;
  FDripTimer.stop();
  FDripQueue.clear();
  FDripSent = 0;
  FSocket->Close();
}
