// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_link.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "history/history_rule.h"

namespace {

// Turns a client's sent lines and player tables into calls on a recorder. A sent line becomes an
// audit record at once, labelled from the innermost scope and the automatic counter. Player tables
// take a slower path: they are compared with the last one held, queued or reduced to each player's
// best frags, and handed over in a batch. That batch goes out under the current profile, so it
// must leave before the profile changes, a kick or ban is counted, or the sessions end.
std::int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

THistoryLink::TCpuSpent::TCpuSpent(THistoryLink& link) : FLink(link) {
  // Calls nest, as when ConnectionEnded runs HandOver, which runs HandOverAt. Only the call that
  // raises the counter from 0 reads the clock, and the one that brings it back to 0 adds the
  // difference, so no time is counted twice.
  if (FLink.FCalls++ == 0) FStartNs = ThreadCpuNs();
}

THistoryLink::TCpuSpent::~TCpuSpent() {
  if (--FLink.FCalls == 0) FLink.FHandlerCpuNs += ThreadCpuNs() - FStartNs;
}

THistoryLink::THistoryLink(THlds& hlds, THistoryRecorder& recorder, std::int64_t holdMs)
    : FHlds(hlds), FRecorder(recorder), FHoldMs(holdMs) {
  FSent =
      QObject::connect(&hlds, &THlds::LineSent, [this](const std::string& Line, const char* Kind) {
        TCpuSpent spent(*this);
        Sent(Line, Kind);
      });
}

THistoryLink::~THistoryLink() {
  // The lambda holds this, so the connection goes first; the recorder must still be alive for the
  // hand-over.
  QObject::disconnect(FSent);
  HandOver();
}

void THistoryLink::SetProfile(const std::string& profile) {
  if (profile == FProfile) return;
  // HandOverAt files tables under FProfile, so the old profile's tables must leave before it is
  // replaced.
  HandOver();
  FHave = false;
  FProfile = profile;
}

THistoryLink::TScope::TScope(THistoryLink& link, const char* kind, const TUserInfo* target,
                             const std::string& sourceName, const std::string& sourceFile)
    : TScope(&link, kind, target, sourceName, sourceFile) {}

// The player and source strings are copied, but kind is kept as a pointer and must outlive the
// scope.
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
  // Restoring the outer scope is right only when scopes end in the reverse order of their start.
  if (FLink) FLink->FScope = FOuter;
}

THistoryLink::TAutomatic::TAutomatic(THistoryLink* link) : FLink(link) {
  if (FLink) ++FLink->FAutomatic;
}

THistoryLink::TAutomatic::~TAutomatic() {
  if (FLink) --FLink->FAutomatic;
}

std::string THistoryLink::Audited(const std::string& line) {
  return THistoryRule::HidePassword(line);
}

void THistoryLink::Sent(const std::string& Line, const char* Kind) {
  TAuditRecord r;
  r.Profile = FProfile;
  r.Host = FHlds.HLServer();
  r.Port = FHlds.HLport();
  r.Kind = FScope && FScope->FKind ? FScope->FKind : Kind;
  // The recorder keeps of the line what its rule allows.
  r.Bytes = Line;
  r.Automatic = FAutomatic > 0;
  if (FScope) {
    r.HasTarget = FScope->FHasTarget;
    r.Target = FScope->FTarget;
    r.SourceName = FScope->FSourceName;
    r.SourceFile = FScope->FSourceFile;
  }
  // A kick or a ban counts once for its player, on its first line.
  const bool kick = std::strcmp(Kind, "kick") == 0;
  const bool ban = std::strcmp(Kind, "ban") == 0 && Line.rfind("banid ", 0) == 0;
  if (r.HasTarget && (kick || ban)) {
    // The player is in the file before his kick is counted there.
    HandOver();
    FRecorder.CountAction(r.Target, ban);
  }
  FRecorder.Audit(std::move(r));
}

void THistoryLink::Note(const char* Kind, const std::string& Bytes, const TUserInfo* Target) {
  TCpuSpent spent(*this);
  TAuditRecord r;
  r.Profile = FProfile;
  r.Host = FHlds.HLServer();
  r.Port = FHlds.HLport();
  r.Kind = Kind;
  r.Bytes = Bytes;
  r.HasTarget = Target != nullptr;
  if (Target) r.Target = *Target;
  FRecorder.Audit(std::move(r));
}

namespace {

std::int64_t FragsOf(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Whether two tables hold the same players in the same order under the same names and
// addresses, so that only frags, pings and times can differ.
bool SamePlayers(const TUserInfos& a, const TUserInfos& b) {
  if (a.SameTable(b)) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].WonId != b[i].WonId || a[i].UserName != b[i].UserName || a[i].UserIp != b[i].UserIp)
      return false;
  return true;
}

}  // namespace

void THistoryLink::SeePlayers(const TServer& Server, std::int64_t atMs) {
  TCpuSpent spent(*this);
  const TUserInfos& users = Server.Users;
  const std::int64_t now = atMs ? atMs : THistoryRecorder::NowMs();
  const bool waited = Waiting();
  if (FHave && Server.ServerName == FServer && SamePlayers(FLast, users)) {
    for (std::size_t i = 0; i < users.size(); ++i) {
      const std::int64_t frags = FragsOf(users[i].Frags);
      // SamePlayers guarantees the same order, so index i means the same player in FLastFrags.
      // With 5 held, tables showing 9 and then 7 leave 9 in FBetter.
      if (frags <= FLastFrags[i]) continue;
      std::int64_t& best =
          FBetter.try_emplace(THistoryStore::PlayerKey(users[i]), frags).first->second;
      best = std::max(best, frags);
    }
  } else {
    // Must run before Hold, which overwrites the FLast and FLastFrags that the better frags belong
    // to.
    HoldBetter(now);
    Hold(Server.ServerName, users, now);
  }
  if (!waited && Waiting()) FSinceMs = now;
  // No timer runs here: with a 10000 ms hold and waiting since 1000, the first table at 11000 or
  // later triggers the hand-over.
  if (Waiting() && (now - FSinceMs >= FHoldMs || FHeld.size() >= kMaxHeld)) HandOverAt(now);
}

void THistoryLink::Hold(const std::string& server, const TUserInfos& users, std::int64_t atMs) {
  FHeld.push_back({atMs, server, users});
  FHave = true;
  FServer = server;
  FLast = users;
  FLastFrags.clear();
  for (const TUserInfo& u : users) FLastFrags.push_back(FragsOf(u.Frags));
}

void THistoryLink::HoldBetter(std::int64_t atMs) {
  if (!FHave || FBetter.empty()) return;
  TUserInfos table = FLast;
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto better = FBetter.find(THistoryStore::PlayerKey(table[i]));
    if (better != FBetter.end() && better->second > FragsOf(table[i].Frags))
      table.Edit()[i].Frags = std::to_string(better->second);
  }
  FBetter.clear();
  // Makes the raised frags the new baseline, so only higher ones count as better afterwards.
  Hold(FServer, table, atMs);
}

void THistoryLink::HandOver() { HandOverAt(THistoryRecorder::NowMs()); }

void THistoryLink::HandOverAt(std::int64_t atMs) {
  TCpuSpent spent(*this);
  // Queues the pending best frags as one more table, so the loop below sends them too.
  HoldBetter(atMs);
  for (const THeld& held : FHeld) FRecorder.Players(FProfile, held.Server, held.Users, held.AtMs);
  FHeld.clear();
}

void THistoryLink::ConnectionEnded() {
  TCpuSpent spent(*this);
  HandOver();
  // The next connection's first table is then held even if it lists the same players.
  FHave = false;
  FLast = {};
  FRecorder.EndSessions(FProfile);
}
