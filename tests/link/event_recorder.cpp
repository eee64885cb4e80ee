// SPDX-License-Identifier: GPL-3.0-or-later
// Recording of a daemon client's events for the tests.
#include "event_recorder.h"

// Turns a THlds client's signals and the application's error reports into one list of texts, in
// the order they arrive, for tests to compare. The constructor hooks in, the destructor unhooks,
// and the two readers copy out of the shared list.
TEventRecorder::TEventRecorder(THlds& hlds) {
  FConnections = {
      QObject::connect(&hlds, &THlds::MessageParsed,
                       [this](TMsgType kind, const TServer& Server) {
                         FEvents.push_back({"parse " + std::to_string(kind), Server});
                       }),
      QObject::connect(
          &hlds, &THlds::TextReceived,
          [this](const std::string& Msg, bool Log, bool Sb) {
            FEvents.push_back(
                {"text " + Msg + " log=" + std::to_string(Log) + " sb=" + std::to_string(Sb), {}});
          }),
      QObject::connect(&hlds, &THlds::MapListReceived,
                       [this](const std::vector<std::string>& maps) {
                         std::string joined;
                         for (std::size_t i = 0; i < maps.size(); ++i)
                           joined += (i ? "|" : "") + maps[i];
                         FEvents.push_back({"maps " + joined, {}});
                       }),
  };
  // The error handler is application-wide, so the one it replaces is kept for the destructor.
  FPrevious = SetApplicationErrorHandler([this](const std::string& message) {
    FEvents.push_back({"error " + message, {}});
  });
}

TEventRecorder::~TEventRecorder() {
  for (const QMetaObject::Connection& c : FConnections) QObject::disconnect(c);
  // The installed handler captures this object and must not outlive it. Recorders that overlap
  // have to be destroyed in reverse order, or an outdated handler comes back.
  SetApplicationErrorHandler(FPrevious);
}

std::vector<std::string> TEventRecorder::Names() const {
  std::vector<std::string> result;
  for (const TRecordedEvent& e : FEvents) result.push_back(e.What);
  return result;
}

// Drops the six characters of the "error " prefix, so "error lost" gives "lost".
std::vector<std::string> TEventRecorder::Errors() const {
  std::vector<std::string> result;
  for (const TRecordedEvent& e : FEvents)
    if (e.What.starts_with("error ")) result.push_back(e.What.substr(6));
  return result;
}
