// SPDX-License-Identifier: GPL-3.0-or-later
// Records what a daemon client raises (parsed messages with their record, texts, map lists)
// and what reaches the application's error handler, in one ordered list for the tests.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "link/hlds.h"

struct TRecordedEvent {
  std::string What;  // "parse 2", "text <msg> log=1 sb=0", "maps a|b", "error <text>"
  TServer Server;    // the record passed with a parse event
};

class TEventRecorder {
 public:
  // Attaches to hlds and installs itself as the application's error handler.
  explicit TEventRecorder(THlds& hlds);
  ~TEventRecorder();

  std::vector<std::string> Names() const;
  const std::vector<TRecordedEvent>& Events() const { return FEvents; }
  std::vector<std::string> Errors() const;
  void Clear() { FEvents.clear(); }

 private:
  std::vector<TRecordedEvent> FEvents;
  TErrorHandler FPrevious;
  std::vector<QMetaObject::Connection> FConnections;
};
