// SPDX-License-Identifier: GPL-3.0-or-later
// TTestLink: the line transport or the daemon client without a connection. Bytes fed to it
// take the path of data read from the socket, and every read notification is counted, so
// that a test can wait for the client to have read what was sent or look at each read.
#pragma once

#include <functional>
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
using TTestHlds = TTestLink<THlds>;
