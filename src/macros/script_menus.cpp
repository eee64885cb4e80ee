// SPDX-License-Identifier: GPL-3.0-or-later
// Server scripts: the "Script" menu, running one, and the add and remove steps.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include "core/app_error.h"
#include "macros/macro_scripts.h"
#include "macros/macro_text.h"
#include "settings/entry_store.h"
#include "widgets/access_keys.h"
#include "widgets/prompt.h"

namespace {
// Opened without the Text flag, so that CR, LF and Ctrl+Z reach ScriptLines as they are in the
// file.
std::string ReadScriptFile(const std::string& path) {
  QFile file(QString::fromLatin1(path));
  auto fail = [&] {
    return EBrindlecastError("Cannot read script file " + path + ": " +
                             file.errorString().toLatin1().toStdString());
  };
  if (!file.open(QIODevice::ReadOnly)) throw fail();
  const QByteArray bytes = file.readAll();
  // readAll has no failure result of its own and may return a part of the file, so the error state
  // decides.
  if (file.error() != QFileDevice::NoError) throw fail();
  return bytes.toStdString();
}
}  // namespace

void TMacroScripts::BuildScriptMenu() {
  // The current entries are passed as the ones to keep, because the next line puts the same
  // actions back into the menu.
  ClearMenu(Parts.Script1, FScriptMenu);
  Parts.Script1->addActions(QList<QAction*>(FScriptMenu.begin(), FScriptMenu.end()));
  GiveAccessKeys(Parts.Script1);
}

void TMacroScripts::ScriptItemClick(QAction* entry) {
  RunGuarded([this, entry] {
    const TEntries& scripts = Settings.Scripts();
    const std::size_t index = EntryIndex(entry, FScriptMenu, scripts.size());
    // A copy, so that name and path stay valid even if the settings replace their list while the
    // script runs.
    const TEntry script = scripts[index];
    const std::string& path = script.Value;
    // The whole file goes out inside this click, without a turn of the message loop.
    const auto send = [&] {
      // The file is read and cut up before the first Exec, so a read error sends no line at all;
      // it also skips the notice below.
      for (const std::string& line : ScriptLines(ReadScriptFile(path))) Parts.Hlds->Exec(line);
    };
    if (Parts.AroundSend)
      Parts.AroundSend("script line", script.Name, path, send);
    else
      send();
    Prompt().Notice(QString::fromLatin1(path));
  });
}

void TMacroScripts::AddScriptClick() {
  RunGuarded([this] {
    // Checked before storing, because loading the scripts leaves out entries whose file is
    // missing: such an entry would be in the store but not in the menu.
    auto fileThere = [](const std::string& path) {
      if (ScriptFileExists(path)) return true;
      Prompt().Information(QStringLiteral("File does not Exist"));
      return false;
    };
    AddThroughDialog(kScriptKind, Parts.AddScriptDlg, fileThere);
  });
}

void TMacroScripts::DeleteScriptClick() {
  RunGuarded([this] { DeleteThroughDialog(kScriptKind, Parts.DelScriptDlg); });
}
