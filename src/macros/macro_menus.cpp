// SPDX-License-Identifier: GPL-3.0-or-later
// Say macros: their load, the three menus that list them, firing one, and the add, remove
// and save steps.
#include <QAction>
#include <QMenu>

#include "core/app_error.h"
#include "macros/entry_store.h"
#include "macros/macro_scripts.h"
#include "macros/macro_text.h"
#include "widgets/access_keys.h"

namespace {
// The popup's own flag and its entry in the parent menu: QMenu mirrors the first onto the
// second, so whoever switches the menu last decides.
void SwitchMenu(QMenu* menu, bool on) {
  menu->setEnabled(on);
  menu->menuAction()->setEnabled(on);
}
}  // namespace

bool TMacroScripts::LoadMacros() {
  const auto entries = ReadEntries(kMacroKind);
  std::vector<std::string> names;
  MacroStrings.clear();
  for (const auto& [name, text] : entries) {
    names.push_back(name);
    MacroStrings.push_back(text);
  }
  FillEntries(kMacroKind, names, MacroMenu, &TMacroScripts::MacroItemClick,
              &TMacroScripts::AddMacroClick, &TMacroScripts::DeleteMacroClick);
  return true;
}

void TMacroScripts::BuildMacroMenus() {
  for (QMenu* menu : {Parts.Macro1, Parts.Macros1, Parts.Macros2}) ClearMenu(menu, MacroMenu);
  Parts.Macro1->addActions(QList<QAction*>(MacroMenu.begin(), MacroMenu.end()));
  GiveAccessKeys(Parts.Macro1);
  const bool any = MacroMenu.size() >= 2;
  SwitchMenu(Parts.Macros1, any);
  SwitchMenu(Parts.Macros2, any);
  if (!any) return;
  // The popups list the macros only, each with an entry of its own.
  for (std::size_t i = 0; i + 3 < MacroMenu.size(); ++i)
    for (QMenu* popup : {Parts.Macros1, Parts.Macros2})
      popup->addAction(NewItemEntry(EntryName(MacroMenu[i]), &TMacroScripts::MacroItemClick));
  GiveAccessKeys(Parts.Macros1);
  GiveAccessKeys(Parts.Macros2);
}

std::string TMacroScripts::ExpandMacro(const std::string& text) const {
  return ::ExpandMacro(text, Parts.CurrentRow ? Parts.CurrentRow() : std::nullopt);
}

void TMacroScripts::MacroItemClick(QAction* entry) {
  RunGuarded([this, entry] {
    const std::size_t index = EntryIndex(entry, MacroMenu, MacroStrings.size());
    const auto send = [&] { Parts.Hlds->Say(ExpandMacro(MacroStrings[index])); };
    if (Parts.AroundSend)
      Parts.AroundSend("macro", EntryName(MacroMenu[index]), {}, send);
    else
      send();
  });
}

void TMacroScripts::AddMacroClick() {
  RunGuarded([this] {
    if (!AddThroughDialog(kMacroKind, Parts.AddMacroDlg, nullptr)) return;
    LoadMacros();
    BuildMacroMenus();
  });
}

void TMacroScripts::DeleteMacroClick() {
  RunGuarded([this] {
    if (!DeleteThroughDialog(kMacroKind, Parts.DelMacroDlg)) return;
    LoadMacros();
    BuildMacroMenus();
  });
}

void TMacroScripts::SaveMacros() { SaveKind(kMacroKind, Parts.Macro1, MacroMenu, MacroStrings); }
