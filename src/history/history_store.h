// SPDX-License-Identifier: GPL-3.0-or-later
// THistoryStore: what the console keeps beside its settings, in one SQLite database of the
// program's data folder: the command history of the Say and Execute lines, the audit trail
// of every command sent, and the history of every player seen. One schema with a version
// number; older files are brought up to it by the migrations in order. The search over
// names, addresses, WON IDs and command text runs on full-text indexes of their own. The
// viewer reads it through the query functions (THistoryQuery, TPlayerQuery), never by SQL.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/history_query.h"
#include "link/hlds.h"

class TSqliteDb;

// One command the console sent, as the audit trail keeps it.
struct TAuditRecord {
  std::int64_t AtMs = 0;  // UTC, milliseconds since 1970
  std::string Profile;
  std::string Host;
  int Port = 0;
  std::string Kind;   // "kick", "ban", "say", "execute", "script line", "macro", ...
  std::string Bytes;  // the line as sent, without its line end, as THistoryRule keeps it
  // Sent by the client on its own (the text mode at start, the map list for completion),
  // not by the operator.
  bool Automatic = false;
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

// A value bound to a query of the history: bytes or a number.
using THistoryParam = std::variant<std::string, std::int64_t>;

// The condition of a filter over one table's own columns, for "SELECT ... FROM table WHERE":
// its parameters are numbered ?1 to ?n in the order of Params.
struct THistoryCondition {
  std::string Where;  // empty: every row
  std::vector<THistoryParam> Params;
  // The text was too short for the index (fewer than three letters, digits or signs in a
  // row): only the newest kShortReach rows within the profile and time range were searched.
  bool Newest = false;
  // The same rows sorted by time, when they come faster through the index (which gives them
  // in the order they were recorded): SELECT ... FROM From WHERE Where ORDER BY Id.
  struct TInRecordOrder {
    std::string From;
    std::string Where;
    std::vector<THistoryParam> Params;
    std::string Id;
  };
  std::optional<TInRecordOrder> InRecordOrder;
};

class THistoryStore : public THistoryQuery, public TPlayerQuery {
 public:
  static constexpr int kSchemaVersion = 9;
  static constexpr int kCommandsKept = 1000;
  static constexpr std::int64_t kRefreshMs = 60000;
  // A player's stay began at the time a table came less his Time in it; two begins this
  // close (clocks, rounding, the time a table waits) are the same stay.
  static constexpr std::int64_t kSameStayMs = 5000;
  // Files from before stays were known: sessions of one player and server that follow each
  // other this closely were one stay (a reconnect, CLI runs a minute apart).
  static constexpr std::int64_t kOldStayGapMs = 90000;
  // How far a text too short for the index reaches: the newest rows of a table.
  static constexpr int kShortReach = 10000;
  // Up to this many rows that the index gives for a text, or that a profile has, are read
  // by id and sorted as asked; more are looked up as the table is read in the order asked.
  static constexpr int kFewMatches = 5000;

  // $XDG_DATA_HOME/Velmarch/quorrad-client (by default ~/.local/share/...).
  static std::string DataFolder();
  static std::string DefaultFile();

  // Opens the database, creating it (folder 0700, file 0600) and bringing its schema up to
  // date. A damaged file is moved aside and a new one started; a database that cannot be
  // opened or written leaves the store unusable. Either way Notice() says so, once.
  explicit THistoryStore(const std::string& file = DefaultFile());
  ~THistoryStore() override;
  THistoryStore(const THistoryStore&) = delete;
  THistoryStore& operator=(const THistoryStore&) = delete;

  bool Usable() const override { return FDb != nullptr; }
  const std::string& Notice() const { return FNotice; }
  const std::string& File() const { return FFile; }
  int SchemaVersion() const;

  // A line whose first word holds "password" (rcon_password, sv_password) is never kept on
  // disk (the password part of THistoryRule, which the recorder applies in whole).
  static bool MayKeep(const std::string& line);

  // Command history of one edit ("say", "exec") of one profile: the newest kCommandsKept
  // lines, a line equal to the newest one not stored again.
  void AddCommand(const std::string& profile, const std::string& edit, const std::string& line);
  // Oldest first.
  std::vector<std::string> Commands(const std::string& profile, const std::string& edit);
  void ClearCommands(const std::string& profile);

  // Audit trail: the records in one transaction.
  void WriteAudit(const std::vector<TAuditRecord>& records);
  std::int64_t AuditCount() override;
  // Every profile of the audit trail and of the players, each once, sorted by its bytes.
  std::vector<std::string> Profiles() override;
  // The file holds the records of its own console's operator and keeps no name for him.
  std::vector<std::string> Operators() override;

  // The viewer's pages (history_file_query.cpp). The rows read through the store's
  // connection: they live no longer than the store. An unusable store finds nothing.
  std::unique_ptr<THistoryRows> SearchActions(const THistoryFilter& filter) override;
  std::unique_ptr<THistoryRows> SearchPlayers(const THistoryFilter& filter) override;
  TPlayerDetails Details(const std::string& key, int most) override;

  // Player history: one player table as the daemon sent it, at nowMs. Only what the history
  // keeps is compared (who is there, their names, addresses and frags), so a table in which
  // only pings and times moved writes nothing; of a table that changed only what changed is
  // written: a player new to the table or under another name or address in whole, one who
  // reached more frags than his best that alone. Players missing from the last table of the
  // same profile end their session and are seen last then; with a write at least kRefreshMs
  // after the last such, those who stay are seen last then too.
  void SeePlayers(const std::string& profile, const std::string& server, const TUserInfos& users,
                  std::int64_t nowMs);
  // A session is the player's stay on the server: one that comes into a table goes on with
  // the stay that began when his Time says (seen by an earlier connection, another console or
  // a CLI run) or begins one.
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

  // The conditions of the searches of the audit trail (table audit) and of the players
  // (table players) that the pages run.
  THistoryCondition ActionsWhere(const THistoryFilter& filter);
  THistoryCondition PlayersWhere(const THistoryFilter& filter);
  // The actions taken on a player (table audit): by his WON ID, or without one by his names.
  THistoryCondition ActionsOn(const TPlayerRecord& player);

  // Records that the search index does not hold yet (a file brought up from before it had
  // one) are found all the same, only slower; they are indexed in slices, newest first.
  // The share of them still to do: 0 when the index is complete.
  double SearchBacklog();
  // Indexes one slice of the backlog in one transaction; false when nothing is left.
  bool IndexSlice(int actions = 10000, int players = 2000);
  // Puts every record in the backlog again, the index emptied (benchmarks and tests that
  // write the tables by hand).
  void ReindexAll();

  // Everything written between the two in one transaction, begun by the first write (the
  // recorder's batch); a failure in between rolls back all of it.
  void BeginBatch();
  void CommitBatch();
  // Writes done in transactions so far (benchmarks and tests).
  std::int64_t Transactions() const { return FTransactions; }
  // Deletes audit records and sessions older than the cut, in slices of at most slice rows;
  // returns the rows deleted by this call (0 when nothing older is left). What the file
  // forwards to a team's database and has not yet forwarded is left for a later call.
  std::int64_t DeleteOlderThan(std::int64_t cutMs, int slice = 5000);

 private:
  void Open();
  void Migrate();
  void Begin();
  void Commit();
  void Rollback() noexcept;
  // Brings the index up to the players whose names or addresses changed, at most limit of
  // them, inside the open transaction.
  void IndexPlayers(int limit);
  // Puts the audit records with ids from first to last into the index.
  void IndexAudit(std::int64_t first, std::int64_t last);
  std::int64_t AuditBacklogBelow();
  // Whether the index gives more than kFewMatches rows for the query.
  bool ManyMatches(const char* table, const std::string& query);
  // Whether the table has no more than kFewMatches rows of the profile.
  bool FewInProfile(const char* table, const std::string& profile);
  struct TPlayerWrites;
  // The session of the stay the row tells of: the one of the same player and server that
  // began at the same time, open again, or a new one counted for him.
  std::int64_t StaySession(std::int64_t playerId, const std::string& profile,
                           const std::string& server, const TUserInfo& user, std::int64_t nowMs);
  // Ends a session at nowMs, its time added to the player's once.
  void EndSession(std::int64_t session, std::int64_t nowMs);
  std::int64_t PlayerId(TPlayerWrites& writes, const TUserInfo& user, const std::string& profile,
                        const std::string& server, std::int64_t nowMs);

  std::string FFile;
  std::string FNotice;
  std::unique_ptr<TSqliteDb> FDb;
  std::int64_t FTransactions = 0;
  bool FBatch = false;
  // Last seen now: the players of the ids.
  void TouchPlayers(const std::vector<std::int64_t>& ids, std::int64_t nowMs);
  // The last table seen per profile: the compared part of each row, and who is in it.
  struct TSeenPlayer {
    std::int64_t Id = 0;
    std::int64_t Session = 0;  // the row of his open session
    std::string Name, Address;
    std::int64_t BestFrags = 0;
  };
  struct TSeen {
    std::vector<std::string> Rows;            // key, name, address, frags of each row, sorted
    std::map<std::string, TSeenPlayer> Open;  // by key
    std::int64_t RefreshedMs = 0;
  };
  std::vector<std::pair<std::string, TSeen>> FSeen;
  TSeen& Seen(const std::string& profile);
};
