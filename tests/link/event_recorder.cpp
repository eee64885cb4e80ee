// Recording of a daemon client's events for the tests.
#include "event_recorder.h"

TEventRecorder::TEventRecorder(THlds& Hlds) {
  Hlds.OnParseMsg = [this](THlds*, TMsgType Kind, TServer Server) {
    FEvents.push_back({"parse " + std::to_string(Kind), std::move(Server)});
  };
  Hlds.OnText = [this](THlds*, const std::string& Msg, bool Log, bool Sb) {
    FEvents.push_back(
        {"text " + Msg + " log=" + std::to_string(Log) + " sb=" + std::to_string(Sb), {}});
  };
  Hlds.OnMapList = [this](THlds*, const std::vector<std::string>& Maps) {
    std::string Joined;
    for (std::size_t I = 0; I < Maps.size(); ++I) Joined += (I ? "|" : "") + Maps[I];
    FEvents.push_back({"maps " + Joined, {}});
  };
  FPrevious = SetApplicationErrorHandler([this](const std::string& Message) {
    FEvents.push_back({"error " + Message, {}});
  });
}

TEventRecorder::~TEventRecorder() { SetApplicationErrorHandler(FPrevious); }

std::vector<std::string> TEventRecorder::Names() const {
  std::vector<std::string> Result;
  for (const TRecordedEvent& E : FEvents) Result.push_back(E.What);
  return Result;
}

std::vector<std::string> TEventRecorder::Errors() const {
  std::vector<std::string> Result;
  for (const TRecordedEvent& E : FEvents)
    if (E.What.starts_with("error ")) Result.push_back(E.What.substr(6));
  return Result;
}
