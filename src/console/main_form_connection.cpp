// SPDX-License-Identifier: GPL-3.0-or-later
// Connection control: the daemon client's wiring to the window's parts, the connect and
// disconnect notifications, the timer, and a server chosen in the Servers window.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <utility>

#include "console/command_availability.h"
#include "console/console_clearing.h"
#include "console/log_alerts.h"
#include "console/log_control.h"
#include "console/main_form.h"
#include "console/player_list.h"
#include "console/profile_list.h"
#include "console/server_commands.h"
#include "console/status_panel.h"
#include "console/window_history.h"
#include "console/window_link.h"
#include "console/window_servers.h"
#include "core/app_error.h"
#include "history/history_link.h"
#include "widgets/color_memo.h"

using TReset = TConsoleClearing::TResetOption;

void TMainForm::FormCreate() {
  Hlds = new THlds(this);
  connect(Hlds, &THlds::MessageParsed, this,
          [this](TMsgType kind, const TServer& server) { HldsParseMsg(kind, server); });
  TLogControl::TParts log;
  log.Memo = TextMemo;
  log.Hlds = Hlds;
  log.NoText = Actions->DoNoText;
  log.GetText = Actions->DoGetText;
  log.Chat = Actions->DoChat;
  log.SaveText = Actions->DoSaveText;
  log.ChosenProfile = [this] { return Profiles->ChosenName(); };
  log.Status = FStatusBar.get();
  LogControl = new TLogControl(std::move(log), this);
  // The log shows a text before its alerts look at it. Text of a connection closed here that
  // came before its Close goes into the log as well, before the clearing question, and
  // raises no alert.
  connect(Hlds, &THlds::TextReceived, this, [this](const std::string& text, bool log, bool sb) {
    LogControl->ShowText(text, log, sb);
    FAlerts->Text(text);
  });
  connect(Hlds, &THlds::ClosedTextReceived, LogControl, &TLogControl::ShowText);
  connect(Hlds, &THlds::NoticeRaised, LogControl, &TLogControl::ShowNotice);
  // The socket's notifications come straight from the event loop: each runs guarded.
  connect(Hlds, &THlds::LinkConnected, this, [this] { RunGuarded([this] { HldsConnect(); }); });
  connect(Hlds, &THlds::LinkDisconnected, this,
          [this] { RunGuarded([this] { HldsDisconnect(); }); });

  TWindowLink::TParts link;
  link.Hlds = Hlds;
  link.Status = FStatusBar.get();
  link.ChosenProfile = [this] { return Profiles->Chosen(); };
  link.PasswordDlg = [this] { return Dialogs.PasswordDlg; };
  link.Choosing = [this](const TSettings& profile) {
    if (THistoryLink* history = FHistory->Link()) history->SetProfile(profile.ModName);
  };
  // No history keeps a line that holds the access string, from the first line sent.
  link.Opening = [this] { FHistory->ApplyRule(); };
  link.NoProfile = [this] { PlayerList->SetFollowing(false); };
  FLink = std::make_unique<TWindowLink>(std::move(link));

  TServerCommands::TParts commands;
  commands.Hlds = Hlds;
  commands.Players = PlayerList;
  commands.Dialogs = &Dialogs;
  commands.Link = FLink.get();
  commands.History = [this] { return FHistory->Link(); };
  commands.Nameserver = [this] { return Config().Dns; };
  Commands = new TServerCommands(std::move(commands), this);
  connect(Hlds, &THlds::MapListReceived, Commands, &TServerCommands::MapListReceived);
  TConsoleClearing::TParts clearing;
  clearing.Log = LogControl;
  clearing.Link = FLink.get();
  clearing.Hlds = Hlds;
  clearing.Profiles = Profiles.get();
  clearing.Players = PlayerList;
  clearing.CommandBar = CommandBar;
  clearing.Status = FStatusBar.get();
  clearing.Panel = StatusPanel;
  clearing.Config = [this]() -> const TConfig& { return Config(); };
  clearing.ResetConnection = [this] { Actions->Execute(Actions->DoResetConnection); };
  Clearing = std::make_unique<TConsoleClearing>(std::move(clearing));
  Availability = std::make_unique<TCommandAvailability>(TCommandAvailability::TParts{
      Actions, CommandBar, TextMemo, PlayerList, StatusPanel, &Dialogs});
}

void TMainForm::HldsConnect() {
  LogControl->MarkLiveStart();
  FLink->LinkUp();
  // Whatever goes out from here is the console's own doing, not the operator's.
  THistoryLink::TAutomatic automatic(FHistory->Link());
  PlayerList->SetFollowing(true);
  // A new connection starts in "No Text" without telling the daemon.
  LogControl->SetTextModeChecks(Actions->DoNoText);
  Actions->Execute(Actions->DoEnable);
  if (!Hlds->Connected()) return;
  Hlds->SendAuth();
  // Opened again by the console (the timer, Reset Connection) for the same profile: the text
  // the operator asked for before keeps coming.
  if (QAction* mode = LogControl->TextModeToRestore()) Actions->Execute(mode);
}

void TMainForm::HldsDisconnect() {
  FLink->LinkDown();
  FHistory->ConnectionEnded();
  PlayerList->SetFollowing(false);
  LogControl->SetTextModeChecks(nullptr);
  Actions->Execute(Actions->DoDisable);
  Clearing->Reset({TReset::ClearDisplays, TReset::OfferSave});
}

void TMainForm::TimerTimer() {
  if (const std::optional<QString> countdown = StatusPanel->CountdownStep())
    FStatusBar->SetPanel(2, *countdown);
  const bool up = Hlds->Connected();
  StatusPanel->ShowConnected(up);
  if (!up) PlayerList->SetFollowing(false);
  FLink->Tick();
}

// A chosen row: the operator's own choice in the MOD list, then Connect when the console is
// not connected, so that the full console comes up for that server.
void TMainForm::ChooseServer(const std::string& profile) {
  const int index = ModCB->findText(QString::fromLatin1(profile), Qt::MatchExactly);
  if (index < 0) return;
  if (index != ModCB->currentIndex()) {
    ModCB->setCurrentIndex(index);
    Actions->Execute(Actions->DoResetConnection);
  }
  if (!FLink->Reconnect().KeepConnected && !Hlds->Active()) Actions->Execute(Actions->DoConnect);
  FServers->MainLinkChanged();
  raise();
  activateWindow();
}
