// SPDX-License-Identifier: GPL-3.0-or-later
// TTestMainForm: the tests' one way into the main window. The window keeps its controls,
// state and operations private and befriends this subclass, which makes the ones the tests
// and the load runs look at or drive public here and nowhere else.
#pragma once

#include "console/main_form.h"
#include "panel_access.h"
#include "player_list_access.h"
#include "window_history_access.h"

class TTestMainForm : public TMainForm {
 public:
  using TMainForm::TMainForm;

  using TMainForm::AccessRefusedText;
  using TMainForm::Actions1;
  using TMainForm::Alerts;
  using TMainForm::AlertsChanged;
  using TMainForm::ClearUserList;
  using TMainForm::CommandBar;
  using TMainForm::Commands1;
  using TMainForm::Config;
  using TMainForm::CurrentFont;
  using TMainForm::DefaultFont;
  using TMainForm::Dialogs;
  using TMainForm::DoAlerts;
  using TMainForm::DoChangeMap;
  using TMainForm::DoChat;
  using TMainForm::DoClearHistory;
  using TMainForm::DoConnect;
  using TMainForm::DoDisconnect;
  using TMainForm::DoEnableVote;
  using TMainForm::DoExit;
  using TMainForm::DoFind;
  using TMainForm::DoGetStatus;
  using TMainForm::DoGetText;
  using TMainForm::DoHistory;
  using TMainForm::DoKickBan;
  using TMainForm::DoLoockupIP;
  using TMainForm::DoNoText;
  using TMainForm::DoPlayerHistory;
  using TMainForm::DoRefresh;
  using TMainForm::DoResetConnection;
  using TMainForm::DoResetSize;
  using TMainForm::DoSaveText;
  using TMainForm::DoSelectFont;
  using TMainForm::DoServers;
  using TMainForm::DoSetup;
  using TMainForm::DoStartServer;
  using TMainForm::DoStartVote;
  using TMainForm::DoStopAll;
  using TMainForm::DoStopServer;
  using TMainForm::Execute;
  using TMainForm::FAlertNow;
  using TMainForm::FAlertThrottle;
  using TMainForm::FFontChanged;
  using TMainForm::File1;
  using TMainForm::FLiveTextFrom;
  using TMainForm::FontFromSettings;
  using TMainForm::FrameGate;
  using TMainForm::FServersNotify;
  using TMainForm::FServersWindow;
  using TMainForm::Help1;
  using TMainForm::Hlds;
  using TMainForm::HldsParseMsg;
  using TMainForm::HldsText;
  using TMainForm::Info1;
  using TMainForm::ListPanel;
  using TMainForm::Macro1;
  using TMainForm::Macros1;
  using TMainForm::Macros2;
  using TMainForm::MemoPanel;
  using TMainForm::MemoPM;
  using TMainForm::ModCB;
  using TMainForm::ModSettings;
  using TMainForm::Notifier;
  using TMainForm::Options1;
  using TMainForm::PaneLayout;
  using TMainForm::PlayerList;
  using TMainForm::Reconnect;
  using TMainForm::ResetStatusBar;
  using TMainForm::Script1;
  using TMainForm::ServersProfilesChanged;
  using TMainForm::ServersWindow;
  using TMainForm::SetStatusPanel;
  using TMainForm::ShowVoteState;
  using TMainForm::Splitter;
  using TMainForm::SplitterMinSize;
  using TMainForm::Started;
  using TMainForm::StatusBarPanels;
  using TMainForm::StatusPanel;
  using TMainForm::StatusPanelText;
  using TMainForm::TextMemo;
  using TMainForm::Timer;
  using TMainForm::TimerTimer;

  // The controls of the status panel and of the command bar.
  TStatusPanelAccess Panel() const { return TStatusPanelAccess(*StatusPanel); }
  TCommandBarAccess Bar() const { return TCommandBarAccess(*CommandBar); }
  // The history side: its recorder, viewer and team forwarding.
  TWindowHistory& History() const { return *FHistory; }
};
