// SPDX-License-Identifier: GPL-3.0-or-later
// TSetupDlg on real widgets and a real store: New MOD and the names it refuses, what OK
// commits, the colour lists, Delete MOD and the Save Password box.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>

#include "dialog_access.h"
#include "dialog_helpers.h"
#include "scripted_prompt.h"
#include "settings/console_settings.h"
#include "settings/mod_dlg.h"
#include "settings/settings_ops.h"
#include "settings/setup_dlg.h"
#include "settings/tab_control.h"
#include "store_fixture.h"
#include "widgets/color_combo.h"
#include "widgets/lcd_label.h"
#include "widgets/tcolor.h"

namespace {
// The access string is built from the name, so Profile("valve", "h") gives {"pw-valve", "h",
// "27015", "valve", true}. A test can then tell from the shown access string whose entry is on the
// page.
TSettings Profile(const std::string& name, const std::string& host, bool save = true) {
  return TSettings{"pw-" + name, host, "27015", name, save};
}

// Colours that are all in the lists, so that OK finds nothing to change in them.
TConfig ListedColours() {
  // These stand at entries 0, 0, 14 and 16 of the colour lists. A value outside the lists would be
  // read back as black, and OK would then report a change that the test had not made.
  TConfig c;
  c.Border = 0;
  c.BackGround = 0;
  c.PixelOn = 0xFFFF00;
  c.PixelOff = 0x808080;
  return c;
}

// Order is kept, so comparing two results checks the sequence of the profiles as well as which
// ones are there.
std::vector<std::string> Names(const TModSettings& mods) {
  std::vector<std::string> names;
  for (const TSettings& m : mods) names.push_back(m.ModName);
  return names;
}

// Reads the captions from the widget itself, so that the tabs can be checked apart from the
// working copy behind them.
QStringList TabTexts(const TTabControl* tabs) {
  QStringList texts;
  for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  return texts;
}
}  // namespace

// Drives a setup dialog the way an operator does and compares three places: the widgets, the
// dialog's working copy (FEditSettings) and the committed settings in FSettings. A test first
// fills FSettings, then calls Show, which loads the widgets and the copy from it, then types or
// clicks. Edits reach the copy at once but FSettings only through OK, while Delete MOD changes the
// committed profiles and the store directly. Whatever a test puts into FSettings must therefore be
// there before Show.
class SetupDlg : public TStoreTest {
 protected:
  // FDlg is already constructed when this runs. The colours still count because the dialog takes
  // them from FSettings when it is shown.
  void SetUp() override {
    TStoreTest::SetUp();
    FSettings.Config() = ListedColours();
  }
  // The assertion ends just this helper, not the test that called it, but it still marks the test
  // as failed. Calling it again after OK or Cancel reopens the same dialog with freshly loaded
  // fields.
  void Show() { ASSERT_TRUE(ShowActive(&FDlg)); }
  // New MOD with the MOD name dialog filled in and confirmed.
  void NewMod(const QString& name, const QString& server = "10.0.0.9") {
    // The name dialog is looked up at the moment of the call, so this also works after SetModDlg
    // has put another one in place. Only the name and the server are typed; the port and access
    // string stay as that dialog holds them.
    TModDlg* m = TDialogAccess::ModDlg(FDlg);
    WhenModal(m, [m, name, server] {
      TDialogAccess::MODEdit(*m)->setText(name);
      TDialogAccess::ServerEdit(*m)->setText(server);
      TDialogAccess::OKBtn(*m)->click();
    });
    // This click comes last because the name dialog is modal: its script has to be waiting before
    // it opens.
    TDialogAccess::NewMODBtn(FDlg)->click();
  }

  // Error messages end up in its Log as "error: " followed by the text, so refusals can be checked
  // without a message box to close.
  TScriptedPrompt FPrompt;
  TConsoleSettings FSettings;
  // Built on a reference to FSettings, so it must be declared after it: members are constructed in
  // this order and destroyed in reverse, and the settings outlive the dialog.
  TSetupDlg FDlg{FSettings};
};

TEST_F(SetupDlg, NewModAtAnEmptyDialogGivesTheFirstTab) {
  // FSettings has no profiles yet, which is why the group with the fields is hidden and the hints
  // speak of a first tab.
  Show();
  EXPECT_EQ(FDlg.windowTitle(), "Setup");
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->count(), 0);
  EXPECT_FALSE(TDialogAccess::SettingsGB(FDlg)->isVisible());
  EXPECT_EQ(TDialogAccess::NewMODBtn(FDlg)->toolTip(),
            "Press this Button to get a Tab for a new MOD");
  EXPECT_FALSE(TDialogAccess::RefreshSE(FDlg)->isEnabled());
  EXPECT_EQ(TDialogAccess::AuthEdit(FDlg)->echoMode(), QLineEdit::Password);
  // The style is asked with the edit itself as the widget, so a character set for this one field
  // is seen too.
  EXPECT_EQ(TDialogAccess::AuthEdit(FDlg)->style()->styleHint(
                QStyle::SH_LineEdit_PasswordCharacter, nullptr, TDialogAccess::AuthEdit(FDlg)),
            '*');

  NewMod("valve", "10.0.0.1");
  EXPECT_EQ(TabTexts(TDialogAccess::TabControl(FDlg)), QStringList{"valve"});
  EXPECT_TRUE(TDialogAccess::SettingsGB(FDlg)->isVisible());
  EXPECT_EQ(TDialogAccess::ServerEdit(FDlg)->text(), "10.0.0.1");
  // NewMod typed no port, so the text that the name dialog starts with is carried over.
  EXPECT_EQ(TDialogAccess::PortEdit(FDlg)->text(), "Port");
  // The dialog's own focus: the window is activated again only later, after the name dialog.
  EXPECT_EQ(FDlg.focusWidget(), TDialogAccess::ServerEdit(FDlg));
  // The name dialog's disabled access string is taken as it stands.
  ASSERT_EQ(TDialogAccess::FEditSettings(FDlg).size(), 1u);
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg)[0],
            (TSettings{"AuthEdit", "10.0.0.1", "Port", "valve", false}));
  // Hints change only when the dialog is shown.
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->toolTip(),
            "Press \"New MOD\" to get a Tab for a new MOD");
  // Up to here the new profile lives in the working copy alone.
  EXPECT_TRUE(FSettings.ModSettings().empty());

  // The added profile sets SetupChanged and NewMod. IpChanged stays false even though the new
  // entry brings a host with it.
  TDialogAccess::OKBtn(FDlg)->click();
  EXPECT_EQ(FDlg.result(), QDialog::Accepted);
  EXPECT_TRUE(FDlg.SetupChanged());
  EXPECT_TRUE(FDlg.NewMod());
  EXPECT_FALSE(FDlg.IpChanged());
  EXPECT_EQ(FSettings.ModSettings(), TDialogAccess::FEditSettings(FDlg));
  Show();
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->toolTip(),
            "Press \"New MOD\" to get a new Tab whith empty Fields for a new MOD");
}

// Walks the whole focus ring once. It starts on the tab control, and the tab control is also the
// last of the 15 expected stops, which proves that the ring closes.
TEST_F(SetupDlg, TabOrderAndAccessKeys) {
  FSettings.ModSettings() = {Profile("valve", "h")};
  Show();
  TDialogAccess::TabControl(FDlg)->setFocus();
  ASSERT_TRUE(
      WaitUntil([&] { return QApplication::focusWidget() == TDialogAccess::TabControl(FDlg); }));
  // The refresh time is disabled and so left out.
  const QWidget* order[] = {TDialogAccess::ServerEdit(FDlg),      TDialogAccess::PortEdit(FDlg),
                            TDialogAccess::AuthEdit(FDlg),        TDialogAccess::SavePwCB(FDlg),
                            TDialogAccess::KeepReconnectCB(FDlg), TDialogAccess::DnsEdit(FDlg),
                            TDialogAccess::BorderCB(FDlg),        TDialogAccess::BackGroundCB(FDlg),
                            TDialogAccess::ActiveCB(FDlg),        TDialogAccess::InActiveCB(FDlg),
                            TDialogAccess::NewMODBtn(FDlg),       TDialogAccess::DelModBtn(FDlg),
                            TDialogAccess::OKBtn(FDlg),           TDialogAccess::CancelBtn(FDlg),
                            TDialogAccess::TabControl(FDlg)};
  for (const QWidget* next : order) {
    // The key goes to whichever widget has the focus now, so the walk follows the real chain
    // instead of being put back on the expected stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  // Alt with the letter has to reach the field from wherever the previous key left the focus.
  const std::pair<Qt::Key, const QWidget*> keys[] = {{Qt::Key_T, TDialogAccess::PortEdit(FDlg)},
                                                     {Qt::Key_B, TDialogAccess::BorderCB(FDlg)},
                                                     {Qt::Key_G, TDialogAccess::BackGroundCB(FDlg)},
                                                     {Qt::Key_A, TDialogAccess::ActiveCB(FDlg)},
                                                     {Qt::Key_I, TDialogAccess::InActiveCB(FDlg)}};
  for (const auto& [key, target] : keys) {
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), target) << target->objectName().toStdString();
  }
}

TEST_F(SetupDlg, NewModRefusesUsedAndImpossibleNames) {
  FSettings.ModSettings() = {Profile("valve", "h")};
  Show();
  // The three spellings of "valve" show that a used name is found whatever its letter case. The
  // other two names fail for what they are, without any profile being in the way.
  struct {
    const char* name;
    const char* error;
  } const cases[] = {{"valve", "MOD already exists.. !"},
                     {"VALVE", "MOD already exists.. !"},
                     {"Valve", "MOD already exists.. !"},
                     {"", "A name may not be empty."},
                     {"cs\\de", "A name may not contain \"\\\"."}};
  for (const auto& c : cases) {
    NewMod(c.name);
    // With an empty log the index is -1, for which value() gives an empty string, so a missing
    // message fails the comparison instead of reading out of range.
    EXPECT_EQ(FPrompt.Log.value(FPrompt.Log.size() - 1), QString("error: ") + c.error) << c.name;
  }
  // Five refusals and five entries: none of them told the operator twice.
  EXPECT_EQ(FPrompt.Log.size(), 5);
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg), FSettings.ModSettings());
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->count(), 1);
  // Cancel in the name dialog does nothing at all.
  WhenModal(TDialogAccess::ModDlg(FDlg),
            [this] { TDialogAccess::CancelBtn(*TDialogAccess::ModDlg(FDlg))->click(); });
  TDialogAccess::NewMODBtn(FDlg)->click();
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->count(), 1);
}

TEST_F(SetupDlg, LetterCaseOnlyEditsCommitNothing) {
  FSettings.ModSettings() = {Profile("valve", "Host.Example")};
  FSettings.Config().Dns = "ns.Example";
  // A copy taken before the dialog opens, because the comparison after OK needs the original
  // spelling.
  const TModSettings before = FSettings.ModSettings();
  Show();
  TDialogAccess::ServerEdit(FDlg)->setText("HOST.EXAMPLE");
  TDialogAccess::AuthEdit(FDlg)->setText("PW-VALVE");
  TDialogAccess::PortEdit(FDlg)->setText("27015");
  TDialogAccess::DnsEdit(FDlg)->setText("NS.EXAMPLE");
  TDialogAccess::OKBtn(FDlg)->click();
  // Comparison ignores letter case: "HOST.EXAMPLE" equals "Host.Example", and the access string
  // and DNS name are treated alike. With no difference found, OK leaves the stored spelling as it
  // was.
  EXPECT_FALSE(FDlg.SetupChanged());
  EXPECT_FALSE(FDlg.IpChanged());
  EXPECT_FALSE(FDlg.NewMod());
  EXPECT_EQ(FSettings.ModSettings(), before);
  EXPECT_EQ(FSettings.Config().Dns, "ns.Example");

  // A real change copies the whole entry, its letter-case changes included.
  Show();
  // Showing the dialog reloaded "Host.Example", so the upper-case host has to be typed again.
  TDialogAccess::ServerEdit(FDlg)->setText("HOST.EXAMPLE");
  TDialogAccess::AuthEdit(FDlg)->setText("other");
  TDialogAccess::OKBtn(FDlg)->click();
  EXPECT_TRUE(FDlg.SetupChanged());
  // Set although the host differs in letter case only; the real difference in this entry is its
  // access string.
  EXPECT_TRUE(FDlg.IpChanged());
  EXPECT_EQ(FSettings.ModSettings()[0].HostName, "HOST.EXAMPLE");
  EXPECT_EQ(FSettings.ModSettings()[0].Auth, "other");

  // In a first run every OK counts as a change.
  FDlg.SetFirstSetup(true);
  Show();
  // Nothing was edited since Show, yet the three flags below are set.
  TDialogAccess::OKBtn(FDlg)->click();
  EXPECT_TRUE(FDlg.SetupChanged());
  EXPECT_TRUE(FDlg.IpChanged());
  EXPECT_TRUE(FDlg.NewMod());
}

TEST_F(SetupDlg, ColourListsFollowTheStoredColours) {
  // The low byte is red, so 0x000080 is clMaroon, entry 1. Silver and gray are in the list twice
  // and the last one is selected: 0xC0C0C0 is at 8 and 15 and gives 15, 0x808080 is at 7 and 16
  // and gives 16. 0x123456 is no entry and gives -1.
  struct {
    std::int32_t border, backGround, pixelOn, pixelOff;
    int borderIndex, backGroundIndex, pixelOnIndex, pixelOffIndex;
  } const cases[] = {
      {0x123456, 0xC0C0C0, 0xFFFF00, 0x808080, -1, 15, 14, 16},
      {kClNone, 0x000080, 0xFFFFFF, 0x00FF00, 18, 1, 17, 10},
  };
  for (const auto& c : cases) {
    FSettings.Config().Border = c.border;
    FSettings.Config().BackGround = c.backGround;
    FSettings.Config().PixelOn = c.pixelOn;
    FSettings.Config().PixelOff = c.pixelOff;
    Show();
    EXPECT_EQ(TDialogAccess::BorderCB(FDlg)->currentIndex(), c.borderIndex);
    EXPECT_EQ(TDialogAccess::BackGroundCB(FDlg)->currentIndex(), c.backGroundIndex);
    EXPECT_EQ(TDialogAccess::ActiveCB(FDlg)->currentIndex(), c.pixelOnIndex);
    EXPECT_EQ(TDialogAccess::InActiveCB(FDlg)->currentIndex(), c.pixelOffIndex);
    // The preview takes the stored colour and not the list's reading of it, so 0x123456 is shown
    // as it is even while its list has nothing selected.
    EXPECT_EQ(TDialogAccess::LCDTest(FDlg)->BorderColor(), TColorToQColor(c.border));
    TDialogAccess::OKBtn(FDlg)->click();
    // A colour that is no item reads as black, which OK stores.
    EXPECT_EQ(FDlg.SetupChanged(), c.borderIndex < 0);
    EXPECT_EQ(FSettings.Config().Border, c.borderIndex < 0 ? 0 : c.border);
    EXPECT_EQ(FSettings.Config().BackGround, c.backGround);
  }
}

TEST_F(SetupDlg, PickedColourShowsInThePreviewAndCommitsOnOk) {
  Show();
  ASSERT_EQ(TDialogAccess::ActiveCB(FDlg)->currentIndex(), 14);  // clAqua
  TDialogAccess::ActiveCB(FDlg)->setFocus();
  // A key press counts as the operator's pick, which a selection made from code does not. Down
  // moves from entry 14 to 15, the second clSilver.
  QTest::keyClick(TDialogAccess::ActiveCB(FDlg), Qt::Key_Down);
  EXPECT_EQ(TDialogAccess::ActiveCB(FDlg)->currentIndex(), 15);
  EXPECT_EQ(TDialogAccess::LCDTest(FDlg)->PixelOn(), TColorToQColor(0xC0C0C0));
  // The preview has already changed here, while the settings keep the old colour until OK.
  EXPECT_EQ(FSettings.Config().PixelOn, 0xFFFF00);
  TDialogAccess::OKBtn(FDlg)->click();
  EXPECT_TRUE(FDlg.SetupChanged());
  EXPECT_EQ(FSettings.Config().PixelOn, 0xC0C0C0);
}

TEST_F(SetupDlg, TabsShowAndKeepTheirOwnEntries) {
  FSettings.ModSettings() = {Profile("cstrike", "c.example"), Profile("valve", "v.example")};
  // The tag picks the tab that is current when the dialog opens, so it has to be set before Show.
  FDlg.SetTag(1);
  Show();
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->currentIndex(), 1);
  EXPECT_EQ(TDialogAccess::ServerEdit(FDlg)->text(), "v.example");
  TDialogAccess::ServerEdit(FDlg)->setText("v2.example");
  // A real click on the other tab, to show that switching loads entry 0 into the fields without
  // losing what was typed for entry 1.
  QTest::mouseClick(TDialogAccess::TabControl(FDlg), Qt::LeftButton, {},
                    TDialogAccess::TabControl(FDlg)->tabRect(0).center());
  EXPECT_EQ(TDialogAccess::ServerEdit(FDlg)->text(), "c.example");
  EXPECT_EQ(TDialogAccess::AuthEdit(FDlg)->text(), "pw-cstrike");
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg)[1].HostName, "v2.example");
  EXPECT_EQ(FSettings.ModSettings()[1].HostName, "v.example");  // nothing committed before OK
  TDialogAccess::CancelBtn(FDlg)->click();
  FDlg.SetTag(5);  // beyond the tabs: the first one
  Show();
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->currentIndex(), 0);
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg), FSettings.ModSettings());  // Cancel kept nothing
}

// The dialog edits a copy: Cancel leaves the settings object untouched and tells nothing; OK
// commits the copy there and the object tells the parts that changed, once.
TEST_F(SetupDlg, OkCommitsTheCopyToTheSettingsAndCancelLeavesThem) {
  FSettings.ModSettings() = {Profile("valve", "v.example")};
  std::vector<TConsoleSettings::TParts> told;
  QObject::connect(&FSettings, &TConsoleSettings::Changed,
                   [&](TConsoleSettings::TParts parts) { told.push_back(parts); });
  // Cancel has to come first: its pass must leave port 27015 and an empty DNS name for the OK pass
  // to change. The count of signals runs on over both passes, from 0 to 1.
  const struct {
    const char* close;
    bool ok;
  } cases[] = {{"Cancel", false}, {"OK", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.close);
    Show();
    // One edit in a profile and one in the general configuration, so that OK has two different
    // parts to report.
    TDialogAccess::PortEdit(FDlg)->setText("27016");
    TDialogAccess::DnsEdit(FDlg)->setText("ns.example");
    (c.ok ? TDialogAccess::OKBtn(FDlg) : TDialogAccess::CancelBtn(FDlg))->click();
    EXPECT_EQ(FSettings.ModSettings()[0].PortName, c.ok ? "27016" : "27015");
    EXPECT_EQ(FSettings.Config().Dns, c.ok ? "ns.example" : "");
    EXPECT_EQ(told.size(), c.ok ? 1u : 0u);
  }
  ASSERT_EQ(told.size(), 1u);
  using TPart = TConsoleSettings::TPart;
  // Both parts arrive joined in a single signal, so a listener reacts once to one OK.
  EXPECT_EQ(told[0], TConsoleSettings::TParts(TPart::Profiles) | TPart::Config);
}

TEST_F(SetupDlg, ManyProfilesWrapIntoRowsAndTheDialogKeepsItsWidth) {
  Show();
  // The size without tabs is the measure for the later checks: one tab may change neither width
  // nor height, and many tabs may not change the width.
  const QSize empty = FDlg.size();
  FDlg.hide();
  FSettings.ModSettings() = {Profile("valve", "h0")};
  Show();
  EXPECT_EQ(FDlg.size(), empty);  // the first tab does not move anything
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->rowCount(), 1);
  FDlg.hide();
  FSettings.ModSettings().clear();
  // Profile i gets host "h" plus i, so the Server field tells which tab's entry is on the page:
  // tab 7 must show "h7".
  for (int i = 0; i < 14; ++i)
    FSettings.ModSettings().push_back(
        Profile("profile-" + std::to_string(i), "h" + std::to_string(i)));
  Show();
  TTabControl* tabs = TDialogAccess::TabControl(FDlg);
  EXPECT_EQ(FDlg.width(), empty.width());
  ASSERT_GT(tabs->rowCount(), 1);
  // Gives the bottom edge of the row nearest the page. It is worked out anew at each call because
  // the rows change places when another tab becomes current.
  auto lowest = [tabs] {
    int bottom = 0;
    for (int i = 0; i < tabs->count(); ++i) bottom = std::max(bottom, tabs->tabRect(i).bottom());
    return bottom;
  };
  // Ends as the first tab of the highest row, since a later tab replaces it only when it lies
  // strictly higher.
  int topTab = 0;
  for (int i = 0; i < tabs->count(); ++i) {
    const QRect r = tabs->tabRect(i);
    EXPECT_TRUE(tabs->rect().contains(r)) << i;
    // With j below i each pair is compared once.
    for (int j = 0; j < i; ++j) EXPECT_FALSE(r.intersects(tabs->tabRect(j))) << i << " " << j;
    if (r.top() < tabs->tabRect(topTab).top()) topTab = i;
  }
  // The current tab's row lies next to the page, which holds the fields.
  EXPECT_EQ(tabs->tabRect(tabs->currentIndex()).bottom(), lowest());
  // The group's corner is mapped into the tab control's coordinates, because tabRect() uses those.
  EXPECT_GT(TDialogAccess::SettingsGB(FDlg)->mapTo(tabs, QPoint(0, 0)).y(), lowest());

  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(topTab).center());
  EXPECT_EQ(tabs->currentIndex(), topTab);
  // Selecting a tab from the top row brings its row down next to the page, so its rectangle must
  // be read again after the click.
  EXPECT_EQ(tabs->tabRect(topTab).bottom(), lowest());
  EXPECT_EQ(TDialogAccess::ServerEdit(FDlg)->text().toStdString(), "h" + std::to_string(topTab));
  // The neighbour to the right, or the one to the left when topTab is the last tab: with 14 tabs,
  // 13 would lead to 12 by the Left key.
  const int next = topTab + 1 < tabs->count() ? topTab + 1 : topTab - 1;
  QTest::keyClick(tabs, next > topTab ? Qt::Key_Right : Qt::Key_Left);
  EXPECT_EQ(tabs->currentIndex(), next);
  EXPECT_EQ(TDialogAccess::ServerEdit(FDlg)->text().toStdString(), "h" + std::to_string(next));
}

TEST_F(SetupDlg, DeleteModRemovesTheKeyAndTheProfile) {
  // Saved and loaded back, so the store and FSettings hold the same three profiles and the
  // deletion can be checked in both.
  SaveModSettings(
      {Profile("a", "a.example"), Profile("b", "b.example"), Profile("c", "c.example")});
  ASSERT_FALSE(LoadModSettings(FSettings.ModSettings()));
  std::vector<std::pair<bool, std::vector<std::string>>> raised;
  FDlg.OnModChange = [&](TSetupDlg* sender, bool writeCfg) {
    EXPECT_EQ(sender, &FDlg);
    // The names are read inside the callback, which proves that the profile has already left the
    // committed settings when the handler is told.
    raised.push_back({writeCfg, Names(sender->Settings().ModSettings())});
  };
  FDlg.SetTag(1);
  Show();
  // Leaves an edit behind on "a" before "b" is deleted, to see what the deletion does to the rest
  // of the working copy.
  TDialogAccess::TabControl(FDlg)->setCurrentIndex(0);
  TDialogAccess::ServerEdit(FDlg)->setText(
      "typed");  // an edit of another tab that is not committed yet
  TDialogAccess::TabControl(FDlg)->setCurrentIndex(1);
  TDialogAccess::DelModBtn(FDlg)->click();

  // The key is gone straight after the click, without OK.
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\b")));
  EXPECT_TRUE(TKeyStore().KeyExists(Root("MOD\\c")));
  EXPECT_EQ(Names(FSettings.ModSettings()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Names(TDialogAccess::FEditSettings(FDlg)), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(FDlg.DeletedModIndex(), 1);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], (std::pair<bool, std::vector<std::string>>{false, {"a", "c"}}));
  EXPECT_EQ(TabTexts(TDialogAccess::TabControl(FDlg)), (QStringList{"a", "c"}));
  // The same position stays current: index 1 was "b" and is now "c".
  EXPECT_EQ(TDialogAccess::ServerEdit(FDlg)->text(), "c.example");
  // The showing steps run again: the working copy starts afresh from the committed profiles.
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg)[0].HostName, "a.example");
  EXPECT_EQ(TDialogAccess::NewMODBtn(FDlg)->toolTip(),
            "Press this Button to get a new Tab whith empty Fields for a new MOD");

  // Cancel does not bring it back, and the next save does not write it again.
  TDialogAccess::CancelBtn(FDlg)->click();
  // Saving what is left in FSettings would write "b" again if the deletion had reached the store
  // alone.
  SaveModSettings(FSettings.ModSettings());
  TModSettings stored;
  LoadModSettings(stored);
  EXPECT_EQ(Names(stored), (std::vector<std::string>{"a", "c"}));

  // With the last profile gone the group is hidden and the hints take their other form.
  Show();
  // Two clicks for the two remaining profiles; after the first one a tab is current again for the
  // second to delete.
  TDialogAccess::DelModBtn(FDlg)->click();
  TDialogAccess::DelModBtn(FDlg)->click();
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->count(), 0);
  EXPECT_FALSE(TDialogAccess::SettingsGB(FDlg)->isVisible());
  EXPECT_EQ(TDialogAccess::TabControl(FDlg)->toolTip(),
            "Press \"New MOD\" to get a Tab for a new MOD");
  EXPECT_EQ(TDialogAccess::NewMODBtn(FDlg)->toolTip(),
            "Press this Button to get a Tab for a new MOD");
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\a")));
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\c")));
}

TEST_F(SetupDlg, RestoringAMinimisedDialogKeepsWhatWasTyped) {
  FSettings.ModSettings() = {Profile("valve", "v.example")};
  Show();
  TDialogAccess::ServerEdit(FDlg)->setText("typed.example");
  TDialogAccess::DnsEdit(FDlg)->setText("10.0.0.53");
  // Restoring a window can bring another show event, and showing is what loads the fields from
  // FSettings. Such a restore must not start that loading, or the typed text would be replaced by
  // "v.example".
  FDlg.setWindowState(Qt::WindowMinimized);
  FDlg.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(FDlg.isVisible());
  EXPECT_EQ(TDialogAccess::ServerEdit(FDlg)->text(), "typed.example");
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg)[0].HostName, "typed.example");
  EXPECT_EQ(TDialogAccess::DnsEdit(FDlg)->text(), "10.0.0.53");
}

TEST_F(SetupDlg, DeleteModWithoutATabDoesNothing) {
  // The profile is in the store but is not loaded into FSettings, so the dialog opens without a
  // tab. The key must survive a Delete MOD that has no profile to act on.
  SaveModSettings({Profile("kept", "k")});
  bool raised = false;
  FDlg.OnModChange = [&](TSetupDlg*, bool) { raised = true; };
  Show();
  TDialogAccess::DelModBtn(FDlg)->click();
  EXPECT_FALSE(raised);
  EXPECT_TRUE(TKeyStore().KeyExists(Root("MOD\\kept")));
  EXPECT_TRUE(FPrompt.Log.isEmpty());
}

TEST_F(SetupDlg, SavePasswordEmptiesTheAccessString) {
  // Starts with the box clear, so that the first click sets it and the second clears it.
  FSettings.ModSettings() = {Profile("valve", "h", false)};
  Show();
  ASSERT_EQ(TDialogAccess::AuthEdit(FDlg)->text(), "pw-valve");
  // On the box itself: the row is wider than the box and its caption.
  const QPoint box(8, TDialogAccess::SavePwCB(FDlg)->height() / 2);
  QTest::mouseClick(TDialogAccess::SavePwCB(FDlg), Qt::LeftButton, {}, box);
  EXPECT_EQ(TDialogAccess::AuthEdit(FDlg)->text(), "");
  // Ticking the box empties the working copy along with the field, so an old access string is not
  // kept under the new choice.
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg)[0].Auth, "");
  EXPECT_TRUE(TDialogAccess::FEditSettings(FDlg)[0].SavePassword);
  // The focus is moved to the emptied field so that a new access string can be typed straight
  // away.
  EXPECT_TRUE(
      WaitUntil([&] { return QApplication::focusWidget() == TDialogAccess::AuthEdit(FDlg); }));
  QTest::keyClicks(TDialogAccess::AuthEdit(FDlg), "new");
  QTest::mouseClick(TDialogAccess::SavePwCB(FDlg), Qt::LeftButton, {},
                    box);  // clearing it keeps the text
  EXPECT_EQ(TDialogAccess::AuthEdit(FDlg)->text(), "new");
  // The copy ends with the text typed after the tick and with the flag cleared; the other fields
  // are untouched.
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg)[0],
            (TSettings{"new", "h", "27015", "valve", false}));
}

TEST_F(SetupDlg, NewModAsksTheNameDialogItIsGiven) {
  // The dialog's own name dialog goes when another takes its place.
  ASSERT_NE(FDlg.findChild<TModDlg*>(), nullptr);
  // A local that ends before the fixture's FDlg does, so the dialog has to be given nullptr before
  // the test returns.
  TModDlg given;
  FDlg.SetModDlg(&given);
  // Finding none shows two things: the dialog's own one is gone, and the given one has not become
  // a child that the dialog would delete.
  EXPECT_EQ(FDlg.findChild<TModDlg*>(), nullptr);
  FDlg.SetModDlg(&given);  // the same one again changes nothing
  Show();
  // Sets the access string, port and save flag that NewMod does not type. Seeing them in the new
  // entry proves that the given dialog was the one asked.
  given.SetProfile(TSettings{"s3cr", "given.example", "27016", "cstrike", true});
  NewMod("cstrike", "given.example");
  ASSERT_EQ(TDialogAccess::FEditSettings(FDlg).size(), 1u);
  EXPECT_EQ(TDialogAccess::FEditSettings(FDlg)[0],
            (TSettings{"s3cr", "given.example", "27016", "cstrike", true}));
  EXPECT_EQ(TabTexts(TDialogAccess::TabControl(FDlg)), QStringList{"cstrike"});
  // Without one, the dialog makes its own again.
  FDlg.SetModDlg(nullptr);
  // The fresh one is a child of the dialog again, as at the start of the test.
  EXPECT_NE(FDlg.findChild<TModDlg*>(), nullptr);
  EXPECT_NE(TDialogAccess::ModDlg(FDlg), &given);
}
