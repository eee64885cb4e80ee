// SPDX-License-Identifier: GPL-3.0-or-later
// Say macros: the three menus that list them, firing one, and the add and remove steps.
#include <QAction>
#include <QMenu>

#include "core/app_error.h"
#include "macros/macro_scripts.h"
#include "macros/macro_text.h"
#include "settings/entry_store.h"
#include "widgets/access_keys.h"

namespace {
// The popup's own flag and its entry in the parent menu: QMenu mirrors the first onto the
// second, so whoever switches the menu last decides.
void SwitchMenu(QMenu* menu, bool on) {
  menu->setEnabled(on);
  menu->menuAction()->setEnabled(on);
}
}  // namespace

void TMacroScripts::BuildMacroMenus() {
  for (QMenu* menu : {Parts.Macro1, Parts.Macros1, Parts.Macros2}) ClearMenu(menu, FMacroMenu);
  Parts.Macro1->addActions(QList<QAction*>(FMacroMenu.begin(), FMacroMenu.end()));
  GiveAccessKeys(Parts.Macro1);
  const bool any = FMacroMenu.size() >= 2;
  SwitchMenu(Parts.Macros1, any);
  SwitchMenu(Parts.Macros2, any);
  if (!any) return;
  // The popups list the macros only, each with an entry of its own.
  for (std::size_t i = 0; i + 3 < FMacroMenu.size(); ++i)
    for (QMenu* popup : {Parts.Macros1, Parts.Macros2})
      popup->addAction(NewItemEntry(EntryName(FMacroMenu[i]), &TMacroScripts::MacroItemClick));
  GiveAccessKeys(Parts.Macros1);
  GiveAccessKeys(Parts.Macros2);
}

std::string TMacroScripts::ExpandMacro(const std::string& text) const {
  return ::ExpandMacro(text, Parts.CurrentRow ? Parts.CurrentRow() : std::nullopt);
}

void TMacroScripts::MacroItemClick(QAction* entry) {
  RunGuarded([this, entry] {
    const TEntries& macros = Settings.Macros();
    const std::size_t index = EntryIndex(entry, FMacroMenu, macros.size());
    const TEntry macro = macros[index];
    const auto send = [&] { Parts.Hlds->Say(ExpandMacro(macro.Value)); };
    if (Parts.AroundSend)
      Parts.AroundSend("macro", macro.Name, {}, send);
    else
      send();
  });
}

void TMacroScripts::AddMacroClick() {
  RunGuarded([this] { AddThroughDialog(kMacroKind, Parts.AddMacroDlg, nullptr); });
}

void TMacroScripts::DeleteMacroClick() {
  RunGuarded([this] { DeleteThroughDialog(kMacroKind, Parts.DelMacroDlg); });
}
