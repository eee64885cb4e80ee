// TModDlg on real widgets: its texts, tab order and focus, the Save Password box, and the
// values that one showing leaves for the next.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "dialog_helpers.h"
#include "settings/mod_dlg.h"

namespace {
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
    ASSERT_TRUE(edit && label) << f.edit;
    EXPECT_EQ(edit->text(), f.text);
    EXPECT_EQ(label->text(), f.labelText);
    EXPECT_EQ(label->buddy(), edit);
  }
  EXPECT_EQ(dlg.SavePwCB->text(), "Save Password");
  EXPECT_FALSE(dlg.SavePwCB->isChecked());
  EXPECT_FALSE(dlg.AuthEdit->isEnabled());
  EXPECT_EQ(dlg.AuthEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dlg.AuthEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                             dlg.AuthEdit),
            '*');
  EXPECT_TRUE(dlg.OKBtn->isDefault());
  EXPECT_EQ(dlg.OKBtn->text(), "OK");
  EXPECT_EQ(dlg.CancelBtn->text(), "Cancel");
}

TEST(ModDlg, TabOrderFromTheFocusedName) {
  TModDlg dlg;
  dlg.SavePwCB->setChecked(true);  // puts AuthEdit into the chain
  ASSERT_TRUE(ShowActive(&dlg));
  ASSERT_TRUE(WaitUntil([&] { return Focused() == dlg.MODEdit; }));
  const QWidget* order[] = {dlg.ServerEdit, dlg.PortEdit,  dlg.SavePwCB, dlg.AuthEdit,
                            dlg.OKBtn,      dlg.CancelBtn, dlg.MODEdit};
  for (const QWidget* next : order) {
    QTest::keyClick(Focused(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), next) << next->objectName().toStdString();
  }
  // The access keys of the labels reach their edits.
  QTest::keyClick(&dlg, Qt::Key_T, Qt::AltModifier);
  EXPECT_EQ(Focused(), dlg.PortEdit);
  QTest::keyClick(&dlg, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(Focused(), dlg.MODEdit);
}

TEST(ModDlg, SavePasswordMakesAuthEditUsable) {
  TModDlg dlg;
  ASSERT_TRUE(ShowActive(&dlg));
  QTest::mouseClick(dlg.SavePwCB, Qt::LeftButton);
  EXPECT_TRUE(dlg.SavePwCB->isChecked());
  EXPECT_TRUE(dlg.AuthEdit->isEnabled());
  EXPECT_TRUE(WaitUntil([&] { return Focused() == dlg.AuthEdit; }));
  QTest::keyClicks(dlg.AuthEdit, "x");
  QTest::mouseClick(dlg.SavePwCB, Qt::LeftButton);
  EXPECT_FALSE(dlg.AuthEdit->isEnabled());
  EXPECT_EQ(dlg.AuthEdit->text(), "AuthEditx");  // unchecking keeps the text
}

TEST(ModDlg, EachShowingStartsWithWhatTheLastOneLeft) {
  TModDlg dlg;
  WhenModal(&dlg, [&] {
    // The name is focused and selected, so typing replaces it.
    QTest::keyClicks(dlg.MODEdit, "cstrike");
    dlg.ServerEdit->setText("10.0.0.5");
    QTest::mouseClick(dlg.SavePwCB, Qt::LeftButton);
    QTest::keyClick(dlg.AuthEdit, Qt::Key_Return);  // the default button
  });
  ASSERT_EQ(dlg.exec(), QDialog::Accepted);
  QStringList seen;
  WhenModal(&dlg, [&] {
    seen << dlg.MODEdit->text() << dlg.ServerEdit->text() << dlg.PortEdit->text()
         << dlg.AuthEdit->text() << (dlg.SavePwCB->isChecked() ? "checked" : "unchecked")
         << (Focused() == dlg.MODEdit ? "name focused" : "elsewhere");
    dlg.CancelBtn->click();
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_EQ(seen,
            (QStringList{"cstrike", "10.0.0.5", "Port", "AuthEdit", "checked", "name focused"}));
}

TEST(ModDlg, RestoringAMinimisedDialogKeepsTheOperatorsPlace) {
  TModDlg dlg;
  ASSERT_TRUE(ShowActive(&dlg));
  dlg.MODEdit->deselect();
  dlg.MODEdit->setCursorPosition(2);
  const QPoint place = dlg.pos() + QPoint(7, 5);
  dlg.move(place);
  dlg.setWindowState(Qt::WindowMinimized);
  dlg.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(dlg.isVisible());
  EXPECT_FALSE(dlg.MODEdit->hasSelectedText());
  EXPECT_EQ(dlg.MODEdit->cursorPosition(), 2);
  EXPECT_EQ(dlg.pos(), place);
}
