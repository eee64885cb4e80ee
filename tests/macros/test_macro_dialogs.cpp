// SPDX-License-Identifier: GPL-3.0-or-later
// The add and remove dialogs of macros and scripts as real widgets: their captions, named
// children, buttons, focus, border, the remove list and the Browse button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "macros/macro_dialogs.h"
#include "modal_answer.h"
#include "scripted_prompt.h"

namespace {
// One row of the layout test: make builds the dialog, and the other fields are what it must then
// show. With sizeable false the layout must carry the SetFixedSize constraint, with true it must
// not.
struct TDialogCase {
  const char* type;
  // A factory instead of a ready widget, since widgets can only be built once a QApplication
  // exists. The caller owns the result.
  std::function<QDialog*()> make;
  QString caption;
  bool sizeable;
  // object name -> shown text ("" for edits and lists)
  std::vector<std::pair<QString, QString>> children;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TDialogCase.
void PrintTo(const TDialogCase& c, std::ostream* os) { *os << c.type; }

class DialogLayoutTest : public ::testing::TestWithParam<TDialogCase> {};

// Widgets other than labels and push buttons give an empty text, even an edit that holds
// something. A "" in a row therefore proves that the child exists, not that it is empty.
QString Shown(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  return {};
}

TEST_P(DialogLayoutTest, CaptionChildrenAndBorder) {
  const TDialogCase& c = GetParam();
  std::unique_ptr<QDialog> dlg(c.make());
  EXPECT_EQ(dlg->windowTitle(), c.caption) << c.type;
  for (const auto& [name, text] : c.children) {
    auto* child = dlg->findChild<QWidget*>(name);
    // This has to stop the test: Shown returns an empty text for a null pointer too, so a missing
    // edit or list would pass the comparison below.
    ASSERT_NE(child, nullptr) << c.type << " lacks " << name.toStdString();
    EXPECT_EQ(Shown(child), text) << c.type << " " << name.toStdString();
  }
  auto* ok = dlg->findChild<QPushButton*>("OKBtn");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault()) << c.type;
  // Compares two booleans, so both directions are checked: a fixed dialog fails when sizeable is
  // true, a resizable one when it is false.
  EXPECT_EQ(dlg->layout()->sizeConstraint() == QLayout::SetFixedSize, !c.sizeable) << c.type;
}

const std::vector<std::pair<QString, QString>> kButtons = {{"OKBtn", "OK"},
                                                           {"CancelBtn", "Cancel"}};

// Takes its list by value and appends the shared buttons to that copy; the one child of
// TDelMacroDlg becomes three entries.
std::vector<std::pair<QString, QString>> With(std::vector<std::pair<QString, QString>> own) {
  own.insert(own.end(), kButtons.begin(), kButtons.end());
  return own;
}

// The last argument turns type into the test name's suffix, so each type must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogLayoutTest,
    ::testing::Values(
        TDialogCase{
            "TAddMacroDlg", [] { return new TAddMacroDlg; }, "AddMacro", true,
            With({{"Label1", "Name:"}, {"NameEdit", ""}, {"Label2", "Macro"}, {"MacroEdit", ""}})},
        TDialogCase{"TDelMacroDlg", [] { return new TDelMacroDlg; }, "Remove Macro", true,
                    With({{"MacroListBox", ""}})},
        TDialogCase{"TAddScriptDlg", [] { return new TAddScriptDlg; }, "Add Script", false,
                    With({{"Label1", "Name:"},
                          {"NameEdit", ""},
                          {"Label2", "Path to script:"},
                          {"PathEdit", ""},
                          {"Button1", "Browse"}})},
        TDialogCase{"TDelScriptDlg", [] { return new TDelScriptDlg; }, "Remove Script", false,
                    With({{"ScriptListBox", ""}})}),
    [](const ::testing::TestParamInfo<TDialogCase>& info) { return std::string(info.param.type); });

// Runs the dialog modally; answer acts on it once it is up. Returns the dialog's result.
int RunModal(QDialog& dlg, const std::function<void()>& answer) {
  // Must be armed before exec(), which blocks until the dialog closes. That blocking also keeps
  // the captured reference valid, and it means answer has to close the dialog or the test hangs.
  WhenModal([&](QWidget*) { answer(); });
  return dlg.exec();
}

// One dialog is shown twice. Round 0 leaves the focus on NameEdit, so round 1 shows that it
// returns to Cancel; round 1 types nothing, so the texts found then are those of round 0.
TEST(AddMacroDlgTest, FocusStartsOnCancelEveryTimeAndEditsKeepTheirText) {
  TAddMacroDlg dlg;
  for (int round = 0; round < 2; ++round) {
    QWidget* focused = nullptr;
    int result = RunModal(dlg, [&] {
      // Read before the next line moves the focus. focusWidget() works even if the window is not
      // active.
      focused = dlg.focusWidget();
      TDialogAccess::NameEdit(dlg)->setFocus();
      if (round == 0) {
        TDialogAccess::NameEdit(dlg)->setText("greet");
        TDialogAccess::MacroEdit(dlg)->setText("hi %u%");
      }
      TDialogAccess::OKBtn(dlg)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(focused, TDialogAccess::CancelBtn(dlg)) << "round " << round;
    EXPECT_EQ(TDialogAccess::NameEdit(dlg)->text(), "greet");
    EXPECT_EQ(TDialogAccess::MacroEdit(dlg)->text(), "hi %u%");
  }
}

TEST(AddMacroDlgTest, CancelAndEscapeReject) {
  TAddMacroDlg dlg;
  EXPECT_EQ(RunModal(dlg, [&] { TDialogAccess::CancelBtn(dlg)->click(); }), QDialog::Rejected);
  EXPECT_EQ(RunModal(dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); }), QDialog::Rejected);
}

TEST(AddMacroDlgTest, EnterInAnEditMeansOk) {
  TAddMacroDlg dlg;
  EXPECT_EQ(
      RunModal(dlg,
               [&] {
                 // The edit must really hold the focus: while Cancel does, Enter
                 // means Cancel, as on any focused button.
                 dlg.activateWindow();
                 EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
                 TDialogAccess::MacroEdit(dlg)->setFocus();
                 EXPECT_TRUE(WaitFor([&] { return TDialogAccess::MacroEdit(dlg)->hasFocus(); }));
                 // The edit passes Return on to the dialog, which clicks its default button, OK.
                 QTest::keyClick(TDialogAccess::MacroEdit(dlg), Qt::Key_Return);
               }),
      QDialog::Accepted);
}

TEST(NameListDialogTest, ListKeepsGivenOrderAndReportsThePick) {
  TDelScriptDlg dlg;
  // This entry must vanish: a count of 3 below shows that SetNames replaces the list and does not
  // append.
  TDialogAccess::ScriptListBox(dlg)->addItem("left over");
  dlg.SetNames({"zeta", "alpha", "Mid"});
  ASSERT_EQ(TDialogAccess::ScriptListBox(dlg)->count(), 3);
  EXPECT_EQ(TDialogAccess::ScriptListBox(dlg)->item(0)->text(), "zeta");
  EXPECT_EQ(TDialogAccess::ScriptListBox(dlg)->item(2)->text(), "Mid");
  EXPECT_EQ(dlg.SelectedName(), std::nullopt);
  TDialogAccess::ScriptListBox(dlg)->setCurrentRow(1);
  EXPECT_EQ(dlg.SelectedName(), std::optional<std::string>("alpha"));
  // Row 1 is still picked here, so the check below shows that refilling drops the selection.
  dlg.SetNames({"b"});
  EXPECT_EQ(dlg.SelectedName(), std::nullopt);
}

TEST(NameListDialogTest, NamesAreBytesShownAsLatin1) {
  TDelMacroDlg dlg;
  // The single byte E9 must become one character and come back as the same byte; a UTF-8
  // conversion would fail in one direction or the other.
  dlg.SetNames({"caf\xe9"});
  EXPECT_EQ(TDialogAccess::MacroListBox(dlg)->item(0)->text(), QString::fromUtf8("café"));
  TDialogAccess::MacroListBox(dlg)->setCurrentRow(0);
  EXPECT_EQ(dlg.SelectedName(), std::optional<std::string>("caf\xe9"));
}

TEST(AddScriptDlgTest, BrowseAsksForScriptsAndPutsTheFullPath) {
  TScriptedPrompt prompt;
  TAddScriptDlg dlg;
  TDialogAccess::NameEdit(dlg)->setText("cfg");
  TDialogAccess::PathEdit(dlg)->setText("kept");
  // Cancel leaves the path as it was.
  TDialogAccess::Button1(dlg)->click();
  EXPECT_EQ(TDialogAccess::PathEdit(dlg)->text(), "kept");
  // A relative answer, to show that the edit receives the path resolved against the current
  // directory.
  prompt.FileAnswers.push_back("sub/server.cfg");
  TDialogAccess::Button1(dlg)->click();
  EXPECT_EQ(TDialogAccess::PathEdit(dlg)->text(),
            QDir::current().absoluteFilePath("sub/server.cfg"));
  EXPECT_EQ(TDialogAccess::NameEdit(dlg)->text(), "cfg");
  // Both clicks are logged, the cancelled one included, with the same filter.
  EXPECT_EQ(prompt.Log, QStringList({"open: .cfg HL scripts|*.cfg|All Files|*.*",
                                     "open: .cfg HL scripts|*.cfg|All Files|*.*"}));
}
}  // namespace

TEST(AddDialogs, GiveTheTypedNameAndValueAsBytes) {
  TAddMacroDlg macro;
  TAddScriptDlg script;
  struct {
    // The base class pointer lets one loop check both dialogs; only the value edit differs,
    // MacroEdit in one and PathEdit in the other.
    TAddEntryDialog* dlg;
    QLineEdit* nameEdit;
    QLineEdit* valueEdit;
  } const dialogs[] = {
      {&macro, TDialogAccess::NameEdit(macro), TDialogAccess::MacroEdit(macro)},
      {&script, TDialogAccess::NameEdit(script), TDialogAccess::PathEdit(script)},
  };
  // Each pair is the typed text and the bytes expected back. The space after \xE9 also ends the
  // hex escape.
  const std::pair<QString, std::string> texts[] = {
      {"", ""}, {"greet", "greet"}, {QString::fromUtf8("caf\u00E9 %u%"), "caf\xE9 %u%"}};
  for (const auto& d : dialogs) {
    for (const auto& [typed, bytes] : texts) {
      d.nameEdit->setText(typed);
      // The suffix keeps name and value different, even for the empty text, so mixing up the two
      // edits would fail.
      d.valueEdit->setText(typed + "/v");
      EXPECT_EQ(d.dlg->EnteredName(), bytes) << d.dlg->windowTitle().toStdString();
      EXPECT_EQ(d.dlg->EnteredValue(), bytes + "/v") << d.dlg->windowTitle().toStdString();
    }
  }
}
