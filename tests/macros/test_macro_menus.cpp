// SPDX-License-Identifier: GPL-3.0-or-later
// Say macros on a real store, real menus and dialogs, and the reference daemon: the menus
// built from the store, firing with and without a selected row, adding, removing, saving.
#include <gmock/gmock.h>

#include <QPointer>

#include "macro_fixture.h"
#include "settings/settings_ops.h"

namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives stored macros through menu entries, dialogs and the daemon, and compares captions, stored
// values, messages and wire text. A test writes macros into the store, then LoadAndBuild reads
// them into the component and builds the menus from that memory, so a key written straight into
// the store needs another load to be seen. Dialog answers are set up before the entry is triggered
// or the click is called, since that call runs the dialog. Menu rows count from 0 and include the
// separator.
class MacroMenuTest : public TMacroFixture {
 protected:
  // The value is written as "Macro" and read back by the tests as "macro", so they rely on value
  // names matching without regard to case.
  void StoreMacro(const std::string& name, const std::string& text) {
    StoreString(Under("Macros", name), "Macro", text);
  }
  // A failed load leaves this helper before the build but does not end the calling test, because a
  // fatal assertion only returns from the function it stands in.
  void LoadAndBuild() {
    ASSERT_TRUE(Ms->LoadMacros());
    Ms->BuildMacroMenus();
  }
};

// main holds every row of the main menu, with "-" for the separator, while popup holds the macro
// names alone. The names must stand in the order the store lists them, since texts are compared by
// index.
struct TMenuCase {
  std::vector<std::string> names;
  QStringList main;
  QStringList popup;
};

// GoogleTest finds this overload through the namespace of TMenuCase, so the two must stay
// together.
void PrintTo(const TMenuCase& c, std::ostream* os) { *os << c.names.size() << " macros"; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class MacroMenuShapeTest : public MacroMenuTest, public ::testing::WithParamInterface<TMenuCase> {};

TEST_P(MacroMenuShapeTest, MenusListTheStoredMacros) {
  const TMenuCase& c = GetParam();
  for (const std::string& name : c.names) StoreMacro(name, "text of " + name);
  // The popups start the other way round (as a connect or a disconnect left them): the build
  // switches them itself.
  const bool any = !c.names.empty();
  for (QMenu* popup : {Macros1, Macros2}) {
    popup->setEnabled(!any);
    // The action that opens a popup has an enabled flag of its own, so it is set and checked
    // beside the widget's.
    popup->menuAction()->setEnabled(!any);
  }
  LoadAndBuild();
  EXPECT_EQ(Captions(Macro1), c.main);
  EXPECT_EQ(Captions(Macros1), c.popup);
  EXPECT_EQ(Captions(Macros2), c.popup);
  for (QMenu* popup : {Macros1, Macros2}) {
    EXPECT_EQ(popup->isEnabled(), any);
    EXPECT_EQ(popup->menuAction()->isEnabled(), any);
  }
  ASSERT_EQ(MacroMenu().size(), static_cast<std::size_t>(c.main.size()));
  for (std::size_t i = 0; i < MacroMenu().size(); ++i) EXPECT_EQ(MacroMenu()[i], Entry(Macro1, i));
  // Only macros have a text, so two macros give two texts but five menu rows. The assertion keeps
  // the loop below from reading past the end.
  ASSERT_EQ(MacroStrings().size(), c.names.size());
  for (std::size_t i = 0; i < c.names.size(); ++i)
    EXPECT_EQ(MacroStrings()[i], "text of " + c.names[i]);
  // Every entry belongs to the window; the popups have entries of their own.
  for (QMenu* m : {Macro1, Macros1, Macros2})
    for (QAction* a : m->actions()) EXPECT_EQ(a->parent(), &Window);
  // Without macros the popups have no row 0 to compare.
  if (any) {
    EXPECT_NE(Entry(Macros1, 0), Entry(Macros2, 0));
  }
}

// Without macros the separator and Delete Macro are left out and Add Macro is row 0. With n macros
// Add Macro is row n + 1 and Delete Macro row n + 2; the tests below pick their rows by this rule.
INSTANTIATE_TEST_SUITE_P(
    Counts, MacroMenuShapeTest,
    ::testing::Values(TMenuCase{{}, {"Add Macro"}, {}},
                      TMenuCase{{"hello"}, {"hello", "-", "Add Macro", "Delete Macro"}, {"hello"}},
                      TMenuCase{
                          {"a", "b"}, {"a", "b", "-", "Add Macro", "Delete Macro"}, {"a", "b"}}));

// The menus are the settings' entries: a change there shows at once, without a load, and a
// macro fires with the text the settings hold.
TEST_F(MacroMenuTest, MenusFollowTheSettingsWhenTheyChange) {
  LoadAndBuild();
  Settings.SetMacros({{"one", "first"}, {"two", "second %u%"}});
  Settings.SetScripts({{"run", WriteFile("run.cfg", "status\r\n")}});
  EXPECT_EQ(Captions(Macro1), QStringList({"one", "two", "-", "Add Macro", "Delete Macro"}));
  EXPECT_EQ(Captions(Macros2), QStringList({"one", "two"}));
  EXPECT_EQ(Captions(Script1), QStringList({"run", "-", "Add Script", "Delete Script"}));
  Connect();
  Selected = TUserInfo{"Player1", "50", "3", "10:00", "10.1.1.1:27005", "7", "9999"};
  // Row 1 of the popup is "two", so its %u% takes the name of the selected row.
  Entry(Macros1, 1)->trigger();
  ExpectWire("say second Player1\n\r");
  Settings.SetMacros({});
  EXPECT_EQ(Captions(Macro1), QStringList({"Add Macro"}));
  EXPECT_FALSE(Macros1->isEnabled());
  EXPECT_THAT(Errors, IsEmpty());
}

TEST_F(MacroMenuTest, RebuildingDisposesOfTheOldEntries) {
  StoreMacro("a", "x");
  LoadAndBuild();
  // A QPointer turns null when its object is destroyed, so the test can ask about old entries
  // without touching freed memory.
  QPointer<QAction> oldMain = Entry(Macro1, 0);
  QPointer<QAction> oldPopup = Entry(Macros1, 0);
  LoadAndBuild();
  // Objects released with deleteLater live until their DeferredDelete event is delivered. No event
  // loop runs at this point, so the test delivers those events itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(oldMain.isNull());
  EXPECT_TRUE(oldPopup.isNull());
  EXPECT_EQ(Captions(Macro1), QStringList({"a", "-", "Add Macro", "Delete Macro"}));
  // Building twice from one load keeps the loaded entries alive.
  QPointer<QAction> kept = Entry(Macro1, 0);
  Ms->BuildMacroMenus();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(kept.isNull());
  EXPECT_EQ(Entry(Macro1, 0), kept.data());
}

TEST_F(MacroMenuTest, FiringSaysTheExpandedTextFromEveryMenu) {
  StoreMacro("a1", "hi %u%, ping %p%");
  StoreMacro("b2", "%U% is %u% with %w%");
  LoadAndBuild();
  Connect();
  // The fields follow the placeholders %u%, %p%, %f%, %t%, %a%, %i% and %w%, so the ping is 50 and
  // %w% gives 9999.
  Selected = TUserInfo{"Player1", "50", "3", "10:00", "10.1.1.1:27005", "7", "9999"};
  Entry(Macro1, 0)->trigger();
  Entry(Macros1, 1)->trigger();
  // The name is itself a placeholder: %u% becomes %w%, which is then replaced in its turn, so
  // WON123 appears twice in the line.
  Selected = TUserInfo{"%w%", "1", "2", "3", "4", "5", "WON123"};
  Entry(Macros2, 1)->trigger();
  // The semicolon and the quotes are dropped from the name, so it cannot end the say command and
  // start a quit.
  Selected = TUserInfo{"x;quit \"now\"", "1", "2", "3", "4", "5", "6"};
  Entry(Macros2, 0)->trigger();
  // With no selected row the text goes out with its placeholders as written.
  Selected.reset();
  Entry(Macros1, 0)->trigger();
  ExpectWire(
      "say hi Player1, ping 50\n\r"
      "say %U% is Player1 with 9999\n\r"
      "say %U% is WON123 with WON123\n\r"
      "say hi xquit now, ping 1\n\r"
      "say hi %u%, ping %p%\n\r");
  EXPECT_THAT(Errors, IsEmpty());
}

TEST_F(MacroMenuTest, AddStoresTheMacroAndRebuilds) {
  LoadAndBuild();
  AnswerDialog<TAddMacroDlg>(
      [](TAddMacroDlg& d) {
        TDialogAccess::NameEdit(d)->setText("welcome");
        TDialogAccess::MacroEdit(d)->setText("hello %u%");
      },
      true);
  // On an empty store row 0 is Add Macro itself.
  Entry(Macro1, 0)->trigger();
  EXPECT_THAT(Errors, IsEmpty());
  EXPECT_EQ(Stored(Under("Macros", "welcome"), "macro"), "hello %u%");
  // Written outside the save-all sequence, so the version goes with it.
  EXPECT_EQ(Stored(kRootKey, "Version"), kSettingsVersion);
  EXPECT_EQ(Captions(Macro1), QStringList({"welcome", "-", "Add Macro", "Delete Macro"}));
  EXPECT_EQ(MacroStrings(), TValues{"hello %u%"});

  // The same name again: one entry, the new text. The edits kept the name.
  AnswerDialog<TAddMacroDlg>([](TAddMacroDlg& d) { TDialogAccess::MacroEdit(d)->setText("bye"); },
                             true);
  // One macro and the separator now stand in front, which moves Add Macro to row 2.
  Entry(Macro1, 2)->trigger();
  EXPECT_EQ(SubKeys(Under("Macros")), std::vector<std::string>{"welcome"});
  EXPECT_EQ(Stored(Under("Macros", "welcome"), "macro"), "bye");
  EXPECT_EQ(Captions(Macro1), QStringList({"welcome", "-", "Add Macro", "Delete Macro"}));
  EXPECT_EQ(MacroStrings(), TValues{"bye"});
}

TEST_F(MacroMenuTest, CancelledAddWritesNothingAndKeepsTheMenus) {
  LoadAndBuild();
  // The captions would be equal after a rebuild too; only the same pointer at the end shows that
  // none took place.
  QAction* before = Entry(Macro1, 0);
  AnswerDialog<TAddMacroDlg>(
      [](TAddMacroDlg& d) {
        TDialogAccess::NameEdit(d)->setText("n");
        TDialogAccess::MacroEdit(d)->setText("t");
      },
      false);
  before->trigger();
  EXPECT_FALSE(KeyThere(Under("Macros")));
  EXPECT_EQ(Entry(Macro1, 0), before);
}

TEST_F(MacroMenuTest, DialogsLeftOutAreMadeByTheComponentAndFreedWithIt) {
  // The copy keeps the menus and the other dialogs of the fixture's component, and it stays valid
  // when that component is replaced below.
  TMacroScriptParts parts = Ms->Parts;
  parts.AddMacroDlg = nullptr;
  parts.DelScriptDlg = nullptr;
  Ms = std::make_unique<TMacroScripts>(Settings, parts);
  QPointer<TAddMacroDlg> made = Ms->Parts.AddMacroDlg;
  ASSERT_FALSE(made.isNull());
  EXPECT_NE(made.data(), AddMacroDlg);
  EXPECT_EQ(made->parent(), &Window);
  EXPECT_EQ(Ms->Parts.DelMacroDlg, DelMacroDlg);
  AnswerDialog<TAddMacroDlg>(
      [](TAddMacroDlg& d) {
        TDialogAccess::NameEdit(d)->setText("m");
        TDialogAccess::MacroEdit(d)->setText("t");
      },
      true);
  Ms->AddMacroClick();
  EXPECT_EQ(Stored(Under("Macros", "m"), "macro"), "t");
  // The window is the dialog's parent and still lives here, so the dialog goes away only if the
  // component deletes it itself.
  Ms.reset();
  EXPECT_TRUE(made.isNull());
}

struct TBadName {
  const char* name;
};

class RefusedMacroNameTest : public MacroMenuTest,
                             public ::testing::WithParamInterface<TBadName> {};

TEST_P(RefusedMacroNameTest, RefusedWithAClearMessageAndNothingStored) {
  const std::string name = GetParam().name;
  LoadAndBuild();
  AnswerDialog<TAddMacroDlg>(
      [&](TAddMacroDlg& d) {
        TDialogAccess::NameEdit(d)->setText(QString::fromLatin1(name));
        TDialogAccess::MacroEdit(d)->setText("t");
      },
      true);
  Ms->AddMacroClick();
  const std::string problem = KeyNameProblem(name);
  // An empty problem would mean the case holds a name the store accepts, and the test would prove
  // nothing.
  ASSERT_FALSE(problem.empty());
  EXPECT_EQ(Answers.Log, QStringList({"error: " + QString::fromLatin1(problem)}));
  EXPECT_FALSE(KeyThere(Under("Macros")));
  EXPECT_EQ(Captions(Macro1), QStringList({"Add Macro"}));
}

// A backslash separates the levels of a key path, so "a\b" would mean a key b below a key a.
INSTANTIATE_TEST_SUITE_P(Names, RefusedMacroNameTest,
                         ::testing::Values(TBadName{""}, TBadName{"a\\b"}, TBadName{"\\"}));

TEST_F(MacroMenuTest, DeleteListsTheStoreAndRemovesThePick) {
  StoreMacro("one", "1");
  StoreMacro("two", "2");
  LoadAndBuild();
  QStringList listed;
  AnswerDialog<TDelMacroDlg>(
      [&](TDelMacroDlg& d) {
        // The list is read while the dialog is open and copied out, so that it can be compared
        // after the dialog has closed.
        for (int i = 0; i < TDialogAccess::MacroListBox(d)->count(); ++i)
          listed << TDialogAccess::MacroListBox(d)->item(i)->text();
        TDialogAccess::MacroListBox(d)->setCurrentRow(0);
      },
      true);
  // Two macros, the separator and Add Macro take rows 0 to 3, so row 4 is Delete Macro.
  Entry(Macro1, 4)->trigger();
  EXPECT_EQ(listed, QStringList({"one", "two"}));
  EXPECT_EQ(SubKeys(Under("Macros")), std::vector<std::string>{"two"});
  EXPECT_EQ(Captions(Macro1), QStringList({"two", "-", "Add Macro", "Delete Macro"}));
  EXPECT_EQ(MacroStrings(), TValues{"2"});

  // Cancel, and OK without a pick, delete nothing.
  AnswerDialog<TDelMacroDlg>(
      [](TDelMacroDlg& d) { TDialogAccess::MacroListBox(d)->setCurrentRow(0); }, false);
  Ms->DeleteMacroClick();
  // The row picked before the cancel must not count any more, or this OK would delete "two".
  AnswerDialog<TDelMacroDlg>(nullptr, true);
  Ms->DeleteMacroClick();
  EXPECT_EQ(SubKeys(Under("Macros")), std::vector<std::string>{"two"});
  EXPECT_THAT(Errors, IsEmpty());
}

TEST_F(MacroMenuTest, SaveWritesEveryMacroUnderItsNameWithoutAmpersands) {
  StoreMacro("a&b", "amp");
  StoreMacro("plain", "p");
  LoadAndBuild();
  // The menu shows the name as it is.
  EXPECT_EQ(Captions(Macro1), QStringList({"a&b", "plain", "-", "Add Macro", "Delete Macro"}));
  // The edit is made on a copy and reaches the settings only through SetMacros. Index 1 is
  // "plain".
  TEntries macros = Settings.Macros();
  macros[1].Value = "changed";
  Settings.SetMacros(macros);
  Ms->SaveMacros();
  // "a&b" is saved as "ab", and the save does not remove the key it was loaded from, so both
  // remain.
  EXPECT_THAT(SubKeys(Under("Macros")), ElementsAre("a&b", "ab", "plain"));
  EXPECT_EQ(Stored(Under("Macros", "ab"), "macro"), "amp");
  EXPECT_EQ(Stored(Under("Macros", "a&b"), "macro"), "amp");
  EXPECT_EQ(Stored(Under("Macros", "plain"), "macro"), "changed");
}

TEST_F(MacroMenuTest, AMacroTextOfAnotherTypeEndsTheLoadWithTheStoreError) {
  StoreMacro("good", "g");
  LoadAndBuild();
  {
    // The block closes this handle before the load reads the store.
    TKeyStore store;
    store.OpenKey(Under("Macros", "odd"));
    store.WriteInteger("macro", 5);
  }
  EXPECT_THROW(Ms->LoadMacros(), EKeyStoreError);
  // What was loaded before stays as it was.
  EXPECT_EQ(MacroStrings(), TValues{"g"});
  EXPECT_EQ(Captions(Macro1), QStringList({"good", "-", "Add Macro", "Delete Macro"}));
}

TEST_F(MacroMenuTest, SaveWithoutMacrosWritesNothing) {
  LoadAndBuild();
  Ms->SaveMacros();
  // Not even the parent key may appear when there is nothing to save.
  EXPECT_FALSE(KeyThere(Under("Macros")));
}
}  // namespace
