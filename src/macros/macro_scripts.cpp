// SPDX-License-Identifier: GPL-3.0-or-later
// What say macros and server scripts share: their menu entries, the add and remove runs,
// the save step, and the combined steps of the start-up and save-all sequences.
#include "macros/macro_scripts.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <utility>

#include "core/app_error.h"
#include "macros/entry_store.h"
#include "macros/macro_text.h"
#include "settings/settings_ops.h"
#include "widgets/prompt.h"

template <typename D>
void TMacroScripts::EnsureDialog(D*& dialog) {
  if (dialog) return;
  dialog = new D(qobject_cast<QWidget*>(Parts.Owner));
  FOwnDialogs.emplace_back(dialog);
}

TMacroScripts::TMacroScripts(TMacroMenu& MacroMenu, TMacroStrings& MacroStrings,
                             TScriptMenu& ScriptMenu, TSriptPaths& ScriptPaths,
                             TMacroScriptParts parts, QObject* parent)
    : QObject(parent),
      MacroMenu(MacroMenu),
      MacroStrings(MacroStrings),
      ScriptMenu(ScriptMenu),
      ScriptPaths(ScriptPaths),
      Parts(std::move(parts)) {
  const std::pair<const void*, const char*> required[] = {
      {Parts.Macro1, "Macro1"},   {Parts.Macros1, "Macros1"}, {Parts.Macros2, "Macros2"},
      {Parts.Script1, "Script1"}, {Parts.Hlds, "Hlds"},
  };
  for (const auto& [part, name] : required)
    if (!part) throw EBrindlecastError(std::string("TMacroScripts needs ") + name);
  EnsureDialog(Parts.AddMacroDlg);
  EnsureDialog(Parts.DelMacroDlg);
  EnsureDialog(Parts.AddScriptDlg);
  EnsureDialog(Parts.DelScriptDlg);
}

TMacroScripts::~TMacroScripts() {
  for (const QPointer<QDialog>& dialog : FOwnDialogs) delete dialog.data();
}

bool TMacroScripts::LoadScriptsAndMacros() {
  const bool scripts = LoadScripts();
  const bool macros = LoadMacros();
  return scripts && macros;
}

void TMacroScripts::BuildScriptAndMacroMenus() {
  BuildScriptMenu();
  BuildMacroMenus();
}

void TMacroScripts::SaveScriptsAndMacros() {
  SaveScripts();
  SaveMacros();
}

std::string TMacroScripts::EntryName(const QAction* entry) {
  const QVariant data = entry->data();
  if (data.typeId() == QMetaType::QByteArray) return data.toByteArray().toStdString();
  return entry->text().toLatin1().toStdString();
}

QAction* TMacroScripts::NewEntry(const std::string& name, std::function<void()> onClick) {
  auto* entry = new QAction(Parts.Owner);
  // A menu reads "&" as the mark of a shortcut letter; doubled, it shows as itself.
  entry->setText(QString::fromLatin1(name).replace(QLatin1Char('&'), QLatin1String("&&")));
  entry->setData(QByteArray::fromStdString(name));
  if (onClick) connect(entry, &QAction::triggered, this, std::move(onClick));
  return entry;
}

QAction* TMacroScripts::NewItemEntry(const std::string& name, TItemHandler handler) {
  QAction* entry = NewEntry(name, nullptr);
  connect(entry, &QAction::triggered, this, [this, entry, handler] { (this->*handler)(entry); });
  return entry;
}

void TMacroScripts::FillEntries(const TEntryKind& kind, const std::vector<std::string>& names,
                                std::vector<QAction*>& entries, TItemHandler item,
                                TClickHandler add, TClickHandler remove) {
  DropUnshown(entries);
  for (const std::string& name : names) entries.push_back(NewItemEntry(name, item));
  if (!names.empty()) {
    QAction* separator = NewEntry("-", nullptr);
    separator->setSeparator(true);
    entries.push_back(separator);
  }
  // The add and remove entries keep their access keys (A, D) whatever the names are; the
  // names get theirs from the letters left when the menu is built.
  QAction* addEntry = NewEntry(kind.AddCaption, [this, add] { (this->*add)(); });
  addEntry->setText(QLatin1Char('&') + addEntry->text());
  entries.push_back(addEntry);
  if (!names.empty()) {
    QAction* deleteEntry = NewEntry(kind.DeleteCaption, [this, remove] { (this->*remove)(); });
    deleteEntry->setText(QLatin1Char('&') + deleteEntry->text());
    entries.push_back(deleteEntry);
  }
}

void TMacroScripts::ClearMenu(QMenu* menu, const std::vector<QAction*>& keep) {
  for (QAction* entry : menu->actions()) {
    menu->removeAction(entry);
    // A submenu's own entry belongs to that submenu. The disposal waits for the event loop,
    // since the entry being clicked may be among the ones removed.
    if (entry->menu() || std::ranges::find(keep, entry) != keep.end()) continue;
    if (entry->associatedObjects().isEmpty()) entry->deleteLater();
  }
}

void TMacroScripts::DropUnshown(std::vector<QAction*>& entries) {
  for (QAction* entry : entries)
    if (entry->associatedObjects().isEmpty()) entry->deleteLater();
  entries.clear();
}

std::size_t TMacroScripts::EntryIndex(QAction* entry, const std::vector<QAction*>& fallback,
                                      std::size_t count) {
  qsizetype at = -1;
  for (QObject* shownBy : entry->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(shownBy)) {
      at = menu->actions().indexOf(entry);
      break;
    }
  }
  if (at < 0) {
    auto found = std::ranges::find(fallback, entry);
    if (found != fallback.end()) at = found - fallback.begin();
  }
  if (at < 0 || static_cast<std::size_t>(at) >= count)
    throw EListError("List index out of bounds (" + std::to_string(at) + ")");
  return static_cast<std::size_t>(at);
}

bool TMacroScripts::AddThroughDialog(const TEntryKind& kind, TAddEntryDialog* dialog,
                                     const std::function<bool(const std::string&)>& valueOk) {
  if (dialog->exec() != QDialog::Accepted) return false;
  const std::string name = dialog->EnteredName();
  const std::string value = dialog->EnteredValue();
  if (const std::string problem = KeyNameProblem(name); !problem.empty()) {
    Prompt().Error(QString::fromLatin1(problem));
    return false;
  }
  if (valueOk && !valueOk(value)) return false;
  StoreEntry(kind, name, value);
  return true;
}

bool TMacroScripts::DeleteThroughDialog(const TEntryKind& kind, TNameListDialog* dialog) {
  dialog->SetNames(StoredNames(kind));
  if (dialog->exec() != QDialog::Accepted) return false;
  const std::optional<std::string> picked = dialog->SelectedName();
  if (!picked) return false;
  DeleteEntry(kind, *picked);
  return true;
}

void TMacroScripts::SaveKind(const TEntryKind& kind, const QMenu* menu,
                             const std::vector<QAction*>& entries,
                             const std::vector<std::string>& values) {
  if (menu->actions().size() <= 1) return;
  std::vector<std::pair<std::string, std::string>> named;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string name = StripAmpersands(EntryName(entries[i]));
    if (IsMenuCommand(kind, name)) continue;
    if (i >= values.size())
      throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    named.emplace_back(std::move(name), values[i]);
  }
  SaveEntries(kind, named);
}
