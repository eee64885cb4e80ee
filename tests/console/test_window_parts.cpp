// SPDX-License-Identifier: GPL-3.0-or-later
// The window's parts that sit between its controls, each on its own: the MOD list over the
// profiles, what is available when, the clearing sequence, the server commands and the log's
// side of the daemon's text.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "console/command_availability.h"
#include "console/command_bar.h"
#include "console/console_clearing.h"
#include "console/kick_dlg.h"
#include "console/log_control.h"
#include "console/player_list.h"
#include "console/profile_list.h"
#include "console/server_commands.h"
#include "console/status_bar.h"
#include "console/status_panel.h"
#include "console/window_actions.h"
#include "console/window_dialogs.h"
#include "console/window_link.h"
#include "link/hlds.h"
#include "panel_access.h"
#include "player_list_access.h"
#include "player_tables.h"
#include "scripted_prompt.h"
#include "settings/console_settings.h"
#include "settings/key_store.h"
#include "widgets/color_memo.h"
#include "widgets/led.h"

namespace {
// Each test builds its own TWindowParts, which wires the controls, the settings and one THlds
// together, and hands pointers and callbacks from it to the piece it drives. Results are then read
// back from the widgets, some of them through access helpers. The profile list and the settings
// are separate, so a test that deletes a profile changes the settings first and the list after.
// The server command tests open a loopback connection in SetUp() and compare the exact bytes that
// reach the other end.
TSettings NamedProfile(const std::string& name) {
  TSettings p;
  p.ModName = name;
  return p;
}

// Every part of the window these pieces work on, on a bare main window.
struct TWindowParts {
  // The members below are initialised before this body runs, so it only fills and wires what
  // exists. Actions has to be made before Log, which takes its actions from it.
  TWindowParts() {
    Settings.SetModSettings({NamedProfile("valve"), NamedProfile("cstrike"), NamedProfile("dod")});
    Actions = std::make_unique<TWindowActions>(Window, Players, TWindowActions::THandlers{});
    Dialogs.KickDlg = &Kick;
    TLogControl::TParts log;
    log.Memo = &Memo;
    log.Hlds = &Hlds;
    log.NoText = Actions->DoNoText;
    log.GetText = Actions->DoGetText;
    log.Chat = Actions->DoChat;
    log.SaveText = Actions->DoSaveText;
    // The log is given an empty profile name whatever Profiles has chosen; the link below gets the
    // real choice.
    log.ChosenProfile = [] { return std::string(); };
    log.Status = &Status;
    Log = std::make_unique<TLogControl>(std::move(log));
    TWindowLink::TParts link;
    link.Hlds = &Hlds;
    link.Status = &Status;
    // Asks Profiles at each call, so it follows later choices; it holds this fixture's address and
    // must not outlive it.
    link.ChosenProfile = [this] { return Profiles.Chosen(); };
    Link = std::make_unique<TWindowLink>(std::move(link));
  }

  // Declared first and so destroyed last: child widgets among the members below leave their parent
  // before it goes. A parent destroyed before them would delete its children, which are plain
  // members here.
  QMainWindow Window;
  TConsoleSettings Settings;
  TPlayerList Players{QFont(), &Window};
  TStatusPanel Panel{&Window};
  // Works on Panel's combo box and on Settings, so both must be declared above it. The profiles
  // are set only later, in the constructor's body, and Fill() picks them up from there.
  TProfileList Profiles{*Panel.ModList(), Settings};
  TCommandBar Bar{&Window};
  TColorMemo Memo{&Window};
  TStatusBar Status{Window.statusBar()};
  TKickDlg Kick{&Window};
  THlds Hlds;
  TDialogs Dialogs;
  std::unique_ptr<TWindowActions> Actions;
  std::unique_ptr<TLogControl> Log;
  std::unique_ptr<TWindowLink> Link;
};

TEST(ProfileList, FillsChoosesAndDropsADeletedProfile) {
  TWindowParts w;
  QComboBox& list = *w.Panel.ModList();
  w.Profiles.Fill();
  EXPECT_EQ(list.count(), 3);
  // Filling chooses nothing by itself; that takes a call of Choose().
  EXPECT_EQ(w.Profiles.Chosen(), nullptr);
  EXPECT_EQ(w.Profiles.ChosenName(), "");
  struct Case {
    int index;
    bool changed;
    int chosen;
  };
  // -1 is the first entry, below -1 none; past the end nothing changes.
  for (const Case& c : {Case{1, true, 1}, Case{-1, true, 0}, Case{2, true, 2}, Case{3, false, 2},
                        Case{-2, true, -1}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(w.Profiles.Choose(c.index), c.changed);
    // The cases build on each other: 3 is past the three entries, so the 2 chosen by the case
    // before it must still stand.
    EXPECT_EQ(w.Profiles.ChosenIndex(), c.chosen);
  }
  ASSERT_TRUE(w.Profiles.Choose(1));
  EXPECT_EQ(w.Profiles.ChosenName(), "cstrike");
  // Another profile's entry goes; the chosen one stays chosen.
  w.Settings.SetModSettings({NamedProfile("cstrike"), NamedProfile("dod")});
  // False says that the removed entry was not the chosen one. Entry 0 was valve, so cstrike moves
  // from index 1 to 0 and the choice has to move with it; the next Remove(0) hits it there.
  EXPECT_FALSE(w.Profiles.Remove(0));
  EXPECT_EQ(w.Profiles.ChosenName(), "cstrike");
  // The chosen one's entry goes: nothing is chosen, not its neighbour.
  w.Settings.SetModSettings({NamedProfile("dod")});
  EXPECT_TRUE(w.Profiles.Remove(0));
  EXPECT_EQ(w.Profiles.ChosenIndex(), -1);
  EXPECT_EQ(list.count(), 1);
  // One entry is left, so neither index names one. Unlike in Choose(), -1 does not mean the first
  // entry here.
  EXPECT_FALSE(w.Profiles.Remove(5));
  EXPECT_FALSE(w.Profiles.Remove(-1));
  // An empty list chooses nothing, and says that it changed (the connection is reset).
  w.Profiles.Clear();
  EXPECT_TRUE(w.Profiles.Choose(0));
  EXPECT_EQ(w.Profiles.ChosenIndex(), -1);
}

TEST(CommandAvailability, FollowsTheConnectionAndTheAccessLevel) {
  TWindowParts w;
  TCommandAvailability availability(
      {w.Actions.get(), &w.Bar, &w.Memo, &w.Players, &w.Panel, &w.Dialogs});
  const TWindowActions& a = *w.Actions;
  TCommandBarAccess bar(w.Bar);
  // On first and off after it, so that no control passes just by resting in its initial state.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    availability.SetConnected(on);
    for (QMenu* m : {a.Actions1, a.Commands1, a.Macro1}) EXPECT_EQ(m->isEnabled(), on);
    for (QAction* act : {a.DoKickBan, a.DoRefresh, a.DoLoockupIP, a.DoChat})
      EXPECT_EQ(act->isEnabled(), on);
    EXPECT_EQ(bar.SayEdit->isEnabled(), on);
  }
  struct Case {
    TAuthLevel level;
    bool actions, commands, memo, kick, saveText, ban;
  };
  // Rights fall in steps: alUser lacks the commands menu, the kick action and the exec line, and
  // alDenied also loses the actions menu, the memo and Save Text.
  for (const Case& c : {Case{alAdmin, true, true, true, true, true, true},
                        Case{alUser, true, false, true, false, true, true},
                        Case{alDenied, false, false, false, false, false, true}}) {
    SCOPED_TRACE(int(c.level));
    // Connects again before each level, so that what the level before switched off is not mistaken
    // for the work of this one.
    availability.SetConnected(true);
    availability.Apply(c.level);
    EXPECT_EQ(a.Actions1->isEnabled(), c.actions);
    EXPECT_EQ(a.Commands1->isEnabled(), c.commands);
    EXPECT_EQ(w.Memo.isEnabled(), c.memo);
    EXPECT_EQ(a.DoKickBan->isEnabled(), c.kick);
    EXPECT_EQ(bar.ExecEdit->isEnabled(), c.commands);
    EXPECT_EQ(a.DoSaveText->isEnabled(), c.saveText);
    // The LED follows the level itself: alUser has a working log and still leaves it off.
    EXPECT_EQ(TStatusPanelAccess(w.Panel).LEDAdmin->LedOn(), c.level == alAdmin);
  }
}

TEST(ConsoleClearing, ClearsTheDisplaysAndResetsAsAsked) {
  QTemporaryDir store;
  // The folder is set for the whole process, so it is pointed at a directory of this test's own
  // before the parts are built.
  TKeyStore::SetFolder(store.path().toStdString());
  TWindowParts w;
  int resets = 0;
  TConsoleClearing::TParts parts;
  parts.Log = w.Log.get();
  parts.Link = w.Link.get();
  parts.Hlds = &w.Hlds;
  parts.Profiles = &w.Profiles;
  parts.Players = &w.Players;
  parts.CommandBar = &w.Bar;
  parts.Status = &w.Status;
  parts.Panel = &w.Panel;
  const TConfig config{};
  // The written return type keeps this a reference to config; a deduced one would return a copy.
  parts.Config = [&config]() -> const TConfig& { return config; };
  // Only counts the calls, so the emptied displays below are the work of the clearing and not of a
  // real reset.
  parts.ResetConnection = [&resets] { ++resets; };
  TConsoleClearing clearing(std::move(parts));
  // Gives every display checked below something to lose. It runs again before the reset, because
  // the first clearing has emptied them.
  const auto fill = [&w] {
    w.Memo.AppendBytes("a line");
    w.Status.SetPanel(0, "Connected to Test");
    TCommandBarAccess(w.Bar).SayEdit->setText("half typed");
    w.Players.SetFollowing(true);
    w.Players.SetTable(player_tables::Players({{"Ann", "3", 1}}).Users);
  };
  fill();
  // Without ClearDisplays nothing shown goes.
  clearing.Clear({});
  EXPECT_EQ(w.Memo.LineCount(), 1);
  EXPECT_EQ(TPlayerListAccess::RowCount(w.Players), 1);
  clearing.Clear(TConsoleClearing::TClearOption::ClearDisplays);
  EXPECT_EQ(w.Memo.LineCount(), 0);
  EXPECT_EQ(TPlayerListAccess::RowCount(w.Players), 0);
  EXPECT_EQ(w.Status.PanelText(0), "Not Connected");
  EXPECT_EQ(TCommandBarAccess(w.Bar).SayEdit->text(), "");
  // Clearing the displays is not a reset: neither call so far has asked for one.
  EXPECT_EQ(resets, 0);

  // A reset of the connection clears the displays too; a refill chooses the first profile
  // (no last MOD is stored) and that choice resets the connection once more.
  fill();
  clearing.Reset(TConsoleClearing::TResetOption::ResetConnection);
  EXPECT_EQ(w.Memo.LineCount(), 0);
  EXPECT_EQ(resets, 1);
  clearing.Reset(TConsoleClearing::TResetOption::RefillProfiles);
  // The three entries come from the refill, as this test never calls Fill() itself.
  EXPECT_EQ(w.Profiles.Count(), 3);
  EXPECT_EQ(w.Profiles.ChosenName(), "valve");
  EXPECT_EQ(resets, 2);
  // Takes the shared setting off the temporary directory before that directory is removed.
  TKeyStore::SetFolder({});
}

// A daemon of a loopback server: the lines the client sends it.
class ServerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system picks the port, so serverPort() below is known only once the server listens.
    ASSERT_TRUE(Server.listen(QHostAddress::LocalHost));
    W.Hlds.SetHLServer("127.0.0.1");
    W.Hlds.SetHLport(Server.serverPort());
    W.Hlds.Open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Server.hasPendingConnections(); }, 10000));
    Peer = Server.nextPendingConnection();
    // A second wait is needed: the server can have the connection pending before the client has
    // noticed that it is open.
    ASSERT_TRUE(QTest::qWaitFor([this] { return W.Hlds.Connected(); }, 10000));
    TServerCommands::TParts parts;
    parts.Hlds = &W.Hlds;
    parts.Players = &W.Players;
    // Of these dialogs the fixture sets only KickDlg, which the map list test relies on.
    parts.Dialogs = &W.Dialogs;
    parts.Link = W.Link.get();
    parts.History = [] { return nullptr; };
    parts.Nameserver = [] { return std::string(); };
    Commands = std::make_unique<TServerCommands>(std::move(parts), nullptr);
  }
  // What the daemon got since the last call.
  QByteArray Received() {
    // The fixed 50 ms let lines sent close together arrive as one result. The wait after it ends
    // at the first byte or after 2 s, so when nothing was sent the result is empty and not a
    // failure.
    QTest::qWait(50);
    QTest::qWaitFor([this] { return Peer->bytesAvailable() > 0; }, 2000);
    return Peer->readAll();
  }

  TWindowParts W;
  QTcpServer Server;
  // Owned by Server as its child, so it is not deleted here.
  QTcpSocket* Peer = nullptr;
  // Declared last and so destroyed first, while the parts it points to still exist.
  std::unique_ptr<TServerCommands> Commands;
};

TEST_F(ServerCommandsTest, StartVoteEnablesVotingFirstAndStopsARunningVote) {
  struct Case {
    TVoteState state;
    QByteArray lines;
  };
  // With voting disabled one call sends two lines, and the enabling one must come first. Each line
  // ends in \n\r, in that order.
  for (const Case& c : {Case{vsDisabled, "VOTEON\n\rSTARTVOTE\n\r"},
                        Case{vsEnabled, "STARTVOTE\n\r"}, Case{vsRunning, "STOPVOTE\n\r"}}) {
    SCOPED_TRACE(int(c.state));
    // Set by hand, because the peer never answers and so reports no vote state.
    W.Hlds.VoteState = c.state;
    Commands->StartVote();
    EXPECT_EQ(Received(), c.lines);
  }
  // The loop ended on vsRunning, so the state is set afresh. Called while voting is enabled,
  // EnableVote() switches it off.
  W.Hlds.VoteState = vsEnabled;
  Commands->EnableVote();
  EXPECT_EQ(Received(), "VOTEOFF\n\r");
}

TEST_F(ServerCommandsTest, ALookupWithoutANameserverSaysSoAndAMapListWithoutItsDialogSendsNothing) {
  TScriptedPrompt prompt;
  Commands->LookupAddress();
  EXPECT_EQ(prompt.Log, QStringList{"notice: Set Nameserver first"});
  // No map dialog: the list goes nowhere and nothing is sent.
  Commands->MapListReceived({"de_dust", "cs_office"});
  Commands->ChangeMap();
  // One read covers all three calls: anything sent by the lookup or by the received list would
  // stand before MAPLIST, the request made by ChangeMap().
  EXPECT_EQ(Received(), "MAPLIST\n\r");
}

TEST(LogControl, ShowsTheDaemonsTextAndNoticesAndColoursAServersLines) {
  TWindowParts w;
  // The first flag sends a text to the log, the second to the status bar. With both set, the log
  // line gets "SB: " in front.
  w.Log->ShowText("L hello", true, false);
  w.Log->ShowText("map ends", true, true);
  w.Log->ShowText("status only", false, true);
  w.Log->ShowNotice("a line too long was dropped");
  // Four calls give three lines, as the text for the status bar alone stays out of the log.
  ASSERT_EQ(w.Memo.LineCount(), 3);
  EXPECT_EQ(w.Memo.Line(0), "L hello");
  EXPECT_EQ(w.Memo.Line(1), "SB: map ends");
  EXPECT_EQ(w.Memo.Line(2), "a line too long was dropped");
  EXPECT_EQ(w.Status.PanelText(0), "a line too long was dropped");
  // Shown again because the notice, which goes to both places, had replaced it on the bar.
  w.Log->ShowText("status only", false, true);
  EXPECT_EQ(w.Status.PanelText(0), "status only");
  const int before = w.Memo.ColorRules().Count();
  w.Log->AddServerColours("Test Server");
  // Measured against the count before, so rules already there do not matter; one server name adds
  // four.
  EXPECT_EQ(w.Memo.ColorRules().Count(), before + 4);
}
}  // namespace
