// SPDX-License-Identifier: GPL-3.0-or-later
// The daemon's side of one TCP connection, on the plain socket: unlike QTcpSocket it keeps
// writing after the console has finished sending (a half-closed connection, as a piped
// netcat leaves it), and reports the connection gone only when writing fails or it is closed.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

class QSocketNotifier;

class TSimSocket : public QObject {
  Q_OBJECT
 public:
  // Takes over the connected socket descriptor.
  TSimSocket(int fd, QObject* parent);
  ~TSimSocket() override;

  bool IsOpen() const { return FFd >= 0 && !FClosing; }
  // Queues the bytes and sends as much as the connection takes at once.
  void Write(const QByteArray& bytes);
  qint64 BytesToWrite() const { return FOut.size(); }
  // Sends small writes at once instead of gathering them.
  void SetLowDelay();
  QHostAddress LocalAddress() const;
  // "address:port" of the console, for the log.
  const std::string& Peer() const { return FPeer; }
  // Closes after the queued bytes have gone out.
  void Close();
  // Closes at once, dropping the queue.
  void Abort();

 signals:
  void Received(const QByteArray& bytes);
  // The console has finished sending; the connection may still take our lines.
  void PeerFinished();
  // The connection is gone; raised once.
  void Closed();
  // Queued bytes have gone out since the connection could take no more.
  void Drained();

 private:
  void CanRead();
  void Flush();
  void Shut();

  int FFd;
  QSocketNotifier* FReadNotifier;
  QSocketNotifier* FWriteNotifier;
  QByteArray FOut;
  bool FClosing = false;
  std::string FPeer;
};

// The listening socket, on the plain socket as well; hands every accepted descriptor to
// OnAccept. When the process has no descriptor left, it stops listening for new connections
// (they wait in the queue) until Resume() is called or a moment has passed, rather than
// being woken again and again for a connection that it cannot take.
class TSimListener : public QObject {
 public:
  TSimListener();
  ~TSimListener() override;
  std::function<void(int fd)> OnAccept;

  // False with the reason on failure.
  bool Listen(const QHostAddress& address, quint16 port, QString& error);
  QHostAddress Address() const;
  quint16 Port() const;
  // A descriptor may be free again: accepting is tried at once.
  void Resume();

 private:
  void CanAccept();
  void Pause();

  int FFd = -1;
  QSocketNotifier* FNotifier = nullptr;
  QTimer FRetry;
  bool FPaused = false;
};
