// The status panel of the real main window: what the daemon's INIT and UPDATE put on the
// LCDs, LEDs and status bar, the vote texts, and the countdown driven tick by tick.
#include <QLabel>

#include "lcd_label.h"
#include "led.h"
#include "main_form_fixture.h"

using namespace console_test;

namespace {
std::vector<bool> AuthLeds(const TMainForm& f) {
  return {f.LEDdenied->LedOn(), f.LEDUser->LedOn(), f.LEDAdmin->LedOn()};
}
}  // namespace

TEST_F(MainFormTest, InitAndUpdateFillTheDisplays) {
  StartSim({"--name", "Dust & Rust", "--players", "3", "--maps", "de_dust,cs_office"});
  OpenConnected(kAdminSecret);
  EXPECT_EQ(Form->LCDName->Caption(), "Dust & Rust");
  EXPECT_EQ(Form->LCDIp->Caption(), "127.0.0.1");
  EXPECT_EQ(Form->LCDPort->Caption(), "27015");
  EXPECT_EQ(Form->LCDMaxUser->Caption(), "16");
  EXPECT_TRUE(Form->LEDUp->LedOn());
  EXPECT_EQ(AuthLeds(*Form), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Form->StatusPanelText(0), "Connected to Dust & Rust");
  ASSERT_TRUE(WaitFor([this] { return !Form->StatusPanelText(1).isEmpty(); }));
  EXPECT_EQ(Form->StatusPanelText(1), "de_dust");
  EXPECT_EQ(Form->LCDVote->Caption(), "Disabled");
  EXPECT_EQ(Form->DoEnableVote->text(), "Enable Voting");
  EXPECT_EQ(Form->DoStartVote->text(), "Start Vote");
  EXPECT_GT(Form->TimeCounter, 0);
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 3; }));
  EXPECT_EQ(Form->LCDConn->Caption(), " 3");
  Tick();
  EXPECT_TRUE(Form->LEDConnect->LedOn());
  EXPECT_FALSE(Form->StatusPanelText(2).isEmpty());
}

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
    Form.reset();
  }
}

TEST_F(MainFormTest, MarkupAndControlBytesShowAsPlainCharacters) {
  const std::string name = "<b>Big</b> &amp; <i>x</i>\x01";
  StartSim({"--name", QString::fromLatin1(name.c_str())});
  OpenConnected(kAdminSecret);
  EXPECT_EQ(Form->LCDName->Caption(), QString::fromLatin1(name.c_str()));
  EXPECT_EQ(Form->StatusPanelText(0), "Connected to " + QString::fromLatin1(name.c_str()));
  for (QLabel* panel : Form->StatusBarPanels) EXPECT_EQ(panel->textFormat(), Qt::PlainText);
}

TEST_F(MainFormTest, VoteStateSetsItsThreeTexts) {
  struct Case {
    TVoteState vote;
    const char* lcd;
    const char* enableCaption;
    const char* startCaption;
  };
  const std::vector<Case> cases = {
      {vsDisabled, "Disabled", "Enable Voting", "Start Vote"},
      {vsEnabled, "Enabled", "Disable Voting", "Start Vote"},
      {vsRunning, "Running", "Disable Voting", "Stop Vote"},
  };
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  // Until the first UPDATE the two actions keep their design captions.
  EXPECT_EQ(Form->DoEnableVote->text(), "Enable Vote");
  EXPECT_EQ(Form->DoStartVote->text(), "StartVote");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcd);
    TServer s;
    s.Vote = c.vote;
    s.MapName = "crossfire";
    Form->HldsParseMsg(mtUpdate, s);
    EXPECT_EQ(Form->LCDVote->Caption(), c.lcd);
    EXPECT_EQ(Form->DoEnableVote->text(), c.enableCaption);
    EXPECT_EQ(Form->DoStartVote->text(), c.startCaption);
    EXPECT_EQ(Form->StatusPanelText(1), "crossfire");
  }
}

TEST_F(MainFormTest, CountdownStepsOncePerTenTicks) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  TServer s;
  s.ServerTime = 3661;
  Form->HldsParseMsg(mtUpdate, s);
  for (int tick = 1; tick <= 10; ++tick) {
    Tick();
    ASSERT_EQ(Form->StatusPanelText(2), "01:01:01") << "tick " << tick;
  }
  Tick();
  EXPECT_EQ(Form->StatusPanelText(2), "01:01:00");
  // A disconnect-style reset empties the panel; the next tick writes the countdown again.
  Form->ResetStatusBar();
  EXPECT_EQ(Form->StatusPanelText(2), "");
  Tick();
  EXPECT_EQ(Form->StatusPanelText(2), "01:01:00");
  // A time of 0 leaves the panel as it is.
  s.ServerTime = 0;
  Form->HldsParseMsg(mtStatus, s);
  Tick(12);
  EXPECT_EQ(Form->StatusPanelText(2), "01:01:00");
}

TEST(MainFormFormat, CountdownAndTwoCellNumbers) {
  const std::vector<std::pair<int, const char*>> times = {
      {3661, "01:01:01"}, {59, "00:00:59"}, {0, "00:00:00"}, {360000, "100:00:00"}};
  for (const auto& [seconds, text] : times)
    EXPECT_EQ(TMainForm::FormatCountdown(seconds), text) << seconds;
  const std::vector<std::pair<int, const char*>> cells = {
      {8, " 8"}, {32, "32"}, {100, "100"}, {0, " 0"}};
  for (const auto& [value, text] : cells)
    EXPECT_EQ(TMainForm::FormatTwoCells(value), text) << value;
}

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
    Form->ResetLcds(true);
    for (TLCDLabel* lcd : Form->StatusLcds()) {
      EXPECT_EQ(lcd->BackGround(), c.wantBackground) << lcd->objectName().toStdString();
      EXPECT_EQ(lcd->PixelOn(), c.wantOn) << lcd->objectName().toStdString();
    }
  }
  // A system colour takes the colour the desktop gives it.
  Form->Config().PixelOn = kClWindowText;
  Form->ResetLcds(false);
  EXPECT_EQ(Form->LCDName->PixelOn(), QApplication::palette().color(QPalette::WindowText));
}
