// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel: the daemon's messages on the LCDs, LEDs and status bar, the server-time
// countdown and the display resets.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <charconv>

#include "console/main_form.h"
#include "history/history_link.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"
#include "widgets/tcolor.h"

void TMainForm::HldsParseMsg(TMsgType MsgType, const TServer& Server) {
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
      ApplyAuthLevel(Server.AuthLevel);
      SetStatusPanel(0, "Connected to " + QString::fromLatin1(Server.ServerName));
      // Refused, the connection would look like one that just has no name yet.
      if (Server.AuthLevel == alDenied) SetStatusPanel(0, AccessRefusedText());
      InstallColorRules(Server);
      break;
    case mtUpdate:
      LEDUp->SetLedOn(Server.Up);
      ShowVoteState(Server.Vote);
      TimeCounter = Server.ServerTime;
      SetStatusPanel(1, QString::fromLatin1(Server.MapName));
      break;
    case mtStatus:
      LEDUp->SetLedOn(Server.Up);
      TimeCounter = Server.ServerTime;
      break;
    case mtUsers:
      if (FHistory) FHistory->SeePlayers(Server);
      RebuildUserList(Server);
      break;
    default:  // text and map lists arrive by their own events
      break;
  }
}

QString TMainForm::AccessRefusedText() const {
  // A profile that keeps no access string asks for it at each Connect: the advice is to type
  // it again there, not to look for it in the setup.
  const int index = ModCB->currentIndex();
  const TModSettings& mods = ModSettings();
  const bool asked = index >= 0 && index < static_cast<int>(mods.size()) &&
                     !mods[static_cast<std::size_t>(index)].SavePassword;
  return QStringLiteral("Access string refused by %1:%2; %3")
      .arg(QString::fromLatin1(Hlds->HLServer()))
      .arg(Hlds->HLport())
      .arg(asked ? QStringLiteral("type it again at Connect")
                 : QStringLiteral("change it in Options > Setup"));
}

// Each action keeps its access key (V, S) in every vote state.
void TMainForm::ShowVoteState(TVoteState Vote) {
  switch (Vote) {
    case vsDisabled:
      LCDVote->SetCaption("Disabled");
      DoEnableVote->setText("Enable &Voting");
      DoStartVote->setText("&Start Vote");
      break;
    case vsEnabled:
      LCDVote->SetCaption("Enabled");
      DoEnableVote->setText("Disable &Voting");
      DoStartVote->setText("&Start Vote");
      break;
    case vsRunning:
      LCDVote->SetCaption("Running");
      DoEnableVote->setText("Disable &Voting");
      DoStartVote->setText("&Stop Vote");
      break;
  }
}

void TMainForm::CountdownStep() {
  if (TimeCounter <= 0) return;
  if (TickCounter == 10) {
    --TimeCounter;
    TickCounter = 0;
  }
  if (TimeCounter != FCountdownSeconds) {
    FCountdownSeconds = TimeCounter;
    FCountdownText = FormatCountdown(TimeCounter);
  }
  SetStatusPanel(2, FCountdownText);
  ++TickCounter;
}

QString TMainForm::FormatCountdown(std::int32_t Seconds) {
  const std::int32_t h = Seconds / 3600;
  const std::int32_t m = Seconds / 60 - 60 * h;
  const std::int32_t s = Seconds % 60;
  // Each part in at least two digits: a 0 before a number under ten.
  char text[48];
  char* at = text;
  for (const std::int32_t v : {h, m, s}) {
    if (at != text) *at++ = ':';
    if (v < 10) *at++ = '0';
    at = std::to_chars(at, text + sizeof text, v).ptr;
  }
  return QString::fromLatin1(text, at - text);
}

QString TMainForm::FormatTwoCells(std::int32_t Value) {
  return QString::asprintf("%2u", static_cast<unsigned>(Value));
}

void TMainForm::SetStatusPanel(int Index, const QString& Text) {
  if (Index < 0 || Index > 2) return;
  StatusBarPanels[Index]->setText(Text);
  // A screen reader says what a panel holds before its text, not a bare value.
  static const char* const names[3] = {"Status", "Map", "Server time"};
  const QString name = names[Index];
  StatusBarPanels[Index]->setAccessibleName(Text.isEmpty() ? name : name + ": " + Text);
}

QString TMainForm::StatusPanelText(int Index) const {
  if (Index < 0 || Index > 2) return {};
  return StatusBarPanels[Index]->text();
}

void TMainForm::ResetStatusBar() {
  SetStatusPanel(0, "Not Connected");
  SetStatusPanel(1, QString());
  SetStatusPanel(2, QString());
}

void TMainForm::ResetLeds() {
  LEDdenied->SetLedOn(true);
  LEDUser->SetLedOn(false);
  LEDAdmin->SetLedOn(false);
  LEDConnect->SetLedOn(false);
  LEDUp->SetLedOn(false);
}

void TMainForm::ResetLcds(bool Blank) {
  ApplyLcdColors(Config().Border, Config().BackGround, Config().PixelOn, Config().PixelOff);
  if (!Blank) return;
  LCDName->SetCaption("not Connected");
  for (TLCDLabel* lcd : {LCDIp, LCDPort, LCDVote, LCDConn, LCDMaxUser}) lcd->SetCaption(QString());
}

std::vector<TLCDLabel*> TMainForm::StatusLcds() const {
  return {LCDName, LCDIp, LCDPort, LCDMaxUser, LCDVote, LCDConn};
}

void TMainForm::ApplyLcdColors(std::int32_t Border, std::int32_t BackGround, std::int32_t PixelOn,
                               std::int32_t PixelOff) {
  for (TLCDLabel* lcd : StatusLcds()) {
    lcd->SetBorderColor(TColorToQColor(Border));
    lcd->SetBackGround(TColorToQColor(BackGround));
    lcd->SetPixelOn(TColorToQColor(PixelOn));
    lcd->SetPixelOff(TColorToQColor(PixelOff));
  }
}
