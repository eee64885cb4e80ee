// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel on its own, without the window: what each daemon record puts on its LCDs
// and lamps, the countdown tick by tick, and the resets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <optional>

#include "panel_access.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"
#include "widgets/tcolor.h"

namespace {
// A snapshot of the panel, so that one comparison covers what a record changed and what it left
// alone. It is filled by position here and in the expected values, so the order of the members
// matters.
struct TShown {
  QString name, ip, port, maxUsers, vote, players;
  bool up;
  std::vector<bool> levels;  // denied, user, admin
  std::int32_t time;
  bool operator==(const TShown&) const = default;
};

// The connection lamp is left out, since it follows ShowConnected and is checked in a test of its
// own.
TShown Shown(const TStatusPanel& panel) {
  const TStatusPanelAccess a(panel);
  return {a.LCDName->Caption(), a.LCDIp->Caption(),
          a.LCDPort->Caption(), a.LCDMaxUser->Caption(),
          a.LCDVote->Caption(), a.LCDConn->Caption(),
          a.LEDUp->LedOn(),     {a.LEDdenied->LedOn(), a.LEDUser->LedOn(), a.LEDAdmin->LedOn()},
          panel.ServerTime()};
}

// The values differ from the "old" captions and from a time of 0, so a field that reaches the
// panel can be told from one that does not. MaxUsers has a single digit to show the padding to "
// 8".
TServer Record() {
  TServer s;
  s.ServerName = "Dust & Rust";
  s.ServerIp = "10.0.0.7";
  s.ServerPort = 27016;
  s.MaxUsers = 8;
  s.Up = true;
  s.Vote = vsRunning;
  s.ServerTime = 95;
  s.UserCount = 3;
  return s;
}
}  // namespace

// Each type gets the same record, so only the type decides what is taken over. The init record
// carries the time 95 too, yet the panel's time stays 0, and the user count of 3 is shown by none
// of them.
TEST(StatusPanel, EachRecordShowsItsPart) {
  struct Case {
    TMsgType type;
    TShown want;
  };
  // From a panel whose level lamps are all lit, with "old" captions everywhere.
  const std::vector<Case> cases = {
      {mtInit, {"Dust & Rust", "10.0.0.7", "27016", " 8", "old", "old", true, {0, 0, 0}, 0}},
      {mtUpdate, {"old", "old", "old", "old", "Running", "old", true, {1, 1, 1}, 95}},
      {mtStatus, {"old", "old", "old", "old", "old", "old", true, {1, 1, 1}, 95}},
      {mtUsers, {"old", "old", "old", "old", "old", "old", false, {1, 1, 1}, 0}},
      {mtText, {"old", "old", "old", "old", "old", "old", false, {1, 1, 1}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    TStatusPanel panel;
    const TStatusPanelAccess a(panel);
    for (TLCDLabel* lcd : a.StatusLcds) lcd->SetCaption("old");
    // Lit beforehand, because only then does the init row's all-dark result prove that the lamps
    // were switched off.
    for (TLed* led : {a.LEDdenied, a.LEDUser, a.LEDAdmin}) led->SetLedOn(true);
    panel.ShowServer(c.type, Record());
    EXPECT_EQ(Shown(panel), c.want);
  }
}

TEST(StatusPanel, LampsFollowLevelConnectionAndReset) {
  TStatusPanel panel;
  const TStatusPanelAccess a(panel);
  auto levels = [&] {
    return std::vector<bool>{a.LEDdenied->LedOn(), a.LEDUser->LedOn(), a.LEDAdmin->LedOn()};
  };
  // The levels run one after another on the same panel, so each step also checks that the lamp of
  // the level before it goes out.
  const std::vector<std::pair<TAuthLevel, std::vector<bool>>> cases = {
      {alAdmin, {false, false, true}},
      {alUser, {false, true, false}},
      {alDenied, {true, false, false}},
  };
  for (const auto& [level, want] : cases) {
    panel.ShowAuthLevel(level);
    EXPECT_EQ(levels(), want) << int(level);
  }
  // The loop ends on the denied level, which is also what a reset shows. Without going back to
  // admin first, the check after ResetLeds would pass even if the lamps had not changed.
  panel.ShowAuthLevel(alAdmin);
  panel.ShowConnected(true);
  panel.ShowServer(mtStatus, Record());
  EXPECT_TRUE(a.LEDConnect->LedOn());
  EXPECT_TRUE(a.LEDUp->LedOn());
  panel.ResetLeds();
  // A reset does not darken the level lamps: it falls back to denied.
  EXPECT_EQ(levels(), (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(a.LEDConnect->LedOn());
  EXPECT_FALSE(a.LEDUp->LedOn());
  panel.ShowPlayerCount(12);
  EXPECT_EQ(a.LCDConn->Caption(), "12");
}

TEST(StatusPanel, CountdownChangesOnceInTenTicks) {
  TStatusPanel panel;
  EXPECT_EQ(panel.CountdownStep(), std::nullopt);
  panel.SetServerTime(3661);
  // The time of 3661 seconds is 1 hour, 1 minute and 1 second. Ten calls give that same text, and
  // the eleventh is the first to give 3660.
  for (int tick = 1; tick <= 10; ++tick) ASSERT_EQ(panel.CountdownStep(), "01:01:01") << tick;
  EXPECT_EQ(panel.CountdownStep(), "01:01:00");
  EXPECT_EQ(panel.ServerTime(), 3660);
  // A record without a time stops the countdown where it is.
  panel.ShowServer(mtStatus, TServer{});
  EXPECT_EQ(panel.CountdownStep(), std::nullopt);
}

TEST(StatusPanel, CountdownAndTwoCellNumbers) {
  // Hours are not cut to two digits: 360000 seconds are 100 hours. 32949 is 9 * 3600 + 9 * 60 + 9,
  // which checks the leading zero in all three parts.
  const std::vector<std::pair<int, const char*>> times = {{3661, "01:01:01"},
                                                          {59, "00:00:59"},
                                                          {0, "00:00:00"},
                                                          {360000, "100:00:00"},
                                                          {32949, "09:09:09"}};
  for (const auto& [seconds, text] : times)
    EXPECT_EQ(TStatusPanel::FormatCountdown(seconds), text) << seconds;
  // Short numbers are padded on the left with a space, and longer ones such as 100 keep all their
  // digits.
  const std::vector<std::pair<int, const char*>> cells = {
      {8, " 8"}, {32, "32"}, {100, "100"}, {0, " 0"}};
  for (const auto& [value, text] : cells)
    EXPECT_EQ(TStatusPanel::FormatTwoCells(value), text) << value;
}

TEST(StatusPanel, ResetGivesTheLcdsTheirColoursAndBlanksThemOnlyWhenAsked) {
  TStatusPanel panel;
  const TStatusPanelAccess a(panel);
  panel.ShowServer(mtInit, Record());
  // The colours are given as border, background, lit pixel and unlit pixel, with red in the lowest
  // byte: 0x0000FF is expected as QColor(255, 0, 0) and 0x800000 as a blue of 128.
  panel.ResetLcds(false, 0x0000FF, 0x800000, 0x00FF00, 0x808080);
  for (TLCDLabel* lcd : a.StatusLcds) {
    SCOPED_TRACE(lcd->objectName().toStdString());
    EXPECT_EQ(lcd->BorderColor(), QColor(255, 0, 0));
    EXPECT_EQ(lcd->BackGround(), QColor(0, 0, 128));
    EXPECT_EQ(lcd->PixelOn(), QColor(0, 255, 0));
    EXPECT_EQ(lcd->PixelOff(), QColor(128, 128, 128));
  }
  EXPECT_EQ(a.LCDName->Caption(), "Dust & Rust");
  panel.ResetLcds(true, 0, 0, 0, 0);
  // Blanking leaves the name LCD with a text of its own, so it is checked apart from the others,
  // which become empty.
  EXPECT_EQ(a.LCDName->Caption(), "not Connected");
  for (TLCDLabel* lcd : {a.LCDIp, a.LCDPort, a.LCDVote, a.LCDConn, a.LCDMaxUser})
    EXPECT_EQ(lcd->Caption(), "") << lcd->objectName().toStdString();
  EXPECT_EQ(a.LCDName->PixelOn(), QColor(0, 0, 0));
}

TEST(StatusPanel, ModListIsThePanelsOwn) {
  TStatusPanel panel;
  ASSERT_NE(panel.ModList(), nullptr);
  // As a child of the panel the list is deleted with it, so a caller of ModList must neither
  // delete it nor keep the pointer longer than the panel lives.
  EXPECT_EQ(panel.ModList()->parentWidget(), &panel);
  EXPECT_EQ(panel.ModList()->accessibleName(), "Profile");
  // The operator chooses a profile; he does not type one.
  EXPECT_FALSE(panel.ModList()->isEditable());
}
