// SPDX-License-Identifier: GPL-3.0-or-later
// TKeyStore: the per-user hierarchical store of keys and values, kept in one SQLite file.
// Key and value names match without regard to ASCII letter case and keep the case they were
// created with. Absolute paths begin with a backslash; the root is the per-user store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/db_error.h"

// Every key store failure (a value of another type, a damaged file, a full disk) raises
// this, with a message that names the value or the file: the error of the SQLite stores.
using EKeyStoreError = EDbError;

// The root key of every setting of the console.
inline constexpr const char* kRootKey = "\\Software\\Velmarch\\quorrad-client";

// The kinds of stored value. Unknown: a value of a kind this program does not write.
enum class TValueType { None, String, Expand, Integer, Unknown };
// The kind's word in the settings text ("string", "expand", "integer"); empty for None.
const char* ValueTypeName(TValueType type);

class TKeyStore {
 public:
  // The folder that holds the store: set by --settings DIR, else $BRINDLECAST_SETTINGS,
  // else $XDG_CONFIG_HOME/Velmarch/quorrad-client (default ~/.config/...).
  static void SetFolder(const std::string& dir);
  static std::string Folder();
  // The folder used when neither --settings nor $BRINDLECAST_SETTINGS names one.
  static std::string DefaultFolder();
  // Why Folder() cannot hold the settings (not a folder, cannot be created or read), in words
  // for the operator; empty when it can. Creates the folder when it is missing.
  static std::string FolderProblem();
  // The store file inside Folder().
  static std::string StoreFile();
  // Resolves the folder from the program's arguments and environment; returns the
  // arguments without "--settings DIR".
  static std::vector<std::string> TakeFolderArgument(const std::vector<std::string>& args);
  // A message about a store file that was damaged and moved aside at the last open, or about
  // settings that were set aside; empty when there was none. Reading it clears it.
  static std::string TakeStartupNotice();
  // Adds a message for the console to show once it is up (a tree of settings set aside).
  static void AddStartupNotice(const std::string& message);

  // One handle on the store, released when destroyed.
  TKeyStore();
  ~TKeyStore();
  TKeyStore(const TKeyStore&) = delete;
  TKeyStore& operator=(const TKeyStore&) = delete;

  // True when the store cannot be written (a folder or file this user may not write): it is
  // read as it is, a missing key is not created, and every write raises an error saying why.
  bool ReadOnly() const;
  // Until the folder is set again, the key at path and everything below it cannot be found
  // or opened on any handle (its parent still lists its name), and the store is not written:
  // a tree of another layout that could not be set aside is thereby not loaded, and nothing
  // is saved over it.
  void IgnoreTree(const std::string& path);

  // Opens the key, creating it and any missing parents. At most one key is open. A path
  // without the leading backslash is taken below the open key, as the platform's store does.
  bool OpenKey(const std::string& path, bool canCreate = true);
  void CloseKey();
  bool KeyExists(const std::string& path);
  bool CreateKey(const std::string& path);
  // Deletes the key with all its sub-keys and values; a missing key is no error.
  bool DeleteKey(const std::string& path);
  // Moves a key (with everything below it) to a new path that must not exist yet.
  void MoveKey(const std::string& from, const std::string& to);

  // On the open key.
  bool HasSubKeys();
  std::vector<std::string> GetKeyNames();  // case-insensitive order by name, stable
  bool ValueExists(const std::string& name);
  std::string ReadString(const std::string& name);  // missing or empty: ""
  std::int32_t ReadInteger(const std::string& name);
  bool ReadBool(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);
  void WriteBool(const std::string& name, bool value);
  std::vector<std::string> GetValueNames();
  // Removes one value of the open key; false when there was none.
  bool DeleteValue(const std::string& name);
  // The absolute path of the open key ("\" when none is open).
  std::string CurrentPath() const;
  // Type of a value; TValueType::None when it is missing.
  TValueType ValueType(const std::string& name);

  // Copies the store's log into its file now, so that the file holds no page that a write
  // has replaced (used after access strings are written). Does nothing while others read.
  void Checkpoint();

  // Runs body as one transaction: everything or nothing is written.
  void Transaction(const std::function<void()>& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};
