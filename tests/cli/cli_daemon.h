// SPDX-License-Identifier: GPL-3.0-or-later
// A daemon of the test's own for what quorrad-sim does not do: it answers the access line with
// a fixed greeting written in the pieces given (one piece: one write, one TCP segment), then
// sends nothing unless asked for the map list, and records every byte it receives. It runs a
// QTcpServer on a thread of its own, so that the test may block on a child process.
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QThread>
#include <memory>
#include <mutex>
#include <vector>

class TScriptedDaemon {
 public:
  struct TScript {
    std::vector<QByteArray> Greeting;  // written piece by piece after the access line
    QByteArray MapList;                // the answer to MAPLIST; empty: none ever comes
  };
  explicit TScriptedDaemon(TScript script);
  ~TScriptedDaemon();

  quint16 Port() const { return FPort; }
  // Every byte received so far, over all connections.
  QByteArray Received() const;

  // The INIT and UPDATE lines of a server with two players (user numbers 12 and 13).
  static QByteArray InitLine();
  static QByteArray UpdateLine();

 private:
  void Serve();
  TScript FScript;
  std::unique_ptr<QThread> FThread;
  QEventLoop* FLoop = nullptr;
  mutable std::mutex FLock;
  QByteArray FReceived;
  quint16 FPort = 0;
};

// Waits (up to 10 s) until the daemon has received want.
bool WaitForReceived(const TScriptedDaemon& daemon, const QByteArray& want);
