// SPDX-License-Identifier: GPL-3.0-or-later
// Server scripts: their load, the "Script" menu, running one, and the add, remove and save
// steps.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include "core/app_error.h"
#include "macros/entry_store.h"
#include "macros/macro_scripts.h"
#include "macros/macro_text.h"
#include "widgets/access_keys.h"
#include "widgets/prompt.h"

namespace {
// Paths are store bytes; relative ones resolve against the current directory.
bool ScriptFileExists(const std::string& path) {
  return QFileInfo(QString::fromLatin1(path)).isFile();
}

std::string ReadScriptFile(const std::string& path) {
  QFile file(QString::fromLatin1(path));
  auto fail = [&] {
    return EBrindlecastError("Cannot read script file " + path + ": " +
                             file.errorString().toLatin1().toStdString());
  };
  if (!file.open(QIODevice::ReadOnly)) throw fail();
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw fail();
  return bytes.toStdString();
}
}  // namespace

bool TMacroScripts::LoadScripts() {
  const auto entries = ReadEntries(kScriptKind);
  std::vector<std::string> names;
  ScriptPaths.clear();
  // A registration whose file is missing stays in the store and is listed again once the
  // file is back.
  for (const auto& [name, path] : entries) {
    if (!ScriptFileExists(path)) continue;
    names.push_back(name);
    ScriptPaths.push_back(path);
  }
  FillEntries(kScriptKind, names, ScriptMenu, &TMacroScripts::ScriptItemClick,
              &TMacroScripts::AddScriptClick, &TMacroScripts::DeleteScriptClick);
  return true;
}

void TMacroScripts::BuildScriptMenu() {
  ClearMenu(Parts.Script1, ScriptMenu);
  Parts.Script1->addActions(QList<QAction*>(ScriptMenu.begin(), ScriptMenu.end()));
  GiveAccessKeys(Parts.Script1);
}

void TMacroScripts::ScriptItemClick(QAction* entry) {
  RunGuarded([this, entry] {
    const std::size_t index = EntryIndex(entry, ScriptMenu, ScriptPaths.size());
    const std::string path = ScriptPaths[index];
    // The whole file goes out inside this click, without a turn of the message loop.
    const auto send = [&] {
      for (const std::string& line : ScriptLines(ReadScriptFile(path))) Parts.Hlds->Exec(line);
    };
    if (Parts.AroundSend)
      Parts.AroundSend("script line", EntryName(ScriptMenu[index]), path, send);
    else
      send();
    Prompt().Notice(QString::fromLatin1(path));
  });
}

void TMacroScripts::AddScriptClick() {
  RunGuarded([this] {
    auto fileThere = [](const std::string& path) {
      if (ScriptFileExists(path)) return true;
      Prompt().Information(QStringLiteral("File does not Exist"));
      return false;
    };
    if (!AddThroughDialog(kScriptKind, Parts.AddScriptDlg, fileThere)) return;
    LoadScripts();
    BuildScriptMenu();
  });
}

void TMacroScripts::DeleteScriptClick() {
  RunGuarded([this] {
    if (!DeleteThroughDialog(kScriptKind, Parts.DelScriptDlg)) return;
    LoadScripts();
    BuildScriptMenu();
  });
}

void TMacroScripts::SaveScripts() { SaveKind(kScriptKind, Parts.Script1, ScriptMenu, ScriptPaths); }
