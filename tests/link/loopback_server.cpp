// The loopback peer of the link tests and the event-loop wait they share.
#include "loopback_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs) {
  const QDeadlineTimer Deadline(TimeoutMs);
  // A ticking timer wakes the loop so the condition is checked even when nothing arrives.
  QTimer Tick;
  Tick.start(5);
  while (!Condition()) {
    if (Deadline.hasExpired()) return Condition();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

TLoopbackServer::TLoopbackServer() {
  connect(&FServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* Socket = FServer.nextPendingConnection()) {
      ++FAccepted;
      FClient = Socket;
      Received.clear();
      connect(Socket, &QTcpSocket::readyRead, this, [this, Socket] {
        if (Socket == FClient) Received += Socket->readAll();
      });
    }
  });
  FServer.listen(QHostAddress::LocalHost, 0);
}

void TLoopbackServer::Send(const QByteArray& Bytes) {
  if (!FClient) return;
  FClient->write(Bytes);
  FClient->flush();
}

void TLoopbackServer::DropClient() {
  if (!FClient) return;
  FClient->disconnectFromHost();
  FClient = nullptr;
}
