// SPDX-License-Identifier: GPL-3.0-or-later
// TTeamStore: a team's shared history in PostgreSQL (libpq, bound parameters only). Each
// console forwards the audit trail of its own file into it; a record is known there by the
// console's id and its id in that console's file, and the database keeps the first copy of
// each, so that a batch sent again (a console killed before it noted what it had sent) adds
// nothing. The schema has a version of its own and is brought up to date by the first
// console that connects, under a lock, so that many consoles starting at once make it once.
// The search runs on trigram (pg_trgm) GIN indexes, as it does on the file's trigram index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/history_store.h"

struct pg_conn;
struct pg_result;

// One audit record as the team's database keeps it.
struct TTeamRecord {
  std::string ConsoleId;
  std::int64_t LocalId = 0;
  std::string Operator;
  TAuditRecord Audit;
};

// A search of the team's audit trail: the viewer's filter and an operator.
struct TTeamFilter {
  THistoryFilter Base;
  bool ByOperator = false;
  std::string Operator;
};

// A name or an address of a player, with when it was first and last seen.
struct TTeamSeen {
  std::string Value;
  std::int64_t FirstMs = 0;
  std::int64_t LastMs = 0;
};

// One player as one console's file knows him: his row (Id is his id in that file), his names
// and addresses. Seq is the file's number of this change: an older one never overwrites a
// newer one that another run of the same file sent first.
struct TTeamPlayer {
  std::int64_t Seq = 0;
  TPlayerRecord Player;
  std::vector<TTeamSeen> Names;
  std::vector<TTeamSeen> Addresses;
};

// One session of a console's file: a player's stay on a server as that console saw it.
struct TTeamSession {
  std::int64_t LocalId = 0;
  std::int64_t Seq = 0;
  std::string Key;  // the player's
  std::string Profile;
  std::string Server;
  std::int64_t StartMs = 0;
  std::int64_t EndMs = 0;  // 0: still open
};

// What changed in one console's player history, written in one transaction.
struct TTeamPlayers {
  std::string ConsoleId;
  std::string Operator;
  std::vector<TTeamPlayer> Players;
  std::vector<TTeamSession> Sessions;
};

class TTeamStore {
 public:
  static constexpr int kSchemaVersion = 2;
  // How long a connection is waited for when the string does not say.
  static constexpr int kConnectSeconds = 10;

  // Connects and brings the schema up to date; when that fails Usable() is false and Error()
  // says why in plain words. The password is given apart from the connection string and
  // never shows in an error.
  TTeamStore(const std::string& conninfo, const std::string& password);
  ~TTeamStore();
  TTeamStore(const TTeamStore&) = delete;
  TTeamStore& operator=(const TTeamStore&) = delete;

  bool Usable() const { return FConn != nullptr; }
  const std::string& Error() const { return FError; }
  int SchemaVersion();

  // The Test button: empty when the database takes connections and its schema can be made
  // or is there, else what failed.
  static std::string Test(const std::string& conninfo, const std::string& password);
  // libpq's message of a failed connection in the operator's words.
  static std::string PlainReason(const std::string& message);

  // Writes the records in one transaction; a record the database holds already is left as
  // it was. Returns how many were new, or -1 (Error() says why; the store is then unusable
  // when the connection was lost).
  std::int64_t Write(const std::vector<TTeamRecord>& records);

  std::int64_t AuditCount();
  // Deletes every operator's audit records older than cutMs, as the role's rights allow:
  // how many went, or -1 (Error() says why; a refused statement deletes nothing).
  std::int64_t DeleteOlderThan(std::int64_t cutMs);
  // The newest records that match, newest first, at most limit of them.
  std::vector<TTeamRecord> Actions(const TTeamFilter& filter, int limit);
  // Every operator and every profile of the audit trail, each once, sorted by its bytes.
  std::vector<std::string> Operators();
  std::vector<std::string> Profiles();

  // The players' history of the consoles, merged: a player is one by his key whichever
  // console saw him; a stay that two consoles saw (their sessions of one server began within
  // THistoryStore::kSameStayMs) is one session, its time counted once; kicks and bans add up
  // over the consoles. Returns false (Error() says why) when the batch was not taken.
  bool WritePlayers(const TTeamPlayers& batch);
  std::int64_t PlayerCount();
  // The players that match, seen last first, at most limit of them (Id is 0).
  std::vector<TPlayerRecord> Players(const THistoryFilter& filter, int limit);
  std::vector<std::string> PlayerNames(const std::string& key);
  std::vector<std::string> PlayerAddresses(const std::string& key);

  // The conditions of a filter over the audit trail and the players ("SELECT ... FROM audit
  // WHERE"), their parameters added to values as $n.
  static std::string ActionsWhere(const THistoryFilter& filter, std::vector<std::string>& values);
  static std::string PlayersWhere(const THistoryFilter& filter, std::vector<std::string>& values);
  // Runs one statement of bound parameters: its result, or null (Error() from what).
  std::shared_ptr<pg_result> Query(const std::string& sql, const std::vector<std::string>& values,
                                   const char* what);

 private:
  void Migrate();
  // Error() from what failed and the connection's message; a lost connection is closed.
  void Fail(const std::string& what);
  // The same, and the connection closed in any case (the schema could not be made).
  void Refuse(const std::string& what);
  std::vector<std::string> Distinct(const char* column);
  std::vector<std::string> Seen(const char* table, const char* column, const std::string& key);
  bool Run(const std::string& sql, const std::vector<std::string>& values, const char* what) {
    return Query(sql, values, what) != nullptr;
  }
  // The rows of a table (0 when it cannot be read).
  std::int64_t Count(const char* table);
  pg_conn* FConn = nullptr;
  std::string FError;
};
