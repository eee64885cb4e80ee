// SPDX-License-Identifier: GPL-3.0-or-later
// TTestLink: the line transport without a connection, and TTestHlds, the daemon client over
// it. Bytes fed to either take the path of data read from the socket, and every read
// notification is counted, so that a test can wait for the client to have read what was sent
// or look at each read.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "link/hlds.h"
#include "link/hlsock.h"

template <class TLink>
class TTestLink : public TLink {
 public:
  using TLink::TLink;

  // Runs Bytes through the transport as one read; their lines are handed out at once.
  void Feed(std::string_view bytes) { this->ReceiveBytes(bytes); }
  // The read notifications of the connection handled so far.
  int Reads() const { return FReads; }
  // Called after each read notification, once the transport has taken the read in.
  std::function<void()> OnAfterRead;

 protected:
  void ReceiveData() override {
    ++FReads;
    TLink::ReceiveData();
    if (OnAfterRead) OnAfterRead();
  }

 private:
  int FReads = 0;
};

using TTestSock = TTestLink<THLSock>;

// The daemon client over a TTestSock of its own, with the same three seams.
class TTestHlds : public THlds {
 public:
  explicit TTestHlds(QObject* owner = nullptr) : TTestHlds(std::make_unique<TTestSock>(), owner) {}

  void Feed(std::string_view bytes) { FSock.Feed(bytes); }
  int Reads() const { return FSock.Reads(); }
  std::function<void()>& OnAfterRead;

 private:
  TTestHlds(std::unique_ptr<TTestSock> sock, QObject* owner)
      : THlds(std::move(sock), owner),
        OnAfterRead(static_cast<TTestSock&>(OwnTransport()).OnAfterRead),
        FSock(static_cast<TTestSock&>(OwnTransport())) {}
  TTestSock& FSock;
};
