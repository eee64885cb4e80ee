// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback peer of the link tests and the event-loop wait they share.
#include "loopback_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // A ticking timer wakes the loop so the condition is checked even when nothing arrives.
  QTimer tick;
  tick.start(5);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

TLoopbackServer::TLoopbackServer() {
  connect(&FServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
      ++FAccepted;
      FClient = socket;
      Received.clear();
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == FClient) Received += socket->readAll();
      });
    }
  });
  FServer.listen(QHostAddress::LocalHost, 0);
}

void TLoopbackServer::Send(const QByteArray& bytes) {
  if (!FClient) return;
  FClient->write(bytes);
  FClient->flush();
}

void TLoopbackServer::DropClient() {
  if (!FClient) return;
  FClient->disconnectFromHost();
  FClient = nullptr;
}
