#include "history/history_link.h"

#include <cstring>

THistoryLink::THistoryLink(THlds& hlds, THistoryRecorder& recorder)
    : FHlds(hlds), FRecorder(recorder), FChained(hlds.OnSent) {
  hlds.OnSent = [this](THlds* Sender, const std::string& Line, const char* Kind) {
    if (FChained) FChained(Sender, Line, Kind);
    Sent(Line, Kind);
  };
}

THistoryLink::~THistoryLink() { FHlds.OnSent = FChained; }

THistoryLink::TScope::TScope(THistoryLink& link, const char* kind, const TUserInfo* target,
                             const std::string& sourceName, const std::string& sourceFile)
    : TScope(&link, kind, target, sourceName, sourceFile) {}

THistoryLink::TScope::TScope(THistoryLink* link, const char* kind, const TUserInfo* target,
                             const std::string& sourceName, const std::string& sourceFile)
    : FLink(link),
      FOuter(link ? link->FScope : nullptr),
      FKind(kind),
      FHasTarget(target != nullptr),
      FTarget(target ? *target : TUserInfo{}),
      FSourceName(sourceName),
      FSourceFile(sourceFile) {
  if (link) link->FScope = this;
}

THistoryLink::TScope::~TScope() {
  if (FLink) FLink->FScope = FOuter;
}

std::string THistoryLink::Audited(const std::string& line) {
  if (THistoryStore::MayKeep(line)) return line;
  const std::size_t start = line.find_first_not_of(' ');
  const std::size_t end = line.find(' ', start);
  if (end == std::string::npos) return line;
  return line.substr(0, end) + " (hidden)";
}

void THistoryLink::Sent(const std::string& Line, const char* Kind) {
  TAuditRecord r;
  r.Profile = FProfile;
  r.Host = FHlds.HLServer();
  r.Port = FHlds.HLport();
  r.Kind = FScope && FScope->FKind ? FScope->FKind : Kind;
  r.Bytes = Audited(Line);
  if (FScope) {
    r.HasTarget = FScope->FHasTarget;
    r.Target = FScope->FTarget;
    r.SourceName = FScope->FSourceName;
    r.SourceFile = FScope->FSourceFile;
  }
  // A kick or a ban counts once for its player, on its first line.
  const bool kick = std::strcmp(Kind, "kick") == 0;
  const bool ban = std::strcmp(Kind, "ban") == 0 && Line.rfind("banid ", 0) == 0;
  if (r.HasTarget && (kick || ban)) FRecorder.CountAction(r.Target, ban);
  FRecorder.Audit(std::move(r));
}

void THistoryLink::Note(const char* Kind, const std::string& Bytes, const TUserInfo* Target) {
  TAuditRecord r;
  r.Profile = FProfile;
  r.Host = FHlds.HLServer();
  r.Port = FHlds.HLport();
  r.Kind = Kind;
  r.Bytes = Audited(Bytes);
  r.HasTarget = Target != nullptr;
  if (Target) r.Target = *Target;
  FRecorder.Audit(std::move(r));
}

void THistoryLink::SeePlayers(const TServer& Server) {
  FRecorder.Players(FProfile, Server.ServerName, Server.Users);
}

void THistoryLink::ConnectionEnded() { FRecorder.EndSessions(FProfile); }
