// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/console_settings.h"

#include <algorithm>
#include <utility>

#include "core/ascii.h"
#include "settings/key_store.h"

namespace {
void SaveKind(const TEntryKind& kind, const TEntries& entries) {
  if (entries.empty()) return;
  std::vector<std::pair<std::string, std::string>> named;
  for (const TEntry& e : entries) {
    std::string name = e.Name;
    // The "&" goes first, so that IsMenuCommand compares the name in the form in which it would be
    // stored. Only the local copy is changed; the committed entry keeps its "&".
    std::erase(name, '&');
    if (IsMenuCommand(kind, name)) continue;
    named.emplace_back(std::move(name), e.Value);
  }
  SaveEntries(kind, named);
}
}  // namespace

TConsoleSettings::TConsoleSettings(QObject* parent) : QObject(parent) {}

// Picks the part by member pointer and hands a full copy to Commit, so that comparing, storing and
// telling happen in one place for every setter.
template <typename T>
void TConsoleSettings::Replace(T TSettingsCopy::*part, const T& value) {
  TSettingsCopy next = FValues;
  next.*part = value;
  Commit(next);
}

void TConsoleSettings::SetModSettings(const TModSettings& mods) {
  Replace(&TSettingsCopy::ModSettings, mods);
}
void TConsoleSettings::SetConfig(const TConfig& config) { Replace(&TSettingsCopy::Config, config); }
void TConsoleSettings::SetAlerts(const TAlerts& alerts) { Replace(&TSettingsCopy::Alerts, alerts); }
void TConsoleSettings::SetMacros(const TEntries& macros) {
  Replace(&TSettingsCopy::Macros, macros);
}
void TConsoleSettings::SetScripts(const TEntries& scripts) {
  Replace(&TSettingsCopy::Scripts, scripts);
}

void TConsoleSettings::Commit(const TSettingsCopy& copy) {
  // The comparisons need the old values, so they come before the assignment, and the signal comes
  // after it, so that a directly connected slot reads the new values. If only the macros differ,
  // changed is 0x8 and one signal goes out.
  TParts changed;
  changed.setFlag(TPart::Profiles, copy.ModSettings != FValues.ModSettings);
  changed.setFlag(TPart::Config, copy.Config != FValues.Config);
  changed.setFlag(TPart::Alerts, copy.Alerts != FValues.Alerts);
  changed.setFlag(TPart::Macros, copy.Macros != FValues.Macros);
  changed.setFlag(TPart::Scripts, copy.Scripts != FValues.Scripts);
  if (!changed) return;
  FValues = copy;
  emit Changed(changed);
}

int TConsoleSettings::DeleteProfile(const std::string& modName) {
  const std::string modKey = std::string(kRootKey) + "\\MOD";
  {
    // The store comes first: if it raises an error, the committed profiles stay as they were and
    // nothing is told.
    TKeyStore reg;
    reg.OpenKey(modKey);
    reg.DeleteKey(modKey + "\\" + modName);
  }
  TModSettings& mods = FValues.ModSettings;
  const auto found = std::ranges::find_if(
      mods, [&](const TSettings& s) { return core::SameText(s.ModName, modName); });
  if (found == mods.end()) return -1;
  // Taken before erase, which invalidates the iterator; the third profile gives 2.
  const int index = static_cast<int>(found - mods.begin());
  mods.erase(found);
  // Told directly, because the list was edited in place and Commit would find no difference from
  // it.
  emit Changed(TPart::Profiles);
  return index;
}

TConsoleSettings::TLoaded TConsoleSettings::Load() {
  TLoaded loaded;
  LoadDns(FValues.Config);
  loaded.NoProfile = LoadModSettings(FValues.ModSettings);
  loaded.ColourMissing = LoadLcdColors(FValues.Config);
  LoadKind(kScriptKind);
  LoadKind(kMacroKind);
  LoadAlerts(FValues.Alerts);
  emit Changed(kAllParts);
  return loaded;
}

void TConsoleSettings::LoadKind(const TEntryKind& kind) {
  // The kind is recognised by its address, not its contents: anything but the kScriptKind object
  // itself, even a copy of it, is loaded as macros and without the file check.
  const bool scripts = &kind == &kScriptKind;
  // Collected apart from the committed list, which therefore stays whole if reading the store
  // raises an error.
  TEntries entries;
  // A registration whose file is missing stays in the store and is listed again once the
  // file is back.
  for (auto& [name, value] : ReadEntries(kind))
    if (!scripts || ScriptFileExists(value)) entries.push_back({std::move(name), std::move(value)});
  (scripts ? FValues.Scripts : FValues.Macros) = std::move(entries);
}

void TConsoleSettings::LoadScripts() {
  LoadKind(kScriptKind);
  emit Changed(TPart::Scripts);
}

void TConsoleSettings::LoadMacros() {
  LoadKind(kMacroKind);
  emit Changed(TPart::Macros);
}

void TConsoleSettings::SaveScripts() const { SaveKind(kScriptKind, FValues.Scripts); }

void TConsoleSettings::SaveMacros() const { SaveKind(kMacroKind, FValues.Macros); }

// The leading "::" in the body calls the free function of the same name; without it this method
// would call itself without end. The reload replaces the whole list of the kind and tells Changed,
// so the caller need not add the entry itself. An error while writing skips the reload.
void TConsoleSettings::StoreEntry(const TEntryKind& kind, const std::string& name,
                                  const std::string& value) {
  ::StoreEntry(kind, name, value);
  &kind == &kScriptKind ? LoadScripts() : LoadMacros();
}

// Works as StoreEntry does: the "::" reaches the free function, and the entry leaves the committed
// list through the reload, not by being erased from it.
void TConsoleSettings::DeleteEntry(const TEntryKind& kind, const std::string& name) {
  ::DeleteEntry(kind, name);
  &kind == &kScriptKind ? LoadScripts() : LoadMacros();
}
