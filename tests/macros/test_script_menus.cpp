// SPDX-License-Identifier: GPL-3.0-or-later
// Server scripts on a real store, real files, the real "Script" menu and the reference
// daemon: which registrations are listed, what a run puts on the wire, adding, removing and
// saving, and the combined start-up and save-all steps.
#include <gmock/gmock.h>

#include <QDir>

#include "macro_fixture.h"
#include "settings/settings_ops.h"

namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs registered script files through the menu, the dialogs and the daemon, and compares
// captions, stored paths, messages and wire text. Register puts a name and a path into the store,
// and LoadAndBuild then takes the registrations whose file exists into memory and builds the menu
// from them. Running and saving work from that memory, while the delete dialog also offers
// registrations that the load left out.
class ScriptMenuTest : public TMacroFixture {
 protected:
  void Register(const std::string& name, const std::string& path) {
    StoreString(Under("Scripts", name), "Script", path);
  }
  // As a fatal assertion returns only from this helper, a failed load skips the build while the
  // calling test goes on.
  void LoadAndBuild() {
    ASSERT_TRUE(Ms->LoadScripts());
    Ms->BuildScriptMenu();
  }
  // Only the path is made, inside the test's own folder; no file is created.
  std::string Missing(const char* name) { return FileDir.filePath(name).toStdString(); }
};

TEST_F(ScriptMenuTest, OnlyScriptsWhoseFileExistsAreListed) {
  LoadAndBuild();
  EXPECT_EQ(Captions(Script1), QStringList({"Add Script"}));

  Register("a", Missing("gone.cfg"));
  // A missing file is no failed load: LoadScripts still returns true and just leaves the entry
  // out.
  LoadAndBuild();
  EXPECT_EQ(Captions(Script1), QStringList({"Add Script"}));

  const std::string b = WriteFile("b.cfg", "echo b\r\n");
  Register("b", b);
  // A folder is no script file.
  Register("c", FileDir.path().toStdString());
  LoadAndBuild();
  EXPECT_EQ(Captions(Script1), QStringList({"b", "-", "Add Script", "Delete Script"}));
  // The paths cover listed scripts only, so their index matches the menu row.
  EXPECT_EQ(ScriptPaths(), TValues{b});
  // The missing file's registration stays in the store.
  EXPECT_THAT(SubKeys(Under("Scripts")), ElementsAre("a", "b", "c"));
  EXPECT_EQ(Stored(Under("Scripts", "a"), "script"), Missing("gone.cfg"));
}

// what is used unchanged as the test's name, so it may hold only letters, digits and underscores.
// In wire each command ends with "\n\r", whatever line end the file uses.
struct TRunCase {
  const char* what;
  QByteArray file;
  std::string wire;
};

void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.what; }

class ScriptRunTest : public ScriptMenuTest, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(ScriptRunTest, SendsOneCommandPerLineThenShowsThePath) {
  const TRunCase& c = GetParam();
  // This script takes row 0, so firing the wrong row would put "never" on the wire.
  Register("other", WriteFile("other.cfg", "never\r\n"));
  const std::string path = WriteFile("run.cfg", c.file);
  Register("run", path);
  LoadAndBuild();
  Connect();
  // value() gives an empty string for a row that is not there, so a short menu fails here instead
  // of reading out of range.
  ASSERT_EQ(Captions(Script1).value(1), "run");
  Entry(Script1, 1)->trigger();
  EXPECT_THAT(Errors, IsEmpty());
  EXPECT_EQ(Answers.Log, QStringList({"notice: " + QString::fromLatin1(path)}));
  // The marker closes the expected text: anything the script sent beyond its commands would show
  // before it, and the empty file still leaves something to wait for.
  Hlds->Exec("marker");
  ExpectWire(c.wire + "marker\n\r");
}

// An empty line is sent as a bare "\n\r", and blanks and comment lines go out as they are. In the
// last case Ctrl+Z ends the file, so b is not sent.
INSTANTIATE_TEST_SUITE_P(
    Files, ScriptRunTest,
    ::testing::Values(TRunCase{"CrLf", "sv_gravity 800\r\nmp_timelimit 30\r\n// done\r\n",
                               "sv_gravity 800\n\rmp_timelimit 30\n\r// done\n\r"},
                      TRunCase{"LfOnly", "a 1\nb 2\nc 3\n", "a 1\n\rb 2\n\rc 3\n\r"},
                      TRunCase{"CrOnly", "a 1\rb 2", "a 1\n\rb 2\n\r"},
                      TRunCase{"EmptyLineAndBlanks", "a\n\n  b  \n", "a\n\r\n\r  b  \n\r"},
                      TRunCase{"EmptyFile", "", ""},
                      TRunCase{"CtrlZ",
                               "a\r\n\x1a"
                               "b\r\n",
                               "a\n\r"}),
    [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.what); });

TEST_F(ScriptMenuTest, AFileGoneAfterLoadGivesOneMessageAndNoNotice) {
  const std::string path = WriteFile("vanish.cfg", "a\r\n");
  Register("v", path);
  LoadAndBuild();
  Connect();
  // The file goes only after the load, so its entry is still in the menu and the run itself meets
  // the failure.
  ASSERT_TRUE(QFile::remove(QString::fromLatin1(path)));
  Entry(Script1, 0)->trigger();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_THAT(Errors[0], ::testing::StartsWith("Cannot read script file " + path + ": "));
  // Being longer than the prefix means that a reason follows the colon, which StartsWith alone
  // would not show.
  EXPECT_GT(Errors[0].size(), ("Cannot read script file " + path + ": ").size());
  EXPECT_THAT(Answers.Log, IsEmpty());
  Hlds->Exec("marker");
  // The marker is all that arrives, so the failed run sent nothing.
  ExpectWire("marker\n\r");
  // The entry stays until the next load.
  EXPECT_EQ(Captions(Script1).value(0), "v");
}

TEST_F(ScriptMenuTest, AddChecksTheFileAndStoresThePath) {
  LoadAndBuild();
  AnswerDialog<TAddScriptDlg>(
      [&](TAddScriptDlg& d) {
        TDialogAccess::NameEdit(d)->setText("cfg");
        TDialogAccess::PathEdit(d)->setText(QString::fromStdString(Missing("none.cfg")));
      },
      true);
  Entry(Script1, 0)->trigger();
  EXPECT_EQ(Answers.Log, QStringList({"info: File does not Exist"}));
  EXPECT_FALSE(KeyThere(Under("Scripts")));
  EXPECT_EQ(Captions(Script1), QStringList({"Add Script"}));

  const std::string first = WriteFile("first.cfg", "x\r\n");
  const std::string second = WriteFile("second.cfg", "y\r\n");
  // The dialog still holds the name "cfg" from the refused attempt, so only the path is typed.
  // Both rounds store under that name and the second path replaces the first.
  for (const std::string& path : {first, second}) {
    AnswerDialog<TAddScriptDlg>(
        [&](TAddScriptDlg& d) { TDialogAccess::PathEdit(d)->setText(QString::fromLatin1(path)); },
        true);
    Ms->AddScriptClick();
  }
  EXPECT_THAT(Errors, IsEmpty());
  EXPECT_EQ(SubKeys(Under("Scripts")), std::vector<std::string>{"cfg"});
  EXPECT_EQ(Stored(Under("Scripts", "cfg"), "script"), second);
  EXPECT_EQ(Stored(kRootKey, "Version"), kSettingsVersion);
  EXPECT_EQ(Captions(Script1), QStringList({"cfg", "-", "Add Script", "Delete Script"}));
  EXPECT_EQ(ScriptPaths(), TValues{second});
}

TEST_F(ScriptMenuTest, AddRefusesANameTheStoreCannotTake) {
  LoadAndBuild();
  // The file exists, so only the name can be the cause of the refusal.
  const std::string path = WriteFile("s.cfg", "x\r\n");
  AnswerDialog<TAddScriptDlg>(
      [&](TAddScriptDlg& d) {
        TDialogAccess::NameEdit(d)->setText("maps\\dm");
        TDialogAccess::PathEdit(d)->setText(QString::fromLatin1(path));
      },
      true);
  Ms->AddScriptClick();
  EXPECT_EQ(Answers.Log,
            QStringList({"error: " + QString::fromLatin1(KeyNameProblem("maps\\dm"))}));
  EXPECT_FALSE(KeyThere(Under("Scripts")));
}

TEST_F(ScriptMenuTest, DeleteListsEveryRegistrationAlsoWithoutFile) {
  Register("gone", Missing("gone.cfg"));
  Register("here", WriteFile("here.cfg", "x\r\n"));
  LoadAndBuild();
  QStringList listed;
  AnswerDialog<TDelScriptDlg>(
      [&](TDelScriptDlg& d) {
        for (int i = 0; i < TDialogAccess::ScriptListBox(d)->count(); ++i)
          listed << TDialogAccess::ScriptListBox(d)->item(i)->text();
        // Row 1 of the dialog's list is "here", although it is row 0 in the menu, where "gone" is
        // not listed.
        TDialogAccess::ScriptListBox(d)->setCurrentRow(1);
      },
      true);
  // With one listed script the rows are here, separator, Add Script and Delete Script.
  Entry(Script1, 3)->trigger();
  EXPECT_EQ(listed, QStringList({"gone", "here"}));
  EXPECT_EQ(SubKeys(Under("Scripts")), std::vector<std::string>{"gone"});
  // The registration that is left has no file, so the menu falls back to Add Script alone.
  EXPECT_EQ(Captions(Script1), QStringList({"Add Script"}));
  EXPECT_THAT(Errors, IsEmpty());
}

TEST_F(ScriptMenuTest, SaveRewritesLoadedScriptsOnly) {
  Register("gone", Missing("gone.cfg"));
  const std::string path = WriteFile("k.cfg", "x\r\n");
  Register("k&eep", path);
  LoadAndBuild();
  TEntries scripts = Settings.Scripts();
  // Only "k&eep" was loaded, so it is index 0, and the new path takes effect through SetScripts.
  scripts[0].Value = "elsewhere.cfg";
  Settings.SetScripts(scripts);
  Ms->SaveScripts();
  // The save writes "keep" and leaves the old "k&eep" key in place. "gone" is not in memory, so
  // its registration is neither rewritten nor removed.
  EXPECT_THAT(SubKeys(Under("Scripts")), ElementsAre("gone", "k&eep", "keep"));
  EXPECT_EQ(Stored(Under("Scripts", "keep"), "script"), "elsewhere.cfg");
  EXPECT_EQ(Stored(Under("Scripts", "k&eep"), "script"), path);
  EXPECT_EQ(Stored(Under("Scripts", "gone"), "script"), Missing("gone.cfg"));
}

TEST_F(ScriptMenuTest, StartUpAndSaveAllCoverScriptsAndMacros) {
  Register("s", WriteFile("s.cfg", "x\r\n"));
  StoreString(Under("Macros", "m"), "Macro", "hello");
  ASSERT_TRUE(Ms->LoadScriptsAndMacros());
  Ms->BuildScriptAndMacroMenus();
  EXPECT_EQ(Captions(Script1), QStringList({"s", "-", "Add Script", "Delete Script"}));
  EXPECT_EQ(Captions(Macro1), QStringList({"m", "-", "Add Macro", "Delete Macro"}));
  EXPECT_EQ(Captions(Macros1), QStringList({"m"}));

  // Save-all writes from memory into a store that lost both trees.
  {
    // The block closes this handle before the save opens the store again.
    TKeyStore store;
    store.DeleteKey(Under("Scripts"));
    store.DeleteKey(Under("Macros"));
  }
  Ms->SaveScriptsAndMacros();
  // No load ran after the keys were deleted, so this path can only have come from memory.
  EXPECT_EQ(Stored(Under("Scripts", "s"), "script"), FileDir.filePath("s.cfg").toStdString());
  EXPECT_EQ(Stored(Under("Macros", "m"), "macro"), "hello");
  EXPECT_THAT(Errors, IsEmpty());
}
}  // namespace
