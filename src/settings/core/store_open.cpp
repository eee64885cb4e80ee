// SPDX-License-Identifier: GPL-3.0-or-later
// The opening of the settings file: its schema made, its damage found at the first open of a
// run (the file then moved aside), and a store that cannot be written read as it stands.
#include "settings/core/store_open.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

#include "core/private_file.h"
#include "db/sqlite_db.h"
#include "settings/core/store_files.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {

constexpr std::int64_t kApplicationId = 0x42435354;  // "BCST"
constexpr std::int64_t kSchemaVersion = 1;

std::mutex& CheckedLock() {
  static std::mutex lock;
  return lock;
}
// The files checked for damage in this run.
std::set<std::string>& Checked() {
  static std::set<std::string> files;
  return files;
}

void CheckForDamage(TSqliteDb& db) {
  TSqliteDb::TStatement check(db, "PRAGMA quick_check(1)");
  if (check.Step()) {
    const std::string result = check.Bytes(0);
    if (result != "ok")
      throw EDbDamaged("The settings file \"" + db.File() + "\" is damaged (" + result + ").");
  }
  const std::int64_t tables = db.QueryInt("SELECT count(*) FROM sqlite_master");
  if (tables > 0 && db.QueryInt("PRAGMA application_id") != kApplicationId)
    throw EDbDamaged("The file \"" + db.File() + "\" holds no Brindlecast settings.");
}

void CreateSchema(TSqliteDb& db) {
  if (db.QueryInt("PRAGMA user_version") >= kSchemaVersion) return;
  db.Writing = true;
  db.Exec("BEGIN IMMEDIATE");
  try {
    db.Exec(
        "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER,"
        " name BLOB NOT NULL, fold BLOB NOT NULL);"
        "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, fold);"
        "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name BLOB NOT NULL,"
        " fold BLOB NOT NULL, type INTEGER NOT NULL, data, PRIMARY KEY(key, fold))"
        " WITHOUT ROWID;"
        "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, NULL, x'', x'');"
        "PRAGMA application_id = 1111708500;"
        "PRAGMA user_version = 1;"
        "COMMIT");
  } catch (...) {
    db.TryExec("ROLLBACK");
    db.Writing = false;
    throw;
  }
  db.Writing = false;
}

void Prepare(TSqliteDb& db, bool check) {
  // A new file is switched to the log by its first open; two first opens at once would
  // otherwise see one of them refused.
  db.ExecWaitingForLock("PRAGMA journal_mode=WAL");
  // Freed space is zeroed, so that a value replaced by its protected form leaves no trace.
  db.Exec("PRAGMA secure_delete=ON");
  if (check) CheckForDamage(db);
  CreateSchema(db);
}

// Makes the folder and the files of the store the user's own; what stays open to others is
// said once the console is up.
void TightenStore(const std::string& folder, const std::string& file) {
  std::string warnings;
  for (const std::string& path : {folder, file, file + "-wal", file + "-shm", SecretKeyFile()}) {
    const std::string warning = MakePrivate(path);
    if (!warning.empty()) warnings += (warnings.empty() ? "" : " ") + warning;
  }
  if (!warnings.empty())
    TKeyStore::AddStartupNotice(warnings +
                                " Other users may read the settings and the key that protects "
                                "the stored access strings.");
}

// Why nothing can be written to the store: a folder or file that this user may not write,
// or a read-only file system. Empty when it can be written.
std::string ReadOnlyReason(const std::string& folder, const std::string& file) {
  std::string why = WriteDenied(folder);
  if (!why.empty()) return "the settings folder \"" + folder + "\" cannot be written (" + why + ")";
  if (StoreFileExists(file)) {
    why = WriteDenied(file);
    if (!why.empty()) return "the settings file \"" + file + "\" cannot be written (" + why + ")";
  }
  return {};
}

}  // namespace

std::unique_ptr<TSqliteDb> OpenSettingsStore(std::string& readOnly) {
  const std::string folder = TKeyStore::Folder();
  EnsureStoreFolder(folder);
  const std::string file = TKeyStore::StoreFile();
  bool check = false;
  {
    std::lock_guard<std::mutex> guard(CheckedLock());
    check = Checked().count(file) == 0;
  }
  auto markChecked = [&] {
    std::lock_guard<std::mutex> guard(CheckedLock());
    Checked().insert(file);
  };
  if (const std::string link = CompanionLinkRefused("settings file", file); !link.empty())
    throw EKeyStoreError(link);
  if (check) TightenStore(folder, file);
  // The store as it stands, for reading only; an empty one where there is nothing to read.
  auto readAsItStands = [&] {
    std::unique_ptr<TSqliteDb> db;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_size > 0) {
      db = std::make_unique<TSqliteDb>(file, TSqliteDb::TMode::ReadOnly, "settings file");
      if (check) CheckForDamage(*db);
    } else {
      db = std::make_unique<TSqliteDb>(file, TSqliteDb::TMode::Memory, "settings file");
      CreateSchema(*db);
    }
    if (check) {
      markChecked();
      // Whether they are loaded is said by the version check (a tree of another layout is not).
      TKeyStore::AddStartupNotice("The settings cannot be saved: " + readOnly +
                                  ". What is changed in this run is not kept.");
    }
    return db;
  };
  readOnly = ReadOnlyReason(folder, file);
  if (!readOnly.empty()) return readAsItStands();
  EnsureStoreFile(file);
  const TFileIdentity opened = FileIdentity(file);
  try {
    auto db = std::make_unique<TSqliteDb>(file, TSqliteDb::TMode::ReadWrite, "settings file");
    Prepare(*db, check);
    if (check) markChecked();
    return db;
  } catch (const EDbFull&) {
    // Reading needs no space, but the log's index beside the file does: on a full disk the
    // store is read without one, and every write says why it cannot be saved.
    readOnly = "the disk that holds the settings folder \"" + folder + "\" is full";
    return readAsItStands();
  } catch (const EDbDamaged& e) {
    if (!check) throw;
    // A second console starting at the same moment may have moved it aside already: then
    // the file under this name is its fresh one, which stays.
    if (FileIdentity(file) == opened) {
      const std::string aside = MoveStoreFileAside(file, "damaged");
      RenameIfPresent(file + "-wal", aside + "-wal");
      RenameIfPresent(file + "-shm", aside + "-shm");
      TKeyStore::AddStartupNotice(std::string(e.what()) + " It was moved aside to \"" + aside +
                                  "\" and the console starts with empty settings.");
    }
    EnsureStoreFile(file);
    auto db = std::make_unique<TSqliteDb>(file, TSqliteDb::TMode::ReadWrite, "settings file");
    Prepare(*db, false);
    markChecked();
    return db;
  }
}

void ForgetCheckedStores() {
  std::lock_guard<std::mutex> guard(CheckedLock());
  Checked().clear();
}
