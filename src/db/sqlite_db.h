// SPDX-License-Identifier: GPL-3.0-or-later
// TSqliteDb: the one RAII wrapper over the SQLite C API that the key store and the history
// use: a connection, prepared statements with byte-string binding, and errors turned into
// EDbError.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "db/db_error.h"

class TSqliteDb {
 public:
  // How long a store held by another program is waited for.
  static constexpr std::chrono::milliseconds kBusyTimeout{5000};

  enum class TMode {
    ReadWrite,  // an existing file (the caller creates it with the right mode)
    ReadOnly,   // an existing file that this program may not write
    Memory,     // an empty store that lives as long as the handle
  };
  // describes: what the file is, as error messages name it ("settings file").
  explicit TSqliteDb(const std::string& file, TMode mode = TMode::ReadWrite,
                     std::string describes = "database file");
  ~TSqliteDb();
  TSqliteDb(const TSqliteDb&) = delete;
  TSqliteDb& operator=(const TSqliteDb&) = delete;

  // A value bound to a statement: bytes or a number.
  using TValue = std::variant<std::string, std::int64_t>;

  // A statement run again and again: prepared once and kept by the connection until it
  // closes (sql must then be a text that lives as long, a literal).
  enum TKept { kKept };

  // One prepared statement; parameters are 1-based, columns 0-based.
  class TStatement {
   public:
    TStatement(TSqliteDb& db, const char* sql);
    // The connection's kept statement of sql, prepared at its first use; made ready for the
    // next use (reset, no parameter bound) when this ends. While it is in use a second one
    // of the same text is prepared as usual.
    TStatement(TSqliteDb& db, const char* sql, TKept);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int index, const std::string& bytes);  // as a blob: names are bytes
    TStatement& Bind(int index, std::int64_t value);
    // Binds the values to ?1 to ?n.
    TStatement& BindAll(const std::vector<TValue>& values);
    // Steps once; true while a row is there.
    bool Step();
    // Runs to the end.
    void Run();
    // Makes the statement ready to run again, with no parameter bound.
    void Reset();
    std::int64_t Int(int column) const;
    std::string Bytes(int column) const;
    int Type(int column) const;  // SQLITE_INTEGER, SQLITE_BLOB, SQLITE_NULL, ...

   private:
    TSqliteDb& FDb;
    sqlite3_stmt* FStmt = nullptr;
    bool FKept = false;
  };

  // Runs statements without results (pragmas, BEGIN, COMMIT, ...).
  void Exec(const char* sql);
  // As Exec, for a statement that SQLite refuses at once, without its busy wait, while another
  // connection holds the file (the switch to the write-ahead log): tried again until the busy
  // timeout has passed.
  void ExecWaitingForLock(const char* sql);
  // Runs sql and ignores its failure (for a rollback after an error).
  void TryExec(const char* sql) noexcept;
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(FDb); }
  int Changes() const { return sqlite3_changes(FDb); }
  // Copies the log into the file and empties it; a busy store is left as it is.
  void Checkpoint() noexcept {
    sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  // The first column of the first row as an integer (0 when there is none).
  std::int64_t QueryInt(const char* sql);

  const std::string& File() const { return FFile; }
  bool ReadOnly() const { return FMode == TMode::ReadOnly; }
  // Set by the store while a write transaction is open, for the wording of errors.
  bool Writing = false;
  const std::string Describes;
  // Raises the error of the last failed call, naming the file; code is the SQLite result.
  [[noreturn]] void Fail(int code);

 private:
  void Open(const std::string& name, int flags);
  // Whether the first page can be read at all (a damaged file counts as read: the damage is
  // reported by the check that follows).
  bool Readable() noexcept;

  sqlite3* FDb = nullptr;
  std::string FFile;
  TMode FMode;
  struct TKeptStatement {
    sqlite3_stmt* Stmt = nullptr;
    bool InUse = false;
  };
  std::map<const char*, TKeptStatement> FKept;  // by the text's address
};
