// SPDX-License-Identifier: GPL-3.0-or-later
// A real TCP peer for the link tests: a QTcpServer on 127.0.0.1 with a free port that keeps
// its latest connection, records what arrives on it and sends what a test asks for.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// Runs the event loop until condition holds or timeoutMs have passed; returns condition.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

class TLoopbackServer : public QObject {
 public:
  TLoopbackServer();

  quint16 Port() const { return FServer.serverPort(); }
  // Connections accepted so far.
  int Accepted() const { return FAccepted; }
  // The latest accepted connection (null before the first one or after it was dropped).
  QTcpSocket* Client() const { return FClient; }
  bool WaitForClient(int count = 1) {
    return WaitFor([&] { return FAccepted >= count && FClient; });
  }
  // Writes to the latest connection and hands the bytes to the system at once.
  void Send(const QByteArray& bytes);
  // Closes the latest connection from this side.
  void DropClient();
  // Everything received on the latest connection.
  QByteArray Received;
  bool WaitForReceived(int size) {
    return WaitFor([&] { return Received.size() >= size; });
  }

 private:
  QTcpServer FServer;
  QPointer<QTcpSocket> FClient;
  int FAccepted = 0;
};
