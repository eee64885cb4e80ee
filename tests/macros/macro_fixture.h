// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in for the main window in the macro and script tests: a real key store in a
// temporary folder, the real menus and dialogs, and a daemon client that can be connected to
// the reference daemon, which records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/app_error.h"
#include "link/hlds.h"
#include "macros/macro_scripts.h"
#include "menu_text.h"
#include "modal_answer.h"
#include "scripted_prompt.h"
#include "settings/console_settings.h"
#include "settings/key_store.h"
#include "sim_process.h"

class TMacroFixture : public ::testing::Test {
 protected:
  static constexpr const char* kAccess = "sesame";

  QTemporaryDir StoreDir;
  QTemporaryDir FileDir;
  QWidget Window;
  QMenu* Macro1 = nullptr;
  QMenu* MemoPM = nullptr;
  QMenu* Macros1 = nullptr;
  QMenu* ListBoxPM = nullptr;
  QMenu* Macros2 = nullptr;
  QMenu* Script1 = nullptr;
  THlds* Hlds = nullptr;
  TAddMacroDlg* AddMacroDlg = nullptr;
  TDelMacroDlg* DelMacroDlg = nullptr;
  TAddScriptDlg* AddScriptDlg = nullptr;
  TDelScriptDlg* DelScriptDlg = nullptr;
  TConsoleSettings Settings;
  // The player list's current selection.
  std::optional<TUserInfo> Selected;
  TScriptedPrompt Answers;
  std::vector<std::string> Errors;
  TSimProcess Sim;
  std::unique_ptr<TMacroScripts> Ms;

  void SetUp() override {
    ASSERT_TRUE(StoreDir.isValid() && FileDir.isValid());
    TKeyStore::SetFolder(StoreDir.path().toStdString());
    FPreviousHandler =
        SetApplicationErrorHandler([this](const std::string& m) { Errors.push_back(m); });
    Macro1 = new QMenu("Say Macros", &Window);
    MemoPM = new QMenu(&Window);
    MemoPM->addAction("No Text");
    Macros1 = MemoPM->addMenu("Macros");
    Macros1->addAction("macro1");
    Macros1->addAction("macro2");
    ListBoxPM = new QMenu(&Window);
    ListBoxPM->addSeparator();
    Macros2 = ListBoxPM->addMenu("Macros");
    Macros2->addAction("");
    Script1 = new QMenu("Script", &Window);
    Hlds = new THlds(&Window);
    AddMacroDlg = new TAddMacroDlg(&Window);
    DelMacroDlg = new TDelMacroDlg(&Window);
    AddScriptDlg = new TAddScriptDlg(&Window);
    DelScriptDlg = new TDelScriptDlg(&Window);
    TMacroScriptParts parts;
    parts.Macro1 = Macro1;
    parts.Macros1 = Macros1;
    parts.Macros2 = Macros2;
    parts.Script1 = Script1;
    parts.Owner = &Window;
    parts.Hlds = Hlds;
    parts.AddMacroDlg = AddMacroDlg;
    parts.DelMacroDlg = DelMacroDlg;
    parts.AddScriptDlg = AddScriptDlg;
    parts.DelScriptDlg = DelScriptDlg;
    parts.CurrentRow = [this] { return Selected; };
    Ms = std::make_unique<TMacroScripts>(Settings, std::move(parts));
  }

  void TearDown() override {
    Hlds->Close();
    SetApplicationErrorHandler(FPreviousHandler);
  }

  using TValues = std::vector<std::string>;
  // The texts of the macros and the paths of the scripts the settings hold.
  static TValues Values(const TEntries& entries) {
    TValues out;
    for (const TEntry& e : entries) out.push_back(e.Value);
    return out;
  }
  TValues MacroStrings() const { return Values(Settings.Macros()); }
  TValues ScriptPaths() const { return Values(Settings.Scripts()); }
  const TMacroMenu& MacroMenu() const { return Ms->MacroMenu(); }

  // The entries of a menu as the operator reads them (without access key marks); a separator
  // reads "-".
  static QStringList Captions(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
      out << (a->isSeparator() ? "-" : ReadCaption(a->text()));
    return out;
  }

  static QAction* Entry(const QMenu* menu, int index) { return menu->actions().value(index); }

  static std::string Under(const char* kind, const std::string& name = {}) {
    std::string path = std::string(kRootKey) + "\\" + kind;
    return name.empty() ? path : path + "\\" + name;
  }

  static void StoreString(const std::string& key, const std::string& value,
                          const std::string& data) {
    TKeyStore store;
    store.OpenKey(key);
    store.WriteString(value, data);
  }

  // Names below a key, in the store's order; empty when the key does not exist.
  static std::vector<std::string> SubKeys(const std::string& key) {
    TKeyStore store;
    if (!store.OpenKey(key, false)) return {};
    return store.GetKeyNames();
  }

  // A value of a key; nothing when the key or the value does not exist.
  static std::optional<std::string> Stored(const std::string& key, const std::string& value) {
    TKeyStore store;
    if (!store.OpenKey(key, false) || !store.ValueExists(value)) return std::nullopt;
    return store.ReadString(value);
  }

  static bool KeyThere(const std::string& key) {
    TKeyStore store;
    return store.KeyExists(key);
  }

  // A file in the test's own folder with exactly these bytes; returns its path.
  std::string WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = FileDir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path.toLatin1().toStdString();
  }

  // Starts the daemon, connects the client and sends the access string.
  void Connect() {
    ASSERT_TRUE(Sim.Start({"--access", QString("admin=") + kAccess, "--tick", "200"}))
        << Sim.Output().toStdString();
    Hlds->HLAuth = kAccess;
    QObject::connect(Hlds, &THlds::LinkConnected, [this] { Hlds->SendAuth(); });
    Hlds->SetHLServer("127.0.0.1");
    Hlds->SetHLport(Sim.Port());
    Hlds->Open();
    ASSERT_TRUE(WaitFor([this] { return Sim.Recorded() == Wire(""); }))
        << "daemon received: " << Sim.Recorded().toStdString();
  }

  // Everything the daemon should have received: the access line, then these bytes.
  static QByteArray Wire(const std::string& afterAuth) {
    return QByteArray(kAccess) + "\n\r" + QByteArray::fromStdString(afterAuth);
  }

  // Waits until the daemon received exactly the access line and afterAuth.
  void ExpectWire(const std::string& afterAuth) {
    const QByteArray expected = Wire(afterAuth);
    WaitFor([&] { return Sim.Recorded() == expected; });
    EXPECT_EQ(Sim.Recorded().toStdString(), expected.toStdString());
  }

 private:
  TErrorHandler FPreviousHandler;
};
