// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel of the real main window: what the daemon's INIT and UPDATE put on the
// LCDs, LEDs and status bar, the vote texts, the countdown driven tick by tick, and where
// each control sits with its hint.
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <tuple>

#include "main_form_fixture.h"
#include "widgets/color_memo.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"

using namespace console_test;

namespace {
// Reads the lamps in the order denied, user, admin. Comparing the whole vector checks the lamp
// that must be lit and, at the same time, that the other two are dark.
std::vector<bool> AuthLeds(const TTestMainForm& f) {
  return {f.Panel().LEDdenied->LedOn(), f.Panel().LEDUser->LedOn(), f.Panel().LEDAdmin->LedOn()};
}
}  // namespace

TEST_F(MainFormTest, InitAndUpdateFillTheDisplays) {
  // The first entry of the map list is the one the second status panel must show further down, and
  // the three players give the row count and the connected-users display.
  StartSim({"--name", "Dust & Rust", "--players", "3", "--maps", "de_dust,cs_office"});
  OpenConnected(kAdminSecret);
  EXPECT_EQ(Form->Panel().LCDName->Caption(), "Dust & Rust");
  EXPECT_EQ(Form->Panel().LCDIp->Caption(), "127.0.0.1");
  EXPECT_EQ(Form->Panel().LCDPort->Caption(), "27015");
  EXPECT_EQ(Form->Panel().LCDMaxUser->Caption(), "16");
  EXPECT_TRUE(Form->Panel().LEDUp->LedOn());
  EXPECT_EQ(AuthLeds(*Form), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Form->Status().PanelText(0), "Connected to Dust & Rust");
  // The map name may come later than what OpenConnected waits for, so the test polls until the
  // panel is filled. The vote texts and the server time are read after this wait for the same
  // reason.
  ASSERT_TRUE(WaitFor([this] { return !Form->Status().PanelText(1).isEmpty(); }));
  EXPECT_EQ(Form->Status().PanelText(1), "de_dust");
  EXPECT_EQ(Form->Panel().LCDVote->Caption(), "Disabled");
  EXPECT_EQ(ReadCaption(Form->Act().DoEnableVote->text()), "Enable Voting");
  EXPECT_EQ(ReadCaption(Form->Act().DoStartVote->text()), "Start Vote");
  EXPECT_GT(Form->StatusPanel->ServerTime(), 0);
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 3; }));
  // The number is padded on the left to the two cells of the display, so 3 players read as a space
  // and a 3.
  EXPECT_EQ(Form->Panel().LCDConn->Caption(), " 3");
  // The connection lamp and the time panel are read only after a tick has been driven by hand.
  Tick();
  EXPECT_TRUE(Form->Panel().LEDConnect->LedOn());
  EXPECT_FALSE(Form->Status().PanelText(2).isEmpty());
}

// One simulator serves all three secrets; only the window is made anew. Each case expects exactly
// one lit lamp, and a secret the daemon doesn't know still ends in a connected form, with the
// denied lamp on.
TEST_F(MainFormTest, EachLevelLightsItsOwnLed) {
  struct Case {
    const char* auth;
    std::vector<bool> leds;
  };
  const std::vector<Case> cases = {
      {kAdminSecret, {false, false, true}},
      {kUserSecret, {false, true, false}},
      {"nobody", {true, false, false}},
  };
  StartSim();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auth);
    OpenConnected(c.auth);
    EXPECT_EQ(AuthLeds(*Form), c.leds);
    // Destroying the form here gives the next secret a fresh window, so no lamp can stay lit from
    // the case before.
    Form.reset();
  }
}

TEST_F(MainFormTest, MarkupAndControlBytesShowAsPlainCharacters) {
  // The name mixes tags, an entity and a control byte. Each must come through unchanged: the
  // entity stays five characters and isn't turned into a single ampersand. The control byte stands
  // last in the literal because a hex escape would swallow any hex digit after it.
  const std::string name = "<b>Big</b> &amp; <i>x</i>\x01";
  StartSim({"--name", QString::fromLatin1(name.c_str())});
  OpenConnected(kAdminSecret);
  EXPECT_EQ(Form->Panel().LCDName->Caption(), QString::fromLatin1(name.c_str()));
  EXPECT_EQ(Form->Status().PanelText(0), "Connected to " + QString::fromLatin1(name.c_str()));
  // A QLabel left on automatic format would guess from the text whether it is markup. The format
  // is therefore checked on each panel, not only on the one that shows the server name here.
  for (int i = 0; i < TStatusBar::kPanels; ++i)
    EXPECT_EQ(Form->Status().Panel(i)->textFormat(), Qt::PlainText) << i;
}

TEST_F(MainFormTest, VoteStateSetsItsThreeTexts) {
  struct Case {
    TVoteState vote;
    const char* lcd;
    const char* enableCaption;
    const char* startCaption;
  };
  // The enable caption offers to switch voting off in both the enabled and the running state,
  // while the start caption changes only when a vote is running.
  const std::vector<Case> cases = {
      {vsDisabled, "Disabled", "Enable Voting", "Start Vote"},
      {vsEnabled, "Enabled", "Disable Voting", "Start Vote"},
      {vsRunning, "Running", "Disable Voting", "Stop Vote"},
  };
  WriteStore({Profile("valve", 1, kAdminSecret)});
  // No simulator is started: the form stays unconnected and the messages are handed straight to
  // HldsParseMsg.
  OpenForm();
  // Until the first UPDATE the two actions keep their design captions.
  EXPECT_EQ(ReadCaption(Form->Act().DoEnableVote->text()), "Enable Vote");
  // Both design captions differ from the texts an UPDATE sets, so the first case below also proves
  // that a disabled vote rewrites them.
  EXPECT_EQ(ReadCaption(Form->Act().DoStartVote->text()), "StartVote");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcd);
    // A fresh record for each case carries only the vote state and the map, so nothing is left
    // from the case before.
    TServer s;
    s.Vote = c.vote;
    s.MapName = "crossfire";
    Form->HldsParseMsg(mtUpdate, s);
    EXPECT_EQ(Form->Panel().LCDVote->Caption(), c.lcd);
    EXPECT_EQ(ReadCaption(Form->Act().DoEnableVote->text()), c.enableCaption);
    EXPECT_EQ(ReadCaption(Form->Act().DoStartVote->text()), c.startCaption);
    EXPECT_EQ(Form->Status().PanelText(1), "crossfire");
  }
}

TEST_F(MainFormTest, CountdownStepsOncePerTenTicks) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  TServer s;
  // 3661 seconds are 1 hour, 1 minute and 1 second, so one step down must show as 01:01:00.
  s.ServerTime = 3661;
  Form->HldsParseMsg(mtUpdate, s);
  // Ticks 1 to 10 all show the starting value; the lower value is first seen on tick 11. The tick
  // number in the message tells where a wrong step happened.
  for (int tick = 1; tick <= 10; ++tick) {
    Tick();
    ASSERT_EQ(Form->Status().PanelText(2), "01:01:01") << "tick " << tick;
  }
  Tick();
  EXPECT_EQ(Form->Status().PanelText(2), "01:01:00");
  // A disconnect-style reset empties the panel; the next tick writes the countdown again.
  Form->Status().Reset();
  // Reset clears only the text. The countdown itself goes on from 3660, as the tick after it
  // shows.
  EXPECT_EQ(Form->Status().PanelText(2), "");
  Tick();
  EXPECT_EQ(Form->Status().PanelText(2), "01:01:00");
  // A time of 0 leaves the panel as it is.
  s.ServerTime = 0;
  Form->HldsParseMsg(mtStatus, s);
  // Twelve ticks are more than one full step of ten, so a countdown still running would have
  // changed the text by now.
  Tick(12);
  EXPECT_EQ(Form->Status().PanelText(2), "01:01:00");
}

// The settings hold colours with red in the lowest byte and blue in the highest. 0xFFFF00 is
// therefore red 0, green 255, blue 255, which is cyan, and 0x800000 is blue 128, which is navy.
// kClNone becomes an invalid QColor, meaning that no background colour is set.
TEST_F(MainFormTest, LcdColoursComeFromTheSettings) {
  struct Case {
    const char* name;
    std::int32_t border, background, on, off;
    QColor wantBackground, wantOn;
  };
  const std::vector<Case> cases = {
      {"stored defaults", 0, 0, 0xFFFF00, 0x808080, QColor(0, 0, 0), QColor(0, 255, 255)},
      {"red on navy", 0, 0x800000, 0x0000FF, 0x808080, QColor(0, 0, 128), QColor(255, 0, 0)},
      {"no background colour", 0, kClNone, 0x00FF00, 0x808080, QColor(), QColor(0, 255, 0)},
  };
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form->Config().Border = c.border;
    Form->Config().BackGround = c.background;
    Form->Config().PixelOn = c.on;
    Form->Config().PixelOff = c.off;
    // A reset of the console takes the LCDs' colours from the settings.
    ASSERT_TRUE(Form->ExecuteAction("DoResetConnection"));
    // Each display in StatusLcds is checked, and the object name in the message tells which one
    // kept an old colour.
    for (TLCDLabel* lcd : Form->Panel().StatusLcds) {
      EXPECT_EQ(lcd->BackGround(), c.wantBackground) << lcd->objectName().toStdString();
      EXPECT_EQ(lcd->PixelOn(), c.wantOn) << lcd->objectName().toStdString();
    }
  }
  // A system colour takes the colour the desktop gives it.
  Form->Config().PixelOn = kClWindowText;
  ASSERT_TRUE(Form->ExecuteAction("DoResetConnection"));
  // The expected colour is read from the palette and not written as a number, because it depends
  // on the desktop the test runs on.
  EXPECT_EQ(Form->Panel().LCDName->PixelOn(), QApplication::palette().color(QPalette::WindowText));
}

TEST_F(MainFormTest, WindowAndStatusPanelAsDesigned) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  EXPECT_EQ(Form->windowTitle(), "Brindlecast");
  EXPECT_EQ(Form->size(), QSize(TMainForm::kDesignWidth, TMainForm::kDesignHeight));
  EXPECT_EQ(Form->StatusPanel->height(), 105);
  // The height is fixed but the width is only a lower bound, so the panel may be wider than the
  // area its controls need.
  EXPECT_GE(Form->StatusPanel->width(), 572);

  // Every control of the status panel: where it sits, its size (empty: the control's own),
  // its cells and its hint.
  struct Case {
    QWidget* control;
    QPoint at;
    QSize size;
    int cells;  // LCDs only
    QString hint;
  };
  // Positions are relative to the status panel. The lamps share the line y = 16, and the displays
  // on the lower line share y = 72.
  const std::vector<Case> cases = {
      {Form->ModCB, {70, 12}, {}, 0, "connect to MOD on Server"},
      {Form->Panel().LEDdenied, {296, 16}, {13, 13}, 0, "denied"},
      {Form->Panel().LEDUser, {320, 16}, {13, 13}, 0, "User"},
      {Form->Panel().LEDAdmin, {344, 16}, {13, 13}, 0, "Administrator"},
      {Form->Panel().LEDConnect, {496, 16}, {13, 13}, 0, "GREEN: Connected / RED: Disconnected"},
      {Form->Panel().LEDUp, {517, 16}, {13, 13}, 0, "GREEN: Access / RED: no Access"},
      {Form->Panel().LCDName, {7, 40}, {482, 24}, 30, "Server Name"},
      {Form->Panel().LCDConn, {495, 41}, {34, 24}, 2, "Connected Users"},
      {Form->Panel().LCDIp, {7, 72}, {242, 24}, 15, "Server IP Address"},
      {Form->Panel().LCDPort, {263, 72}, {82, 24}, 5, "Server Port"},
      {Form->Panel().LCDVote, {359, 72}, {130, 24}, 8, "Voting"},
      {Form->Panel().LCDMaxUser, {495, 72}, {34, 24}, 2, "Maximum Users allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    // The parent is checked first because pos() counts from the parent's corner; under another
    // parent the same numbers would mean another place.
    EXPECT_EQ(c.control->parentWidget(), Form->StatusPanel);
    EXPECT_EQ(c.control->pos(), c.at);
    // A default QSize is -1 by -1 and counts as empty, so the combo box, whose row gives no size,
    // skips this check.
    if (!c.size.isEmpty()) {
      EXPECT_EQ(c.control->size(), c.size);
    }
    // The cast gives null for the lamps and the combo box, so their 0 in the cells column is never
    // compared.
    if (auto* lcd = qobject_cast<TLCDLabel*>(c.control)) {
      EXPECT_EQ(lcd->NoOfChars(), c.cells);
    }
    // A lamp's tooltip goes on with its state in words (see ScreenReaderReadsThePanel).
    EXPECT_EQ(c.control->toolTip().section('\n', 0, 0), c.hint);
  }
  // Connection and access read green or red; the level LEDs are bright or dark green.
  for (TLed* led : {Form->Panel().LEDConnect, Form->Panel().LEDUp})
    EXPECT_EQ(led->ColorOff(), QColor(255, 0, 0));
  // Lit and unlit share one hue and differ only in brightness, 255 against 128 of green, so an
  // unlit level lamp doesn't look like an alarm.
  for (TLed* led : {Form->Panel().LEDdenied, Form->Panel().LEDUser, Form->Panel().LEDAdmin}) {
    EXPECT_EQ(led->ColorOn(), QColor(0, 255, 0));
    EXPECT_EQ(led->ColorOff(), QColor(0, 128, 0));
  }

  const std::vector<std::tuple<QLabel*, QString, QPoint>> captions = {
      {Form->Panel().ConnectToLabel, "Connect to:", {7, 16}},
      {Form->Panel().AuthorizedLabel, "Authorized:", {232, 16}},
      {Form->Panel().ConnStateLabel, "Connection state:", {406, 16}},
  };
  // The captions have no size in the table because only their text and top left corner are fixed.
  for (const auto& [label, text, at] : captions) {
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->pos(), at) << text.toStdString();
  }

  // The hints and labels of the rest of the window.
  const std::vector<std::pair<QWidget*, QString>> hints = {
      {Form->PlayerList->View(), "click user with right Mousebutton to \"kick/Ban/Lookup Name\""},
      {Form->TextMemo,
       "click with right Mousebutton to change textmode (NO TEXT / ALL TEXT / CHAT)"},
      {Form->Bar().SayEdit, "Say something to the Players"},
      {Form->Bar().ExecEdit, "Execute a command on server"},
  };
  for (const auto& [control, hint] : hints)
    EXPECT_EQ(control->toolTip(), hint) << control->objectName().toStdString();
  EXPECT_EQ(Form->Bar().SayLabel->text(), "Say:");
  EXPECT_EQ(Form->Bar().ExecLabel->text(), "Execute:");
  // Only the order from top to bottom is fixed here, each label above its own edit field, so the
  // exact distances may change with font and style.
  EXPECT_LT(Form->Bar().SayLabel->y(), Form->Bar().SayEdit->y());
  EXPECT_LT(Form->Bar().SayEdit->y(), Form->Bar().ExecLabel->y());
  EXPECT_LT(Form->Bar().ExecLabel->y(), Form->Bar().ExecEdit->y());

  const int widths[3] = {380, 100, 50};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Form->Status().Panel(i)->width(), widths[i]) << i;
}

// What a screen reader reads of the panel, before and after the daemon's INIT: each display
// by its name with its caption as value, each lamp by its name with its state.
TEST_F(MainFormTest, ScreenReaderReadsThePanel) {
  // The simulator must run before the profile is written, since the profile needs its port. The
  // form is opened without connecting, so that the state before INIT can be read first.
  StartSim({"--name", "Dust", "--players", "2"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  OpenForm();
  struct Lcd {
    TLCDLabel* lcd;
    QString name;
    QString before;
    QString after;
  };
  // The value is the caption as it stands, padding included: two players are read as a space and a
  // 2.
  const std::vector<Lcd> lcds = {
      {Form->Panel().LCDName, "Server name", "not Connected", "Dust"},
      {Form->Panel().LCDIp, "Address", "", "127.0.0.1"},
      {Form->Panel().LCDPort, "Port", "", "27015"},
      {Form->Panel().LCDVote, "Vote", "", "Disabled"},
      {Form->Panel().LCDConn, "Players", "", " 2"},
      {Form->Panel().LCDMaxUser, "Maximum players", "", "16"},
  };
  struct Led {
    TLed* led;
    QString name;
    bool before;
    bool after;
  };
  // The denied lamp is lit before any connection and goes dark once the admin secret is accepted;
  // the user lamp stays dark throughout.
  const std::vector<Led> leds = {
      {Form->Panel().LEDdenied, "Authorized: denied", true, false},
      {Form->Panel().LEDUser, "Authorized: user", false, false},
      {Form->Panel().LEDAdmin, "Authorized: admin", false, true},
      {Form->Panel().LEDConnect, "Connected", false, true},
      {Form->Panel().LEDUp, "Access", false, true},
  };
  // One check serves both moments, with the flag choosing the column. A failed ASSERT inside
  // leaves only this lambda, not the test, so the steps after the call still run.
  auto check = [&](bool connected) {
    for (const Lcd& c : lcds) {
      SCOPED_TRACE(c.lcd->objectName().toStdString());
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.lcd);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->role(), QAccessible::StaticText);
      EXPECT_EQ(a->text(QAccessible::Name), c.name);
      EXPECT_EQ(a->text(QAccessible::Value), connected ? c.after : c.before);
    }
    for (const Led& c : leds) {
      SCOPED_TRACE(c.led->objectName().toStdString());
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.led);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->role(), QAccessible::Indicator);
      EXPECT_EQ(a->text(QAccessible::Name), c.name);
      EXPECT_EQ(a->state().checked, connected ? c.after : c.before);
    }
  };
  check(false);
  // The player count and the vote state are waited for separately after INIT, and the tick then
  // brings the connection lamp up to date before the second check.
  ConnectAndWaitForInit();
  ASSERT_TRUE(WaitFor([this] { return Form->Panel().LCDConn->Caption() == " 2"; }));
  ASSERT_TRUE(WaitFor([this] { return Form->Panel().LCDVote->Caption() == "Disabled"; }));
  Tick();
  check(true);
}
