// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel: its controls at their places, the daemon's records on the LCDs and LEDs,
// the server-time countdown and the display resets.
#include "console/status_panel.h"

#include <QComboBox>
#include <QLabel>
#include <charconv>

#include "widgets/lcd_label.h"
#include "widgets/led.h"
#include "widgets/tcolor.h"

namespace {

// A child label outside any layout keeps Qt's default size until told otherwise, so adjustSize
// fits it to its text before it is placed. The parent owns the label.
QLabel* Caption(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->adjustSize();
  l->move(x, y);
  return l;
}

// A lamp tells its state in words as well as in colour: in its tooltip and, as a checked
// state under its name, to a screen reader.
struct TLedText {
  const char* Name;
  const char* Hint;
  const char* On;
  const char* Off;
};

// Places one lamp, which the parent owns. SetHint gets the tooltip text with the words for both
// states. redWhenOff is set for the two lamps whose tooltip promises red (LEDConnect, LEDUp); the
// three level lamps keep the widget's own off colour.
TLed* NewLed(QWidget* parent, const char* name, int x, int y, const TLedText& text,
             bool redWhenOff) {
  auto* led = new TLed(parent);
  led->setObjectName(name);
  led->move(x, y);
  led->setAccessibleName(text.Name);
  led->SetHint(text.Hint, text.On, text.Off);
  if (redWhenOff) led->SetColorOff(QColor(255, 0, 0));
  return led;
}

// Gives the panel's LCDs the same dot size and spacing, so they differ only in place, texts and
// number of cells. The grey for unlit dots holds until ResetLcds sets the caller's colours.
TLCDLabel* NewLcd(QWidget* parent, const char* name, int x, int y, int cells, const QString& hint,
                  const QString& spoken) {
  auto* lcd = new TLCDLabel(parent);
  lcd->setObjectName(name);
  lcd->setAccessibleName(spoken);
  lcd->SetPixelSize(2);
  lcd->SetPixelSpacing(1);
  lcd->SetCharSpacing(2);
  lcd->SetLineSpacing(2);
  lcd->SetBorderSpace(1);
  lcd->SetNoOfChars(cells);
  lcd->SetPixelOff(QColor(0xAA, 0xAA, 0xAA));
  lcd->move(x, y);
  lcd->setToolTip(hint);
  return lcd;
}

}  // namespace

TStatusPanel::TStatusPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("StatusPanel");
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Raised);
  setMinimumWidth(572);
  // The controls sit at absolute coordinates with no layout behind them. The fixed height and the
  // minimum width keep them in view; a wider panel only gains empty space on the right.
  setFixedHeight(105);
  resize(572, 105);

  ConnectToLabel = Caption(this, "Connect to:", 7, 16);
  AuthorizedLabel = Caption(this, "Authorized:", 232, 16);
  ConnStateLabel = Caption(this, "Connection state:", 406, 16);

  ModCB = new QComboBox(this);
  ModCB->setObjectName("ModCB");
  ModCB->setEditable(false);
  ModCB->setGeometry(70, 12, 145, 22);
  ModCB->setToolTip("connect to MOD on Server");
  ModCB->setAccessibleName("Profile");
  ConnectToLabel->setBuddy(ModCB);

  LEDdenied = NewLed(this, "LEDdenied", 296, 16,
                     {"Authorized: denied", "denied", "Level granted", "Level not granted"}, false);
  LEDUser = NewLed(this, "LEDUser", 320, 16,
                   {"Authorized: user", "User", "Level granted", "Level not granted"}, false);
  LEDAdmin =
      NewLed(this, "LEDAdmin", 344, 16,
             {"Authorized: admin", "Administrator", "Level granted", "Level not granted"}, false);
  LEDConnect = NewLed(
      this, "LEDConnect", 496, 16,
      {"Connected", "GREEN: Connected / RED: Disconnected", "Now: connected", "Now: disconnected"},
      true);
  LEDUp =
      NewLed(this, "LEDUp", 517, 16,
             {"Access", "GREEN: Access / RED: no Access", "Now: access", "Now: no access"}, true);

  LCDName = NewLcd(this, "LCDName", 7, 40, 30, "Server Name", "Server name");
  LCDConn = NewLcd(this, "LCDConn", 495, 41, 2, "Connected Users", "Players");
  LCDIp = NewLcd(this, "LCDIp", 7, 72, 15, "Server IP Address", "Address");
  LCDPort = NewLcd(this, "LCDPort", 263, 72, 5, "Server Port", "Port");
  LCDVote = NewLcd(this, "LCDVote", 359, 72, 8, "Voting", "Vote");
  LCDMaxUser = NewLcd(this, "LCDMaxUser", 495, 72, 2, "Maximum Users allowed", "Maximum players");
}

// MsgType decides which fields of Server are read; the others are not shown. An INIT leaves
// TimeCounter alone, so a countdown already running goes on until an UPDATE or a STATUS brings a
// new time.
void TStatusPanel::ShowServer(TMsgType MsgType, const TServer& Server) {
  switch (MsgType) {
    case mtInit:
      LCDName->SetCaption(QString::fromLatin1(Server.ServerName));
      LCDIp->SetCaption(QString::fromLatin1(Server.ServerIp));
      LCDPort->SetCaption(QString::number(Server.ServerPort));
      LEDUp->SetLedOn(Server.Up);
      LCDMaxUser->SetCaption(FormatTwoCells(Server.MaxUsers));
      LEDdenied->SetLedOn(false);
      LEDUser->SetLedOn(false);
      LEDAdmin->SetLedOn(false);
      break;
    case mtUpdate:
      LEDUp->SetLedOn(Server.Up);
      ShowVote(Server.Vote);
      // TickCounter is not restarted here, so the first second after a record may be short: with
      // TickCounter at 7, the fourth CountdownStep from now already takes one off.
      TimeCounter = Server.ServerTime;
      break;
    case mtStatus:
      LEDUp->SetLedOn(Server.Up);
      TimeCounter = Server.ServerTime;
      break;
    default:  // the player count comes with the player list
      break;
  }
}

// The longest caption, "Disabled", fills the eight cells of LCDVote exactly. A value outside the
// three cases leaves the caption as it was.
void TStatusPanel::ShowVote(TVoteState Vote) {
  switch (Vote) {
    case vsDisabled:
      LCDVote->SetCaption("Disabled");
      break;
    case vsEnabled:
      LCDVote->SetCaption("Enabled");
      break;
    case vsRunning:
      LCDVote->SetCaption("Running");
      break;
  }
}

// Each lamp is compared with the level by itself, so setting one also clears the others, and a
// level that matches none leaves all three dark.
void TStatusPanel::ShowAuthLevel(TAuthLevel Level) {
  LEDdenied->SetLedOn(Level == alDenied);
  LEDUser->SetLedOn(Level == alUser);
  LEDAdmin->SetLedOn(Level == alAdmin);
}

void TStatusPanel::ShowConnected(bool Up) { LEDConnect->SetLedOn(Up); }

void TStatusPanel::ShowPlayerCount(std::int32_t Count) {
  LCDConn->SetCaption(FormatTwoCells(Count));
}

// The tenth call brings TickCounter to 10 and the eleventh takes the second off, then each tenth
// call after it. From 1 the step that reaches 0 still returns "00:00:00" once; the next returns
// nothing.
std::optional<QString> TStatusPanel::CountdownStep() {
  if (TimeCounter <= 0) return std::nullopt;
  if (TickCounter == 10) {
    --TimeCounter;
    TickCounter = 0;
  }
  // The text is built only when the seconds differ from those it shows. FCountdownSeconds starts
  // at -1, which TimeCounter cannot be at this point, so the first step always builds it.
  if (TimeCounter != FCountdownSeconds) {
    FCountdownSeconds = TimeCounter;
    FCountdownText = FormatCountdown(TimeCounter);
  }
  ++TickCounter;
  return FCountdownText;
}

// Expects zero or more, as CountdownStep passes it. 3725 gives h = 1, m = 62 - 60 = 2 and s = 5,
// so "01:02:05". Hours are not wrapped into days: 360000 gives "100:00:00".
QString TStatusPanel::FormatCountdown(std::int32_t Seconds) {
  const std::int32_t h = Seconds / 3600;
  const std::int32_t m = Seconds / 60 - 60 * h;
  const std::int32_t s = Seconds % 60;
  // Each part in at least two digits: a 0 before a number under ten.
  char text[48];
  // at is the next free place in the buffer. The largest 32-bit value gives "596523:14:07", twelve
  // characters, so the 48 are ample. to_chars writes no closing zero, hence the explicit length at
  // the end.
  char* at = text;
  for (const std::int32_t v : {h, m, s}) {
    if (at != text) *at++ = ':';
    if (v < 10) *at++ = '0';
    at = std::to_chars(at, text + sizeof text, v).ptr;
  }
  return QString::fromLatin1(text, at - text);
}

// Two is the least width, not a limit: 5 gives " 5", 32 gives "32" and 100 gives "100". The cast
// matches the unsigned value that %u expects.
QString TStatusPanel::FormatTwoCells(std::int32_t Value) {
  return QString::asprintf("%2u", static_cast<unsigned>(Value));
}

void TStatusPanel::ResetLeds() {
  LEDdenied->SetLedOn(true);
  LEDUser->SetLedOn(false);
  LEDAdmin->SetLedOn(false);
  LEDConnect->SetLedOn(false);
  LEDUp->SetLedOn(false);
}

void TStatusPanel::ResetLcds(bool Blank, std::int32_t Border, std::int32_t BackGround,
                             std::int32_t PixelOn, std::int32_t PixelOff) {
  for (TLCDLabel* lcd : StatusLcds()) {
    lcd->SetBorderColor(TColorToQColor(Border));
    lcd->SetBackGround(TColorToQColor(BackGround));
    lcd->SetPixelOn(TColorToQColor(PixelOn));
    lcd->SetPixelOff(TColorToQColor(PixelOff));
  }
  // Without Blank only the colours change, and the captions received so far stay.
  if (!Blank) return;
  LCDName->SetCaption("not Connected");
  for (TLCDLabel* lcd : {LCDIp, LCDPort, LCDVote, LCDConn, LCDMaxUser}) lcd->SetCaption(QString());
}

// The LCDs that ResetLcds recolours. One added to the panel must be listed here, and also in the
// blanking loop of ResetLcds, or it keeps its old colours or caption.
std::vector<TLCDLabel*> TStatusPanel::StatusLcds() const {
  return {LCDName, LCDIp, LCDPort, LCDMaxUser, LCDVote, LCDConn};
}
