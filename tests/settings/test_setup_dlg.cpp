// TSetupDlg on real widgets and a real store: New MOD and the names it refuses, what OK
// commits, the colour lists, Delete MOD and the Save Password box.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>

#include "dialog_helpers.h"
#include "scripted_prompt.h"
#include "settings/mod_dlg.h"
#include "settings/settings_ops.h"
#include "settings/setup_dlg.h"
#include "settings/tab_control.h"
#include "store_fixture.h"
#include "widgets/color_combo.h"
#include "widgets/lcd_label.h"
#include "widgets/tcolor.h"

namespace {
TSettings Profile(const std::string& name, const std::string& host, bool save = true) {
  return TSettings{"pw-" + name, host, "27015", name, save};
}

// Colours that are all in the lists, so that OK finds nothing to change in them.
TConfig ListedColours() {
  TConfig c;
  c.Border = 0;
  c.BackGround = 0;
  c.PixelOn = 0xFFFF00;
  c.PixelOff = 0x808080;
  return c;
}

std::vector<std::string> Names(const TModSettings& mods) {
  std::vector<std::string> names;
  for (const TSettings& m : mods) names.push_back(m.ModName);
  return names;
}

QStringList TabTexts(const TTabControl* tabs) {
  QStringList texts;
  for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  return texts;
}
}  // namespace

class SetupDlg : public TStoreTest {
 protected:
  void SetUp() override {
    TStoreTest::SetUp();
    FDlg.Config = ListedColours();
  }
  void Show() { ASSERT_TRUE(ShowActive(&FDlg)); }
  // New MOD with the MOD name dialog filled in and confirmed.
  void NewMod(const QString& name, const QString& server = "10.0.0.9") {
    TModDlg* m = FDlg.ModDlg;
    WhenModal(m, [m, name, server] {
      m->MODEdit->setText(name);
      m->ServerEdit->setText(server);
      m->OKBtn->click();
    });
    FDlg.NewMODBtn->click();
  }

  TScriptedPrompt FPrompt;
  TSetupDlg FDlg;
};

TEST_F(SetupDlg, NewModAtAnEmptyDialogGivesTheFirstTab) {
  Show();
  EXPECT_EQ(FDlg.windowTitle(), "Setup");
  EXPECT_EQ(FDlg.TabControl->count(), 0);
  EXPECT_FALSE(FDlg.SettingsGB->isVisible());
  EXPECT_EQ(FDlg.NewMODBtn->toolTip(), "Press this Button to get a Tab for a new MOD");
  EXPECT_FALSE(FDlg.RefreshSE->isEnabled());
  EXPECT_EQ(FDlg.AuthEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(FDlg.AuthEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                              FDlg.AuthEdit),
            '*');

  NewMod("valve", "10.0.0.1");
  EXPECT_EQ(TabTexts(FDlg.TabControl), QStringList{"valve"});
  EXPECT_TRUE(FDlg.SettingsGB->isVisible());
  EXPECT_EQ(FDlg.ServerEdit->text(), "10.0.0.1");
  EXPECT_EQ(FDlg.PortEdit->text(), "Port");
  // The dialog's own focus: the window is activated again only later, after the name dialog.
  EXPECT_EQ(FDlg.focusWidget(), FDlg.ServerEdit);
  // The name dialog's disabled access string is taken as it stands.
  ASSERT_EQ(FDlg.FEditSettings.size(), 1u);
  EXPECT_EQ(FDlg.FEditSettings[0], (TSettings{"AuthEdit", "10.0.0.1", "Port", "valve", false}));
  // Hints change only when the dialog is shown.
  EXPECT_EQ(FDlg.TabControl->toolTip(), "Press \"New MOD\" to get a Tab for a new MOD");
  EXPECT_TRUE(FDlg.ModSettings.empty());

  FDlg.OKBtn->click();
  EXPECT_EQ(FDlg.result(), QDialog::Accepted);
  EXPECT_TRUE(FDlg.SetupChanged());
  EXPECT_TRUE(FDlg.NewMod());
  EXPECT_FALSE(FDlg.IpChanged());
  EXPECT_EQ(FDlg.ModSettings, FDlg.FEditSettings);
  Show();
  EXPECT_EQ(FDlg.TabControl->toolTip(),
            "Press \"New MOD\" to get a new Tab whith empty Fields for a new MOD");
}

TEST_F(SetupDlg, TabOrderAndAccessKeys) {
  FDlg.ModSettings = {Profile("valve", "h")};
  Show();
  FDlg.TabControl->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == FDlg.TabControl; }));
  // The refresh time is disabled and so left out.
  const QWidget* order[] = {
      FDlg.ServerEdit, FDlg.PortEdit,  FDlg.AuthEdit,     FDlg.SavePwCB,  FDlg.KeepReconnectCB,
      FDlg.DnsEdit,    FDlg.BorderCB,  FDlg.BackGroundCB, FDlg.ActiveCB,  FDlg.InActiveCB,
      FDlg.NewMODBtn,  FDlg.DelModBtn, FDlg.OKBtn,        FDlg.CancelBtn, FDlg.TabControl};
  for (const QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  const std::pair<Qt::Key, const QWidget*> keys[] = {{Qt::Key_T, FDlg.PortEdit},
                                                     {Qt::Key_B, FDlg.BorderCB},
                                                     {Qt::Key_G, FDlg.BackGroundCB},
                                                     {Qt::Key_A, FDlg.ActiveCB},
                                                     {Qt::Key_I, FDlg.InActiveCB}};
  for (const auto& [key, target] : keys) {
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), target) << target->objectName().toStdString();
  }
}

TEST_F(SetupDlg, NewModRefusesUsedAndImpossibleNames) {
  FDlg.ModSettings = {Profile("valve", "h")};
  Show();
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
    EXPECT_EQ(FPrompt.Log.value(FPrompt.Log.size() - 1), QString("error: ") + c.error) << c.name;
  }
  EXPECT_EQ(FPrompt.Log.size(), 5);
  EXPECT_EQ(FDlg.FEditSettings, FDlg.ModSettings);
  EXPECT_EQ(FDlg.TabControl->count(), 1);
  // Cancel in the name dialog does nothing at all.
  WhenModal(FDlg.ModDlg, [this] { FDlg.ModDlg->CancelBtn->click(); });
  FDlg.NewMODBtn->click();
  EXPECT_EQ(FDlg.TabControl->count(), 1);
}

TEST_F(SetupDlg, LetterCaseOnlyEditsCommitNothing) {
  FDlg.ModSettings = {Profile("valve", "Host.Example")};
  FDlg.Config.Dns = "ns.Example";
  const TModSettings before = FDlg.ModSettings;
  Show();
  FDlg.ServerEdit->setText("HOST.EXAMPLE");
  FDlg.AuthEdit->setText("PW-VALVE");
  FDlg.PortEdit->setText("27015");
  FDlg.DnsEdit->setText("NS.EXAMPLE");
  FDlg.OKBtn->click();
  EXPECT_FALSE(FDlg.SetupChanged());
  EXPECT_FALSE(FDlg.IpChanged());
  EXPECT_FALSE(FDlg.NewMod());
  EXPECT_EQ(FDlg.ModSettings, before);
  EXPECT_EQ(FDlg.Config.Dns, "ns.Example");

  // A real change copies the whole entry, its letter-case changes included.
  Show();
  FDlg.ServerEdit->setText("HOST.EXAMPLE");
  FDlg.AuthEdit->setText("other");
  FDlg.OKBtn->click();
  EXPECT_TRUE(FDlg.SetupChanged());
  EXPECT_TRUE(FDlg.IpChanged());
  EXPECT_EQ(FDlg.ModSettings[0].HostName, "HOST.EXAMPLE");
  EXPECT_EQ(FDlg.ModSettings[0].Auth, "other");

  // In a first run every OK counts as a change.
  FDlg.SetFirstSetup(true);
  Show();
  FDlg.OKBtn->click();
  EXPECT_TRUE(FDlg.SetupChanged());
  EXPECT_TRUE(FDlg.IpChanged());
  EXPECT_TRUE(FDlg.NewMod());
}

TEST_F(SetupDlg, ColourListsFollowTheStoredColours) {
  struct {
    std::int32_t border, backGround, pixelOn, pixelOff;
    int borderIndex, backGroundIndex, pixelOnIndex, pixelOffIndex;
  } const cases[] = {
      {0x123456, 0xC0C0C0, 0xFFFF00, 0x808080, -1, 15, 14, 16},
      {kClNone, 0x000080, 0xFFFFFF, 0x00FF00, 18, 1, 17, 10},
  };
  for (const auto& c : cases) {
    FDlg.Config.Border = c.border;
    FDlg.Config.BackGround = c.backGround;
    FDlg.Config.PixelOn = c.pixelOn;
    FDlg.Config.PixelOff = c.pixelOff;
    Show();
    EXPECT_EQ(FDlg.BorderCB->currentIndex(), c.borderIndex);
    EXPECT_EQ(FDlg.BackGroundCB->currentIndex(), c.backGroundIndex);
    EXPECT_EQ(FDlg.ActiveCB->currentIndex(), c.pixelOnIndex);
    EXPECT_EQ(FDlg.InActiveCB->currentIndex(), c.pixelOffIndex);
    EXPECT_EQ(FDlg.LCDTest->BorderColor(), TColorToQColor(c.border));
    FDlg.OKBtn->click();
    // A colour that is no item reads as black, which OK stores.
    EXPECT_EQ(FDlg.SetupChanged(), c.borderIndex < 0);
    EXPECT_EQ(FDlg.Config.Border, c.borderIndex < 0 ? 0 : c.border);
    EXPECT_EQ(FDlg.Config.BackGround, c.backGround);
  }
}

TEST_F(SetupDlg, PickedColourShowsInThePreviewAndCommitsOnOk) {
  Show();
  ASSERT_EQ(FDlg.ActiveCB->currentIndex(), 14);  // clAqua
  FDlg.ActiveCB->setFocus();
  QTest::keyClick(FDlg.ActiveCB, Qt::Key_Down);
  EXPECT_EQ(FDlg.ActiveCB->currentIndex(), 15);
  EXPECT_EQ(FDlg.LCDTest->PixelOn(), TColorToQColor(0xC0C0C0));
  EXPECT_EQ(FDlg.Config.PixelOn, 0xFFFF00);
  FDlg.OKBtn->click();
  EXPECT_TRUE(FDlg.SetupChanged());
  EXPECT_EQ(FDlg.Config.PixelOn, 0xC0C0C0);
}

TEST_F(SetupDlg, TabsShowAndKeepTheirOwnEntries) {
  FDlg.ModSettings = {Profile("cstrike", "c.example"), Profile("valve", "v.example")};
  FDlg.Tag = 1;
  Show();
  EXPECT_EQ(FDlg.TabControl->currentIndex(), 1);
  EXPECT_EQ(FDlg.ServerEdit->text(), "v.example");
  FDlg.ServerEdit->setText("v2.example");
  QTest::mouseClick(FDlg.TabControl, Qt::LeftButton, {}, FDlg.TabControl->tabRect(0).center());
  EXPECT_EQ(FDlg.ServerEdit->text(), "c.example");
  EXPECT_EQ(FDlg.AuthEdit->text(), "pw-cstrike");
  EXPECT_EQ(FDlg.FEditSettings[1].HostName, "v2.example");
  EXPECT_EQ(FDlg.ModSettings[1].HostName, "v.example");  // nothing committed before OK
  FDlg.CancelBtn->click();
  FDlg.Tag = 5;  // beyond the tabs: the first one
  Show();
  EXPECT_EQ(FDlg.TabControl->currentIndex(), 0);
  EXPECT_EQ(FDlg.FEditSettings, FDlg.ModSettings);  // Cancel kept nothing
}

TEST_F(SetupDlg, ManyProfilesWrapIntoRowsAndTheDialogKeepsItsWidth) {
  Show();
  const QSize empty = FDlg.size();
  FDlg.hide();
  FDlg.ModSettings = {Profile("valve", "h0")};
  Show();
  EXPECT_EQ(FDlg.size(), empty);  // the first tab does not move anything
  EXPECT_EQ(FDlg.TabControl->rowCount(), 1);
  FDlg.hide();
  FDlg.ModSettings.clear();
  for (int i = 0; i < 14; ++i)
    FDlg.ModSettings.push_back(Profile("profile-" + std::to_string(i), "h" + std::to_string(i)));
  Show();
  TTabControl* tabs = FDlg.TabControl;
  EXPECT_EQ(FDlg.width(), empty.width());
  ASSERT_GT(tabs->rowCount(), 1);
  auto lowest = [tabs] {
    int bottom = 0;
    for (int i = 0; i < tabs->count(); ++i) bottom = std::max(bottom, tabs->tabRect(i).bottom());
    return bottom;
  };
  int topTab = 0;
  for (int i = 0; i < tabs->count(); ++i) {
    const QRect r = tabs->tabRect(i);
    EXPECT_TRUE(tabs->rect().contains(r)) << i;
    for (int j = 0; j < i; ++j) EXPECT_FALSE(r.intersects(tabs->tabRect(j))) << i << " " << j;
    if (r.top() < tabs->tabRect(topTab).top()) topTab = i;
  }
  // The current tab's row lies next to the page, which holds the fields.
  EXPECT_EQ(tabs->tabRect(tabs->currentIndex()).bottom(), lowest());
  EXPECT_GT(FDlg.SettingsGB->mapTo(tabs, QPoint(0, 0)).y(), lowest());

  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(topTab).center());
  EXPECT_EQ(tabs->currentIndex(), topTab);
  EXPECT_EQ(tabs->tabRect(topTab).bottom(), lowest());
  EXPECT_EQ(FDlg.ServerEdit->text().toStdString(), "h" + std::to_string(topTab));
  const int next = topTab + 1 < tabs->count() ? topTab + 1 : topTab - 1;
  QTest::keyClick(tabs, next > topTab ? Qt::Key_Right : Qt::Key_Left);
  EXPECT_EQ(tabs->currentIndex(), next);
  EXPECT_EQ(FDlg.ServerEdit->text().toStdString(), "h" + std::to_string(next));
}

TEST_F(SetupDlg, DeleteModRemovesTheKeyAndTheProfile) {
  SaveModSettings(
      {Profile("a", "a.example"), Profile("b", "b.example"), Profile("c", "c.example")});
  ASSERT_FALSE(LoadModSettings(FDlg.ModSettings));
  std::vector<std::pair<bool, std::vector<std::string>>> raised;
  FDlg.OnModChange = [&](TSetupDlg* sender, bool writeCfg) {
    EXPECT_EQ(sender, &FDlg);
    raised.push_back({writeCfg, Names(sender->ModSettings)});
  };
  FDlg.Tag = 1;
  Show();
  FDlg.TabControl->setCurrentIndex(0);
  FDlg.ServerEdit->setText("typed");  // an edit of another tab that is not committed yet
  FDlg.TabControl->setCurrentIndex(1);
  FDlg.DelModBtn->click();

  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\b")));
  EXPECT_TRUE(TKeyStore().KeyExists(Root("MOD\\c")));
  EXPECT_EQ(Names(FDlg.ModSettings), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Names(FDlg.FEditSettings), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(FDlg.DeletedModIndex(), 1);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], (std::pair<bool, std::vector<std::string>>{false, {"a", "c"}}));
  EXPECT_EQ(TabTexts(FDlg.TabControl), (QStringList{"a", "c"}));
  EXPECT_EQ(FDlg.ServerEdit->text(), "c.example");
  // The showing steps run again: the working copy starts afresh from the committed profiles.
  EXPECT_EQ(FDlg.FEditSettings[0].HostName, "a.example");
  EXPECT_EQ(FDlg.NewMODBtn->toolTip(),
            "Press this Button to get a new Tab whith empty Fields for a new MOD");

  // Cancel does not bring it back, and the next save does not write it again.
  FDlg.CancelBtn->click();
  SaveModSettings(FDlg.ModSettings);
  TModSettings stored;
  LoadModSettings(stored);
  EXPECT_EQ(Names(stored), (std::vector<std::string>{"a", "c"}));

  // With the last profile gone the group is hidden and the hints take their other form.
  Show();
  FDlg.DelModBtn->click();
  FDlg.DelModBtn->click();
  EXPECT_EQ(FDlg.TabControl->count(), 0);
  EXPECT_FALSE(FDlg.SettingsGB->isVisible());
  EXPECT_EQ(FDlg.TabControl->toolTip(), "Press \"New MOD\" to get a Tab for a new MOD");
  EXPECT_EQ(FDlg.NewMODBtn->toolTip(), "Press this Button to get a Tab for a new MOD");
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\a")));
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\c")));
}

TEST_F(SetupDlg, RestoringAMinimisedDialogKeepsWhatWasTyped) {
  FDlg.ModSettings = {Profile("valve", "v.example")};
  Show();
  FDlg.ServerEdit->setText("typed.example");
  FDlg.DnsEdit->setText("10.0.0.53");
  FDlg.setWindowState(Qt::WindowMinimized);
  FDlg.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(FDlg.isVisible());
  EXPECT_EQ(FDlg.ServerEdit->text(), "typed.example");
  EXPECT_EQ(FDlg.FEditSettings[0].HostName, "typed.example");
  EXPECT_EQ(FDlg.DnsEdit->text(), "10.0.0.53");
}

TEST_F(SetupDlg, DeleteModWithoutATabDoesNothing) {
  SaveModSettings({Profile("kept", "k")});
  bool raised = false;
  FDlg.OnModChange = [&](TSetupDlg*, bool) { raised = true; };
  Show();
  FDlg.DelModBtn->click();
  EXPECT_FALSE(raised);
  EXPECT_TRUE(TKeyStore().KeyExists(Root("MOD\\kept")));
  EXPECT_TRUE(FPrompt.Log.isEmpty());
}

TEST_F(SetupDlg, SavePasswordEmptiesTheAccessString) {
  FDlg.ModSettings = {Profile("valve", "h", false)};
  Show();
  ASSERT_EQ(FDlg.AuthEdit->text(), "pw-valve");
  // On the box itself: the row is wider than the box and its caption.
  const QPoint box(8, FDlg.SavePwCB->height() / 2);
  QTest::mouseClick(FDlg.SavePwCB, Qt::LeftButton, {}, box);
  EXPECT_EQ(FDlg.AuthEdit->text(), "");
  EXPECT_EQ(FDlg.FEditSettings[0].Auth, "");
  EXPECT_TRUE(FDlg.FEditSettings[0].SavePassword);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == FDlg.AuthEdit; }));
  QTest::keyClicks(FDlg.AuthEdit, "new");
  QTest::mouseClick(FDlg.SavePwCB, Qt::LeftButton, {}, box);  // clearing it keeps the text
  EXPECT_EQ(FDlg.AuthEdit->text(), "new");
  EXPECT_EQ(FDlg.FEditSettings[0], (TSettings{"new", "h", "27015", "valve", false}));
}
