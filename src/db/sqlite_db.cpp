// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/sqlite_db.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "core/private_file.h"

namespace {
bool IsDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}
}  // namespace

namespace {
// A file name as a URI path: everything but the plain characters percent-encoded.
std::string UriPath(const std::string& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : file) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

// file with its folder's links resolved. SQLite refuses a link anywhere in the name it is
// given (SQLITE_OPEN_NOFOLLOW); only a link at the file's own name is refused here, while a
// folder reached through a link (a home or config folder kept elsewhere) is the user's own.
std::string ThroughRealFolder(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  char* real = ::realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
  if (!real) return file;
  std::string out = real;
  std::free(real);
  if (out.back() != '/') out += '/';
  return out + file.substr(slash == std::string::npos ? 0 : slash + 1);
}
}  // namespace

TSqliteDb::TSqliteDb(const std::string& name, TMode mode, std::string describes)
    : Describes(std::move(describes)), FFile(name), FMode(mode) {
  const std::string file = mode == TMode::Memory ? name : ThroughRealFolder(name);
  // SQLite hands out a handle even when the open fails; the destructor of an object whose
  // constructor throws never runs, so the handle is closed here.
  try {
    switch (mode) {
      case TMode::ReadWrite:
        Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
        break;
      case TMode::Memory:
        Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
        break;
      case TMode::ReadOnly:
        Open("file:" + UriPath(file) + "?mode=ro",
             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW);
        if (!Readable()) {
          // The log's index cannot be made beside a file in a folder that may not be
          // written; a file that nobody can change then is read as it stands, without one.
          sqlite3_close_v2(FDb);
          FDb = nullptr;
          Open("file:" + UriPath(file) + "?mode=ro&immutable=1",
               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW);
        }
        break;
    }
  } catch (...) {
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw;
  }
}

void TSqliteDb::Open(const std::string& name, int flags) {
  const int rc = sqlite3_open_v2(name.c_str(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  sqlite3_extended_result_codes(FDb, 1);
  // A second console on the same store waits for the other's write instead of failing.
  sqlite3_busy_timeout(FDb, static_cast<int>(kBusyTimeout.count()));
}

bool TSqliteDb::Readable() noexcept {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(FDb, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return rc == SQLITE_ROW || (rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT;
}

TSqliteDb::~TSqliteDb() {
  for (auto& [sql, kept] : FKept) sqlite3_finalize(kept.Stmt);
  sqlite3_close_v2(FDb);
}

void TSqliteDb::Fail(int code) {
  std::string detail = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(code);
  if (IsDamage(code))
    throw EDbDamaged("The " + Describes + " \"" + FFile + "\" is damaged (" + detail + ").");
  // A store is never opened through a link: whatever it points to is not ours to rewrite.
  if (code == SQLITE_CANTOPEN_SYMLINK) throw EDbError(LinkRefused(Describes, FFile));
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    throw EDbError("The " + Describes + " \"" + FFile +
                   "\" is held by another program for too long (" + detail + ").");
  const char* verb = Writing ? "written" : "read";
  // Whatever SQLite calls it ("database or disk is full", "disk I/O error"), the system said
  // there is no space left.
  const int systemErrno = FDb ? sqlite3_system_errno(FDb) : 0;
  if (primary == SQLITE_FULL || ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
                                 (systemErrno == ENOSPC || systemErrno == EDQUOT)))
    throw EDbFull("The " + Describes + " \"" + FFile + "\" could not be " + verb +
                  ": the disk is full (" + std::strerror(ENOSPC) + ").");
  throw EDbError("The " + Describes + " \"" + FFile + "\" could not be " + verb + ": " + detail +
                 ".");
}

void TSqliteDb::Exec(const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) Fail(rc);
}

void TSqliteDb::ExecWaitingForLock(const char* sql) {
  using TClock = std::chrono::steady_clock;
  const TClock::time_point deadline = TClock::now() + kBusyTimeout;
  for (int pause = 1;; pause = std::min(pause * 2, 50)) {
    char* err = nullptr;
    const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xFF) != SQLITE_BUSY || TClock::now() >= deadline) Fail(rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
}

void TSqliteDb::TryExec(const char* sql) noexcept {
  sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
}

std::int64_t TSqliteDb::QueryInt(const char* sql) {
  TStatement s(*this, sql);
  return s.Step() ? s.Int(0) : 0;
}

TSqliteDb::TStatement::TStatement(TSqliteDb& db, const char* sql) : FDb(db) {
  const int rc = sqlite3_prepare_v2(db.FDb, sql, -1, &FStmt, nullptr);
  if (rc != SQLITE_OK) db.Fail(rc);
}

TSqliteDb::TStatement::TStatement(TSqliteDb& db, const char* sql, TKept) : FDb(db) {
  TKeptStatement& kept = db.FKept[sql];
  if (kept.InUse) {
    const int rc = sqlite3_prepare_v2(db.FDb, sql, -1, &FStmt, nullptr);
    if (rc != SQLITE_OK) db.Fail(rc);
    return;
  }
  if (!kept.Stmt) {
    const int rc =
        sqlite3_prepare_v3(db.FDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept.Stmt, nullptr);
    if (rc != SQLITE_OK) {
      db.FKept.erase(sql);
      db.Fail(rc);
    }
  }
  kept.InUse = true;
  FStmt = kept.Stmt;
  FKept = true;
}

TSqliteDb::TStatement::~TStatement() {
  if (!FKept) {
    sqlite3_finalize(FStmt);
    return;
  }
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
  for (auto& [sql, kept] : FDb.FKept)
    if (kept.Stmt == FStmt) kept.InUse = false;
}

TSqliteDb::TStatement& TSqliteDb::TStatement::Bind(int index, const std::string& bytes) {
  // data() of an empty string is never null, so an empty name binds as an empty blob.
  const int rc = sqlite3_bind_blob(FStmt, index, bytes.data(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) FDb.Fail(rc);
  return *this;
}

TSqliteDb::TStatement& TSqliteDb::TStatement::Bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(FStmt, index, value);
  if (rc != SQLITE_OK) FDb.Fail(rc);
  return *this;
}

bool TSqliteDb::TStatement::Step() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  FDb.Fail(rc);
}

void TSqliteDb::TStatement::Run() {
  while (Step()) {
  }
}

void TSqliteDb::TStatement::Reset() {
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
}

std::int64_t TSqliteDb::TStatement::Int(int column) const {
  return sqlite3_column_int64(FStmt, column);
}

TSqliteDb::TStatement& TSqliteDb::TStatement::BindAll(const std::vector<TValue>& values) {
  int i = 1;
  for (const TValue& v : values) {
    if (const auto* bytes = std::get_if<std::string>(&v))
      Bind(i++, *bytes);
    else
      Bind(i++, std::get<std::int64_t>(v));
  }
  return *this;
}

std::string TSqliteDb::TStatement::Bytes(int column) const {
  const void* p = sqlite3_column_blob(FStmt, column);
  const int n = sqlite3_column_bytes(FStmt, column);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

int TSqliteDb::TStatement::Type(int column) const { return sqlite3_column_type(FStmt, column); }
