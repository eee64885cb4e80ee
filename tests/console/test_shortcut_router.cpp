// SPDX-License-Identifier: GPL-3.0-or-later
// The shortcut router on a small real window: which entry a key runs depending on the
// focused control, and that disabled entries and menus swallow their keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "console/shortcut_router.h"

namespace {

// A window shaped like the console: a player list with its popup, a say line inside a
// panel with a popup of its own, a main menu and an action list.
class RouterWindow : public ::testing::Test {
 protected:
  // The keys overlap on purpose: Ctrl+S, Ctrl+E and Ctrl+R each belong to two actions, so the name
  // of the one that ran tells where the router found its entry. A change to a shared key, or to
  // the order in which entries are added below, changes what the cases prove.
  void SetUp() override {
    auto* central = new QWidget(&Window);
    UserList = new QListWidget(central);
    Panel = new QFrame(central);
    SayEdit = new QLineEdit(Panel);
    (new QVBoxLayout(Panel))->addWidget(SayEdit);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(UserList);
    layout->addWidget(Panel);
    Window.setCentralWidget(central);

    ChangeMap = NewAction("ChangeMap", "Change Map", Qt::CTRL | Qt::Key_M);
    KickBan = NewAction("KickBan", "Kick/Ban User", Qt::CTRL | Qt::Key_K);
    StartVote = NewAction("StartVote", "StartVote", Qt::CTRL | Qt::Key_S);
    Refresh = NewAction("Refresh", "Refresh List", Qt::CTRL | Qt::Key_S);
    EnableVote = NewAction("EnableVote", "Enable Vote", Qt::CTRL | Qt::Key_E);
    StopAll = NewAction("StopAll", "Stop All", Qt::CTRL | Qt::Key_E);
    ClearSay = NewAction("ClearSay", "Clear", Qt::CTRL | Qt::Key_R);
    GetStatus = NewAction("GetStatus", "Get Status", Qt::CTRL | Qt::Key_G);
    Spare = NewAction("Spare", "Spare", Qt::CTRL | Qt::Key_R);

    Actions1 = Window.menuBar()->addMenu("Actions");
    // StartVote has to stand before Refresh here: both carry Ctrl+S, and from the say line the
    // first one in menu order is expected to run.
    Actions1->addActions({ChangeMap, KickBan, StartVote});
    Actions1->addSeparator();
    Actions1->addAction(Refresh);
    Commands1 = Window.menuBar()->addMenu("Commands");
    Voting = Commands1->addMenu("Voting");
    // The submenu comes before StopAll, which has the same Ctrl+E, so a search that goes into a
    // submenu where it stands meets EnableVote first.
    Voting->addAction(EnableVote);
    Commands1->addAction(StopAll);

    ListBoxPM = new QMenu(&Window);
    // The very same KickBan action also sits in Actions1, so Ctrl+K from the list can be found
    // twice and must still run once.
    ListBoxPM->addAction(KickBan);
    ListBoxPM->addSeparator();
    ListBoxPM->addAction(Refresh);
    PanelPM = new QMenu(&Window);
    PanelPM->addAction(ClearSay);

    // Actions outside the menus sit on the window too, where Qt itself would fire them.
    Window.addAction(GetStatus);
    Window.addAction(Spare);

    Router = new TShortcutRouter(&Window, &Window);
    Router->SetPopup(UserList, ListBoxPM);
    Router->SetPopup(Panel, PanelPM);
    Router->SetMainMenu(Window.menuBar());
    // Spare is listed before ClearSay, and both carry Ctrl+R. ClearSay can therefore only win
    // through the panel's popup, while from the player list, whose popup lacks the key, Spare is
    // the first hit.
    Router->AddActions(
        {ChangeMap, KickBan, StartVote, Refresh, EnableVote, StopAll, Spare, ClearSay, GetStatus});

    Window.resize(400, 300);
    Window.show();
    // A control gets the keyboard focus only in an active window, and every key press below
    // depends on that focus, so the test stops here if activation fails.
    QApplication::setActiveWindow(&Window);
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  }

  // The window is made the parent so that it deletes the action and so that findChildren can reach
  // it when the cases reset their state. The counter hangs on triggered, which a disabled action
  // does not emit.
  QAction* NewAction(const char* name, const char* caption, QKeyCombination key) {
    auto* a = new QAction(caption, &Window);
    a->setObjectName(name);
    a->setShortcut(key);
    QObject::connect(a, &QAction::triggered, &Window, [this, name] { ++Runs[name]; });
    return a;
  }

  // Presses key in control; gives the names of the actions that ran, with their counts.
  std::map<std::string, int> Press(QWidget* control, QKeyCombination key) {
    // Counts from an earlier press must not leak into this one. An action that did not run has no
    // key in the map at all, so an empty map means that nothing ran.
    Runs.clear();
    control->setFocus(Qt::OtherFocusReason);
    // An ASSERT cannot be used in a function that returns a value, so a missing focus is recorded
    // as a failure and the key is sent anyway.
    EXPECT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, 10000));
    QTest::keyClick(control, key.key(), key.keyboardModifiers());
    return Runs;
  }

  // Declared first and so destroyed last. The widgets, menus and actions behind the pointers below
  // belong to it through Qt parents, and the fixture must not delete them.
  QMainWindow Window;
  QListWidget* UserList = nullptr;
  QFrame* Panel = nullptr;
  QLineEdit* SayEdit = nullptr;
  QMenu *Actions1 = nullptr, *Commands1 = nullptr, *Voting = nullptr;
  QMenu *ListBoxPM = nullptr, *PanelPM = nullptr;
  QAction *ChangeMap, *KickBan, *StartVote, *Refresh, *EnableVote, *StopAll, *ClearSay, *GetStatus,
      *Spare;
  TShortcutRouter* Router = nullptr;
  std::map<std::string, int> Runs;
};

using TRuns = std::map<std::string, int>;

TEST_F(RouterWindow, KeyRunsTheFirstEntryFoundFromTheFocus) {
  struct TCase {
    const char* What;
    // May be left empty, in which case the window stays as the reset before each case leaves it.
    std::function<void()> Arrange;
    QWidget* Focus;
    QKeyCombination Key;
    TRuns Expected;
  };
  // For example, Ctrl+S from the say line finds no popup on the edit, then only ClearSay in the
  // popup of its parent panel, then passes ChangeMap and KickBan in the main menu and stops at
  // StartVote. A disabled hit ends the search too: with Voting disabled, Ctrl+E must not go on to
  // StopAll.
  const std::vector<TCase> cases = {
      {"popup of the focused list first", {}, UserList, Qt::CTRL | Qt::Key_S, {{"Refresh", 1}}},
      {"main menu from the say line", {}, SayEdit, Qt::CTRL | Qt::Key_S, {{"StartVote", 1}}},
      {"one action in popup and menu", {}, UserList, Qt::CTRL | Qt::Key_K, {{"KickBan", 1}}},
      {"main menu only", {}, UserList, Qt::CTRL | Qt::Key_M, {{"ChangeMap", 1}}},
      {"popup of a parent before the action list",
       {},
       SayEdit,
       Qt::CTRL | Qt::Key_R,
       {{"ClearSay", 1}}},
      {"action list last", {}, UserList, Qt::CTRL | Qt::Key_R, {{"Spare", 1}}},
      {"action list only", {}, SayEdit, Qt::CTRL | Qt::Key_G, {{"GetStatus", 1}}},
      {"submenu searched at its place", {}, SayEdit, Qt::CTRL | Qt::Key_E, {{"EnableVote", 1}}},
      {"disabled menu swallows",
       [&] { Actions1->setEnabled(false); },
       SayEdit,
       Qt::CTRL | Qt::Key_M,
       {}},
      {"disabled menu entry swallows",
       [&] { Actions1->menuAction()->setEnabled(false); },
       SayEdit,
       Qt::CTRL | Qt::Key_M,
       {}},
      {"disabled action swallows",
       [&] { ChangeMap->setEnabled(false); },
       SayEdit,
       Qt::CTRL | Qt::Key_M,
       {}},
      {"disabled submenu swallows, no later entry runs",
       [&] { Voting->setEnabled(false); },
       SayEdit,
       Qt::CTRL | Qt::Key_E,
       {}},
      {"popup entry disabled swallows despite the enabled menu entry",
       [&] { Refresh->setEnabled(false); },
       UserList,
       Qt::CTRL | Qt::Key_S,
       {}},
      {"...while the say line still reaches the vote",
       [&] { Refresh->setEnabled(false); },
       SayEdit,
       Qt::CTRL | Qt::Key_S,
       {{"StartVote", 1}}},
      {"disabled popup swallows",
       [&] { ListBoxPM->setEnabled(false); },
       UserList,
       Qt::CTRL | Qt::Key_S,
       {}},
      {"disabled action in the action list swallows",
       [&] { GetStatus->setEnabled(false); },
       SayEdit,
       Qt::CTRL | Qt::Key_G,
       {}},
  };
  for (const TCase& c : cases) {
    // All cases share one window, so what an earlier one disabled is enabled again first. Menus
    // need their own loop, as they are widgets and not actions; this one also reaches the menus'
    // own entries, which one case disables.
    for (QAction* a : Window.findChildren<QAction*>()) a->setEnabled(true);
    for (QMenu* m : {Actions1, Commands1, Voting, ListBoxPM, PanelPM}) m->setEnabled(true);
    if (c.Arrange) c.Arrange();
    // The whole map is compared, so a second action running beside the expected one, or the same
    // one running twice, fails as well.
    EXPECT_EQ(Press(c.Focus, c.Key), c.Expected) << c.What;
  }
}

TEST_F(RouterWindow, KeysWithoutEntryReachTheControl) {
  EXPECT_EQ(Press(SayEdit, Qt::Key_A), TRuns{});
  EXPECT_EQ(Press(SayEdit, Qt::Key_B), TRuns{});
  EXPECT_EQ(SayEdit->text(), "ab");
  // Ctrl+A is the edit's own; no entry carries it.
  EXPECT_EQ(Press(SayEdit, Qt::CTRL | Qt::Key_A), TRuns{});
  EXPECT_EQ(SayEdit->selectedText(), "ab");
  // A key an entry carries never reaches the edit.
  EXPECT_EQ(Press(SayEdit, Qt::CTRL | Qt::Key_S), (TRuns{{"StartVote", 1}}));
  // The text is still selected from Ctrl+A, so a character typed into the edit would have replaced
  // it.
  EXPECT_EQ(SayEdit->text(), "ab");
}

// Find only looks an entry up and runs nothing. A disabled entry still comes back as the match,
// with Runnable false, which sets a key to be swallowed apart from a key that no entry carries,
// where Action is null.
TEST_F(RouterWindow, FindTellsTheEntryAndWhetherItRuns) {
  TShortcutRouter::TMatch m = Router->Find(Qt::CTRL | Qt::Key_S, UserList);
  EXPECT_EQ(m.Action, Refresh);
  EXPECT_TRUE(m.Runnable);
  Refresh->setEnabled(false);
  m = Router->Find(Qt::CTRL | Qt::Key_S, UserList);
  EXPECT_EQ(m.Action, Refresh);
  EXPECT_FALSE(m.Runnable);
  EXPECT_EQ(Router->Find(Qt::CTRL | Qt::Key_Q, UserList).Action, nullptr);
  // A popup taken away no longer counts.
  Router->SetPopup(UserList, nullptr);
  // With the list's popup gone the search falls through to the main menu, where StartVote stands
  // before the Refresh that is still disabled.
  EXPECT_EQ(Router->Find(Qt::CTRL | Qt::Key_S, UserList).Action, StartVote);
}

}  // namespace
