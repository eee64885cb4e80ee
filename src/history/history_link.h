// THistoryLink: ties one daemon client to the history. Every command line the client sends
// becomes an audit record (with the profile, the daemon's address, the kind and, inside a
// scope, the player it was for and the script or macro that sent it); kicks and bans count
// for their player; every player table goes to the player history.
#pragma once

#include <string>

#include "history/history_recorder.h"
#include "link/hlds.h"

class THistoryLink {
 public:
  // Attaches to hlds.OnSent (a handler already there keeps being called first).
  THistoryLink(THlds& hlds, THistoryRecorder& recorder);
  ~THistoryLink();
  THistoryLink(const THistoryLink&) = delete;
  THistoryLink& operator=(const THistoryLink&) = delete;

  void SetProfile(const std::string& profile) { FProfile = profile; }
  const std::string& Profile() const { return FProfile; }
  THistoryRecorder& Recorder() { return FRecorder; }

  // While a scope lives, the lines sent are recorded with its kind (when given: "script
  // line", "macro", "status", ...), its player and its source. Scopes nest; the innermost
  // holds.
  class TScope {
   public:
    TScope(THistoryLink& link, const char* kind, const TUserInfo* target = nullptr,
           const std::string& sourceName = "", const std::string& sourceFile = "");
    // Without a link (a console that keeps no history) the scope does nothing.
    TScope(THistoryLink* link, const char* kind, const TUserInfo* target = nullptr,
           const std::string& sourceName = "", const std::string& sourceFile = "");
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    THistoryLink* FLink;
    TScope* FOuter;
    friend class THistoryLink;
    const char* FKind;
    bool FHasTarget;
    TUserInfo FTarget;
    std::string FSourceName, FSourceFile;
  };

  // The line as the audit keeps it: a line whose first word holds "password" keeps that word
  // and "(hidden)" in place of the rest.
  static std::string Audited(const std::string& line);

  // Something the operator did for a player that sent nothing to the daemon (a name lookup:
  // kind "lookup", the address looked up as its bytes).
  void Note(const char* Kind, const std::string& Bytes, const TUserInfo* Target);

  // A player table of the daemon (UPDATE), for the player history; the end of a connection.
  void SeePlayers(const TServer& Server);
  void ConnectionEnded();

 private:
  void Sent(const std::string& Line, const char* Kind);

  THlds& FHlds;
  THistoryRecorder& FRecorder;
  THlds::TNotifySentEvent FChained;
  std::string FProfile;
  TScope* FScope = nullptr;
};
