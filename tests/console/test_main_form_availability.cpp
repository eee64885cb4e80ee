// SPDX-License-Identifier: GPL-3.0-or-later
// Command availability on the real main window: what each authorisation level
// the daemon grants leaves usable, what the connection's loss takes away, and
// that a disabled action or menu does nothing from code or a shortcut.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeView>

#include "main_form_fixture.h"
#include "widgets/color_memo.h"
#include "widgets/led.h"

using namespace console_test;

namespace {
// Every switched item of the window, by name, and whether it is usable (or lit)
// now.
std::map<std::string, bool> Availability(const TTestMainForm& f) {
  // The widget and its menuAction are both asked, because the action, which is the entry in the
  // bar or parent menu, can be off while the widget is still on.
  auto menu = [](const QMenu* m) { return m->isEnabled() && m->menuAction()->isEnabled(); };
  return {
      {"Actions1", menu(f.Act().Actions1)},
      {"Commands1", menu(f.Act().Commands1)},
      {"Script1", menu(f.Act().Script1)},
      {"Macro1", menu(f.Act().Macro1)},
      {"Macros1", menu(f.Act().Macros1)},
      {"Macros2", menu(f.Act().Macros2)},
      {"DoNoText", f.Act().DoNoText->isEnabled()},
      {"DoGetText", f.Act().DoGetText->isEnabled()},
      {"DoChat", f.Act().DoChat->isEnabled()},
      {"DoKickBan", f.Act().DoKickBan->isEnabled()},
      {"DoRefresh", f.Act().DoRefresh->isEnabled()},
      {"DoLoockupIP", f.Act().DoLoockupIP->isEnabled()},
      {"SayEdit", f.Bar().SayEdit->isEnabled()},
      {"ExecEdit", f.Bar().ExecEdit->isEnabled()},
      {"TextMemo", f.TextMemo->isEnabled()},
      {"UserListView", f.PlayerList->View()->isEnabled()},
      {"MemoPM", f.Act().MemoPM->isEnabled()},
      {"ListBoxPM", f.PlayerList->Popup()->isEnabled()},
      {"DoChangeMap", f.Act().DoChangeMap->isEnabled()},
      {"DoStartVote", f.Act().DoStartVote->isEnabled()},
      {"DoGetStatus", f.Act().DoGetStatus->isEnabled()},
      {"DoStartServer", f.Act().DoStartServer->isEnabled()},
      {"DoStopServer", f.Act().DoStopServer->isEnabled()},
      {"DoStopAll", f.Act().DoStopAll->isEnabled()},
      {"DoSaveText", f.Act().DoSaveText->isEnabled()},
      {"BanCB", TDialogAccess::BanCB(*f.Dialogs.KickDlg)->isEnabled()},
      {"LEDdenied", f.Panel().LEDdenied->LedOn()},
      {"LEDUser", f.Panel().LEDUser->LedOn()},
      {"LEDAdmin", f.Panel().LEDAdmin->LedOn()},
      // Never switched: they stay usable whatever happens.
      {"DoConnect", f.Act().DoConnect->isEnabled()},
      {"DoEnableVote", f.Act().DoEnableVote->isEnabled()},
      {"DoSetup", f.Act().DoSetup->isEnabled()},
  };
}

// Returns "" when all wanted values match, so a failing comparison with "" names each item that
// differs. If SayEdit is wanted off but is on, the result is "SayEdit should be off; ".
std::string Differences(const std::map<std::string, bool>& want,
                        const std::map<std::string, bool>& have) {
  std::string out;
  // Only the names in want are walked, so an item left out of want is not compared. A name that
  // have lacks makes at() throw instead of passing as off.
  for (const auto& [name, on] : want)
    if (have.at(name) != on) out += name + (on ? " should be on; " : " should be off; ");
  return out;
}

// The items the connection switches, with the given value; everything else as
// given.
std::map<std::string, bool> With(std::map<std::string, bool> base,
                                 const std::vector<std::string>& on,
                                 const std::vector<std::string>& off) {
  // operator[] adds missing names, which lets With({}, kEverything, {}) build a full map from an
  // empty one. The off names are written last, so a name in both lists ends up false.
  for (const auto& n : on) base[n] = true;
  for (const auto& n : off) base[n] = false;
  return base;
}

// The three LEDs are left out, because which one is lit depends on the level. Each name must also
// be a key of Availability, or the lookup in Differences throws.
const std::vector<std::string> kEverything = {
    "Actions1",    "Commands1",   "Script1",     "Macro1",        "Macros1",      "Macros2",
    "DoNoText",    "DoGetText",   "DoChat",      "DoKickBan",     "DoRefresh",    "DoLoockupIP",
    "SayEdit",     "ExecEdit",    "TextMemo",    "UserListView",  "MemoPM",       "ListBoxPM",
    "DoChangeMap", "DoStartVote", "DoGetStatus", "DoStartServer", "DoStopServer", "DoStopAll",
    "DoSaveText",  "BanCB",       "DoConnect",   "DoEnableVote",  "DoSetup"};
}  // namespace

// Each level gets its own window. Everything is expected on except the level's off list, so an
// item that is wrongly disabled fails as well as one wrongly left on.
TEST_F(MainFormTest, EachLevelLeavesItsOwnCommands) {
  const std::map<std::string, bool> allOn = With({}, kEverything, {});
  struct Case {
    const char* level;
    const char* auth;
    std::vector<std::string> off;
    std::vector<std::string> lit;
    // Expected lower bound and value of TimeSE in the kick dialog. A minimum of 1 for the user
    // level rules out 0, which the ban question words as forever. The zeros of the denied row are
    // not compared.
    int banMinimum, banValue;
  };
  const std::vector<Case> cases = {
      {"admin", kAdminSecret, {}, {"LEDAdmin"}, 0, 0},
      {"user",
       kUserSecret,
       {"Commands1", "Script1", "Macro1", "Macros1", "Macros2", "DoKickBan", "DoRefresh", "SayEdit",
        "ExecEdit", "ListBoxPM", "DoChangeMap", "DoStartVote", "DoGetStatus", "DoStartServer",
        "DoStopServer", "DoStopAll", "BanCB"},
       {"LEDUser"},
       1,
       5},
      {"denied",
       "wrong",
       {"Actions1", "Commands1", "Script1", "Macro1", "Macros1", "Macros2", "DoKickBan",
        "DoRefresh", "SayEdit", "ExecEdit", "TextMemo", "UserListView", "MemoPM", "ListBoxPM",
        "DoChangeMap", "DoStartVote", "DoSaveText"},
       {"LEDdenied"},
       0,
       0},
  };
  StartSim();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    OpenConnected(c.auth);
    auto want = With(allOn, {}, c.off);
    // allOn has no LED entries, so all three are added as off before the level's own is set.
    // Otherwise a second LED lit at the same time would go unnoticed.
    for (const char* led : {"LEDdenied", "LEDUser", "LEDAdmin"}) want[led] = false;
    for (const auto& led : c.lit) want[led] = true;
    EXPECT_EQ(Differences(want, Availability(*Form)), "");
    // Made a std::string because comparing two const char* would compare addresses, not text.
    if (c.level != std::string("denied")) {
      EXPECT_EQ(TDialogAccess::TimeSE(*Form->Dialogs.KickDlg)->minimum(), c.banMinimum);
      EXPECT_EQ(TDialogAccess::TimeSE(*Form->Dialogs.KickDlg)->value(), c.banValue);
    }
    // The window goes before the next round, so that no level is judged on items the previous one
    // switched.
    Form.reset();
  }
}

// Connects with a refused access string, so that after the disconnect the items tied to the
// connection can be told from those tied to the level.
TEST_F(MainFormTest, LossOfTheConnectionTakesTheConnectedSetAway) {
  StartSim();
  WriteStore({Profile("valve", Sim->Port(), "wrong")});
  OpenForm();
  // After start: the connected set off, everything else as the window was
  // designed.
  auto atStart = Availability(*Form);
  EXPECT_FALSE(atStart["Actions1"]);
  EXPECT_FALSE(atStart["SayEdit"]);
  EXPECT_TRUE(atStart["TextMemo"]);
  EXPECT_TRUE(atStart["LEDdenied"]);
  ConnectAndWaitForInit();
  Disconnect();
  const auto after = Availability(*Form);
  // Of these, DoNoText and DoLoockupIP stay on under a refused connection, as the denied row above
  // shows, so here it is the disconnect that turned them off.
  for (const char* off : {"Actions1", "Commands1", "Macros1", "DoNoText", "DoKickBan",
                          "DoLoockupIP", "SayEdit", "ExecEdit"})
    EXPECT_FALSE(after.at(off)) << off;
  // Switched only by the level: the refused connection's state stays until an
  // INIT grants more.
  for (const char* off : {"TextMemo", "UserListView", "MemoPM", "DoSaveText"})
    EXPECT_FALSE(after.at(off)) << off;
  EXPECT_TRUE(after.at("LEDdenied"));
}

TEST_F(MainFormTest, DisabledEntriesDoNothingFromCodeOrShortcut) {
  StartSim();
  // The admin level leaves every command on, so what is off after Disconnect is off because of the
  // connection and not the level.
  OpenConnected(kAdminSecret);
  Disconnect();
  // Change Map keeps its own enabled state, but its menu is off: Ctrl+M runs nothing.
  ASSERT_TRUE(Form->Act().DoChangeMap->isEnabled());
  ASSERT_FALSE(Form->Act().Actions1->isEnabled());
  QSignalSpy changeMap(Form->Act().DoChangeMap, &QAction::triggered);
  // Qt matches a shortcut against the active window and the focused widget. Without both in place,
  // a count of 0 would say nothing about the disabled menu.
  QApplication::setActiveWindow(Form.get());
  Form->PlayerList->View()->setFocus();
  ASSERT_TRUE(WaitFor([this] { return Form->PlayerList->View()->hasFocus(); }));
  QTest::keyClick(Form->PlayerList->View(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(changeMap.count(), 0);
  // A disabled action run from code does nothing.
  EXPECT_FALSE(Run(Form->Act().DoKickBan));
  EXPECT_FALSE(Run(Form->Act().DoNoText));
  // The counterpart: Run returns true for an action that is still enabled, so the two false
  // results above come from the disabled state.
  EXPECT_TRUE(Run(Form->Act().DoResetConnection));
}

TEST_F(MainFormTest, MenusHoldTheirEntriesInOrderWithTheirKeys) {
  // Each entry as the menu shows it: caption (as read, without its access key mark), and its
  // key after a tab; "-" a separator.
  auto entries = [](const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
      if (a->isSeparator()) {
        out << "-";
        continue;
      }
      // An action without a shortcut gives an empty string here and is listed by its caption
      // alone, with no trailing tab.
      const QString key = a->shortcut().toString();
      out << (key.isEmpty() ? ReadCaption(a->text()) : ReadCaption(a->text()) + "\t" + key);
    }
    return out;
  };
  // Port 1 is never contacted, since this test opens the window without connecting.
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  // Whole lists are compared, so a missing, extra or misplaced entry fails. Ctrl+S appears for
  // both StartVote and Refresh List on purpose of the check: the focus decides which one runs.
  const std::vector<std::pair<QMenu*, QStringList>> menus = {
      {Form->Act().File1,
       {"Connect", "Disconnect", "Reset Connection", "Save Text", "-", "Find...\tCtrl+F", "-",
        "Exit\tCtrl+Q"}},
      {Form->Act().Options1,
       {"Setup\tCtrl+O", "Select Font", "Reset Size", "-", "Alerts...", "Clear History", "-",
        "History...", "-", "Servers...\tCtrl+Shift+S"}},
      {Form->Act().Actions1,
       {"Change Map\tCtrl+M", "Kick/Ban User\tCtrl+K", "Loockup IP\tCtrl+L", "StartVote\tCtrl+S",
        "-", "Refresh List\tCtrl+S"}},
      {Form->Act().Commands1,
       {"Get Status\tCtrl+G", "Enable Vote\tCtrl+E", "Start Server", "Stop Server", "Stop All"}},
      {Form->Act().Help1, {"Info"}},
      {Form->Act().MemoPM, {"No Text", "Get Text", "Chat", "Macros"}},
      {Form->PlayerList->Popup(),
       {"Kick/Ban User\tCtrl+K", "Loockup IP\tCtrl+L", "-", "Refresh List\tCtrl+S", "-", "Macros",
        "-", "Copy", "-", "History of this player"}},
      {TPlayerListAccess::CopyMenu(*Form->PlayerList),
       {"Whole Row\tCtrl+C", "Name", "Address", "WON ID"}},
  };
  for (const auto& [menu, want] : menus)
    EXPECT_EQ(entries(menu), want) << menu->title().toStdString();
  QStringList bar;
  for (const QAction* a : Form->menuBar()->actions()) bar << ReadCaption(a->text());
  EXPECT_EQ(
      bar, (QStringList{"File", "Options", "Actions", "Commands", "Script", "Say Macros", "Help"}));
  EXPECT_EQ(Form->Act().MemoPM->defaultAction(), Form->Act().DoNoText);
  // The category is read by name at run time; a property that was never set reads as an empty
  // string and fails the comparison.
  for (QAction* a : {Form->Act().DoNoText, Form->Act().DoGetText, Form->Act().DoChat})
    EXPECT_EQ(a->property("Category").toString(), "Text");
  EXPECT_EQ(Form->Act().DoKickBan->property("Category").toString(), "Actions");
  EXPECT_EQ(Form->Act().DoStopAll->property("Category").toString(), "Commands");
}
