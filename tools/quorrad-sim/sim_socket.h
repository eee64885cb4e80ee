// The daemon's side of one TCP connection, on the plain socket: unlike QTcpSocket it keeps
// writing after the console has finished sending (a half-closed connection, as a piped
// netcat leaves it), and reports the connection gone only when writing fails or it is closed.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <functional>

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

 private:
  void CanRead();
  void Flush();
  void Shut();

  int FFd;
  QSocketNotifier* FReadNotifier;
  QSocketNotifier* FWriteNotifier;
  QByteArray FOut;
  bool FClosing = false;
};

// The listening socket; hands every accepted descriptor to OnAccept.
class TSimListener : public QTcpServer {
 public:
  std::function<void(int fd)> OnAccept;

 protected:
  void incomingConnection(qintptr fd) override;
};
