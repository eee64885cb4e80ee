// SPDX-License-Identifier: GPL-3.0-or-later
// TWindowActions: the main window's actions and menus. It makes every action with its name,
// category, caption, key and the handler the window hands it, builds the menu bar, the log's
// popup and the player list's popup entries, and runs an action by name as its menu entry or
// key would.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QActionGroup;
class QKeySequence;
class QMainWindow;
class QMenu;
class TPlayerList;

class TWindowActions : public QObject {
  Q_OBJECT
 public:
  // What each entry does; the window fills them in. An action runs its handler through the
  // program's error guard and only while it is enabled; Find opens the log's find bar as is.
  struct THandlers {
    std::function<void()> Connect, Disconnect, ResetConnection, SaveText, Find, Exit;
    std::function<void()> Setup, SelectFont, ResetSize, ClearHistory, History, Alerts, Servers;
    std::function<void()> PlayerHistory, ChangeMap, KickBan, LoockupIP, StartVote, Refresh;
    std::function<void()> GetStatus, EnableVote, StartServer, StopServer, StopAll;
    std::function<void()> NoText, GetText, Chat, Enable, Disable, Info;
  };

  // Makes the actions (children of window, as its menus are) and builds window's menu bar,
  // the log's popup and the entries of the player list's popup.
  TWindowActions(QMainWindow& window, TPlayerList& playerList, THandlers handlers);

  // Runs the action of that name ("DoConnect", "DoGetText", ...): nothing when it is disabled
  // or there is none. False when nothing ran.
  bool ExecuteAction(const QString& name);
  // Runs the action's handler when the action is enabled; false when it did nothing. Errors
  // propagate to the caller (the entry point's guard reports them).
  bool Execute(QAction* action);
  // Every action, in creation order (the shortcut router's action list).
  const std::vector<QAction*>& List() const { return ActionList; }

  // The menus, set once at construction.
  QMenu* File1 = nullptr;
  QMenu* Options1 = nullptr;
  QMenu* Actions1 = nullptr;
  QMenu* Commands1 = nullptr;
  QMenu* Script1 = nullptr;
  QMenu* Macro1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* Info1 = nullptr;
  QMenu* MemoPM = nullptr;   // the log's popup
  QMenu* Macros1 = nullptr;  // "Macros" of MemoPM
  QMenu* Macros2 = nullptr;  // "Macros" of the player list's popup

  // The actions, set once at construction.
  QAction* DoConnect = nullptr;
  QAction* DoDisconnect = nullptr;
  QAction* DoResetConnection = nullptr;
  QAction* DoSaveText = nullptr;
  QAction* DoFind = nullptr;  // File > Find... (Ctrl+F): the log's find bar
  QAction* DoExit = nullptr;
  QAction* DoSetup = nullptr;
  QAction* DoSelectFont = nullptr;
  QAction* DoResetSize = nullptr;
  QAction* DoChangeMap = nullptr;
  QAction* DoKickBan = nullptr;
  QAction* DoLoockupIP = nullptr;
  QAction* DoStartVote = nullptr;
  QAction* DoRefresh = nullptr;
  QAction* DoGetStatus = nullptr;
  QAction* DoEnableVote = nullptr;
  QAction* DoStartServer = nullptr;
  QAction* DoStopServer = nullptr;
  QAction* DoStopAll = nullptr;
  QAction* DoNoText = nullptr;
  QAction* DoGetText = nullptr;
  QAction* DoChat = nullptr;
  QAction* DoEnable = nullptr;
  QAction* DoDisable = nullptr;
  QAction* DoAlerts = nullptr;
  QAction* DoClearHistory = nullptr;
  // Options > History... and the player-list popup's "History of this player".
  QAction* DoHistory = nullptr;
  QAction* DoPlayerHistory = nullptr;
  QAction* DoServers = nullptr;
  QActionGroup* TextModeGroup = nullptr;

 private:
  void CreateActions(QMainWindow& window, THandlers& handlers);
  void BuildMenus(QMainWindow& window, TPlayerList& playerList, THandlers& handlers);
  QAction* NewAction(QObject* owner, const char* name, const char* category, const QString& caption,
                     std::function<void()> handler, const QKeySequence& shortcut);

  std::vector<QAction*> ActionList;
  std::map<QAction*, std::function<void()>> FHandlers;
};
