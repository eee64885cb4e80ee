// SPDX-License-Identifier: GPL-3.0-or-later
// What say macros and server scripts share: their menu entries, the add and remove runs,
// the save step, and the combined steps of the start-up and save-all sequences.
#include "macros/macro_scripts.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <utility>

#include "core/app_error.h"
#include "settings/entry_store.h"
#include "settings/settings_ops.h"
#include "widgets/prompt.h"

// Keeps the menu entries of macros and scripts in step with the settings and runs the dialogs that
// change them. A change signal reaches SettingsChanged, where FillEntries remakes the vector of
// actions and the build step puts them into the menus. A clicked entry is turned back into a
// position in the settings by EntryIndex, which relies on the names standing first. The add and
// remove runs write only to the settings and leave the menus to that signal. Dialogs not supplied
// by the caller are created here and deleted in the destructor.
template <typename D>
void TMacroScripts::EnsureDialog(D*& dialog) {
  if (dialog) return;
  dialog = new D(qobject_cast<QWidget*>(Parts.Owner));
  FOwnDialogs.emplace_back(dialog);
}

TMacroScripts::TMacroScripts(TConsoleSettings& settings, TMacroScriptParts parts, QObject* parent)
    : QObject(parent), Settings(settings), Parts(std::move(parts)) {
  const std::pair<const void*, const char*> required[] = {
      {Parts.Macro1, "Macro1"},   {Parts.Macros1, "Macros1"}, {Parts.Macros2, "Macros2"},
      {Parts.Script1, "Script1"}, {Parts.Hlds, "Hlds"},
  };
  // Checked before any dialog is made: a constructor that throws never reaches its destructor, so
  // dialogs made earlier would not be deleted by it.
  for (const auto& [part, name] : required)
    if (!part) throw EBrindlecastError(std::string("TMacroScripts needs ") + name);
  EnsureDialog(Parts.AddMacroDlg);
  EnsureDialog(Parts.DelMacroDlg);
  EnsureDialog(Parts.AddScriptDlg);
  EnsureDialog(Parts.DelScriptDlg);
  connect(&Settings, &TConsoleSettings::Changed, this, &TMacroScripts::SettingsChanged);
}

void TMacroScripts::SettingsChanged(TConsoleSettings::TParts parts) {
  // The "Script" menu first, as the start-up builds them.
  if (parts.testFlag(TConsoleSettings::TPart::Scripts)) {
    // The vector has to be refilled first, because the build step takes its entries from it.
    FillEntries(kScriptKind, Settings.Scripts(), FScriptMenu, &TMacroScripts::ScriptItemClick,
                &TMacroScripts::AddScriptClick, &TMacroScripts::DeleteScriptClick);
    BuildScriptMenu();
  }
  if (parts.testFlag(TConsoleSettings::TPart::Macros)) {
    FillEntries(kMacroKind, Settings.Macros(), FMacroMenu, &TMacroScripts::MacroItemClick,
                &TMacroScripts::AddMacroClick, &TMacroScripts::DeleteMacroClick);
    BuildMacroMenus();
  }
}

TMacroScripts::~TMacroScripts() {
  // The owner may be the dialogs' parent and have deleted them already; the QPointer is then null
  // and the delete does nothing.
  for (const QPointer<QDialog>& dialog : FOwnDialogs) delete dialog.data();
}

bool TMacroScripts::LoadScriptsAndMacros() {
  // Both loads run before their results are joined; && between the calls themselves would skip the
  // macros whenever the scripts returned false.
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

bool TMacroScripts::LoadMacros() {
  Settings.LoadMacros();
  return true;
}

bool TMacroScripts::LoadScripts() {
  Settings.LoadScripts();
  return true;
}

void TMacroScripts::SaveMacros() { Settings.SaveMacros(); }

void TMacroScripts::SaveScripts() { Settings.SaveScripts(); }

std::string TMacroScripts::EntryName(const QAction* entry) {
  // The data holds the name as stored, while the text carries menu marks: "R&D" is kept in the
  // data but reads "R&&D" in the text. The text serves only entries without such data.
  const QVariant data = entry->data();
  if (data.typeId() == QMetaType::QByteArray) return data.toByteArray().toStdString();
  return entry->text().toLatin1().toStdString();
}

QAction* TMacroScripts::NewEntry(const std::string& name, std::function<void()> onClick) {
  // The owner is the parent, not a menu, so taking the entry out of a menu does not delete it.
  auto* entry = new QAction(Parts.Owner);
  // A menu reads "&" as the mark of a shortcut letter; doubled, it shows as itself.
  entry->setText(QString::fromLatin1(name).replace(QLatin1Char('&'), QLatin1String("&&")));
  entry->setData(QByteArray::fromStdString(name));
  if (onClick) connect(entry, &QAction::triggered, this, std::move(onClick));
  return entry;
}

QAction* TMacroScripts::NewItemEntry(const std::string& name, TItemHandler handler) {
  QAction* entry = NewEntry(name, nullptr);
  // Connected after creation because the handler needs the entry itself, to find out which one was
  // clicked.
  connect(entry, &QAction::triggered, this, [this, entry, handler] { (this->*handler)(entry); });
  return entry;
}

// The order is names, separator, add, remove. Two names give five entries, so code that wants the
// names alone leaves off the last three; with no names the add entry stands alone. A name's
// position in the vector equals its position in the settings.
void TMacroScripts::FillEntries(const TEntryKind& kind, const TEntries& names,
                                std::vector<QAction*>& entries, TItemHandler item,
                                TClickHandler add, TClickHandler remove) {
  DropUnshown(entries);
  for (const TEntry& e : names) entries.push_back(NewItemEntry(e.Name, item));
  if (!names.empty()) {
    QAction* separator = NewEntry("-", nullptr);
    separator->setSeparator(true);
    entries.push_back(separator);
  }
  // The add and remove entries keep their access keys (A, D) whatever the names are; the
  // names get theirs from the letters left when the menu is built.
  QAction* addEntry = NewEntry(kind.AddCaption, [this, add] { (this->*add)(); });
  // The mark is put on after NewEntry, which would have doubled it into a plain "&".
  addEntry->setText(QLatin1Char('&') + addEntry->text());
  entries.push_back(addEntry);
  if (!names.empty()) {
    QAction* deleteEntry = NewEntry(kind.DeleteCaption, [this, remove] { (this->*remove)(); });
    deleteEntry->setText(QLatin1Char('&') + deleteEntry->text());
    entries.push_back(deleteEntry);
  }
}

// Entries listed in keep are taken out of the menu but stay alive, so the caller can add them
// again.
void TMacroScripts::ClearMenu(QMenu* menu, const std::vector<QAction*>& keep) {
  for (QAction* entry : menu->actions()) {
    menu->removeAction(entry);
    // A submenu's own entry belongs to that submenu. The disposal waits for the event loop,
    // since the entry being clicked may be among the ones removed.
    if (entry->menu() || std::ranges::find(keep, entry) != keep.end()) continue;
    // An entry still shown by another menu is left alone; it goes when the last menu lets go of
    // it.
    if (entry->associatedObjects().isEmpty()) entry->deleteLater();
  }
}

void TMacroScripts::DropUnshown(std::vector<QAction*>& entries) {
  // Entries still in a menu are not deleted here; ClearMenu disposes of them when that menu is
  // rebuilt.
  for (QAction* entry : entries)
    if (entry->associatedObjects().isEmpty()) entry->deleteLater();
  entries.clear();
}

// The position in the first menu showing the entry counts, and the fallback vector is used only
// when no menu gives one. With count 2, the second name yields 1, while the separator at position
// 2 throws, as does an entry found nowhere (-1).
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

void TMacroScripts::AddThroughDialog(const TEntryKind& kind, TAddEntryDialog* dialog,
                                     const std::function<bool(const std::string&)>& valueOk) {
  if (dialog->exec() != QDialog::Accepted) return;
  const std::string name = dialog->EnteredName();
  const std::string value = dialog->EnteredValue();
  // A bad name ends the run before the value is looked at, and nothing is stored.
  if (const std::string problem = KeyNameProblem(name); !problem.empty()) {
    Prompt().Error(QString::fromLatin1(problem));
    return;
  }
  // An empty valueOk accepts every value; a refusal ends the run with no message from here.
  if (valueOk && !valueOk(value)) return;
  Settings.StoreEntry(kind, name, value);
}

void TMacroScripts::DeleteThroughDialog(const TEntryKind& kind, TNameListDialog* dialog) {
  // The names are read anew for each showing, since the reused dialog still holds the previous
  // list.
  dialog->SetNames(StoredNames(kind));
  if (dialog->exec() != QDialog::Accepted) return;
  const std::optional<std::string> picked = dialog->SelectedName();
  // OK with nothing selected deletes nothing.
  if (!picked) return;
  Settings.DeleteEntry(kind, *picked);
}
