// THistoryStore: what the console keeps beside its settings, in one SQLite database of the
// program's data folder: the command history of the Say and Execute lines, the audit trail
// of every command sent, and the history of every player seen. One schema with a version
// number; older files are brought up to it by the migrations in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/hlds.h"

class TSqliteDb;

// One command the console sent, as the audit trail keeps it.
struct TAuditRecord {
  std::int64_t AtMs = 0;  // UTC, milliseconds since 1970
  std::string Profile;
  std::string Host;
  int Port = 0;
  std::string Kind;   // "kick", "ban", "say", "execute", "script line", "macro", ...
  std::string Bytes;  // the line exactly as sent, without its line end
  // The player the command was for, as the row showed him (kick, ban, lookup, macros).
  bool HasTarget = false;
  TUserInfo Target;
  // The script or macro that sent it: its name and file.
  std::string SourceName;
  std::string SourceFile;
};

// One player as the history knows him.
struct TPlayerRecord {
  std::int64_t Id = 0;
  std::string Key;  // the WON ID, or "name|address" without one
  std::string WonId;
  std::string LastName;
  std::string LastAddress;
  std::string Profile;
  std::string Server;
  std::int64_t FirstMs = 0;
  std::int64_t LastMs = 0;
  std::int64_t Sessions = 0;
  std::int64_t TotalSeconds = 0;
  std::int64_t BestFrags = 0;
  std::int64_t Kicks = 0;
  std::int64_t Bans = 0;
};

class THistoryStore {
 public:
  static constexpr int kSchemaVersion = 2;
  static constexpr int kCommandsKept = 1000;

  // $XDG_DATA_HOME/Velmarch/quorrad-client (by default ~/.local/share/...).
  static std::string DataFolder();
  static std::string DefaultFile();

  // Opens the database, creating it (folder 0700, file 0600) and bringing its schema up to
  // date. A damaged file is moved aside and a new one started; a database that cannot be
  // opened or written leaves the store unusable. Either way Notice() says so, once.
  explicit THistoryStore(const std::string& file = DefaultFile());
  ~THistoryStore();
  THistoryStore(const THistoryStore&) = delete;
  THistoryStore& operator=(const THistoryStore&) = delete;

  bool Usable() const { return FDb != nullptr; }
  const std::string& Notice() const { return FNotice; }
  const std::string& File() const { return FFile; }
  int SchemaVersion() const;
  TSqliteDb* Db() { return FDb.get(); }

  // A line whose first word holds "password" (rcon_password, sv_password) is never kept on
  // disk.
  static bool MayKeep(const std::string& line);

  // Command history of one edit ("say", "exec") of one profile: the newest kCommandsKept
  // lines, a line equal to the newest one not stored again.
  void AddCommand(const std::string& profile, const std::string& edit, const std::string& line);
  // Oldest first.
  std::vector<std::string> Commands(const std::string& profile, const std::string& edit);
  void ClearCommands(const std::string& profile);

  // Audit trail: the records in one transaction.
  void WriteAudit(const std::vector<TAuditRecord>& records);
  std::int64_t AuditCount();

  // Player history: one player table as the daemon sent it, at nowMs. Only what the history
  // keeps is compared (who is there, their names, addresses and frags), so a table in which
  // only pings and times moved writes nothing. Players missing from the last table of the
  // same profile end their session.
  void SeePlayers(const std::string& profile, const std::string& server, const TUserInfos& users,
                  std::int64_t nowMs);
  // Ends every open session (the connection ended, or the program closes).
  void EndSessions(const std::string& profile, std::int64_t nowMs);
  // A kick or ban sent for a player.
  void CountAction(const TUserInfo& target, bool ban, std::int64_t nowMs);
  // The history's key of a player row.
  static std::string PlayerKey(const TUserInfo& user);
  // The player of a key, or Id 0.
  TPlayerRecord Player(const std::string& key);
  std::vector<std::string> PlayerNames(std::int64_t playerId);
  std::vector<std::string> PlayerAddresses(std::int64_t playerId);

  // Writes done in transactions so far (benchmarks and tests).
  std::int64_t Transactions() const { return FTransactions; }
  // Deletes audit records and sessions older than the cut, in slices of at most slice rows;
  // returns the rows deleted by this call (0 when nothing older is left).
  std::int64_t DeleteOlderThan(std::int64_t cutMs, int slice = 5000);

 private:
  void Open();
  void Migrate();
  void Begin();
  void Commit();
  std::int64_t PlayerId(const TUserInfo& user, const std::string& profile,
                        const std::string& server, std::int64_t nowMs);

  std::string FFile;
  std::string FNotice;
  std::unique_ptr<TSqliteDb> FDb;
  std::int64_t FTransactions = 0;
  // The last table seen per profile: the compared part of each row, and open sessions.
  struct TSeen {
    std::vector<std::string> Rows;  // key, name, address, frags of each row, sorted
    std::vector<std::pair<std::string, std::int64_t>> Open;  // key -> session row id
  };
  std::vector<std::pair<std::string, TSeen>> FSeen;
  TSeen& Seen(const std::string& profile);
};
