// SPDX-License-Identifier: GPL-3.0-or-later
// TTestMainForm: the tests' one way into the main window. The window keeps its controls,
// state and operations private and befriends this subclass, which makes the ones the tests
// and the load runs look at or drive public here and nowhere else.
#pragma once

#include "console/main_form.h"
#include "panel_access.h"
#include "player_list_access.h"

class TTestMainForm : public TMainForm {
 public:
  using TMainForm::TMainForm;

  using TMainForm::AccessRefusedText;
  using TMainForm::Alerts;
  using TMainForm::AlertsChanged;
  using TMainForm::ClearUserList;
  using TMainForm::CommandBar;
  using TMainForm::Config;
  using TMainForm::CurrentFont;
  using TMainForm::DefaultFont;
  using TMainForm::Dialogs;
  using TMainForm::FAlertNow;
  using TMainForm::FAlertThrottle;
  using TMainForm::FFontChanged;
  using TMainForm::FHistoryRecorder;
  using TMainForm::FHistoryViewer;
  using TMainForm::FLiveTextFrom;
  using TMainForm::FontFromSettings;
  using TMainForm::FrameGate;
  using TMainForm::FServersNotify;
  using TMainForm::FServersWindow;
  using TMainForm::HistoryRecorder;
  using TMainForm::HistoryViewer;
  using TMainForm::Hlds;
  using TMainForm::HldsParseMsg;
  using TMainForm::HldsText;
  using TMainForm::ListPanel;
  using TMainForm::MemoPanel;
  using TMainForm::ModCB;
  using TMainForm::ModSettings;
  using TMainForm::Notifier;
  using TMainForm::PaneLayout;
  using TMainForm::PlayerList;
  using TMainForm::Reconnect;
  using TMainForm::ResetStatusBar;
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
  using TMainForm::TeamStatus;
  using TMainForm::TextMemo;
  using TMainForm::Timer;
  using TMainForm::TimerTimer;

  // The window's actions and menus.
  TWindowActions& Act() const { return *Actions; }
  // The controls of the status panel and of the command bar.
  TStatusPanelAccess Panel() const { return TStatusPanelAccess(*StatusPanel); }
  TCommandBarAccess Bar() const { return TCommandBarAccess(*CommandBar); }
};
