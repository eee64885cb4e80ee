// SPDX-License-Identifier: GPL-3.0-or-later
// The history as the viewer reads it, whichever store keeps it (this console's file, a team's
// database): the audit trail and the players a page at a time, filtered, searched and sorted
// by any column, with the counts, the profiles and operators to choose from, and a player's
// details. The viewer writes no query of its own: it asks these functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the viewer looks for in a table: a text anywhere in the searched columns (compared
// byte for byte, A-Z and a-z alike, no wildcards), a profile, an operator and a time range.
struct THistoryFilter {
  std::string Text;  // as typed, in the bytes the daemon sends (Latin-1); empty: any
  bool ByProfile = false;
  std::string Profile;
  std::int64_t FromMs = 0;  // UTC milliseconds, from (inclusive); 0: no bound
  std::int64_t ToMs = 0;    // to (exclusive); 0: no bound
  // The audit trail's lines that the client sent on its own are left out unless asked for.
  bool Automatic = false;
  // The operator who sent the records (a team's database). A console's own file holds its
  // operator's records alone and keeps no name for him: it does not look at this.
  bool ByOperator = false;
  std::string Operator;
};

// The columns of the audit trail, in the order the viewer shows them. A store that does not
// keep a column gives its cells empty (a console's file keeps no operator).
enum class TAuditColumn : int {
  Time,     // when it was sent
  Profile,  // the profile, or the daemon's address of a command-line run without one
  Daemon,   // host:port
  Kind,     // "kick", "say", ...; a line the client sent on its own with " (automatic)"
  Command,  // the line as sent
  Player,   // the target's name, user number, WON ID and address
  UserId,
  WonId,
  Address,
  SourceName,  // the script or macro that sent it
  SourceFile,
  Operator,
};
inline constexpr int kAuditColumnCount = static_cast<int>(TAuditColumn::Operator) + 1;

// The columns of the player history, in the order the viewer shows them.
enum class TPlayerColumn : int {
  LastSeen,
  Name,  // the last name
  WonId,
  Address,  // the last address
  Profile,
  Server,
  FirstSeen,
  Sessions,
  Seconds,  // the total time on the servers
  BestFrags,
  Kicks,
  Bans,
  Key,  // the history's key of the player (THistoryStore::PlayerKey)
};
inline constexpr int kPlayerColumnCount = static_cast<int>(TPlayerColumn::Key) + 1;

// Whether a column holds a time.
constexpr bool IsTimeColumn(TAuditColumn c) { return c == TAuditColumn::Time; }
constexpr bool IsTimeColumn(TPlayerColumn c) {
  return c == TPlayerColumn::LastSeen || c == TPlayerColumn::FirstSeen;
}

// One row: a cell per column of its table, in the order above, as the bytes the store holds;
// a time as its milliseconds since 1970 (UTC) in decimal, empty when there is none.
using THistoryRow = std::vector<std::string>;

// The order of the rows: by one column (its index in the table's columns), ties in the order
// the records were written, the same way.
struct THistoryOrder {
  int Column = 0;
  bool Ascending = false;
};

// The rows that one search found. Each call reads what it needs from the store, so a page
// costs the same at the start and at the end of a large table.
class THistoryRows {
 public:
  virtual ~THistoryRows() = default;
  // At most count rows, from the first-th (0-based) in the order asked.
  virtual std::vector<THistoryRow> Page(const THistoryOrder& order, std::int64_t first,
                                        int count) = 0;
  // Every row in the order asked (the CSV export).
  virtual void ForEach(const THistoryOrder& order,
                       const std::function<void(const THistoryRow&)>& fn) = 0;
  // How many rows were found.
  virtual std::int64_t Count() = 0;
  // The text was too short for the store's index: only its newest rows were searched.
  virtual bool Newest() const = 0;
};

// The audit trail of a store.
class THistoryQuery {
 public:
  virtual ~THistoryQuery() = default;
  virtual bool Usable() const = 0;
  virtual std::int64_t AuditCount() = 0;
  // Every profile, and every operator, of the records, each once, sorted by its bytes.
  virtual std::vector<std::string> Profiles() = 0;
  virtual std::vector<std::string> Operators() = 0;
  // The records that match the filter (columns: TAuditColumn).
  virtual std::unique_ptr<THistoryRows> SearchActions(const THistoryFilter& filter) = 0;
};

// What the history knows of one player beyond his row.
struct TPlayerDetails {
  struct TSeen {
    std::string Value;  // a name or an address he had
    std::int64_t FirstMs = 0;
    std::int64_t LastMs = 0;
  };
  struct TStay {
    std::int64_t StartMs = 0;
    bool Ended = false;  // false: he is still on the server
    std::int64_t EndMs = 0;
    std::string Profile;
    std::string Server;
  };
  struct TAction {
    std::int64_t AtMs = 0;
    std::string Kind;
    std::string Bytes;
  };
  bool Found = false;
  std::vector<TSeen> Names;      // by first seen, then by the name
  std::vector<TSeen> Addresses;  // by first seen, then by the address
  std::vector<TStay> Sessions;   // the newest first
  std::vector<TAction> Actions;  // the commands sent for him, the newest first
};

// The player history of a store.
class TPlayerQuery {
 public:
  virtual ~TPlayerQuery() = default;
  // The players that match the filter (columns: TPlayerColumn).
  virtual std::unique_ptr<THistoryRows> SearchPlayers(const THistoryFilter& filter) = 0;
  // The player of the key (TPlayerColumn::Key), at most most sessions and actions of his.
  virtual TPlayerDetails Details(const std::string& key, int most) = 0;
};
