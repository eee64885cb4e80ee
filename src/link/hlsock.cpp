// SPDX-License-Identifier: GPL-3.0-or-later
// The line transport: cutting received data into lines, delivering them one by one (also to
// a handler that runs a nested event loop), and the socket's notifications and errors.
#include "link/hlsock.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/app_error.h"
#include "core/log_categories.h"

namespace {

constexpr std::size_t npos = std::string::npos;

std::size_t FindByte(const std::string& text, char byte, std::size_t from) {
  if (from >= text.size()) return npos;
  // A byte search within the text's own length: no terminator is looked for.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
}

// The socket errors the operator may see: Qt's kind of error, the number shown in
// "Asynchronous socket error %d" and the reason in words. The numbers are the well-known
// Winsock ones, so that a number can be looked up anywhere. Qt folds several causes into
// NetworkError; the rows with a text tell them apart by Qt's own description, and the first
// matching row wins.
struct TSocketErrorCode {
  QAbstractSocket::SocketError Kind;
  const char* QtText;  // part of Qt's description that selects the row; null: any
  int Code;
  const char* Reason;
};
constexpr std::array<TSocketErrorCode, 15> SocketErrorCodes{{
    {QAbstractSocket::SocketAccessError, nullptr, 10013, "Permission denied"},
    {QAbstractSocket::OperationError, nullptr, 10022, "Invalid argument"},
    {QAbstractSocket::UnfinishedSocketOperationError, nullptr, 10036, "Operation now in progress"},
    {QAbstractSocket::UnsupportedSocketOperationError, nullptr, 10045, "Operation not supported"},
    {QAbstractSocket::AddressInUseError, nullptr, 10048, "Address already in use"},
    {QAbstractSocket::SocketAddressNotAvailableError, nullptr, 10049,
     "Cannot assign requested address"},
    {QAbstractSocket::NetworkError, "Network unreachable", 10051, "Network is unreachable"},
    {QAbstractSocket::NetworkError, "Host unreachable", 10065, "Host unreachable"},
    {QAbstractSocket::NetworkError, "timed out", 10060, "Connection timed out"},
    {QAbstractSocket::NetworkError, nullptr, 10053, "Connection aborted"},
    {QAbstractSocket::RemoteHostClosedError, nullptr, 10054, "Connection reset by peer"},
    {QAbstractSocket::SocketResourceError, nullptr, 10055, "No buffer space available"},
    {QAbstractSocket::SocketTimeoutError, nullptr, 10060, "Connection timed out"},
    {QAbstractSocket::ConnectionRefusedError, nullptr, 10061, "Connection refused"},
    {QAbstractSocket::HostNotFoundError, nullptr, 11001, "Host not found"},
}};
constexpr int UnknownSocketError = 10000;

// Our number for a socket error; 0 for the peer closing the connection, which is a
// disconnect and not an error, unless lines were still waiting to be sent: then a send
// failed.
int SocketErrorCode(QAbstractSocket::SocketError error, const QString& text, bool unsent) {
  if (error == QAbstractSocket::RemoteHostClosedError && !unsent) return 0;
  for (const TSocketErrorCode& e : SocketErrorCodes)
    if (e.Kind == error &&
        (!e.QtText || text.contains(QLatin1String(e.QtText), Qt::CaseInsensitive)))
      return e.Code;
  return UnknownSocketError;
}

}  // namespace

THLSock::THLSock(QObject* owner) : QObject(owner), FSocket(new QTcpSocket(this)) {
  connect(FSocket, &QTcpSocket::readyRead, this, &THLSock::ReceiveData);
  connect(FSocket, &QTcpSocket::connected, this, &THLSock::SocketConnected);
  connect(FSocket, &QTcpSocket::disconnected, this, &THLSock::SocketDisconnected);
  connect(FSocket, &QAbstractSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError error) {
            const QString text = FSocket->errorString();
            // Lines still waiting to go out when the connection fails: a send failed.
            const bool unsent = FSocket->bytesToWrite() > 0;
            SocketError(SocketErrorCode(error, text, unsent), text.toStdString(), unsent);
          });
}

THLSock::~THLSock() {
  OnReceivedLine = nullptr;
  OnConnect = nullptr;
  OnDisconnect = nullptr;
  OnNotice = nullptr;
  OnSocketError = nullptr;
  OnClosedLine = nullptr;
  // The socket's destructor aborts the connection and signals it; nobody may hear that.
  QObject::disconnect(FSocket, nullptr, this, nullptr);
  delete FSocket;
  FSocket = nullptr;
}

void THLSock::SetHost(const std::string& host) {
  if (host == FHost) return;
  if (Active()) throw EBrindlecastError("Can't change value while socket is active");
  FHost = host;
}

void THLSock::SetPort(int port) {
  if (port == FPort) return;
  if (Active()) throw EBrindlecastError("Can't change value while socket is active");
  FPort = port;
}

bool THLSock::Connected() const { return FSocket->state() == QAbstractSocket::ConnectedState; }

bool THLSock::Active() const { return FSocket->state() != QAbstractSocket::UnconnectedState; }

void THLSock::Open() {
  if (Active()) return;
  // The end of the previous connection is told before the next one begins; its handler may
  // have opened the next one already.
  if (FDisconnectPosted) {
    RaisePeerDisconnect();
    if (Active()) return;
  }
  FErrorReported = false;
  FLastFailure.clear();
  if (FPort <= 0 || FPort > 65535) {
    SocketError(10049, {});
    return;
  }
  qCDebug(lcLink).nospace() << "connecting to " << FHost.c_str() << ":" << FPort;
  FSocket->connectToHost(QString::fromLatin1(FHost.data(), static_cast<qsizetype>(FHost.size())),
                         static_cast<quint16>(FPort));
}

void THLSock::Close() {
  if (!Active()) return;
  qCDebug(lcLink).nospace() << "closing the connection to " << FHost.c_str() << ":" << FPort;
  FClosing = true;
  if (FWasConnected) {
    // Lines sent just before closing still go out: Qt writes from its buffer on the next
    // turn of the event loop, and an abort would drop them.
    FSocket->flush();
    // What Qt has taken from the connection already was received as well.
    ReadSocket(false);
  }
  FSocket->abort();
  FClosing = false;
  if (FWasConnected) {
    FWasConnected = false;
    // The operator (or the program) ends the connection: every line it sent that was read
    // goes to OnClosedLine now, before its end is told; nothing of it follows.
    HandOutClosedLines();
    FDisconnectPosted = true;
    RaiseDisconnect();
  }
}

int THLSock::SendText(const std::string& text) {
  if (!Connected()) return 0;
  const qint64 written = FSocket->write(text.data(), static_cast<qint64>(text.size()));
  return written > 0 ? static_cast<int>(written) : 0;
}

qint64 THLSock::PendingOutput() const { return Connected() ? FSocket->bytesToWrite() : 0; }

bool THLSock::WaitForOutput(int msecs) {
  QDeadlineTimer deadline(msecs);
  while (Connected() && FSocket->bytesToWrite() > 0) {
    if (deadline.hasExpired()) return false;
    FSocket->waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
  return PendingOutput() == 0;
}

std::string THLSock::StripLineBreaks(const std::string& text) {
  // Copies the runs between line breaks whole; a line holds few breaks.
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  std::size_t nextCR = FindByte(text, '\r', 0);
  std::size_t nextLF = FindByte(text, '\n', 0);
  while (nextCR != npos || nextLF != npos) {
    const std::size_t lineBreak = std::min(nextCR, nextLF);
    result.append(text, from, lineBreak - from);
    from = lineBreak + 1;
    if (lineBreak == nextCR) nextCR = FindByte(text, '\r', from);
    if (lineBreak == nextLF) nextLF = FindByte(text, '\n', from);
  }
  result.append(text, from, npos);
  return result;
}

namespace {
const char* ReasonOf(int code) {
  for (const TSocketErrorCode& e : SocketErrorCodes)
    if (e.Code == code) return e.Reason;
  return nullptr;
}
}  // namespace

std::string THLSock::SocketErrorText(int code) {
  std::string text = "Asynchronous socket error " + std::to_string(code);
  if (const char* reason = ReasonOf(code)) text += std::string(": ") + reason;
  return text;
}

std::string THLSock::FailedCallText(int code, const std::string& call) {
  const char* reason = ReasonOf(code);
  return std::string("Windows socket error: ") + (reason ? reason : "Unknown error") + " (" +
         std::to_string(code) + "), on API '" + call + "'";
}

std::string THLSock::LineDroppedText() {
  return "A line from the daemon longer than 1 MiB (" + std::to_string(MaxLineLength) +
         " bytes) was dropped";
}

// Which daemon an error is about.
std::string THLSock::WhereText() const {
  return " (host " + FHost + ", port " + std::to_string(FPort) + ")";
}

void THLSock::SocketError(int code, const std::string& reason, bool failedSend) {
  if (code == 0 || FErrorReported) return;
  FErrorReported = true;
  if (OnSocketError) {
    const char* known = ReasonOf(code);
    const std::string words = known ? known : reason;
    QMetaObject::invokeMethod(
        this,
        [this, words] {
          if (const TLinkNoticeEvent handler = OnSocketError)
            RunGuarded([&] { handler(this, words); });
        },
        Qt::QueuedConnection);
  }
  const char* failure = ReasonOf(code);
  FLastFailure = failure ? failure : reason.empty() ? "Unknown error" : reason;
  qCDebug(lcLink).nospace() << "socket error " << code << " (" << FLastFailure.c_str() << ")";
  if (!ReportErrors) return;
  std::string message = failedSend ? FailedCallText(code, "send") : SocketErrorText(code);
  if (code == UnknownSocketError && !reason.empty()) message += ": " + reason;
  message += WhereText();
  // Reported from the event loop, never from inside Open() or a send that the caller is
  // still busy with; a client destroyed meanwhile reports nothing.
  QMetaObject::invokeMethod(
      this, [message] { ReportApplicationError(message); }, Qt::QueuedConnection);
}

void THLSock::SocketConnected() {
  qCDebug(lcLink).nospace() << "connected to " << FHost.c_str() << ":" << FPort;
  FWasConnected = true;
  ResetReceiveState();
  if (const TSocketNotifyEvent handler = OnConnect) RunGuarded([&] { handler(this); });
}

void THLSock::SocketDisconnected() {
  // Close() raises the disconnect itself once the socket has finished closing.
  if (FClosing || !FWasConnected) return;
  qCDebug(lcLink).nospace() << "the daemon at " << FHost.c_str() << ":" << FPort
                            << " closed the connection";
  FWasConnected = false;
  // Qt is still tidying the socket up when it signals; a handler that opens the next
  // connection at once must find it finished, so the disconnect is raised from the loop.
  FDisconnectPosted = true;
  QMetaObject::invokeMethod(this, &THLSock::RaisePeerDisconnect, Qt::QueuedConnection);
}

// The lines that the peer sent before it closed are handed out before its end is told.
void THLSock::RaisePeerDisconnect() {
  if (!FDisconnectPosted) return;
  const QPointer<THLSock> alive(this);
  // Also what was left in Qt's buffer while reading waited for the pending lines.
  ReadSocket(false);
  DeliverLines(false);
  if (alive && FDisconnectPosted) RaiseDisconnect();
}

// Raises the disconnect of the connection that ended, once. Its unfinished last line goes
// with it.
void THLSock::RaiseDisconnect() {
  if (!std::exchange(FDisconnectPosted, false)) return;
  ++FConnectionSerial;
  ResetReceiveState();
  if (const TSocketNotifyEvent handler = OnDisconnect) RunGuarded([&] { handler(this); });
}

void THLSock::ReceiveData() {
  RunGuarded([this] {
    ReadSocket(true);
    // Qt does not signal a read again while a read signal is being handled, so a handler's
    // modal loop would hear nothing more. The lines are therefore handed out from the event
    // loop, after the socket's signal has returned.
    if (!FPending.empty() && !FDeliveryPosted) {
      FDeliveryPosted = true;
      QMetaObject::invokeMethod(this, &THLSock::DeliverPending, Qt::QueuedConnection);
    }
  });
}

// Takes in what Qt has read from the connection, in pieces, each cut before the next is read,
// so that the buffer never holds much more than the longest line however much the daemon
// sends at once. Bounded (a read notification), it stops at a bound of the pending lines and
// leaves the rest in Qt's buffer, which then stops reading the connection; unbounded (the
// connection is ending), it takes all that Qt holds.
void THLSock::ReadSocket(bool bounded) {
  // Outside a read notification an empty read is no read at all.
  if (!bounded && FSocket->bytesAvailable() <= 0) return;
  ForgetScanOnOutsideChange();
  do {
    if (bounded && PendingFull()) {
      // Qt stops reading the connection once its buffer holds a piece: the pause reaches
      // the daemon as TCP's own back-pressure.
      if (!FReadPaused)
        qCDebug(lcLink) << "reading paused:" << FPending.size() << "lines of" << FPendingBytes
                        << "bytes wait to be handled";
      FReadPaused = true;
      FSocket->setReadBufferSize(static_cast<qint64>(ReadPiece));
      break;
    }
    const qint64 available = std::min(FSocket->bytesAvailable(), static_cast<qint64>(ReadPiece));
    if (available > 0) {
      const std::size_t old = RecvBuffer.size();
      RecvBuffer.resize(old + static_cast<std::size_t>(available));
      const qint64 got = FSocket->read(RecvBuffer.data() + old, available);
      RecvBuffer.resize(old + static_cast<std::size_t>(got > 0 ? got : 0));
    }
    CutLines();
    FKnownSize = RecvBuffer.size();
  } while (FSocket->bytesAvailable() > 0);
  TellDroppedLine();
}

bool THLSock::PendingFull() const {
  return FPending.size() >= MaxPendingLines || FPendingBytes >= MaxPendingBytes;
}

// Half of the bound handed out: what waits in Qt's buffer is read again, from the event loop,
// and Qt goes on reading the connection.
void THLSock::ResumeReading() {
  if (!FReadPaused || FPending.size() > MaxPendingLines / 2 || FPendingBytes > MaxPendingBytes / 2)
    return;
  FReadPaused = false;
  qCDebug(lcLink) << "reading resumed";
  // Unlimited again, Qt reads the connection as it has data.
  FSocket->setReadBufferSize(0);
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!FReadPaused && FSocket->bytesAvailable() > 0) ReceiveData();
      },
      Qt::QueuedConnection);
}

void THLSock::PushPending(std::string&& line) {
  FPendingBytes += line.size();
  FPending.push_back(std::move(line));
}

std::string THLSock::PopPending() {
  std::string line = std::move(FPending.front());
  FPending.pop_front();
  FPendingBytes -= line.size();
  ResumeReading();
  return line;
}

// The lines of a connection closed here: no handler of the connection is raised for them any
// more, and an error in one is nobody's to see (its connection is gone).
void THLSock::HandOutClosedLines() {
  const TReceivedLineNotifyEvent handler = OnClosedLine;
  const QPointer<THLSock> alive(this);
  while (alive && !FPending.empty()) {
    std::string line = PopPending();
    if (handler) {
      try {
        handler(this, line);
      } catch (...) {
      }
    }
    if (alive) GiveBackLine(std::move(line));
  }
}

void THLSock::ReceiveBytes(std::string_view bytes) {
  ForgetScanOnOutsideChange();
  RecvBuffer.append(bytes);
  CutLines();
  FKnownSize = RecvBuffer.size();
  TellDroppedLine();
  DeliverLines(false);
}

void THLSock::ForgetScanOnOutsideChange() {
  if (RecvBuffer.size() == FKnownSize) return;
  FFirstLF = FFirstCR = npos;
  FKnownSize = 0;
}

// A connection starts and ends with nothing received: no fragment of one reaches the next.
void THLSock::ResetReceiveState() {
  FPending.clear();
  FPendingBytes = 0;
  FReadPaused = false;
  FSocket->setReadBufferSize(0);
  RecvBuffer.clear();
  if (RecvBuffer.capacity() > 2 * MaxLineLength) RecvBuffer.shrink_to_fit();
  FFirstLF = FFirstCR = npos;
  FKnownSize = 0;
  FSwallowLF = false;
  FDiscarding = false;
  FDropTold = FDropDue = false;
}

// Removes the first count bytes of RecvBuffer, which is then searched again from its start.
void THLSock::TakeReceived(std::size_t count) {
  RecvBuffer.erase(0, count);
  if (RecvBuffer.capacity() > 2 * MaxLineLength && RecvBuffer.size() <= MaxLineLength)
    RecvBuffer.shrink_to_fit();
  FFirstLF = FFirstCR = npos;
  FKnownSize = 0;
}

// While a too long line is dropped: everything up to its LF goes. True when the LF was found
// and received text follows it.
bool THLSock::DiscardToLineEnd() {
  const std::size_t lf = FindByte(RecvBuffer, '\n', 0);
  if (lf == npos) {
    TakeReceived(RecvBuffer.size());
    return false;
  }
  FDiscarding = false;
  FSwallowLF = false;
  TakeReceived(lf + 1);
  return !RecvBuffer.empty();
}

void THLSock::DropTooLong() {
  if (!std::exchange(FDropTold, true)) FDropDue = true;
}

void THLSock::TellDroppedLine() {
  if (!std::exchange(FDropDue, false)) return;
  if (const TLinkNoticeEvent handler = OnNotice)
    RunGuarded([&] { handler(this, LineDroppedText()); });
}

// Moves every complete line from RecvBuffer to FPending. A buffer whose first LF or first CR
// is its last byte is one line (it may end in CR LF, LF CR, CR or LF), and so is an empty
// buffer. Otherwise each line runs up to the first CR and is consumed through the first LF,
// as long as the buffer holds both; the rest waits for more data.
void THLSock::CutLines() {
  if (FDiscarding && !DiscardToLineEnd()) return;
  // A CR LF pair split between two reads, after a read that held just that line.
  if (std::exchange(FSwallowLF, false) && !RecvBuffer.empty() && RecvBuffer.front() == '\n') {
    RecvBuffer.erase(0, 1);
    FFirstLF = FFirstCR = npos;
    FKnownSize = 0;
  }
  if (FFirstLF == npos) FFirstLF = FindByte(RecvBuffer, '\n', FKnownSize);
  if (FFirstCR == npos) FFirstCR = FindByte(RecvBuffer, '\r', FKnownSize);
  const std::size_t size = RecvBuffer.size();
  if (size == 0 || FFirstLF == size - 1 || FFirstCR == size - 1) {
    FSwallowLF = size > 0 && RecvBuffer.back() == '\r';
    std::string line = StripLineBreaks(RecvBuffer);
    if (line.size() > MaxLineLength)
      DropTooLong();
    else
      PushPending(std::move(line));
    TakeReceived(size);
    return;
  }
  std::size_t head = 0;
  while (FFirstCR != npos && FFirstLF != npos) {
    if (FFirstCR - head > MaxLineLength) {
      DropTooLong();
    } else {
      std::string line = TakeSpareLine();
      line.append(RecvBuffer, head, FFirstCR - head);
      PushPending(std::move(line));
    }
    head = FFirstLF + 1;
    FFirstLF = FindByte(RecvBuffer, '\n', head);
    if (FFirstCR < head) FFirstCR = FindByte(RecvBuffer, '\r', head);
  }
  if (head > 0) {
    // One move of the rest per read, not one per line.
    RecvBuffer.erase(0, head);
    if (FFirstLF != npos) FFirstLF -= head;
    if (FFirstCR != npos) FFirstCR -= head;
  }
  // An unfinished line that has grown beyond the longest line and its CR LF is dropped now,
  // and the rest of it as it comes, up to its LF.
  if (RecvBuffer.size() > MaxLineLength + 2) {
    DropTooLong();
    FDiscarding = true;
    TakeReceived(RecvBuffer.size());
  }
}

// Hands out the cut lines in order. Each line leaves the queue before its handler runs, so a
// nested loop inside the handler goes on with the next line and no line is delivered twice.
// A handler's error is reported and ends that line only; the lines behind it follow.
void THLSock::DeliverPending() { DeliverLines(true); }

// Hands the pending lines to OnReceivedLine, in order, each line leaving the queue before
// its handler runs. From the event loop a turn hands out lines for a few milliseconds only
// and leaves the rest to the next turn, so that a burst of thousands of lines does not hold
// up the timer and the painting behind it.
void THLSock::DeliverLines(bool timeSliced) {
  constexpr qint64 sliceMs = 15;
  FDeliveryPosted = false;
  const QPointer<THLSock> alive(this);
  QElapsedTimer clock;
  clock.start();
  std::size_t count = 0;
  while (!FPending.empty()) {
    if (timeSliced && ++count % 32 == 0 && clock.elapsed() >= sliceMs) {
      if (!FDeliveryPosted) {
        FDeliveryPosted = true;
        QMetaObject::invokeMethod(this, &THLSock::DeliverPending, Qt::QueuedConnection);
      }
      return;
    }
    std::string line = PopPending();
    if (const TReceivedLineNotifyEvent handler = OnReceivedLine) {
      try {
        handler(this, line);
      } catch (const std::exception& e) {
        ReportLineError(e.what());
      } catch (...) {
        ReportLineError("Unknown error");
      }
      if (!alive) return;
    }
    GiveBackLine(std::move(line));
  }
}

// The error box of a failed line runs a modal loop in which the lines behind it go on being
// decoded; a daemon sending bad lines without end would otherwise open box inside box until
// the stack ran out. So one box is open at a time: the errors behind it are counted, and
// when it closes the latest of them is shown with their count, in a box of its own.
void THLSock::ReportLineError(const std::string& message) {
  if (FErrorBoxOpen) {
    ++FMoreErrors;
    FLatestError = message;
    return;
  }
  FErrorBoxOpen = true;
  const QPointer<THLSock> alive(this);
  ReportApplicationError(message);
  while (alive && FMoreErrors > 0) {
    const int more = std::exchange(FMoreErrors, 0) - 1;
    std::string summary = std::move(FLatestError);
    if (more > 0)
      summary += "\n... and " + std::to_string(more) + " more error" + (more == 1 ? "" : "s") +
                 " of the same kind";
    ReportApplicationError(summary);
  }
  if (alive) FErrorBoxOpen = false;
}

// A few emptied lines are kept for the next ones, so that a stream of lines does not take
// and give back memory for every line. Very long lines are not kept.
std::string THLSock::TakeSpareLine() {
  if (FSpareLines.empty()) return {};
  std::string line = std::move(FSpareLines.back());
  FSpareLines.pop_back();
  return line;
}

void THLSock::GiveBackLine(std::string&& line) {
  constexpr std::size_t maxSpare = 16;
  constexpr std::size_t maxSpareCapacity = 64 * 1024;
  if (FSpareLines.size() >= maxSpare || line.capacity() > maxSpareCapacity) return;
  line.clear();
  FSpareLines.push_back(std::move(line));
}
