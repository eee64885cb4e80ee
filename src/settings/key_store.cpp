// SPDX-License-Identifier: GPL-3.0-or-later
// The key store on one SQLite file. Keys form a tree in the table "keys" (the store's root is
// row 1), values sit in "vals". Every name is kept as it was created and also in an ASCII
// upper-case fold, which is what lookups and the enumeration order use.
#include "settings/key_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/private_file.h"
#include "db/sqlite_db.h"
#include "settings/core/store_files.h"
#include "settings/core/store_open.h"
#include "settings/settings_ops.h"

namespace {
// Keeps a tree of keys and typed values in SQLite, with one TKeyStore per handle and process-wide
// state for the folder, the ignored trees and the startup notice. A path is split at backslashes
// and walked from the root or the open key, one row per part, to a key id. Reads and writes of
// values then use the id of the open key, so OpenKey comes before them. Every change goes through
// Transaction, which refuses it on a read-only handle and nests by savepoints. Ignored trees are
// hidden during the walk and also make the handle read-only.
constexpr std::int64_t kStoreRoot = 1;
// These codes are stored in the type column; changing one would make existing values read as
// another type.
constexpr std::int64_t kTypeString = 1;
constexpr std::int64_t kTypeExpand = 2;
constexpr std::int64_t kTypeInteger = 4;
constexpr const char* kStoreFileName = "settings.db";

// Shared by all handles of the process; Lock is taken around each access to the members.
struct TGlobals {
  std::mutex Lock;
  std::string Folder;  // set by SetFolder; empty: from the environment
  // Keys that read as missing, by store file: key id and its path.
  std::map<std::string, std::map<std::int64_t, std::string>> Ignored;
  std::string Notice;
};
// A local static is built at the first call, so it is ready even for code that runs during static
// initialisation.
TGlobals& Globals() {
  static TGlobals g;
  return g;
}

// Only a to z change, whatever the locale: "Macros" becomes "MACROS", and bytes above 127 stay as
// they are. Stored folds were made by this rule, so a different one would no longer find them.
std::string Fold(const std::string& name) {
  std::string f = name;
  for (char& c : f)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return f;
}

// Empty parts are dropped, so leading, doubled and trailing backslashes do not matter: "\A\\B\"
// gives "A" and "B". An empty path or a lone "\" gives no parts, which callers take as the
// starting key itself.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// An unset variable and an empty one look the same to callers, so both fall through to the next
// choice.
std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

const char* TypeWord(std::int64_t type) {
  switch (type) {
    case kTypeString:
      return "string";
    case kTypeExpand:
      return "expand";
    case kTypeInteger:
      return "integer";
    default:
      return "unknown";
  }
}

}  // namespace

// The state of one handle. Current and CurrentPath describe the same key and must change together.
struct TKeyStore::Impl {
  std::unique_ptr<TSqliteDb> Db;
  std::int64_t Current = kStoreRoot;  // the open key; the store's root when none is open
  std::string CurrentPath = "\\";
  // How many Transaction calls are running on this handle; 0 means none. It also numbers the
  // savepoints.
  int Depth = 0;
  std::string ReadOnly;  // why the store cannot be written; empty when it can
  std::map<std::int64_t, std::string> Ignored;  // keys that read as missing (IgnoreTree)

  TSqliteDb& D() { return *Db; }

  // An ignored key counts as missing here, and since paths are walked part by part, everything
  // below it becomes unreachable too.
  std::optional<std::int64_t> Child(std::int64_t parent, const std::string& name) {
    TSqliteDb::TStatement s(D(), "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    s.Bind(1, parent).Bind(2, Fold(name));
    if (s.Step() && Ignored.count(s.Int(0)) == 0) return s.Int(0);
    return std::nullopt;
  }

  // FindOrCreate would take an ignored key for a missing one and insert it again beside the
  // existing row, so ignoring a tree must also block writing. A reason that is already set is
  // kept, and with several ignored trees the message names the one with the lowest id.
  void RefuseWritesWhileIgnoring() {
    if (!ReadOnly.empty() || Ignored.empty()) return;
    ReadOnly = "the settings in \"" + Ignored.begin()->second +
               "\" are of another layout and could not be set aside";
  }

  // Current is only a number, and another handle may have deleted its row since the key was
  // opened.
  bool Alive(std::int64_t id) {
    TSqliteDb::TStatement s(D(), "SELECT 1 FROM keys WHERE id = ?1");
    s.Bind(1, id);
    return s.Step();
  }

  // With "\A" open, "B" becomes "\A\B"; with nothing open it becomes "\B", without a doubled
  // backslash. The text keeps the caller's spelling, not the stored case.
  std::string Absolute(const std::string& path) const {
    if (!path.empty() && path[0] == '\\') return path;
    return CurrentPath == "\\" ? "\\" + path : CurrentPath + "\\" + path;
  }

  // The key of path, or nothing when some part of it is missing.
  std::optional<std::int64_t> Find(const std::string& path) {
    std::int64_t id = (!path.empty() && path[0] == '\\') ? kStoreRoot : Current;
    for (const std::string& part : SplitPath(path)) {
      auto next = Child(id, part);
      if (!next) return std::nullopt;
      id = *next;
    }
    return id;
  }

  // Inside a write transaction: the key of path, creating what is missing.
  std::int64_t FindOrCreate(const std::string& path) {
    std::int64_t id = (!path.empty() && path[0] == '\\') ? kStoreRoot : Current;
    // Without this check a relative path could add children under the id of a deleted key, where
    // no walk from the root would reach them.
    if (!Alive(id)) throw EKeyStoreError("The key \"" + CurrentPath + "\" no longer exists.");
    for (const std::string& part : SplitPath(path)) {
      auto next = Child(id, part);
      if (!next) {
        TSqliteDb::TStatement ins(D(), "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
        ins.Bind(1, id).Bind(2, part).Bind(3, Fold(part)).Run();
        next = D().LastInsertId();
      }
      id = *next;
    }
    return id;
  }

  // The names that sql lists for the open key.
  std::vector<std::string> Names(const char* sql) {
    // The sql must take the key id as ?1 and return the name in its first column.
    TSqliteDb::TStatement s(D(), sql);
    s.Bind(1, Current);
    std::vector<std::string> names;
    while (s.Step()) names.push_back(s.Bytes(0));
    return names;
  }

  // Type and statement of a value of the open key, positioned on its row.
  std::optional<std::int64_t> TypeOf(const std::string& name) {
    TSqliteDb::TStatement s(D(), "SELECT type FROM vals WHERE key = ?1 AND fold = ?2");
    s.Bind(1, Current).Bind(2, Fold(name));
    if (s.Step()) return s.Int(0);
    return std::nullopt;
  }

  // For an integer found where text is wanted, the message reads: it holds an integer value where
  // a string value is expected.
  [[noreturn]] void WrongType(const std::string& name, std::int64_t found, const char* wanted) {
    throw EKeyStoreError(
        "Invalid data type for '" + name + "' in \"" + CurrentPath + "\": it holds " +
        (found == kTypeInteger ? "an " : "a ") + TypeWord(found) + " value where " +
        (std::string(wanted) == "integer" ? "an " : "a ") + wanted + " value is expected.");
  }

  // Stores the text when bytes is set, otherwise number. An existing value is matched by its fold
  // and gets the new type and data but keeps its name: writing "Macro" over "macro" leaves the
  // name "macro".
  void WriteValue(const std::string& name, std::int64_t type, const std::string* bytes,
                  std::int64_t number) {
    if (!Alive(Current)) throw EKeyStoreError("The key \"" + CurrentPath + "\" no longer exists.");
    TSqliteDb::TStatement s(
        D(),
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type,"
        " data = excluded.data");
    s.Bind(1, Current).Bind(2, name).Bind(3, Fold(name)).Bind(4, type);
    if (bytes)
      s.Bind(5, *bytes);
    else
      s.Bind(5, number);
    s.Run();
  }
};

// Handles that are already open keep their database and their own copy of the ignored keys; the
// new folder counts for those created later.
void TKeyStore::SetFolder(const std::string& dir) {
  std::lock_guard<std::mutex> guard(Globals().Lock);
  Globals().Folder = dir;
  // A new place is checked again at its first open, and nothing of it is ignored yet.
  ForgetCheckedStores();
  Globals().Ignored.clear();
}

// Takes the lock itself, and the mutex is not recursive, so neither this nor StoreFile may be
// called while the lock is held. The environment is read anew at each call as long as SetFolder
// has given no folder.
std::string TKeyStore::Folder() {
  {
    std::lock_guard<std::mutex> guard(Globals().Lock);
    if (!Globals().Folder.empty()) return Globals().Folder;
  }
  std::string dir = EnvOrEmpty("BRINDLECAST_SETTINGS");
  if (!dir.empty()) return dir;
  return DefaultFolder();
}

std::string TKeyStore::DefaultFolder() {
  std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
  if (config.empty()) config = EnvOrEmpty("HOME") + "/.config";
  return config + "/Velmarch/quorrad-client";
}

// Access is tested with the effective user's rights. Both read and search permission are required,
// since files in a folder cannot be opened without the latter.
std::string TKeyStore::FolderProblem() {
  const std::string dir = Folder();
  try {
    EnsureStoreFolder(dir);
  } catch (const EKeyStoreError& e) {
    return e.what();
  }
  // A folder that may not be written still serves: its settings are read (and the operator
  // told that nothing is saved); one that cannot even be read does not.
  if (::faccessat(AT_FDCWD, dir.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
    return "The settings folder \"" + dir + "\" cannot be read: " + std::strerror(errno) + ".";
  return {};
}

std::string TKeyStore::StoreFile() { return Folder() + "/" + kStoreFileName; }

// Both "--settings DIR" and "--settings=DIR" are taken out, and the other arguments keep their
// order. When the option is repeated, the last folder wins.
std::vector<std::string> TKeyStore::TakeFolderArgument(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--settings") {
      if (i + 1 >= args.size() || args[i + 1].empty())
        throw EBrindlecastError("--settings needs the folder of the settings.");
      SetFolder(args[++i]);
    } else if (a.rfind("--settings=", 0) == 0 && a.size() > 11) {
      // 11 is the length of "--settings=", so "--settings=/tmp/x" gives "/tmp/x".
      SetFolder(a.substr(11));
    } else {
      rest.push_back(a);
    }
  }
  return rest;
}

// Taking and clearing happen under one lock, so a message is handed out once even if two threads
// ask.
std::string TKeyStore::TakeStartupNotice() {
  std::lock_guard<std::mutex> guard(Globals().Lock);
  return std::exchange(Globals().Notice, std::string());
}

// Messages add up until they are taken, with a blank line between them.
void TKeyStore::AddStartupNotice(const std::string& message) {
  std::lock_guard<std::mutex> guard(Globals().Lock);
  std::string& notice = Globals().Notice;
  notice += notice.empty() ? message : "\n\n" + message;
}

TKeyStore::TKeyStore() : FImpl(std::make_unique<Impl>()) {
  FImpl->Db = OpenSettingsStore(FImpl->ReadOnly);
  // Worked out before the lock is taken, because StoreFile locks it too.
  const std::string file = StoreFile();
  {
    std::lock_guard<std::mutex> guard(Globals().Lock);
    const auto ignored = Globals().Ignored.find(file);
    if (ignored != Globals().Ignored.end()) FImpl->Ignored = ignored->second;
  }
  FImpl->RefuseWritesWhileIgnoring();
}

bool TKeyStore::ReadOnly() const { return !FImpl->ReadOnly.empty(); }

// Records the key for handles opened later and for this one. A missing path and the store's root
// are passed over; ignoring the root would hide every setting.
void TKeyStore::IgnoreTree(const std::string& path) {
  Impl& d = *FImpl;
  const std::optional<std::int64_t> id = d.Find(path);
  if (!id || *id == kStoreRoot) return;
  // Must come before CloseKey, which resets the path that a relative one is resolved against.
  const std::string absolute = d.Absolute(path);
  const std::string file = StoreFile();
  {
    std::lock_guard<std::mutex> guard(Globals().Lock);
    Globals().Ignored[file][*id] = absolute;
  }
  d.Ignored[*id] = absolute;
  // The open key may lie in the tree that is no longer there for this handle either.
  CloseKey();
  d.RefuseWritesWhileIgnoring();
}

TKeyStore::~TKeyStore() = default;

// When it returns false, the key that was open stays open. A relative path builds on the open key:
// after "\A", opening "B" opens "\A\B".
bool TKeyStore::OpenKey(const std::string& path, bool canCreate) {
  Impl& d = *FImpl;
  const std::string absolute = d.Absolute(path);
  std::optional<std::int64_t> id = d.Find(path);
  if (!id) {
    // A store that cannot be written opens only what is there, as a failed open would.
    if (!canCreate || ReadOnly()) return false;
    // The search above ran outside the write transaction, so another process may have created the
    // key since. FindOrCreate therefore looks again under the write lock and inserts only what is
    // still missing.
    Transaction([&] { id = d.FindOrCreate(path); });
  }
  d.Current = *id;
  d.CurrentPath = absolute;
  return true;
}

void TKeyStore::CloseKey() {
  FImpl->Current = kStoreRoot;
  FImpl->CurrentPath = "\\";
}

bool TKeyStore::KeyExists(const std::string& path) { return FImpl->Find(path).has_value(); }

// Leaves the open key as it is. An existing key is no error, and failure is reported by an
// exception, not by the result.
bool TKeyStore::CreateKey(const std::string& path) {
  Transaction([&] { FImpl->FindOrCreate(path); });
  return true;
}

bool TKeyStore::DeleteKey(const std::string& path) {
  Impl& d = *FImpl;
  bool deleted = false;
  // The search and both deletions share one transaction, so no values can remain without their
  // key.
  Transaction([&] {
    std::optional<std::int64_t> id = d.Find(path);
    if (!id) return;
    const char* tree =
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
        " SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) ";
    // Values go first: the recursive query finds the tree through the rows of keys, and once those
    // are deleted it could no longer tell which values belonged to it.
    TSqliteDb::TStatement vals(d.D(),
                               (std::string(tree) + "DELETE FROM vals WHERE key IN sub").c_str());
    vals.Bind(1, *id).Run();
    // The store's root itself stays; everything below it goes.
    TSqliteDb::TStatement keys(
        d.D(), (std::string(tree) + "DELETE FROM keys WHERE id IN sub AND id <> 1").c_str());
    keys.Bind(1, *id).Run();
    deleted = true;
  });
  // The open key may have been inside the deleted tree; the handle then falls back to the root
  // instead of holding a dead id.
  if (!d.Alive(d.Current)) CloseKey();
  return deleted;
}

// Changes just the moved key's own row. Its children and values refer to it by id, so they follow
// without being touched.
void TKeyStore::MoveKey(const std::string& from, const std::string& to) {
  Impl& d = *FImpl;
  Transaction([&] {
    std::optional<std::int64_t> id = d.Find(from);
    if (!id || *id == kStoreRoot)
      throw EKeyStoreError("The key \"" + d.Absolute(from) +
                           "\" cannot be moved: it does not exist.");
    // Find compares folds, so a target that differs from an existing key only in letter case
    // counts as existing.
    if (d.Find(to)) throw EKeyStoreError("The key \"" + d.Absolute(to) + "\" exists already.");
    std::vector<std::string> parts = SplitPath(to);
    if (parts.empty()) throw EKeyStoreError("A key cannot be moved to the store's root.");
    const std::string name = parts.back();
    // Rebuilds the target without its last part: "\C\D\E" gives "\C\D\". A relative target of one
    // part gives an empty path, which FindOrCreate resolves to the open key.
    std::string parentPath = (!to.empty() && to[0] == '\\') ? "\\" : "";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parentPath += parts[i] + "\\";
    // Parents created here are rolled back if the check below raises.
    const std::int64_t parent = d.FindOrCreate(parentPath);
    // A key cannot become its own descendant.
    for (std::int64_t up = parent; up != 0;) {
      if (up == *id) throw EKeyStoreError("A key cannot be moved below itself.");
      // Walks up towards the root, whose empty parent becomes 0 and ends the loop. Moving "\A" to
      // "\A\B\C" meets the id of "\A" on the way and is refused; otherwise the tree would form a
      // ring cut off from the root.
      TSqliteDb::TStatement s(d.D(), "SELECT coalesce(parent, 0) FROM keys WHERE id = ?1");
      s.Bind(1, up);
      up = s.Step() ? s.Int(0) : 0;
    }
    TSqliteDb::TStatement s(d.D(),
                            "UPDATE keys SET parent = ?1, name = ?2, fold = ?3 WHERE id = ?4");
    s.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, *id).Run();
  });
}

// Stops at the first child, so the cost does not grow with their number.
bool TKeyStore::HasSubKeys() {
  TSqliteDb::TStatement s(FImpl->D(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  s.Bind(1, FImpl->Current);
  return s.Step();
}

// Sorted by fold, so "alpha" comes before "Beta", although plain byte order would put the capital
// first.
std::vector<std::string> TKeyStore::GetKeyNames() {
  return FImpl->Names("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
}

std::vector<std::string> TKeyStore::GetValueNames() {
  return FImpl->Names("SELECT name FROM vals WHERE key = ?1 ORDER BY fold");
}

bool TKeyStore::ValueExists(const std::string& name) { return FImpl->TypeOf(name).has_value(); }

// Unlike the readers, raises nothing for a missing value or an unknown type code, so callers can
// look before they read.
TValueType TKeyStore::ValueType(const std::string& name) {
  const auto type = FImpl->TypeOf(name);
  if (!type) return TValueType::None;
  switch (*type) {
    case kTypeString:
      return TValueType::String;
    case kTypeExpand:
      return TValueType::Expand;
    case kTypeInteger:
      return TValueType::Integer;
    default:
      return TValueType::Unknown;
  }
}

const char* ValueTypeName(TValueType type) {
  switch (type) {
    case TValueType::None:
      return "";
    case TValueType::String:
      return "string";
    case TValueType::Expand:
      return "expand";
    case TValueType::Integer:
      return "integer";
    case TValueType::Unknown:
      break;
  }
  // Reached for Unknown and for a number outside the enumeration.
  return "unknown";
}

// A missing value gives an empty string, but one of another type raises an error. An expand value
// is returned as stored, with nothing in it replaced.
std::string TKeyStore::ReadString(const std::string& name) {
  TSqliteDb::TStatement s(FImpl->D(), "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
  s.Bind(1, FImpl->Current).Bind(2, Fold(name));
  if (!s.Step()) return {};
  const std::int64_t type = s.Int(0);
  if (type != kTypeString && type != kTypeExpand) FImpl->WrongType(name, type, "string");
  return s.Bytes(1);
}

// Unlike ReadString, raises an error when the value is missing, since no number could stand for
// that.
std::int32_t TKeyStore::ReadInteger(const std::string& name) {
  TSqliteDb::TStatement s(FImpl->D(), "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
  s.Bind(1, FImpl->Current).Bind(2, Fold(name));
  if (!s.Step())
    throw EKeyStoreError("Invalid data type for '" + name + "' in \"" + FImpl->CurrentPath +
                         "\": the value does not exist.");
  const std::int64_t type = s.Int(0);
  if (type != kTypeInteger) FImpl->WrongType(name, type, "integer");
  const std::int64_t v = s.Int(1);
  // SQLite integers have 64 bits. A stored 2147483648 is one above the limit and is refused, where
  // the cast below would change its value.
  if (v < INT32_MIN || v > INT32_MAX)
    throw EKeyStoreError("Invalid data type for '" + name + "' in \"" + FImpl->CurrentPath +
                         "\": " + std::to_string(v) + " is not a 32-bit integer.");
  return static_cast<std::int32_t>(v);
}

bool TKeyStore::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

// Sets the type as well, so writing over an expand or integer value turns it into a string.
void TKeyStore::WriteString(const std::string& name, const std::string& value) {
  Transaction([&] { FImpl->WriteValue(name, kTypeString, &value, 0); });
}

void TKeyStore::WriteExpandString(const std::string& name, const std::string& value) {
  Transaction([&] { FImpl->WriteValue(name, kTypeExpand, &value, 0); });
}

void TKeyStore::WriteInteger(const std::string& name, std::int32_t value) {
  // The null pointer makes WriteValue store the number.
  Transaction([&] { FImpl->WriteValue(name, kTypeInteger, nullptr, value); });
}

void TKeyStore::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

bool TKeyStore::DeleteValue(const std::string& name) {
  bool deleted = false;
  Transaction([&] {
    TSqliteDb::TStatement s(FImpl->D(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    s.Bind(1, FImpl->Current).Bind(2, Fold(name)).Run();
    // Read directly after the deletion, before another statement can replace the count.
    deleted = FImpl->D().Changes() > 0;
  });
  return deleted;
}

void TKeyStore::Checkpoint() { FImpl->D().Checkpoint(); }

std::string TKeyStore::CurrentPath() const { return FImpl->CurrentPath; }

// Calls may nest: the outermost is a real transaction and inner ones are savepoints. From depth 0,
// BEGIN raises Depth to 1; a write inside sets savepoint sp1 and raises it to 2, releases sp1 when
// done and returns to 1; the outer call then commits. If an inner call fails and the outer body
// catches the error, the rest of the outer work can still be committed.
void TKeyStore::Transaction(const std::function<void()>& body) {
  Impl& d = *FImpl;
  const std::string savepoint = "SAVEPOINT sp" + std::to_string(d.Depth);
  if (d.Depth == 0) {
    if (!d.ReadOnly.empty())
      throw EKeyStoreError("The settings cannot be saved: " + d.ReadOnly + ".");
    d.D().Writing = true;
    try {
      // IMMEDIATE takes the write lock at the start, so what body reads cannot be changed by
      // another writer before body acts on it.
      d.D().Exec("BEGIN IMMEDIATE");
    } catch (...) {
      // Depth has not been raised yet and undo does not run for this failure, so the flag is
      // cleared here.
      d.D().Writing = false;
      throw;
    }
  } else {
    d.D().Exec(savepoint.c_str());
  }
  // Raised only once BEGIN or SAVEPOINT has succeeded, so a failed start leaves the count right.
  ++d.Depth;
  // Depth is lowered first, so that the number matches the savepoint of this level.
  auto undo = [&] {
    --d.Depth;
    if (d.Depth == 0) {
      d.D().TryExec("ROLLBACK");
      d.D().Writing = false;
    } else {
      const std::string sp = "sp" + std::to_string(d.Depth);
      // ROLLBACK TO undoes the work but leaves the savepoint in place; RELEASE then removes it.
      d.D().TryExec(("ROLLBACK TO " + sp + "; RELEASE " + sp).c_str());
    }
    // A key opened inside the undone work may be gone again.
    try {
      // The check is itself a query and may fail after a database error; the key is then closed as
      // well, and the first error still reaches the caller.
      if (!d.Alive(d.Current)) CloseKey();
    } catch (const EKeyStoreError&) {
      CloseKey();
    }
  };
  try {
    body();
    // Inside the try block, so a commit that fails, on a full disk for instance, is undone like a
    // failing body.
    if (d.Depth == 1)
      d.D().Exec("COMMIT");
    else
      d.D().Exec(("RELEASE sp" + std::to_string(d.Depth - 1)).c_str());
  } catch (...) {
    undo();
    throw;
  }
  --d.Depth;
  if (d.Depth == 0) d.D().Writing = false;
}
