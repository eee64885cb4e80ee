// SPDX-License-Identifier: GPL-3.0-or-later
// A daemon of the tests' own for brindlecast-cli, for what the reference daemon never sends
// (control bytes in names, numbers that are none, bad lines on every tick).
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <future>
#include <map>

// What the test's daemon sends: INIT after any access string; every 50 ms its clock lines,
// STATUS and UPDATE, each after the bad lines (so that no line repeats the one before, and
// every UPDATE comes after two rounds of bad lines); the map list on MAPLIST and the text
// lines on TEXT.
struct TDaemonScript {
  QByteArray Name = "Peer";
  QByteArray Status = "{type STATUS} {up 1} {time 600}";
  QByteArray Update = "{type UPDATE} {up 1} {time 600} {data {{map crossfire} {users {}}}}";
  QByteArray MapList = "{type MAPLIST} {data {crossfire bounce}}";
  QList<QByteArray> Text;
  QList<QByteArray> Bad;
  QList<QByteArray> AfterInit;  // once, right after INIT
};

// The test's daemon, on a thread of its own, so that the client may be waited for with the
// blocking runner while the daemon goes on serving it.
class TTickingDaemon : public QThread {
 public:
  explicit TTickingDaemon(TDaemonScript script) : FScript(std::move(script)) {
    std::future<quint16> port = FPort.get_future();
    start();
    Port = port.get();
  }
  ~TTickingDaemon() override {
    quit();
    wait();
  }
  quint16 Port = 0;

 protected:
  void run() override {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    std::map<QTcpSocket*, bool> granted;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        granted[socket] = false;
        QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
          while (socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            if (!granted[socket]) {
              granted[socket] = true;
              Send(socket, "{type INIT} {name " + FScript.Name +
                               "} {ip 127.0.0.1} {port 27015} {max 8} {up 1} {auth 2}");
              for (const QByteArray& once : FScript.AfterInit) Send(socket, once);
            } else if (line == "MAPLIST") {
              Send(socket, FScript.MapList);
            } else if (line == "TEXT") {
              for (const QByteArray& text : FScript.Text) Send(socket, text);
            }
          }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, [&, socket] {
          granted.erase(socket);
          socket->deleteLater();
        });
      }
    });
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] {
      for (const auto& [socket, ok] : granted) {
        if (!ok) continue;
        for (const QByteArray* line : {&FScript.Status, &FScript.Update}) {
          for (const QByteArray& bad : FScript.Bad) Send(socket, bad);
          Send(socket, *line);
        }
      }
    });
    clock.start(50);
    FPort.set_value(server.serverPort());
    exec();
  }

 private:
  static void Send(QTcpSocket* socket, const QByteArray& line) { socket->write(line + "\r\n"); }
  TDaemonScript FScript;
  std::promise<quint16> FPort;
};
