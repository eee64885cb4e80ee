// SPDX-License-Identifier: GPL-3.0-or-later
// TMainForm: the console's main window. It owns the daemon client, shows the server's state,
// its players and its text, and runs the operator's commands; its members live in the
// main_form_*.cpp files by concern.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "console/status_bar.h"
#include "console/window_actions.h"
#include "console/window_dialogs.h"
#include "link/hlds.h"
#include "settings/settings_ops.h"

class QComboBox;
class QSplitter;
class QTimer;
class TColorMemo;
class TCommandAvailability;
class TCommandBar;
class TConsoleClearing;
class TConsoleSettings;
class TFrameGate;
class TLogAlerts;
class TLogControl;
class TMacroScripts;
class TPlayerList;
class TProfileList;
class TServerCommands;
class TServersLink;
class TShortcutRouter;
class TStatusPanel;
class TWindowHistory;
class TWindowLink;
class TWindowLook;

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

  // Ends the window as a close does, asking nothing (the program was told to stop: SIGTERM,
  // SIGINT, SIGHUP): the history is written and the last MOD saved; the font and the window
  // size, which are saved only on the operator's Yes, are not.
  void CloseAskingNothing();

  // Hooks for the program: after the start-up sequence, and after every player-list
  // rebuild that showed rows.
  std::function<void()> OnStarted;
  std::function<void()> OnUserListShown;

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
  // The LCDs, lamps and MOD list across the top; ModCB is the panel's MOD list, Profiles
  // what it chooses from.
  TStatusPanel* StatusPanel = nullptr;
  QComboBox* ModCB = nullptr;
  std::unique_ptr<TProfileList> Profiles;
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
  TShortcutRouter* Router = nullptr;
  TFrameGate* FrameGate = nullptr;

  // --- menus and actions (window_actions.*) ---------------------------------------------
  // Every action and menu of the window, with the handlers below.
  TWindowActions* Actions = nullptr;
  TWindowActions::THandlers ActionHandlers();

  // The alerts of the text log, and the committed alerts, the settings object's.
  TLogAlerts* FAlerts = nullptr;
  TAlerts& Alerts();

  // --- the connection (main_form_connection.cpp, window_link.*) ----------------------------
  // Opening the chosen profile, the count of the connections that came up and the
  // reconnection; the server commands and what is available when.
  std::unique_ptr<TWindowLink> FLink;
  TWindowLink& Link() const { return *FLink; }
  TServerCommands* Commands = nullptr;
  std::unique_ptr<TCommandAvailability> Availability;
  // What a lost connection, a reset, the setup and the start-up clear.
  std::unique_ptr<TConsoleClearing> Clearing;
  void FormCreate();
  void HldsConnect();
  void HldsDisconnect();
  void TimerTimer();
  // The Servers window (window_servers.*); a row chosen there moves the window to that
  // profile.
  std::unique_ptr<TServersLink> FServers;
  void ChooseServer(const std::string& profile);

  // --- status panel (main_form_status.cpp) ------------------------------------------------
  void HldsParseMsg(TMsgType MsgType, const TServer& Server);
  // The vote state on its LCD and in the captions of the two vote actions.
  void ShowVoteState(TVoteState Vote);
  // Panel 0 after an INIT that denies access: which daemon refused, and where to mend it.
  QString AccessRefusedText() const;
  void RebuildUserList(const TServer& Server);

  // --- settings and appearance (main_form_settings.cpp) -----------------------------------
  void FormShow();
  void LoadSettings();
  void FormClose();
  void DoSetupExecute();
  void SaveSettings();
  // The setup dialog deleted a profile: the MOD list drops its entry too.
  void SetupModChange(int DeletedIndex);

  // --- the history side (main_form_history.cpp) ------------------------------------------
  // The recorder, its link to the client, the team forwarding, the viewer and the command
  // histories; made once the client is.
  std::unique_ptr<TWindowHistory> FHistory;
  void SetupHistory();

  void BuildListPanel();
  void BuildRouter();
  void CentreOnScreen();

  bool FShowQueued = false;
  bool FClosed = false;
  // The window closes without its questions (CloseAskingNothing).
  bool FAskNothing = false;
  // The setup dialog that is open deleted the profile chosen in the MOD list.
  bool FChosenProfileDeleted = false;
};
