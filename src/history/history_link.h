// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryLink: ties one daemon client to the history. Every command line the client sends
// becomes an audit record (with the profile, the daemon's address, the kind, whether the
// client sent it on its own and, inside a scope, the player it was for and the script or
// macro that sent it); kicks and bans count for their player; every player table goes to
// the player history.
#pragma once

#include <QMetaObject>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "history/history_recorder.h"
#include "link/hlds.h"

class THistoryLink {
 public:
  // Player tables are held back and handed to the recorder together, at the first table
  // this long after the first one held (a program that is killed loses at most that much of
  // the player history): every table in which a player came, left or changed his name or
  // address, with its time, and of the tables in which only frags moved the best frags of
  // each player. So the writer wakes for them once in that time and not with every change.
  static constexpr std::int64_t kHoldMs = 10000;
  // Held tables beyond this many go to the recorder at once, whose queue has its own bound.
  static constexpr std::size_t kMaxHeld = 64;

  // Listens to hlds.LineSent, after the listeners that connected before it.
  THistoryLink(THlds& hlds, THistoryRecorder& recorder, std::int64_t holdMs = kHoldMs);
  ~THistoryLink();
  THistoryLink(const THistoryLink&) = delete;
  THistoryLink& operator=(const THistoryLink&) = delete;

  void SetProfile(const std::string& profile);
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

  // While one lives, the lines sent are the client's own doing, not the operator's (the text
  // mode asked for at start, the map list fetched for completion): the audit trail marks
  // them automatic and the viewer shows them only when asked. Without a link it does nothing.
  class TAutomatic {
   public:
    explicit TAutomatic(THistoryLink* link);
    ~TAutomatic();
    TAutomatic(const TAutomatic&) = delete;
    TAutomatic& operator=(const TAutomatic&) = delete;

   private:
    THistoryLink* FLink;
  };

  // The line as the audit keeps it on a connection without access strings: a line whose
  // first word holds "password" keeps that word and "(hidden)" in place of the rest. What
  // the recorder writes follows its THistoryRule, which also hides the access strings.
  static std::string Audited(const std::string& line);

  // Something the operator did for a player that sent nothing to the daemon (a name lookup:
  // kind "lookup", the address looked up as its bytes).
  void Note(const char* Kind, const std::string& Bytes, const TUserInfo* Target);

  // A player table of the daemon (UPDATE), for the player history; the end of a connection.
  // atMs: when the table came (0: now).
  void SeePlayers(const TServer& Server, std::int64_t atMs = 0);
  void ConnectionEnded();
  // Hands what is held back to the recorder now (before the history is read; also at a kick
  // or ban, another profile, the end of a connection and when the link ends).
  void HandOver();
  // Processor time that this thread spent in the link's calls so far, in nanoseconds: the
  // share of recording that the window's own thread pays (the recorder thread pays the rest).
  std::int64_t HandlerCpuNs() const { return FHandlerCpuNs; }

 private:
  // Counts the processor time of the outermost of the link's calls that run at once.
  class TCpuSpent {
   public:
    explicit TCpuSpent(THistoryLink& link);
    ~TCpuSpent();
    TCpuSpent(const TCpuSpent&) = delete;
    TCpuSpent& operator=(const TCpuSpent&) = delete;

   private:
    THistoryLink& FLink;
    std::int64_t FStartNs = -1;
  };
  std::int64_t FHandlerCpuNs = 0;
  int FCalls = 0;
  void Sent(const std::string& Line, const char* Kind);
  void Hold(const std::string& server, const TUserInfos& users, std::int64_t atMs);
  // Holds the last table again with the best frags seen since, when there are better ones.
  void HoldBetter(std::int64_t atMs);
  void HandOverAt(std::int64_t atMs);
  bool Waiting() const { return !FHeld.empty() || !FBetter.empty(); }

  THlds& FHlds;
  THistoryRecorder& FRecorder;
  QMetaObject::Connection FSent;
  std::string FProfile;
  TScope* FScope = nullptr;
  int FAutomatic = 0;  // TAutomatic scopes alive
  std::int64_t FHoldMs;
  // The last table seen that differed in more than frags (held or handed over), the better
  // frags seen since (by player), the tables held and since when anything waits.
  bool FHave = false;
  std::string FServer;
  TUserInfos FLast;
  std::vector<std::int64_t> FLastFrags;
  std::map<std::string, std::int64_t> FBetter;
  struct THeld {
    std::int64_t AtMs;
    std::string Server;
    TUserInfos Users;
  };
  std::vector<THeld> FHeld;
  std::int64_t FSinceMs = 0;
};
