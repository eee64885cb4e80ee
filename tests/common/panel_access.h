// SPDX-License-Identifier: GPL-3.0-or-later
// TStatusPanelAccess and TCommandBarAccess: the tests' way to the controls of the main
// window's status panel and command bar. Both widgets keep their controls private and
// befriend these classes, which hand them over:
//   TStatusPanelAccess(panel).LCDName->Caption()
//   form.Bar().SayEdit->setText("hello")
#pragma once

#include <vector>

#include "console/command_bar.h"
#include "console/status_panel.h"

class TStatusPanelAccess {
 public:
  explicit TStatusPanelAccess(const TStatusPanel& p)
      : ConnectToLabel(p.ConnectToLabel),
        AuthorizedLabel(p.AuthorizedLabel),
        ConnStateLabel(p.ConnStateLabel),
        ModCB(p.ModCB),
        LEDdenied(p.LEDdenied),
        LEDUser(p.LEDUser),
        LEDAdmin(p.LEDAdmin),
        LEDConnect(p.LEDConnect),
        LEDUp(p.LEDUp),
        LCDName(p.LCDName),
        LCDConn(p.LCDConn),
        LCDIp(p.LCDIp),
        LCDPort(p.LCDPort),
        LCDVote(p.LCDVote),
        LCDMaxUser(p.LCDMaxUser),
        StatusLcds(p.StatusLcds()) {}

  QLabel* const ConnectToLabel;
  QLabel* const AuthorizedLabel;
  QLabel* const ConnStateLabel;
  QComboBox* const ModCB;
  TLed* const LEDdenied;
  TLed* const LEDUser;
  TLed* const LEDAdmin;
  TLed* const LEDConnect;
  TLed* const LEDUp;
  TLCDLabel* const LCDName;
  TLCDLabel* const LCDConn;
  TLCDLabel* const LCDIp;
  TLCDLabel* const LCDPort;
  TLCDLabel* const LCDVote;
  TLCDLabel* const LCDMaxUser;
  // Every LCD, in the order their colours are set.
  const std::vector<TLCDLabel*> StatusLcds;
};

class TCommandBarAccess {
 public:
  explicit TCommandBarAccess(const TCommandBar& b)
      : SayLabel(b.SayLabel),
        SayEdit(b.SayEdit),
        ExecLabel(b.ExecLabel),
        ExecEdit(b.ExecEdit),
        SayHistory(b.SayHistory),
        ExecHistory(b.ExecHistory) {}

  QLabel* const SayLabel;
  QLineEdit* const SayEdit;
  QLabel* const ExecLabel;
  QLineEdit* const ExecEdit;
  TLineHistory* const SayHistory;
  TLineHistory* const ExecHistory;
};
