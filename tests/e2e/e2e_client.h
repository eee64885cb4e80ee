// SPDX-License-Identifier: GPL-3.0-or-later
// A console's daemon client on loopback for the end-to-end tests: a real THlds connected to
// a running quorrad-sim, with everything it raises (and every reported error) kept in one
// ordered list, and a polling wait that keeps the event loop turning.
#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "link/hlds.h"

// Turns the event loop until cond holds or timeoutMs has passed; returns cond's last value.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

// A bare TCP peer for what the console's client would hide: it keeps every byte it gets.
class TRawConsole {
 public:
  TRawConsole();
  // Connects to the daemon on loopback, waiting up to 10 s.
  bool Connect(quint16 port);
  QTcpSocket Socket;
  QByteArray Got;
};

struct TE2eEvent {
  enum TType { Parse, Text, Maps, Error, Disconnect } Type = Parse;
  TMsgType Kind = mtNone;  // Parse
  TServer Server;          // Parse: the record passed with the event
  std::string Msg;         // Text and Error
  bool Log = false;        // Text
  bool Sb = false;         // Text
  std::vector<std::string> MapList;
};

class TE2eClient {
 public:
  // Connects to the daemon on loopback and sends the access string as soon as the
  // connection is open, as the console does.
  TE2eClient(quint16 port, const std::string& access);
  ~TE2eClient();
  TE2eClient(const TE2eClient&) = delete;
  TE2eClient& operator=(const TE2eClient&) = delete;

  THlds Hlds;
  std::vector<TE2eEvent> Events;

  // A position in Events; the queries below look only at events from there on.
  std::size_t Mark() const { return Events.size(); }
  // The first (or last) parse event of that kind from mark on; nullptr when none.
  const TE2eEvent* FirstParse(TMsgType kind, std::size_t mark = 0) const;
  const TE2eEvent* LastParse(TMsgType kind, std::size_t mark = 0) const;
  // Texts from mark on.
  std::vector<const TE2eEvent*> Texts(std::size_t mark = 0) const;
  std::size_t Count(TE2eEvent::TType type, std::size_t mark = 0) const;
  std::size_t CountParse(TMsgType kind, std::size_t mark = 0) const;
  // Waits for the INIT and for the first player table after it.
  bool WaitReady();
  // Whether the answer to a STATS command (a status-bar text "CPU ...") has come since mark.
  // Its text always differs, and the daemon sends it after whatever it sent in answer to the
  // commands given before it.
  bool StatsAnswered(std::size_t mark) const;

 private:
  TErrorHandler FPreviousHandler;
};
