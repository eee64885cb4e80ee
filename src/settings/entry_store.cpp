// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/entry_store.h"

#include <QFileInfo>
#include <algorithm>

#include "settings/key_store.h"
#include "settings/settings_ops.h"

// Reads and writes the named text entries of a kind, macros or scripts, each as a sub-key with one
// string value. A TEntryKind supplies the parent key, value names and menu captions, so both kinds
// share the same functions. Each function opens a TKeyStore of its own and addresses keys by the
// absolute paths of KindPath and EntryPath, so nothing depends on an earlier call. The three value
// names of a kind differ at most in case, which the store ignores, so load, add and save-all reach
// the same value.
const TEntryKind kMacroKind{"Macros", "macro", "Macro", "macro", "Add Macro", "Delete Macro"};
const TEntryKind kScriptKind{"Scripts", "script",     "Script",
                             "Script",  "Add Script", "Delete Script"};

namespace {
bool SameText(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}
}  // namespace

std::string KindPath(const TEntryKind& kind) { return std::string(kRootKey) + "\\" + kind.Key; }

std::string EntryPath(const TEntryKind& kind, const std::string& name) {
  return KindPath(kind) + "\\" + name;
}

std::vector<std::pair<std::string, std::string>> ReadEntries(const TEntryKind& kind) {
  std::vector<std::pair<std::string, std::string>> entries;
  TKeyStore store;
  if (!store.OpenKey(kRootKey, false) || !store.HasSubKeys()) return entries;
  if (!store.OpenKey(KindPath(kind), false) || !store.HasSubKeys()) return entries;
  for (const std::string& name : store.GetKeyNames()) {
    if (!store.OpenKey(EntryPath(kind, name), false)) continue;
    entries.emplace_back(name, store.ReadString(kind.ReadValue));
  }
  return entries;
}

std::vector<std::string> StoredNames(const TEntryKind& kind) {
  TKeyStore store;
  if (!store.OpenKey(KindPath(kind), false)) return {};
  return store.GetKeyNames();
}

void StoreEntry(const TEntryKind& kind, const std::string& name, const std::string& value) {
  {
    // The inner block destroys this handle before EnsureVersion runs.
    TKeyStore store;
    // OpenKey and WriteString each run a transaction themselves; inside this one they nest, so no
    // new key is left without its value if the write fails.
    store.Transaction([&] {
      store.OpenKey(EntryPath(kind, name));
      store.WriteString(kind.AddValue, value);
      store.CloseKey();
    });
  }
  EnsureVersion();
}

void DeleteEntry(const TEntryKind& kind, const std::string& name) {
  TKeyStore store;
  store.DeleteKey(EntryPath(kind, name));
}

void SaveEntries(const TEntryKind& kind,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
  TKeyStore store;
  store.Transaction([&] {
    // Made even when entries is empty, so the kind's key exists after every successful save.
    store.CreateKey(KindPath(kind));
    for (const auto& [name, value] : entries) {
      if (!KeyNameProblem(name).empty()) continue;
      store.OpenKey(EntryPath(kind, name));
      store.WriteString(kind.SaveValue, value);
    }
    store.CloseKey();
  });
}

bool ScriptFileExists(const std::string& path) {
  return QFileInfo(QString::fromLatin1(path)).isFile();
}

bool IsMenuCommand(const TEntryKind& kind, const std::string& name) {
  return name == "-" || SameText(name, kind.AddCaption) || SameText(name, kind.DeleteCaption);
}
