// SPDX-License-Identifier: GPL-3.0-or-later
// The store side of say macros and server scripts: both keep one sub-key per entry, named
// by the entry, under a key of their own below the root, with one string value each.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What tells macros and scripts apart in the store and in their menus.
struct TEntryKind {
  const char* Key;            // "Macros" / "Scripts", below the root key
  const char* ReadValue;      // the value read at load
  const char* AddValue;       // the value written by the add dialog
  const char* SaveValue;      // the value written by the save-all sequence
  const char* AddCaption;     // "Add Macro" / "Add Script"
  const char* DeleteCaption;  // "Delete Macro" / "Delete Script"
};

extern const TEntryKind kMacroKind;
extern const TEntryKind kScriptKind;

// \Software\Velmarch\quorrad-client\<Key>, and that plus "\" + name.
std::string KindPath(const TEntryKind& kind);
std::string EntryPath(const TEntryKind& kind, const std::string& name);

// Name and value of every stored entry, in the store's order; nothing unless the root key
// and the kind's key exist and hold sub-keys. Creates nothing.
std::vector<std::pair<std::string, std::string>> ReadEntries(const TEntryKind& kind);

// The names of the stored entries, for the remove dialog; creates nothing.
std::vector<std::string> StoredNames(const TEntryKind& kind);

// Writes one entry from the add dialog (creating the keys it needs, overwriting an entry of
// that name) and then the settings version where the tree has none, so that the entry is
// loaded at the next start. A name the store cannot take raises nothing: check it first
// with KeyNameProblem.
void StoreEntry(const TEntryKind& kind, const std::string& name, const std::string& value);

// Deletes one entry with everything below it.
void DeleteEntry(const TEntryKind& kind, const std::string& name);

// The save-all step: every (name, value) whose name can be a key name is written, in one
// transaction. Nothing else is deleted or changed.
void SaveEntries(const TEntryKind& kind,
                 const std::vector<std::pair<std::string, std::string>>& entries);

// Whether a script's path names a file; paths are store bytes, relative ones resolve against
// the current directory.
bool ScriptFileExists(const std::string& path);

// Whether name is "-" or one of the kind's add and remove captions, ignoring ASCII case.
bool IsMenuCommand(const TEntryKind& kind, const std::string& name);
