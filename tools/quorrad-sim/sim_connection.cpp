#include "sim_connection.h"

#include "line_builder.h"
#include "sim_server.h"
#include "sim_socket.h"
#include "text_feed.h"

namespace {
// A console that sends this much without a line end is not a console.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Load lines wait for a console that has this much unread output.
constexpr qint64 kCongestedBytes = 4 * 1024 * 1024;
}  // namespace

TSimConnection::TSimConnection(int fd, TSimServer& server, bool drip, int graceMs)
    : FSocket(new TSimSocket(fd, this)), FServer(server), FDrip(drip) {
  if (FDrip) FSocket->SetLowDelay();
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

void TSimConnection::SendLine(const std::string& line) {
  QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
  bytes += "\r\n";
  SendFramed(bytes);
}

void TSimConnection::SendFramed(const QByteArray& bytes) {
  if (!FSocket->IsOpen()) return;
  if (!FDrip) {
    FSocket->Write(bytes);
    return;
  }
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
}

bool TSimConnection::Congested() const {
  return FSocket->BytesToWrite() + FDripQueue.size() - FDripSent > kCongestedBytes;
}

void TSimConnection::SetTextMode(int mode, int burst) {
  const bool entering = mode == 1 && TextMode != 1;
  TextMode = mode;
  if (!entering) return;
  FFloodClock.start();
  FFloodDue = 0;
  if (burst <= 0) return;
  QByteArray all;
  all.reserve(static_cast<qsizetype>(burst) * 100);
  for (int i = 1; i <= burst; ++i) {
    all += QByteArray::fromStdString(line::Text(TTextFeed::FloodText("burst", i)));
    all += "\r\n";
  }
  SendFramed(all);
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
  FDripTimer.stop();
  FDripQueue.clear();
  FDripSent = 0;
  FSocket->Close();
}
