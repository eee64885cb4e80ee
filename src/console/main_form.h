// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm: the console's main window. It owns the daemon client, shows the server's state,
// its players and its text, and runs the operator's commands; its members live in the
// main_form_*.cpp files by concern.
#pragma once

#include <QFlags>
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/command_bar.h"
#include "console/status_bar.h"
#include "console/window_actions.h"
#include "console/window_dialogs.h"
#include "link/hlds.h"
#include "link/reconnect_policy.h"
#include "settings/settings_ops.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class TColorMemo;
class TCommandBar;
class TStatusPanel;
class TDnsQuery;
class TShortcutRouter;
class TFrameGate;
class TMacroScripts;
class TLogAlerts;
class TServersLink;
class THistoryForwarder;
class TWindowHistory;
class TConsoleSettings;
class TPlayerList;
class TWindowLook;
class TLogControl;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kDesignWidth = 596;
  static constexpr int kDesignHeight = 590;
  static constexpr int kListDesignHeight = 224;

  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Hands the dialogs to the window (program start, after the window exists); the macros and
  // scripts are set up with theirs. A setup dialog given here edits the window's settings.
  void SetDialogs(const TDialogs& dialogs);
  // Creates every dialog of the program in its fixed order, owned by the window, and hands
  // them over with SetDialogs.
  void CreateDialogs();

  // Runs the window's action of that name ("DoConnect", "DoGetText", ...) as its menu entry
  // or key would: nothing when it is disabled or there is none. False when nothing ran.
  bool ExecuteAction(const QString& name);

  // Keeps the audit trail of the commands sent and the history of the players seen in this
  // database (program start, before the window shows). Without it nothing is recorded; a
  // database that cannot be kept is told once after start-up and the console goes on.
  void UseHistory(const std::string& file);
  // Keeps no history file at all for this run (--no-history): nothing of the session is
  // recorded, the Say and Execute lines are walked for this session only, and the viewer
  // says that this console keeps no history.
  void KeepNoHistory();
  // Forwards the history to the team's database when one is set (Options > History...,
  // "Team database"), anew after each save there; the status bar tells when the database is
  // lost and when it is back.
  void StartTeamForwarding();
  THistoryForwarder* TeamForwarder();

  // Ends the window as a close does, asking nothing (the program was told to stop: SIGTERM,
  // SIGINT, SIGHUP): the history is written and the last MOD saved; the font and the window
  // size, which are saved only on the operator's Yes, are not.
  void CloseAskingNothing();

  // Hooks for the program: after the start-up sequence, and after every player-list
  // rebuild that showed rows.
  std::function<void()> OnStarted;
  std::function<void()> OnUserListShown;

  // What ResetConsole does besides clearing the console.
  enum class TResetOption {
    ClearDisplays = 0x1,
    RefillProfiles = 0x2,
    ResetConnection = 0x4,
    OfferSave = 0x8,
  };
  Q_DECLARE_FLAGS(TResetOptions, TResetOption)
  // What ClearConsole clears.
  enum class TClearOption {
    OfferSave = 0x1,
    ClearDisplays = 0x2,
    ClearProfiles = 0x4,
  };
  Q_DECLARE_FLAGS(TClearOptions, TClearOption)

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The tests' one way in: a subclass that makes the members below public for them
  // (tests/common/main_form_access.h).
  friend class TTestMainForm;

  TDialogs Dialogs;
  // Say macros and server scripts with their menus.
  TMacroScripts* MacroScripts = nullptr;

  // The one daemon client; owned by the window.
  THlds* Hlds = nullptr;

  // The committed settings of the whole run, the window's own from its construction; the
  // dialogs commit to them, the macro and script menus follow them.
  TConsoleSettings* FSettings;
  TConfig& Config();
  TModSettings& ModSettings();
  const TModSettings& ModSettings() const;

  // --- run-time state --------------------------------------------------------------------
  // Set once the start-up sequence has run (FormShow) to its end.
  bool Started = false;
  // Set as the start-up sequence begins: from then on a close runs the close sequence, also
  // after an error ended the start-up early.
  bool FStartBegun = false;
  // The font, the window size and the panes; the log's text mode and Save Text.
  TWindowLook* Look = nullptr;
  TLogControl* LogControl = nullptr;

  // --- controls --------------------------------------------------------------------------
  // The LCDs, lamps and MOD list across the top; ModCB is the panel's MOD list.
  TStatusPanel* StatusPanel = nullptr;
  QComboBox* ModCB = nullptr;
  QWidget* ListPanel = nullptr;
  QSplitter* Splitter = nullptr;
  QWidget* MemoPanel = nullptr;
  // The player list with its paused bar and row popup (ListViewPanel, the splitter's upper
  // pane).
  TPlayerList* PlayerList = nullptr;
  TColorMemo* TextMemo = nullptr;
  // The Say and Execute lines with their walkable histories.
  TCommandBar* CommandBar = nullptr;
  // The three panels of the status bar.
  std::unique_ptr<TStatusBar> FStatusBar;
  TStatusBar& Status() const { return *FStatusBar; }
  // The 100 ms tick; tests stop it and call TimerTimer themselves.
  QTimer* Timer = nullptr;
  TDnsQuery* Dns = nullptr;
  TShortcutRouter* Router = nullptr;
  TFrameGate* FrameGate = nullptr;

  // --- menus and actions (window_actions.*) ---------------------------------------------
  // Every action and menu of the window, with the handlers below.
  TWindowActions* Actions = nullptr;
  TWindowActions::THandlers ActionHandlers();

  // --- alerts of the text log (main_form_alerts.cpp, log_alerts.h) -----------------------
  // The committed alerts, the settings object's.
  TAlerts& Alerts();
  TLogAlerts* FAlerts = nullptr;
  // Options > Alerts...: the dialog edits the list, the log's alerts commit it.
  void DoAlertsExecute();

  // --- staying connected (main_form_reconnect.cpp) ---------------------------------------
  // The single automatic reconnection, and with the profile's KeepReconnecting on the
  // attempts after it (2, 4, 8, ... up to 60 s), until it is up, Disconnect, or another
  // profile.
  TReconnectPolicy FReconnect;
  TReconnectPolicy& Reconnect() { return FReconnect; }
  // Status panel 0 says why the last attempt failed and when the next comes.
  bool FRetryShown = false;
  bool ProfileKeepsReconnecting();
  // The timer's part: plans, shows and starts the repeated attempts.
  void RetryStep();
  void StopRetrying();

  // --- connection control (main_form_connection.cpp) --------------------------------------
  void FormCreate();
  void FillProfiles();
  void SelectProfile(int Index);
  void ReloadProfiles(int Index);
  void ConnectToProfile();
  std::string AskPassword();
  std::string StoredAccessString(const TSettings& Profile);
  void HldsConnect();
  void HldsDisconnect();
  // Counts the connections that came up. A modal question or dialog keeps the count it was
  // opened with: when its answer comes the connection it belongs to may be gone and a later
  // one up, which the answer must not touch.
  std::uint64_t FLinkSerial = 0;
  // A connection came up and its end has not been told yet.
  bool FLinkOpen = false;
  // Whether the connection of that count is still the one up (or none came up since).
  bool SameLink(std::uint64_t serial) const { return serial == FLinkSerial; }
  void DoConnectExecute();
  void DoDisconnectExecute();
  void DoResetConnectionExecute();
  void ResetConsole(TResetOptions Options);
  void TimerTimer();

  // --- status panel (main_form_status.cpp) ------------------------------------------------
  void HldsParseMsg(TMsgType MsgType, const TServer& Server);
  // The vote state on its LCD and in the captions of the two vote actions.
  void ShowVoteState(TVoteState Vote);
  // Panel 0 after an INIT that denies access: which daemon refused, and where to mend it.
  QString AccessRefusedText() const;
  void SetStatusPanel(int Index, const QString& Text) { FStatusBar->SetPanel(Index, Text); }

  // --- player list (main_form_players.cpp) ------------------------------------------------
  void RebuildUserList(const TServer& Server);
  // Removes every row (the console is cleared).
  void ClearUserList();

  // --- server text log (main_form_log.cpp) ------------------------------------------------
  void HldsText(const std::string& Msg, bool Log, bool Sb);
  // Text of a connection closed here that was received before its Close: into the log and
  // onto the status bar as HldsText puts it, before the clearing question, and nothing else.
  void HldsClosedText(const std::string& Msg, bool Log, bool Sb);
  // A notice of the server link (a line too long to keep was dropped): on the status bar and
  // in the log.
  void HldsNotice(const std::string& Msg);
  void InstallColorRules(const TServer& Server);
  void DoNoTextExecute();
  void DoGetTextExecute();
  void DoChatExecute();
  void DoSaveTextExecute();
  void ClearConsole(TClearOptions Options);

  // --- command availability (main_form_availability.cpp) -----------------------------------
  void DoEnableExecute();
  void DoDisableExecute();
  void ApplyAuthLevel(TAuthLevel Level);
  static void SetMenuEnabled(QMenu* menu, bool on);

  // --- player and server actions (main_form_actions.cpp) ----------------------------------
  void DoKickBanExecute();
  void DoLoockupIPExecute();
  void DnsRequestDone(int Error);
  void DoChangeMapExecute();
  void HldsMapList(const std::vector<std::string>& MapList);
  void DoStartVoteExecute();
  void DoEnableVoteExecute();
  void DoRefreshExecute();
  void DoGetStatusExecute();
  void DoStartServerExecute();
  void DoStopServerExecute();
  void DoStopAllExecute();
  void Info1Click();
  void DoExitExecute();

  // --- settings and appearance (main_form_settings.cpp) -----------------------------------
  void FormShow();
  void LoadSettings();
  void FormClose();
  void DoSetupExecute();
  void SaveSettings();
  // The setup dialog deleted a profile: the MOD list drops its entry too.
  void SetupModChange(int DeletedIndex);
  void DoSelectFontExecute();
  void DoResetSizeExecute();

  // --- the history side (main_form_history.cpp) ------------------------------------------
  // The recorder, its link to the client, the team forwarding, the viewer and the command
  // histories; made once the client is.
  std::unique_ptr<TWindowHistory> FHistory;
  void SetupHistory();
  // Enter in a line of the command bar: the line goes to the daemon and the history keeps it.
  void SendCommand(TCommandBar::TLine Line, const std::string& Text);
  // The MOD profile chosen in the list; nullptr while none is.
  const TSettings* ChosenProfile() const;
  std::string ChosenProfileName() const;
  void DoHistoryExecute();
  void DoPlayerHistoryExecute();
  void DoClearHistoryExecute();

  void BuildListPanel();
  void BuildRouter();
  void CentreOnScreen();

  QString FLookupAddress;  // the address of the player of the running name lookup
  bool FShowQueued = false;
  bool FClosed = false;
  // The window closes without its questions (CloseAskingNothing).
  bool FAskNothing = false;
  // The setup dialog that is open deleted the profile chosen in the MOD list.
  bool FChosenProfileDeleted = false;
  // Access strings typed in this run for profiles whose stored one cannot be opened.
  std::map<std::string, std::string> FTypedAccess;

  // --- the Servers window (main_form_servers.cpp, window_servers.h) ----------------------
  std::unique_ptr<TServersLink> FServers;
  void DoServersExecute();
  // A row was chosen: the main window moves to that profile.
  void ChooseServer(const std::string& profile);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TMainForm::TResetOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMainForm::TClearOptions)
