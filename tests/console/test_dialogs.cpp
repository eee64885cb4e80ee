// SPDX-License-Identifier: GPL-3.0-or-later
// The console's small dialogs on real widgets: captions, frames, initial states, what they
// keep between showings, and the password echo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "console/about_dlg.h"
#include "console/kick_dlg.h"
#include "console/map_dlg.h"
#include "console/password_dlg.h"
#include "dialog_access.h"
#include "menu_text.h"

namespace {

// Runs dlg modally; whileOpen runs inside its loop once it is shown and should close it.
// A dialog left open is closed with Cancel and counted as a failure.
int ExecWith(QDialog& dlg, const std::function<void()>& whileOpen) {
  // Set as the last step of the callback, so the check after exec() also catches a dialog that
  // closed before whileOpen had run to its end.
  bool ran = false;
  // Queued before exec(), because exec() blocks until the dialog closes; the zero timer first
  // fires inside the dialog's own event loop. With dlg as its context, the timer is dropped if the
  // dialog is destroyed.
  QTimer::singleShot(0, &dlg, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    whileOpen();
    ran = true;
    // A button clicked in whileOpen has hidden the dialog by now, and exec() returns once this
    // callback does. Without the reject() a forgotten close would hang the whole test run.
    if (dlg.isVisible()) {
      ADD_FAILURE() << "the dialog was left open";
      dlg.reject();
    }
  });
  const int result = dlg.exec();
  EXPECT_TRUE(ran);
  return result;
}

// A click on the box itself (a wide check box does not react to clicks right of its text).
void ClickBox(QCheckBox* box) {
  // Six pixels from the left edge at half the height is a point on the box, whatever the length of
  // the text.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Gives the first button marked as default, or nullptr when there is none, so callers must check
// before they dereference.
QPushButton* DefaultButton(const QDialog& dlg) {
  for (QPushButton* b : dlg.findChildren<QPushButton*>())
    if (b->isDefault()) return b;
  return nullptr;
}

struct TFrameCase {
  const char* Name;
  // A factory instead of a finished dialog: widgets need a running QApplication, while this table
  // belongs to the test registration.
  std::function<std::unique_ptr<QDialog>()> Make;
  QString Caption;
  QString DefaultText;
  bool StaysOnTop;
};

class DialogFrame : public ::testing::TestWithParam<TFrameCase> {};

// Shows the same dialog object twice, so centring done only in the constructor or at the first
// showing fails in the second round.
TEST_P(DialogFrame, CaptionFixedSizeCentredOnEveryShowing) {
  const TFrameCase& c = GetParam();
  std::unique_ptr<QDialog> dlg = c.Make();
  EXPECT_EQ(dlg->windowTitle(), c.Caption);
  // An ASSERT, since the button is dereferenced on the next line and clicked again inside the
  // loop.
  ASSERT_NE(DefaultButton(*dlg), nullptr);
  EXPECT_EQ(ReadCaption(DefaultButton(*dlg)->text()), c.DefaultText);  // with its access key
  EXPECT_EQ(dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.StaysOnTop);

  // The available area leaves out task bars and docks, so the centre can differ from that of the
  // whole screen.
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  for (int showing = 0; showing < 2; ++showing) {
    // Moved to the corner first, or a dialog that merely kept its earlier centred position would
    // pass the second round.
    dlg->move(3, 3);  // wherever the operator left it
    const int result = ExecWith(*dlg, [&] {
      EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "the size must be fixed";
      // Leaves room for rounding: one pixel off in both x and y gives 1 + 1 = 2 and passes, two
      // and one give 3 and fail.
      EXPECT_LE((dlg->frameGeometry().center() - centre).manhattanLength(), 2)
          << "showing " << showing << " at " << dlg->frameGeometry().center().x() << ","
          << dlg->frameGeometry().center().y();
      DefaultButton(*dlg)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
  }
}

// The last argument turns Name into the test's suffix, as in
// Dialogs/DialogFrame.CaptionFixedSizeCentredOnEveryShowing/Kick, so names must be unique and hold
// no spaces.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogFrame,
    ::testing::Values(
        TFrameCase{"Password", [] { return std::make_unique<TPasswordDlg>(); },
                   QString::fromUtf8("Paßwort-Dialog"), "OK", false},
        TFrameCase{"Kick", [] { return std::make_unique<TKickDlg>(); }, "Kick or Ban User", "OK",
                   false},
        TFrameCase{"Map", [] { return std::make_unique<TMapDlg>(); }, "Map selection", "OK", true},
        TFrameCase{"About", [] { return std::make_unique<TAboutDlg>(); }, "AboutDlg", "OK", false}),
    [](const ::testing::TestParamInfo<TFrameCase>& info) { return std::string(info.param.Name); });

TEST(PasswordDlg, ShowsStarsTakesFocusAndAnswersOkOrCancel) {
  TPasswordDlg dlg;
  EXPECT_EQ(TDialogAccess::Label1(dlg)->text(), "Password");
  EXPECT_EQ(TDialogAccess::Password(dlg)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(ReadCaption(TDialogAccess::CancelBtn(dlg)->text()), "Cancel");

  int result = ExecWith(dlg, [&] {
    // keyClicks delivers to the widget whether it has focus or not, so focus needs a check of its
    // own; it may arrive some time after the window is exposed, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TDialogAccess::Password(dlg)->hasFocus(); }, 10000));
    QTest::keyClicks(TDialogAccess::Password(dlg), "s3cr");
    EXPECT_EQ(TDialogAccess::Password(dlg)->text(), "s3cr");
    EXPECT_EQ(TDialogAccess::Password(dlg)->displayText(), "****");
    QTest::keyClick(TDialogAccess::Password(dlg), Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(result, QDialog::Accepted);
  // The text outlives the closing, which lets a caller read it after exec() returns.
  EXPECT_EQ(TDialogAccess::Password(dlg)->text(), "s3cr");

  result = ExecWith(dlg, [&] { TDialogAccess::CancelBtn(dlg)->click(); });
  EXPECT_EQ(result, QDialog::Rejected);
}

TEST(KickDlg, StartsAsKickWithBanTimeOff) {
  TKickDlg dlg;
  EXPECT_EQ(TDialogAccess::BanCB(dlg)->text(), "Ban User");
  EXPECT_FALSE(TDialogAccess::BanCB(dlg)->isChecked());
  EXPECT_EQ(TDialogAccess::TimeSE(dlg)->minimum(), 0);
  EXPECT_EQ(TDialogAccess::TimeSE(dlg)->maximum(), 60);
  EXPECT_EQ(TDialogAccess::TimeSE(dlg)->value(), 0);
  EXPECT_FALSE(TDialogAccess::TimeSE(dlg)->isEnabled());
  EXPECT_EQ(TDialogAccess::Label1(dlg)->text(), "Time to Ban (0 for ever)");
  EXPECT_EQ(TDialogAccess::Label2(dlg)->text(),
            R"(Click "OK" to Kick User or Check "Ban User" to Ban)");
  EXPECT_EQ(ReadCaption(TDialogAccess::OKBtn(dlg)->text()), "OK");
  EXPECT_EQ(ReadCaption(TDialogAccess::CancelBtn(dlg)->text()), "Cancel");
  // Looks the widgets up by object name, so renaming one of these objects breaks the test even if
  // the dialog looks the same.
  for (const char* name : {"BanCB", "TimeSE", "Label1", "Label2", "OKBtn", "CancelBtn"})
    EXPECT_NE(dlg.findChild<QWidget*>(name), nullptr) << name;
}

TEST(KickDlg, BanTimeEnabledExactlyWhileBanTicked) {
  TKickDlg dlg;
  ExecWith(dlg, [&] {
    // The operator's clicks and the program's own changes alike.
    const std::vector<std::pair<std::function<void()>, bool>> steps = {
        {[&] { ClickBox(TDialogAccess::BanCB(dlg)); }, true},
        {[&] { ClickBox(TDialogAccess::BanCB(dlg)); }, false},
        {[&] { QTest::keyClick(TDialogAccess::BanCB(dlg), Qt::Key_Space); }, true},
        {[&] { TDialogAccess::BanCB(dlg)->setChecked(false); }, false},
        {[&] { TDialogAccess::BanCB(dlg)->setChecked(true); }, true},
    };
    // The order matters, as each step starts from the state the last one left: off, then on, off,
    // on, off, on.
    for (size_t i = 0; i < steps.size(); ++i) {
      steps[i].first();
      EXPECT_EQ(TDialogAccess::BanCB(dlg)->isChecked(), steps[i].second) << "step " << i;
      // The last two steps use setChecked(), which emits toggled but not clicked; a time field
      // wired to clicked alone would fail at steps 3 and 4.
      EXPECT_EQ(TDialogAccess::TimeSE(dlg)->isEnabled(), steps[i].second) << "step " << i;
    }
    TDialogAccess::CancelBtn(dlg)->click();
  });
}

TEST(KickDlg, KeepsTheLastChoiceBetweenShowings) {
  TKickDlg dlg;
  int result = ExecWith(dlg, [&] {
    ClickBox(TDialogAccess::BanCB(dlg));
    // Selects the 0 already there, so the typed digits replace it and the value is exactly 17.
    TDialogAccess::TimeSE(dlg)->selectAll();
    QTest::keyClicks(TDialogAccess::TimeSE(dlg), "17");
    TDialogAccess::OKBtn(dlg)->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  result = ExecWith(dlg, [&] {
    EXPECT_TRUE(TDialogAccess::BanCB(dlg)->isChecked());
    EXPECT_TRUE(TDialogAccess::TimeSE(dlg)->isEnabled());
    EXPECT_EQ(TDialogAccess::TimeSE(dlg)->value(), 17);
    TDialogAccess::CancelBtn(dlg)->click();
  });
  EXPECT_EQ(result, QDialog::Rejected);
  // Cancel does not put the fields back to their initial state either.
  EXPECT_TRUE(TDialogAccess::BanCB(dlg)->isChecked());
  EXPECT_EQ(TDialogAccess::TimeSE(dlg)->value(), 17);
}

TEST(MapDlg, ListsMapsInArrivalOrderAndGivesTheSelectedOne) {
  TMapDlg dlg;
  EXPECT_FALSE(TDialogAccess::MapLB(dlg)->isSortingEnabled());
  EXPECT_EQ(ReadCaption(TDialogAccess::Button2(dlg)->text()), "Cancel");
  // The names are not in alphabetical order, so any sorting would show. The third holds Latin-1
  // bytes, where \xE9 is one byte for é.
  const std::vector<std::string> maps = {"de_dust", "cs_italy", "aim_\xE9t\xE9", "as_oilrig"};
  dlg.SetMaps({"old_map"});
  // The second call must replace the first list: with old_map kept the count would be 5, not 4.
  dlg.SetMaps(maps);
  ASSERT_EQ(TDialogAccess::MapLB(dlg)->count(), 4);
  EXPECT_EQ(TDialogAccess::MapLB(dlg)->item(0)->text(), "de_dust");
  EXPECT_EQ(TDialogAccess::MapLB(dlg)->item(1)->text(), "cs_italy");
  EXPECT_EQ(TDialogAccess::MapLB(dlg)->item(2)->text(), QString::fromUtf8("aim_été"));
  EXPECT_EQ(TDialogAccess::MapLB(dlg)->item(3)->text(), "as_oilrig");
  EXPECT_EQ(dlg.SelectedMap(), std::nullopt);

  // OK without a choice gives nothing; a click on a map and OK gives that map, bytes intact.
  int result = ExecWith(dlg, [&] { TDialogAccess::Button1(dlg)->click(); });
  // OK is accepted even with nothing selected, so Accepted alone does not promise a map; callers
  // must look at the optional too.
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(dlg.SelectedMap(), std::nullopt);
  result = ExecWith(dlg, [&] {
    QListWidgetItem* item = TDialogAccess::MapLB(dlg)->item(2);
    // Item views take mouse events on their viewport, and visualItemRect() is in viewport
    // coordinates, so the click goes there and not to the list widget.
    QTest::mouseClick(TDialogAccess::MapLB(dlg)->viewport(), Qt::LeftButton, {},
                      TDialogAccess::MapLB(dlg)->visualItemRect(item).center());
    TDialogAccess::Button1(dlg)->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  // The name comes back in its original single bytes; a UTF-8 conversion would turn each \xE9 into
  // two bytes and no longer match.
  EXPECT_EQ(dlg.SelectedMap(), std::optional<std::string>("aim_\xE9t\xE9"));

  // A double click picks and closes at once (QTest's double click needs the first click).
  result = ExecWith(dlg, [&] {
    const QPoint at =
        TDialogAccess::MapLB(dlg)->visualItemRect(TDialogAccess::MapLB(dlg)->item(1)).center();
    QTest::mouseClick(TDialogAccess::MapLB(dlg)->viewport(), Qt::LeftButton, {}, at);
    // No button is clicked here, so if the double click did not close the dialog, ExecWith would
    // report it as left open.
    QTest::mouseDClick(TDialogAccess::MapLB(dlg)->viewport(), Qt::LeftButton, {}, at);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(dlg.SelectedMap(), std::optional<std::string>("cs_italy"));

  dlg.SetMaps(maps);
  // Setting the same maps again still drops the selection, so cs_italy from the last showing
  // cannot leak into the next.
  EXPECT_EQ(dlg.SelectedMap(), std::nullopt);
}

TEST(AboutDlg, ShowsOneVersionLineHoweverOftenOpened) {
  TAboutDlg dlg;
  EXPECT_TRUE(TDialogAccess::Memo1(dlg)->isReadOnly());
  EXPECT_EQ(TDialogAccess::Memo1(dlg)->parentWidget(), TDialogAccess::Panel1(dlg));
  // Set once for all three showings, so the dialog has to keep the version and write the line anew
  // each time it opens.
  dlg.SetVersionText("0.89");
  for (int showing = 0; showing < 3; ++showing) {
    // Added before each showing, so the memo must be replaced when it opens; appending would leave
    // this text and a second block.
    TDialogAccess::Memo1(dlg)->appendPlainText("left over");  // whatever the memo held before
    const int result = ExecWith(dlg, [&] {
      EXPECT_EQ(TDialogAccess::Memo1(dlg)->toPlainText(), "VERSION 0.89") << "showing " << showing;
      EXPECT_EQ(TDialogAccess::Memo1(dlg)->document()->blockCount(), 1);
      QTest::keyClick(TDialogAccess::Button1(dlg), Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
  }
}

}  // namespace
