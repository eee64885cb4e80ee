// SPDX-License-Identifier: GPL-3.0-or-later
// TModDlg on real widgets: its texts, tab order and focus, the Save Password box, and the
// values that one showing leaves for the next.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "dialog_access.h"
#include "dialog_helpers.h"
#include "menu_text.h"
#include "settings/mod_dlg.h"

namespace {
// Checks one dialog class through its live widgets. The tests build a dialog of their own, reach
// its widgets by object name or through TDialogAccess, drive them with synthetic input and compare
// the state that results. Those that send keys or look at focus first show the dialog with
// ShowActive or run it with exec, because focus belongs to an active window. Focused() reads the
// application's focus widget at the moment of the call and may give null, so a focus change that
// arrives through events is polled with WaitUntil.
QWidget* Focused() { return QApplication::focusWidget(); }

}  // namespace

TEST(ModDlg, StartsWithItsTextsAndLabels) {
  TModDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "MOD Name");
  struct {
    const char* edit;
    const char* text;
    const char* label;
    const char* labelText;
  } const fields[] = {{"MODEdit", "valve", "MODLabel", "&Name of MOD"},
                      {"ServerEdit", "Server", "ServerLabel", "Server:"},
                      {"PortEdit", "Port", "PortLabel", "Por&t:"},
                      {"AuthEdit", "AuthEdit", "AuthLabel", "Auth:"}};
  for (const auto& f : fields) {
    auto* edit = dlg.findChild<QLineEdit*>(f.edit);
    auto* label = dlg.findChild<QLabel*>(f.label);
    // A missing widget ends the test here, before the null pointer would be used below.
    ASSERT_TRUE(edit && label) << f.edit;
    EXPECT_EQ(edit->text(), f.text);
    EXPECT_EQ(label->text(), f.labelText);
    // The buddy is what lets an access key reach the edit: "Por&t:" gives Alt+T, while "Server:"
    // has no ampersand and so no key.
    EXPECT_EQ(label->buddy(), edit);
  }
  EXPECT_EQ(TDialogAccess::SavePwCB(dlg)->text(), "Save Password");
  EXPECT_FALSE(TDialogAccess::SavePwCB(dlg)->isChecked());
  EXPECT_FALSE(TDialogAccess::AuthEdit(dlg)->isEnabled());
  EXPECT_EQ(TDialogAccess::AuthEdit(dlg)->echoMode(), QLineEdit::Password);
  // QLineEdit takes its mask character from this style hint; asking with the edit itself covers a
  // style set on that widget alone.
  EXPECT_EQ(TDialogAccess::AuthEdit(dlg)->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                             nullptr, TDialogAccess::AuthEdit(dlg)),
            '*');
  EXPECT_TRUE(TDialogAccess::OKBtn(dlg)->isDefault());
  EXPECT_EQ(ReadCaption(TDialogAccess::OKBtn(dlg)->text()), "OK");
  EXPECT_EQ(ReadCaption(TDialogAccess::CancelBtn(dlg)->text()), "Cancel");
}

TEST(ModDlg, TabOrderFromTheFocusedName) {
  TModDlg dlg;
  TDialogAccess::SavePwCB(dlg)->setChecked(true);  // puts AuthEdit into the chain
  ASSERT_TRUE(ShowActive(&dlg));
  ASSERT_TRUE(WaitUntil([&] { return Focused() == TDialogAccess::MODEdit(dlg); }));
  // The list starts after MODEdit and ends with it, so the seventh Tab shows that the chain wraps
  // round.
  const QWidget* order[] = {TDialogAccess::ServerEdit(dlg), TDialogAccess::PortEdit(dlg),
                            TDialogAccess::SavePwCB(dlg),   TDialogAccess::AuthEdit(dlg),
                            TDialogAccess::OKBtn(dlg),      TDialogAccess::CancelBtn(dlg),
                            TDialogAccess::MODEdit(dlg)};
  for (const QWidget* next : order) {
    // The key goes to whichever widget has focus now, so one wrong stop can make the later ones
    // fail too.
    QTest::keyClick(Focused(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), next) << next->objectName().toStdString();
  }
  // The access keys of the labels reach their edits.
  QTest::keyClick(&dlg, Qt::Key_T, Qt::AltModifier);
  EXPECT_EQ(Focused(), TDialogAccess::PortEdit(dlg));
  QTest::keyClick(&dlg, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(Focused(), TDialogAccess::MODEdit(dlg));
}

TEST(ModDlg, SavePasswordMakesAuthEditUsable) {
  TModDlg dlg;
  ASSERT_TRUE(ShowActive(&dlg));
  QTest::mouseClick(TDialogAccess::SavePwCB(dlg), Qt::LeftButton);
  EXPECT_TRUE(TDialogAccess::SavePwCB(dlg)->isChecked());
  EXPECT_TRUE(TDialogAccess::AuthEdit(dlg)->isEnabled());
  EXPECT_TRUE(WaitUntil([&] { return Focused() == TDialogAccess::AuthEdit(dlg); }));
  QTest::keyClicks(TDialogAccess::AuthEdit(dlg), "x");
  QTest::mouseClick(TDialogAccess::SavePwCB(dlg), Qt::LeftButton);
  EXPECT_FALSE(TDialogAccess::AuthEdit(dlg)->isEnabled());
  // The starting text "AuthEdit" plus the typed "x" also shows that the focus change left no
  // selection to be overwritten.
  EXPECT_EQ(TDialogAccess::AuthEdit(dlg)->text(), "AuthEditx");  // unchecking keeps the text
}

TEST(ModDlg, EachShowingStartsWithWhatTheLastOneLeft) {
  TModDlg dlg;
  // Set up before exec, which blocks until the dialog closes; the callback must therefore close it
  // itself.
  WhenModal(&dlg, [&] {
    // The name is focused and selected, so typing replaces it.
    QTest::keyClicks(TDialogAccess::MODEdit(dlg), "cstrike");
    TDialogAccess::ServerEdit(dlg)->setText("10.0.0.5");
    QTest::mouseClick(TDialogAccess::SavePwCB(dlg), Qt::LeftButton);
    QTest::keyClick(TDialogAccess::AuthEdit(dlg), Qt::Key_Return);  // the default button
  });
  ASSERT_EQ(dlg.exec(), QDialog::Accepted);
  QStringList seen;
  WhenModal(&dlg, [&] {
    // Collected while the dialog is still up, since focus can't be read from it once exec has
    // returned.
    seen << TDialogAccess::MODEdit(dlg)->text() << TDialogAccess::ServerEdit(dlg)->text()
         << TDialogAccess::PortEdit(dlg)->text() << TDialogAccess::AuthEdit(dlg)->text()
         << (TDialogAccess::SavePwCB(dlg)->isChecked() ? "checked" : "unchecked")
         << (Focused() == TDialogAccess::MODEdit(dlg) ? "name focused" : "elsewhere");
    TDialogAccess::CancelBtn(dlg)->click();
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  // Port and AuthEdit were never edited and keep their first texts; focus is back on the name
  // although the first showing ended in AuthEdit.
  EXPECT_EQ(seen,
            (QStringList{"cstrike", "10.0.0.5", "Port", "AuthEdit", "checked", "name focused"}));
}

TEST(ModDlg, RestoringAMinimisedDialogKeepsTheOperatorsPlace) {
  TModDlg dlg;
  ASSERT_TRUE(ShowActive(&dlg));
  TDialogAccess::MODEdit(dlg)->deselect();
  // No selection and a cursor inside "valve" differ from the state of a new showing, so a restore
  // that was treated as one would be noticed.
  TDialogAccess::MODEdit(dlg)->setCursorPosition(2);
  const QPoint place = dlg.pos() + QPoint(7, 5);
  dlg.move(place);
  dlg.setWindowState(Qt::WindowMinimized);
  dlg.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(dlg.isVisible());
  EXPECT_FALSE(TDialogAccess::MODEdit(dlg)->hasSelectedText());
  EXPECT_EQ(TDialogAccess::MODEdit(dlg)->cursorPosition(), 2);
  EXPECT_EQ(dlg.pos(), place);
}

TEST(ModDlg, GivesAndTakesAProfileAsBytes) {
  TModDlg dlg;
  ASSERT_TRUE(ShowActive(&dlg));
  ASSERT_TRUE(WaitUntil([&] { return Focused() == TDialogAccess::MODEdit(dlg); }));
  // The rows run on one dialog, so each fill has to replace all that the row before it left.
  struct {
    const char* what;
    TSettings profile;
  } const cases[] = {
      {"saved access string", TSettings{"s3cr", "10.0.0.5", "27015", "cstrike", true}},
      {"access string not saved", TSettings{"kept", "host", "27016", "valve", false}},
      {"Latin-1 bytes", TSettings{"p\xE4ss", "h\xF6st", "2701\xB5", "caf\xE9", true}},
      {"empty fields", TSettings{"", "", "", "", false}},
  };
  for (const auto& c : cases) {
    TSettings given = c.profile;
    // What the dialog does not show is not taken from it.
    given.KeepReconnecting = true;
    given.UnopenedAuth = "stored form";
    dlg.SetProfile(given);
    EXPECT_EQ(dlg.EnteredProfile(), c.profile) << c.what;
    EXPECT_EQ(TDialogAccess::AuthEdit(dlg)->isEnabled(), c.profile.SavePassword) << c.what;
    // Latin-1 maps each byte to one character, so "caf\xE9" shows as four characters.
    EXPECT_EQ(TDialogAccess::MODEdit(dlg)->text(), QString::fromLatin1(c.profile.ModName))
        << c.what;
    // The program's own fill leaves the operator's focus alone.
    EXPECT_EQ(Focused(), TDialogAccess::MODEdit(dlg)) << c.what;
  }
  // What the operator types comes back as typed, also from a disabled AuthEdit.
  QTest::mouseClick(TDialogAccess::SavePwCB(dlg), Qt::LeftButton);
  // The last row left the edit empty and the box unchecked, so the click above enables the edit,
  // "pw" becomes its whole text, and the next click turns SavePassword off again.
  QTest::keyClicks(TDialogAccess::AuthEdit(dlg), "pw");
  QTest::mouseClick(TDialogAccess::SavePwCB(dlg), Qt::LeftButton);
  TDialogAccess::ServerEdit(dlg)->setText(QString::fromUtf8("s\u00E9rver"));
  const TSettings typed = dlg.EnteredProfile();
  EXPECT_EQ(typed.Auth, "pw");
  EXPECT_FALSE(typed.SavePassword);
  // The two UTF-8 bytes of the accented letter become one character in the edit and come back as
  // the single byte E9.
  EXPECT_EQ(typed.HostName, "s\xE9rver");
}
