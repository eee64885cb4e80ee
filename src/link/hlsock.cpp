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

namespace {

constexpr std::size_t npos = std::string::npos;

std::size_t FindByte(const std::string& Text, char Byte, std::size_t From) {
  if (From >= Text.size()) return npos;
  const void* Hit = std::memchr(Text.data() + From, Byte, Text.size() - From);
  return Hit ? static_cast<std::size_t>(static_cast<const char*>(Hit) - Text.data()) : npos;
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
int SocketErrorCode(QAbstractSocket::SocketError Error, const QString& Text, bool Unsent) {
  if (Error == QAbstractSocket::RemoteHostClosedError && !Unsent) return 0;
  for (const TSocketErrorCode& E : SocketErrorCodes)
    if (E.Kind == Error &&
        (!E.QtText || Text.contains(QLatin1String(E.QtText), Qt::CaseInsensitive)))
      return E.Code;
  return UnknownSocketError;
}

}  // namespace

THLSock::THLSock(QObject* owner) : QObject(owner), FSocket(new QTcpSocket(this)) {
  connect(FSocket, &QTcpSocket::readyRead, this, &THLSock::ReceiveData);
  connect(FSocket, &QTcpSocket::connected, this, &THLSock::SocketConnected);
  connect(FSocket, &QTcpSocket::disconnected, this, &THLSock::SocketDisconnected);
  connect(FSocket, &QAbstractSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError Error) {
            const QString Text = FSocket->errorString();
            // Lines still waiting to go out when the connection fails: a send failed.
            const bool Unsent = FSocket->bytesToWrite() > 0;
            SocketError(SocketErrorCode(Error, Text, Unsent), Text.toStdString(), Unsent);
          });
}

THLSock::~THLSock() {
  OnReceivedLine = nullptr;
  OnConnect = nullptr;
  OnDisconnect = nullptr;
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
  if (FPort <= 0 || FPort > 65535) {
    SocketError(10049, {});
    return;
  }
  FSocket->connectToHost(QString::fromLatin1(FHost.data(), static_cast<qsizetype>(FHost.size())),
                         static_cast<quint16>(FPort));
}

void THLSock::Close() {
  if (!Active()) return;
  FClosing = true;
  // Lines sent just before closing still go out: Qt writes from its buffer on the next turn
  // of the event loop, and an abort would drop them.
  if (FWasConnected) FSocket->flush();
  FSocket->abort();
  FClosing = false;
  if (FWasConnected) {
    FWasConnected = false;
    // The operator (or the program) ends the connection: what it sent and was not yet handed
    // out is dropped rather than handed out now, which for a long burst would hold the window
    // up inside the very command that ends it, only for the text to be cleared at once.
    FPending.clear();
    FDisconnectPosted = true;
    RaiseDisconnect();
  }
}

int THLSock::SendText(const std::string& text) {
  if (!Connected()) return 0;
  const qint64 Written = FSocket->write(text.data(), static_cast<qint64>(text.size()));
  return Written > 0 ? static_cast<int>(Written) : 0;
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
  std::string Result;
  Result.reserve(text.size());
  std::size_t From = 0;
  std::size_t NextCR = FindByte(text, '\r', 0);
  std::size_t NextLF = FindByte(text, '\n', 0);
  while (NextCR != npos || NextLF != npos) {
    const std::size_t Break = std::min(NextCR, NextLF);
    Result.append(text, From, Break - From);
    From = Break + 1;
    if (Break == NextCR) NextCR = FindByte(text, '\r', From);
    if (Break == NextLF) NextLF = FindByte(text, '\n', From);
  }
  Result.append(text, From, npos);
  return Result;
}

namespace {
const char* ReasonOf(int code) {
  for (const TSocketErrorCode& E : SocketErrorCodes)
    if (E.Code == code) return E.Reason;
  return nullptr;
}
}  // namespace

std::string THLSock::SocketErrorText(int code) {
  std::string Text = "Asynchronous socket error " + std::to_string(code);
  if (const char* Reason = ReasonOf(code)) Text += std::string(": ") + Reason;
  return Text;
}

std::string THLSock::FailedCallText(int code, const std::string& call) {
  const char* Reason = ReasonOf(code);
  return std::string("Windows socket error: ") + (Reason ? Reason : "Unknown error") + " (" +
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
  std::string Message = failedSend ? FailedCallText(code, "send") : SocketErrorText(code);
  if (code == UnknownSocketError && !reason.empty()) Message += ": " + reason;
  Message += WhereText();
  // Reported from the event loop, never from inside Open() or a send that the caller is
  // still busy with; a client destroyed meanwhile reports nothing.
  QMetaObject::invokeMethod(
      this, [Message] { ReportApplicationError(Message); }, Qt::QueuedConnection);
}

void THLSock::SocketConnected() {
  FWasConnected = true;
  ResetReceiveState();
  if (const TSocketNotifyEvent Handler = OnConnect) RunGuarded([&] { Handler(this); });
}

void THLSock::SocketDisconnected() {
  // Close() raises the disconnect itself once the socket has finished closing.
  if (FClosing || !FWasConnected) return;
  FWasConnected = false;
  // Qt is still tidying the socket up when it signals; a handler that opens the next
  // connection at once must find it finished, so the disconnect is raised from the loop.
  FDisconnectPosted = true;
  QMetaObject::invokeMethod(this, &THLSock::RaisePeerDisconnect, Qt::QueuedConnection);
}

// The lines that the peer sent before it closed are handed out before its end is told.
void THLSock::RaisePeerDisconnect() {
  if (!FDisconnectPosted) return;
  const QPointer<THLSock> Alive(this);
  DeliverLines(false);
  if (Alive && FDisconnectPosted) RaiseDisconnect();
}

// Raises the disconnect of the connection that ended, once. Its unfinished last line goes
// with it.
void THLSock::RaiseDisconnect() {
  if (!std::exchange(FDisconnectPosted, false)) return;
  ++FConnectionSerial;
  ResetReceiveState();
  if (const TSocketNotifyEvent Handler = OnDisconnect) RunGuarded([&] { Handler(this); });
}

void THLSock::ReceiveData() {
  RunGuarded([this] {
    ForgetScanOnOutsideChange();
    // Taken in pieces, each cut before the next is read, so that the buffer never holds much
    // more than the longest line however much the daemon sends at once.
    constexpr qint64 Piece = 256 * 1024;
    do {
      const qint64 Available = std::min(FSocket->bytesAvailable(), Piece);
      if (Available > 0) {
        const std::size_t Old = RecvBuffer.size();
        RecvBuffer.resize(Old + static_cast<std::size_t>(Available));
        const qint64 Got = FSocket->read(RecvBuffer.data() + Old, Available);
        RecvBuffer.resize(Old + static_cast<std::size_t>(Got > 0 ? Got : 0));
      }
      CutLines();
      FKnownSize = RecvBuffer.size();
    } while (FSocket->bytesAvailable() > 0);
    TellDroppedLine();
    // Qt does not signal a read again while a read signal is being handled, so a handler's
    // modal loop would hear nothing more. The lines are therefore handed out from the event
    // loop, after the socket's signal has returned.
    if (!FPending.empty() && !FDeliveryPosted) {
      FDeliveryPosted = true;
      QMetaObject::invokeMethod(this, &THLSock::DeliverPending, Qt::QueuedConnection);
    }
  });
}

void THLSock::ReceiveBytes(std::string_view Bytes) {
  ForgetScanOnOutsideChange();
  RecvBuffer.append(Bytes);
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
  RecvBuffer.clear();
  if (RecvBuffer.capacity() > 2 * MaxLineLength) RecvBuffer.shrink_to_fit();
  FFirstLF = FFirstCR = npos;
  FKnownSize = 0;
  FSwallowLF = false;
  FDiscarding = false;
  FDropTold = FDropDue = false;
}

// Removes the first Count bytes of RecvBuffer, which is then searched again from its start.
void THLSock::TakeReceived(std::size_t Count) {
  RecvBuffer.erase(0, Count);
  if (RecvBuffer.capacity() > 2 * MaxLineLength && RecvBuffer.size() <= MaxLineLength)
    RecvBuffer.shrink_to_fit();
  FFirstLF = FFirstCR = npos;
  FKnownSize = 0;
}

// While a too long line is dropped: everything up to its LF goes. True when the LF was found
// and received text follows it.
bool THLSock::DiscardToLineEnd() {
  const std::size_t LF = FindByte(RecvBuffer, '\n', 0);
  if (LF == npos) {
    TakeReceived(RecvBuffer.size());
    return false;
  }
  FDiscarding = false;
  FSwallowLF = false;
  TakeReceived(LF + 1);
  return !RecvBuffer.empty();
}

void THLSock::DropTooLong() {
  if (!std::exchange(FDropTold, true)) FDropDue = true;
}

void THLSock::TellDroppedLine() {
  if (!std::exchange(FDropDue, false)) return;
  if (const TLinkNoticeEvent Handler = OnNotice)
    RunGuarded([&] { Handler(this, LineDroppedText()); });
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
  const std::size_t Size = RecvBuffer.size();
  if (Size == 0 || FFirstLF == Size - 1 || FFirstCR == Size - 1) {
    FSwallowLF = Size > 0 && RecvBuffer.back() == '\r';
    std::string Line = StripLineBreaks(RecvBuffer);
    if (Line.size() > MaxLineLength)
      DropTooLong();
    else
      FPending.push_back(std::move(Line));
    TakeReceived(Size);
    return;
  }
  std::size_t Head = 0;
  while (FFirstCR != npos && FFirstLF != npos) {
    if (FFirstCR - Head > MaxLineLength) {
      DropTooLong();
    } else {
      std::string& Line = FPending.emplace_back(TakeSpareLine());
      Line.append(RecvBuffer, Head, FFirstCR - Head);
    }
    Head = FFirstLF + 1;
    FFirstLF = FindByte(RecvBuffer, '\n', Head);
    if (FFirstCR < Head) FFirstCR = FindByte(RecvBuffer, '\r', Head);
  }
  if (Head > 0) {
    // One move of the rest per read, not one per line.
    RecvBuffer.erase(0, Head);
    if (FFirstLF != npos) FFirstLF -= Head;
    if (FFirstCR != npos) FFirstCR -= Head;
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
void THLSock::DeliverLines(bool TimeSliced) {
  constexpr qint64 SliceMs = 15;
  FDeliveryPosted = false;
  const QPointer<THLSock> Alive(this);
  QElapsedTimer Clock;
  Clock.start();
  std::size_t Count = 0;
  while (!FPending.empty()) {
    if (TimeSliced && ++Count % 32 == 0 && Clock.elapsed() >= SliceMs) {
      if (!FDeliveryPosted) {
        FDeliveryPosted = true;
        QMetaObject::invokeMethod(this, &THLSock::DeliverPending, Qt::QueuedConnection);
      }
      return;
    }
    std::string Line = std::move(FPending.front());
    FPending.pop_front();
    if (const TReceivedLineNotifyEvent Handler = OnReceivedLine) {
      try {
        Handler(this, Line);
      } catch (const std::exception& E) {
        ReportLineError(E.what());
      } catch (...) {
        ReportLineError("Unknown error");
      }
      if (!Alive) return;
    }
    GiveBackLine(std::move(Line));
  }
}

// The error box of a failed line runs a modal loop in which the lines behind it go on being
// decoded; a daemon sending bad lines without end would otherwise open box inside box until
// the stack ran out. So one box is open at a time: the errors behind it are counted, and
// when it closes the latest of them is shown with their count, in a box of its own.
void THLSock::ReportLineError(const std::string& Message) {
  if (FErrorBoxOpen) {
    ++FMoreErrors;
    FLatestError = Message;
    return;
  }
  FErrorBoxOpen = true;
  const QPointer<THLSock> Alive(this);
  ReportApplicationError(Message);
  while (Alive && FMoreErrors > 0) {
    const int More = std::exchange(FMoreErrors, 0) - 1;
    std::string Summary = std::move(FLatestError);
    if (More > 0)
      Summary += "\n... and " + std::to_string(More) + " more error" + (More == 1 ? "" : "s") +
                 " of the same kind";
    ReportApplicationError(Summary);
  }
  if (Alive) FErrorBoxOpen = false;
}

// A few emptied lines are kept for the next ones, so that a stream of lines does not take
// and give back memory for every line. Very long lines are not kept.
std::string THLSock::TakeSpareLine() {
  if (FSpareLines.empty()) return {};
  std::string Line = std::move(FSpareLines.back());
  FSpareLines.pop_back();
  return Line;
}

void THLSock::GiveBackLine(std::string&& Line) {
  constexpr std::size_t MaxSpare = 16;
  constexpr std::size_t MaxSpareCapacity = 64 * 1024;
  if (FSpareLines.size() >= MaxSpare || Line.capacity() > MaxSpareCapacity) return;
  Line.clear();
  FSpareLines.push_back(std::move(Line));
}
