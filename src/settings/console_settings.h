// SPDX-License-Identifier: GPL-3.0-or-later
// TConsoleSettings: the committed settings of the console for the whole run, without a
// widget: the MOD profiles, the configuration (name server, LCD colours, window size), the
// text log's alerts, and the say macros and server scripts as names and values. The window
// owns one from its construction; the dialogs edit a copy and commit it here, and whoever
// shows a part (the macro and script menus, the log's alerts) follows Changed.
#pragma once

#include <QFlags>
#include <QObject>
#include <string>
#include <vector>

#include "settings/entry_store.h"
#include "settings/settings_ops.h"

// One say macro (name, text) or server script (name, path), as stored.
struct TEntry {
  std::string Name;
  std::string Value;
  bool operator==(const TEntry&) const = default;
};
using TEntries = std::vector<TEntry>;

// The committed settings as plain values: what a dialog takes as its copy and commits back.
struct TSettingsCopy {
  TModSettings ModSettings;
  TConfig Config;
  TAlerts Alerts;
  TEntries Macros;
  TEntries Scripts;
};

class TConsoleSettings : public QObject {
  Q_OBJECT
 public:
  // The parts that Changed names.
  enum class TPart {
    Profiles = 0x1,
    Config = 0x2,
    Alerts = 0x4,
    Macros = 0x8,
    Scripts = 0x10,
  };
  Q_DECLARE_FLAGS(TParts, TPart)
  static constexpr TParts kAllParts{0x1f};

  explicit TConsoleSettings(QObject* parent = nullptr);

  const TModSettings& ModSettings() const { return FValues.ModSettings; }
  const TConfig& Config() const { return FValues.Config; }
  const TAlerts& Alerts() const { return FValues.Alerts; }
  const TEntries& Macros() const { return FValues.Macros; }
  const TEntries& Scripts() const { return FValues.Scripts; }
  // The same, edited in place (the loads, a window's own steps): nothing is told.
  TModSettings& ModSettings() { return FValues.ModSettings; }
  TConfig& Config() { return FValues.Config; }
  TAlerts& Alerts() { return FValues.Alerts; }

  // Each replaces its part and tells Changed when the part is not the same as before.
  void SetModSettings(const TModSettings& mods);
  void SetConfig(const TConfig& config);
  void SetAlerts(const TAlerts& alerts);
  void SetMacros(const TEntries& macros);
  void SetScripts(const TEntries& scripts);

  // A copy of everything committed, for a dialog to edit.
  TSettingsCopy Copy() const { return FValues; }
  // Takes the copy as the committed settings; Changed tells once, with every part that
  // differs (nothing when none does).
  void Commit(const TSettingsCopy& copy);

  // Deletes the profile of that name (ASCII case ignored) from the store and from the
  // committed profiles, as Delete MOD does before any OK. Returns the index it had among
  // them, or -1 when it was not committed; the store key goes either way.
  int DeleteProfile(const std::string& modName);

  // --- the store -----------------------------------------------------------------------
  // What the start-up's load found missing.
  struct TLoaded {
    bool NoProfile = false;
    bool ColourMissing = false;
  };
  // The start-up's loads, in their order: the name server, the profiles, the LCD colours,
  // the scripts, the macros, the alerts. Changed tells every part afterwards, also when
  // nothing differs: the store's entries are shown anew. An error of the store ends the load
  // where it is, with what was loaded before kept and nothing told.
  TLoaded Load();
  // Each part's own load; the part is told as Load tells it.
  void LoadScripts();
  void LoadMacros();
  // The save-all steps of the entries: each name that can be a key name, with every "&"
  // removed, is written (the menus' own "-", add and remove captions never); nothing at all
  // without an entry.
  void SaveScripts() const;
  void SaveMacros() const;

  // The add and remove dialogs' commit: the entry is written (or deleted) in the store and
  // the kind loaded again from it.
  void StoreEntry(const TEntryKind& kind, const std::string& name, const std::string& value);
  void DeleteEntry(const TEntryKind& kind, const std::string& name);

 signals:
  void Changed(TConsoleSettings::TParts parts);

 private:
  void LoadKind(const TEntryKind& kind);
  // The committed settings with one part replaced, committed.
  template <typename T>
  void Replace(T TSettingsCopy::*part, const T& value);
  TSettingsCopy FValues;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TConsoleSettings::TParts)
