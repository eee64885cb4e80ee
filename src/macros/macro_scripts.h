// SPDX-License-Identifier: GPL-3.0-or-later
// TMacroScripts: say macros and server scripts as one part of the main window. The entries
// are the settings object's; this fills the "Say Macros", "Script" and popup "Macros" menus
// from them (anew whenever they change), adds and removes them through their dialogs, fires
// macros through Say and runs scripts through Exec.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/hlds.h"
#include "macros/macro_dialogs.h"
#include "settings/console_settings.h"

class QAction;
class QMenu;

// The entries of the "Say Macros" and "Script" menus: one per name, then "-", add and remove.
using TMacroMenu = std::vector<QAction*>;
using TScriptMenu = std::vector<QAction*>;

// Everything the component works with besides the settings. The menus and the daemon
// client are required; a dialog left out is created by the component (as a child of Owner
// when that is a widget) and lives as long as it.
struct TMacroScriptParts {
  QMenu* Macro1 = nullptr;   // main menu "Say Macros"
  QMenu* Macros1 = nullptr;  // "Macros" submenu of the text log popup
  QMenu* Macros2 = nullptr;  // "Macros" submenu of the player list popup
  QMenu* Script1 = nullptr;  // main menu "Script"
  // Owner (parent) of every menu entry created here: the main window.
  QObject* Owner = nullptr;
  THlds* Hlds = nullptr;
  TAddMacroDlg* AddMacroDlg = nullptr;
  TDelMacroDlg* DelMacroDlg = nullptr;
  TAddScriptDlg* AddScriptDlg = nullptr;
  TDelScriptDlg* DelScriptDlg = nullptr;
  // The player list's current selection at this moment (not the remembered row); nothing
  // when no row is selected.
  std::function<std::optional<TUserInfo>()> CurrentRow;
  // Wraps a macro firing or a script run: the lines go out inside send. kind is "macro" or
  // "script line", name the macro's or script's name, file the script's path (empty for a
  // macro). Without it send runs alone.
  std::function<void(const char* kind, const std::string& name, const std::string& file,
                     const std::function<void()>& send)>
      AroundSend;
};

class TMacroScripts : public QObject {
 public:
  // The menus follow settings' macros and scripts from now on; settings outlives this.
  TMacroScripts(TConsoleSettings& settings, TMacroScriptParts parts, QObject* parent = nullptr);
  ~TMacroScripts() override;

  TConsoleSettings& Settings;
  TMacroScriptParts Parts;
  const TMacroMenu& MacroMenu() const { return FMacroMenu; }
  const TScriptMenu& ScriptMenu() const { return FScriptMenu; }

  // Start-up: scripts, then macros; true when both loaded (always).
  bool LoadScriptsAndMacros();
  // The "Script" menu, then the macro menus.
  void BuildScriptAndMacroMenus();
  // Save-all sequence: scripts, then macros.
  void SaveScriptsAndMacros();

  // Say macros. The loads and saves raise store errors to their caller; the click handlers
  // report every error themselves and return. A load (as every change of the settings'
  // macros) makes the entries anew and builds the menus.
  bool LoadMacros();
  void BuildMacroMenus();
  void SaveMacros();
  void AddMacroClick();
  void DeleteMacroClick();
  // entry: a macro entry of any of the three menus; its position there is the macro's index.
  void MacroItemClick(QAction* entry);
  // The text with the placeholders replaced by the current row's columns.
  std::string ExpandMacro(const std::string& text) const;

  // Server scripts.
  bool LoadScripts();
  void BuildScriptMenu();
  void SaveScripts();
  void AddScriptClick();
  void DeleteScriptClick();
  // Sends every line of the entry's file with Exec, then shows the file's path.
  void ScriptItemClick(QAction* entry);

  // The name of the entry as it was given, before "&" was doubled for display.
  static std::string EntryName(const QAction* entry);

 private:
  // The dialogs created here, because the window gave none.
  std::vector<QPointer<QDialog>> FOwnDialogs;
  TMacroMenu FMacroMenu;
  TScriptMenu FScriptMenu;

  // The settings changed: the entries of the parts that did are made anew and shown.
  void SettingsChanged(TConsoleSettings::TParts parts);

  template <typename D>
  void EnsureDialog(D*& dialog);

  using TItemHandler = void (TMacroScripts::*)(QAction*);
  using TClickHandler = void (TMacroScripts::*)();

  // A new entry owned by the window, showing name literally; a click runs onClick guarded.
  QAction* NewEntry(const std::string& name, std::function<void()> onClick);
  QAction* NewItemEntry(const std::string& name, TItemHandler handler);
  // entries := one entry per name, then "-", add and remove; only the add entry without names.
  void FillEntries(const TEntryKind& kind, const TEntries& names, std::vector<QAction*>& entries,
                   TItemHandler item, TClickHandler add, TClickHandler remove);
  // Empties menu, disposing of its entries except those listed in keep.
  void ClearMenu(QMenu* menu, const std::vector<QAction*>& keep);
  // Disposes of the listed entries that no menu shows, then empties the list.
  static void DropUnshown(std::vector<QAction*>& entries);
  // The entry's position within the menu that shows it (else within fallback), checked
  // against count.
  static std::size_t EntryIndex(QAction* entry, const std::vector<QAction*>& fallback,
                                std::size_t count);
  // The add dialog's run: on OK the entry is committed to the settings. valueOk may refuse
  // the value (it tells the operator why).
  void AddThroughDialog(const TEntryKind& kind, TAddEntryDialog* dialog,
                        const std::function<bool(const std::string&)>& valueOk);
  // The remove dialog's run: on OK with a pick the entry leaves the settings.
  void DeleteThroughDialog(const TEntryKind& kind, TNameListDialog* dialog);
};
