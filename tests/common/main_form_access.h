// SPDX-License-Identifier: GPL-3.0-or-later
// TTestMainForm: the tests' one way into the main window. The window keeps its controls,
// state and operations private and befriends this subclass, which makes the ones the tests
// and the load runs look at or drive public here and nowhere else.
#pragma once

#include "console/log_alerts.h"
#include "console/log_control.h"
#include "console/main_form.h"
#include "console/window_link.h"
#include "console/window_look.h"
#include "console/window_servers.h"
#include "panel_access.h"
#include "player_list_access.h"
#include "window_history_access.h"

class TTestMainForm : public TMainForm {
 public:
  using TMainForm::TMainForm;

  using TMainForm::AccessRefusedText;
  using TMainForm::Alerts;
  using TMainForm::CommandBar;
  using TMainForm::Config;
  using TMainForm::Dialogs;
  using TMainForm::FrameGate;
  using TMainForm::Hlds;
  using TMainForm::HldsParseMsg;
  using TMainForm::Link;
  using TMainForm::ListPanel;
  using TMainForm::LogControl;
  using TMainForm::Look;
  using TMainForm::MemoPanel;
  using TMainForm::ModCB;
  using TMainForm::ModSettings;
  using TMainForm::PlayerList;
  using TMainForm::ShowVoteState;
  using TMainForm::Splitter;
  using TMainForm::Started;
  using TMainForm::Status;
  using TMainForm::StatusPanel;
  using TMainForm::TextMemo;
  using TMainForm::Timer;
  using TMainForm::TimerTimer;

  // A text of the daemon, as the client hands it to its listeners.
  void HldsText(const std::string& text, bool log, bool sb) const {
    emit Hlds->TextReceived(text, log, sb);
  }
  // The window's actions and menus.
  TWindowActions& Act() const { return *Actions; }
  // The controls of the status panel and of the command bar.
  TStatusPanelAccess Panel() const { return TStatusPanelAccess(*StatusPanel); }
  TCommandBarAccess Bar() const { return TCommandBarAccess(*CommandBar); }
  // The text log's alerts and the Servers window's glue.
  TLogAlerts& LogAlerts() const { return *FAlerts; }
  TServersLink& Servers() const { return *FServers; }
  // The history side: its recorder, viewer and team forwarding.
  TWindowHistory& History() const { return *FHistory; }
};
