// SPDX-License-Identifier: GPL-3.0-or-later
// What the transport tests share: logs of the lines and errors, connecting to a loopback
// server, reads byte by byte, a modal loop of a test's own, and the loopback fixture.
#pragma once

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/app_error.h"
#include "loopback_server.h"
#include "test_link.h"

using Strings = std::vector<std::string>;

// Lines as THLSock hands them out.
struct TLineLog {
  explicit TLineLog(THLSock& sock) {
    sock.OnReceivedLine = [this](THLSock*, const std::string& line) { Lines.push_back(line); };
  }
  Strings Lines;
};

// Errors that reach the application's handler while the object lives.
struct TErrorLog {
  TErrorLog() {
    FPrevious = SetApplicationErrorHandler(
        [this](const std::string& message) { Errors.push_back(message); });
  }
  ~TErrorLog() { SetApplicationErrorHandler(FPrevious); }
  Strings Errors;
  TErrorHandler FPrevious;
};

// Lets every event posted so far run (queued reports and notifications).
inline void Settle() {
  bool done = false;
  QTimer::singleShot(0, [&done] { done = true; });
  WaitFor([&done] { return done; });
}

inline bool ConnectTo(THLSock& sock, TLoopbackServer& server, int connection = 1) {
  sock.SetHost("127.0.0.1");
  sock.SetPort(server.Port());
  sock.Open();
  return server.WaitForClient(connection) && WaitFor([&] { return sock.Connected(); });
}

inline bool ConnectTo(THlds& hlds, TLoopbackServer& server, int connection = 1) {
  hlds.SetHLServer("127.0.0.1");
  hlds.SetHLport(server.Port());
  hlds.Open();
  return server.WaitForClient(connection) && WaitFor([&] { return hlds.Connected(); });
}

// Sends bytes one at a time, each only after the client has read the one before.
template <class TLink>
bool Drip(TLoopbackServer& server, TLink& sock, const std::string& bytes) {
  bool allRead = true;
  for (const char byte : bytes) {
    const int before = sock.Reads();
    server.Send(QByteArray(1, byte));
    if (!WaitFor([&] { return sock.Reads() > before; })) allRead = false;
  }
  return allRead;
}

// Runs a modal loop of its own, as a dialog does, until done holds (or 10 s have passed).
inline void RunModalUntil(const std::function<bool()>& done) {
  QEventLoop modal;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) modal.quit();
  });
  poll.start(5);
  QTimer::singleShot(10000, &modal, &QEventLoop::quit);
  modal.exec();
}

class LoopbackTest : public ::testing::Test {
 protected:
  TLoopbackServer Server;
  TErrorLog Errors;
};
