// SPDX-License-Identifier: GPL-3.0-or-later
// THLSock: the line-oriented client socket under the daemon client. It collects what the
// connection delivers, cuts complete lines out of it and hands each to OnReceivedLine.
#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QTcpSocket;

class THLSock : public QObject {
  Q_OBJECT
 public:
  using TReceivedLineNotifyEvent = std::function<void(THLSock* Sender, const std::string& Msg)>;
  using TSocketNotifyEvent = std::function<void(THLSock* Sender)>;
  using TLinkNoticeEvent = std::function<void(THLSock* Sender, const std::string& Msg)>;

  // The longest line the daemon may send (its text before the line break). A longer one is
  // dropped up to its line end, so that a daemon cannot make the console hold its memory.
  static constexpr std::size_t MaxLineLength = std::size_t{1} << 20;

  explicit THLSock(QObject* owner = nullptr);
  // Detaches every handler first: a destroyed client raises no disconnect notification.
  ~THLSock() override;

  // Raised once for every line cut from the received data, in order, from the event loop
  // (so a handler may run a modal loop, in which the lines behind it go on arriving).
  TReceivedLineNotifyEvent OnReceivedLine;
  // The socket's connect and disconnect notifications (either side closing).
  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;
  // Something about the connection the operator should know of that is no error: a line
  // that was too long and was dropped (told once per connection).
  TLinkNoticeEvent OnNotice;

  // Received text that has not yet been cut into lines; emptied when a connection opens,
  // so that the rest of an unfinished line never reaches the next connection.
  std::string RecvBuffer;

  // Daemon address; settable while not connected. Changing either while the socket is
  // active raises "Can't change value while socket is active".
  void SetHost(const std::string& host);
  const std::string& Host() const { return FHost; }
  void SetPort(int port);
  int Port() const { return FPort; }

  // Starts an asynchronous connection attempt to Host and Port; ends in OnConnect or in a
  // socket error ("Asynchronous socket error %d", reported through the application's
  // error handler).
  void Open();
  // Off: a failed attempt reports no error (attempts repeated on their own after the first
  // failure was reported). On by default.
  bool ReportErrors = true;
  // Closes the connection; raises OnDisconnect when it was connected. Lines of the
  // connection not yet handed out are dropped: nothing of it follows its disconnect.
  void Close();
  // Whether the connection is established.
  bool Connected() const;
  // Whether an attempt is under way or the connection is up.
  bool Active() const;

  // Sends the bytes once; returns the count handed to the connection, 0 when not connected.
  int SendText(const std::string& text);
  // Bytes sent and still waiting in the connection's own buffer for the network.
  qint64 PendingOutput() const;
  // Waits up to msecs for the pending output to leave; true when none is left. For programs
  // without a window that end right after their last command.
  bool WaitForOutput(int msecs);

  // Text with every CR removed, then every LF.
  static std::string StripLineBreaks(const std::string& text);

  // Lines cut from the received data and not yet handed out.
  std::size_t PendingLineCount() const { return FPending.size(); }
  // Counts the disconnects raised so far: a line whose decoding began before the current
  // count was reached belongs to a connection whose end has been told.
  std::uint64_t ConnectionSerial() const { return FConnectionSerial; }

  // "Asynchronous socket error %d: reason" for a socket error code of ours, reported by
  // notification (a connection attempt that failed).
  static std::string SocketErrorText(int code);
  // "Windows socket error: reason (%d), on API 'call'" for a call of ours that failed (a
  // send that the connection did not take).
  static std::string FailedCallText(int code, const std::string& call);
  // The notice told when a line longer than MaxLineLength was dropped.
  static std::string LineDroppedText();

 protected:
  // Handler of the socket's read notification: takes in what the connection delivered and
  // hands its lines out from the event loop. A subclass may watch the reads through it.
  virtual void ReceiveData();
  // The seam below the socket: bytes take the path of data read from the connection, except
  // that their lines are handed out at once rather than from the event loop. A subclass
  // drives the transport through it without a connection (tests, benchmarks, fuzzing).
  void ReceiveBytes(std::string_view bytes);

 private:
  void ForgetScanOnOutsideChange();
  void ResetReceiveState();
  void TakeReceived(std::size_t count);
  void CutLines();
  bool DiscardToLineEnd();
  void DropTooLong();
  void TellDroppedLine();
  void ReportLineError(const std::string& message);
  void DeliverPending();
  void DeliverLines(bool timeSliced);
  std::string TakeSpareLine();
  void GiveBackLine(std::string&& line);
  void SocketError(int code, const std::string& reason, bool failedSend = false);
  std::string WhereText() const;
  void SocketConnected();
  void SocketDisconnected();
  void RaiseDisconnect();
  void RaisePeerDisconnect();

  QTcpSocket* FSocket = nullptr;
  std::string FHost;
  int FPort = 0;
  // Lines cut from RecvBuffer and not yet handed out; a nested call from a modal loop
  // delivers from here, so no line is delivered twice and none is lost.
  std::deque<std::string> FPending;
  std::vector<std::string> FSpareLines;
  // The first LF and the first CR of RecvBuffer (npos: none) as of the moment when the
  // buffer was FKnownSize bytes long; new data is searched from there on only, so every byte
  // is searched once however the data arrives. A buffer changed from outside (its size no
  // longer FKnownSize) is searched again from its start.
  std::size_t FFirstLF = std::string::npos;
  std::size_t FFirstCR = std::string::npos;
  std::size_t FKnownSize = 0;
  // The last read was delivered whole as one line ending in CR: an LF at the start of the
  // next read is that line's own LF, not the start of another line.
  bool FSwallowLF = false;
  // A delivery of FPending has been posted to the event loop and not yet begun.
  bool FDeliveryPosted = false;
  // The connection is established and its end not yet seen.
  bool FWasConnected = false;
  // The connection has ended and its disconnect is yet to be raised.
  bool FDisconnectPosted = false;
  // Close() is under way: it raises the disconnect itself once the socket is down.
  bool FClosing = false;
  // An error of this connection attempt has been reported; each attempt reports one.
  bool FErrorReported = false;
  // A line longer than MaxLineLength is being dropped until its LF arrives.
  bool FDiscarding = false;
  // A dropped line has been told on this connection; one due to be told.
  bool FDropTold = false;
  bool FDropDue = false;
  // The error box of a failed line is open: the errors of lines decoded behind it are
  // counted, and the latest is shown with their count once it has closed.
  bool FErrorBoxOpen = false;
  int FMoreErrors = 0;
  std::string FLatestError;
  std::uint64_t FConnectionSerial = 0;
};
