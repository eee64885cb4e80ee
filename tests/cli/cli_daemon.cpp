// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_daemon.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <future>

// Runs a scripted TCP server on a thread of its own, so a test can talk to it while blocking. The
// constructor returns once the port and loop are set. The first full line on a connection brings
// the greeting, and each MAPLIST line the map list, if there is one. Bytes from all connections
// gather in FReceived, which tests poll through WaitForReceived.
TScriptedDaemon::TScriptedDaemon(TScript script) : FScript(std::move(script)) {
  std::promise<void> listening;
  FThread.reset(QThread::create([this, &listening] {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    FPort = server.serverPort();
    QObject::connect(&server, &QTcpServer::newConnection, [this, &server] {
      while (QTcpSocket* c = server.nextPendingConnection()) {
        // Shared with the readyRead lambda, so each connection keeps its own unread bytes and is
        // greeted once.
        auto buffer = std::make_shared<QByteArray>();
        auto greeted = std::make_shared<bool>(false);
        QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
        QObject::connect(c, &QTcpSocket::readyRead, c, [this, c, buffer, greeted] {
          const QByteArray bytes = c->readAll();
          {
            const std::lock_guard<std::mutex> guard(FLock);
            FReceived += bytes;
          }
          *buffer += bytes;
          if (!*greeted && buffer->contains('\n')) {
            *greeted = true;
            for (std::size_t i = 0; i < FScript.Greeting.size(); ++i) {
              // Each piece leaves on its own before the next is written.
              if (i > 0) QThread::msleep(100);
              c->write(FScript.Greeting[i]);
              // The sleeps hold up this thread's event loop, so the piece must be flushed here.
              c->waitForBytesWritten(5000);
            }
          }
          qsizetype at;
          while ((at = buffer->indexOf("MAPLIST\n")) >= 0) {
            // Drops everything through the request's 8 bytes; "MAPLI" followed later by "ST\n"
            // still matches.
            buffer->remove(0, at + 8);
            if (!FScript.MapList.isEmpty()) c->write(FScript.MapList);
          }
        });
      }
    });
    QEventLoop loop;
    FLoop = &loop;
    listening.set_value();
    loop.exec();
  }));
  FThread->start();
  listening.get_future().wait();
}

TScriptedDaemon::~TScriptedDaemon() {
  // Queued, so quit runs in the daemon's thread, and only once exec() is handling events.
  QMetaObject::invokeMethod(FLoop, &QEventLoop::quit, Qt::QueuedConnection);
  FThread->wait();
}

QByteArray TScriptedDaemon::Received() const {
  const std::lock_guard<std::mutex> guard(FLock);
  return FReceived;
}

QByteArray TScriptedDaemon::InitLine() {
  return "{type INIT} {name {Quiet Server}} {ip 127.0.0.1} {port 27015} {up 1} {max 16} "
         "{auth 2}\r\n";
}

QByteArray TScriptedDaemon::UpdateLine() {
  return "{type UPDATE} {up 1} {time 1800} {data {{vote 0} {map crossfire} {users {{Red Fox} "
         "Owl}} {pings {231 80}} {frags {16 -1}} {times {1:27:14 09:36}} {ips "
         "{77.62.207.193:27005 57.167.88.149:27006}} {userid {12 13}} {wonid {544719959 "
         "171121639}}}}\r\n";
}

bool WaitForReceived(const TScriptedDaemon& daemon, const QByteArray& want) {
  QDeadlineTimer deadline(10000);
  while (!daemon.Received().contains(want) && !deadline.hasExpired()) QThread::msleep(20);
  // Looks once more, for bytes that came during the last sleep.
  return daemon.Received().contains(want);
}
