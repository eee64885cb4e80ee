// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's actions, its menu bar and its popups.
#include "console/window_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "console/player_list.h"
#include "core/app_error.h"

// The order matters: BuildMenus puts into the menus the actions that CreateActions stores in the
// fields. Both move functions out of handlers, the constructor's own copy, so each member can be
// handed on only once. The window is the parent and deletes this object with it.
TWindowActions::TWindowActions(QMainWindow& window, TPlayerList& playerList, THandlers handlers)
    : QObject(&window) {
  setObjectName("WindowActions");
  CreateActions(window, handlers);
  BuildMenus(window, playerList, handlers);
}

// Creates an action owned by owner and registers it twice: in FHandlers, where a click and Execute
// find the same function, and in ActionList, which ExecuteAction searches by name.
QAction* TWindowActions::NewAction(QObject* owner, const char* name, const char* category,
                                   const QString& caption, std::function<void()> handler,
                                   const QKeySequence& shortcut) {
  auto* a = new QAction(caption, owner);
  a->setObjectName(name);
  a->setProperty("Category", QString::fromLatin1(category));
  if (!shortcut.isEmpty()) {
    a->setShortcut(shortcut);
    // The router decides which entry a key reaches; Qt only shows the key in the menus.
    a->setShortcutContext(Qt::WidgetShortcut);
  }
  FHandlers[a] = std::move(handler);
  // With this as the context, the connection ends when this object is destroyed, so the lambda
  // cannot reach a dead FHandlers.
  connect(a, &QAction::triggered, this, [this, a] {
    RunGuarded([this, a] {
      if (a->isEnabled()) FHandlers[a]();
    });
  });
  ActionList.push_back(a);
  return a;
}

// Finds only what NewAction made, by exact object name. "DoFind" and "Info1" are created by their
// menus, are not in ActionList and give false.
bool TWindowActions::ExecuteAction(const QString& name) {
  for (QAction* action : ActionList)
    if (action->objectName() == name) return Execute(action);
  return false;
}

// Calls the handler directly rather than triggering the action: the check mark of a text mode does
// not move by this call, and an exception reaches the caller instead of RunGuarded. True says that
// the handler was called, not that it achieved anything.
bool TWindowActions::Execute(QAction* action) {
  if (!action || !action->isEnabled()) return false;
  // Looks up with find, because operator[] would add an empty entry for an action that was not
  // made by NewAction.
  auto it = FHandlers.find(action);
  if (it == FHandlers.end() || !it->second) return false;
  it->second();
  return true;
}

void TWindowActions::CreateActions(QMainWindow& window, THandlers& handlers) {
  // Every action: its field, category, caption, handler and key. Each caption carries its
  // access key ("&"), none shared within a menu; the visible texts are the captions without it.
  using H = THandlers;
  using W = TWindowActions;
  // Field and Handler are pointers to members, so one row names both where the action is stored
  // and which function it runs. A new action needs its field, its THandlers member and a row here.
  struct TActionDef {
    QAction* TWindowActions::*Field;
    const char* Name;
    const char* Category;
    const char* Caption;
    std::function<void()> THandlers::*Handler;
    const char* Key;
  };
  // The table holds no state of a window, so it can be static. DoStartVote and DoRefresh share
  // Ctrl+S: Actions1 lists both, StartVote first, but the player list's popup gets only DoRefresh,
  // so the result depends on which menu is searched first.
  static const TActionDef defs[] = {
      {&W::DoConnect, "DoConnect", "File", "&Connect", &H::Connect, ""},
      {&W::DoDisconnect, "DoDisconnect", "File", "&Disconnect", &H::Disconnect, ""},
      {&W::DoResetConnection, "DoResetConnection", "File", "&Reset Connection", &H::ResetConnection,
       ""},
      {&W::DoSaveText, "DoSaveText", "File", "&Save Text", &H::SaveText, ""},
      {&W::DoExit, "DoExit", "File", "E&xit", &H::Exit, "Ctrl+Q"},
      {&W::DoSetup, "DoSetup", "Options", "&Setup", &H::Setup, "Ctrl+O"},
      {&W::DoSelectFont, "DoSelectFont", "Options", "Select &Font", &H::SelectFont, ""},
      {&W::DoResetSize, "DoResetSize", "Options", "&Reset Size", &H::ResetSize, ""},
      {&W::DoClearHistory, "DoClearHistory", "Options", "&Clear History", &H::ClearHistory, ""},
      {&W::DoHistory, "DoHistory", "Options", "&History...", &H::History, ""},
      {&W::DoPlayerHistory, "DoPlayerHistory", "Actions", "&History of this player",
       &H::PlayerHistory, ""},
      {&W::DoChangeMap, "DoChangeMap", "Actions", "&Change Map", &H::ChangeMap, "Ctrl+M"},
      {&W::DoKickBan, "DoKickBan", "Actions", "&Kick/Ban User", &H::KickBan, "Ctrl+K"},
      {&W::DoLoockupIP, "DoLoockupIP", "Actions", "&Loockup IP", &H::LoockupIP, "Ctrl+L"},
      {&W::DoStartVote, "DoStartVote", "Actions", "&StartVote", &H::StartVote, "Ctrl+S"},
      {&W::DoRefresh, "DoRefresh", "Actions", "&Refresh List", &H::Refresh, "Ctrl+S"},
      {&W::DoGetStatus, "DoGetStatus", "Commands", "&Get Status", &H::GetStatus, "Ctrl+G"},
      {&W::DoEnableVote, "DoEnableVote", "Commands", "Enable &Vote", &H::EnableVote, "Ctrl+E"},
      {&W::DoStartServer, "DoStartServer", "Commands", "S&tart Server", &H::StartServer, ""},
      {&W::DoStopServer, "DoStopServer", "Commands", "Sto&p Server", &H::StopServer, ""},
      {&W::DoStopAll, "DoStopAll", "Commands", "Stop &All", &H::StopAll, ""},
      {&W::DoNoText, "DoNoText", "Text", "&No Text", &H::NoText, ""},
      {&W::DoGetText, "DoGetText", "Text", "&Get Text", &H::GetText, ""},
      {&W::DoChat, "DoChat", "Text", "&Chat", &H::Chat, ""},
      // Code-only: no menu entry, no key.
      {&W::DoEnable, "DoEnable", "", "DoEnable", &H::Enable, ""},
      {&W::DoDisable, "DoDisable", "", "DoDisable", &H::Disable, ""},
      {&W::DoAlerts, "DoAlerts", "Options", "&Alerts...", &H::Alerts, ""},
      {&W::DoServers, "DoServers", "Options", "Ser&vers...", &H::Servers, "Ctrl+Shift+S"},
  };
  // The order of the rows becomes the order of ActionList. The handler is moved out of handlers,
  // so two rows must not name the same member: the second would get a moved-from function.
  for (const TActionDef& d : defs)
    this->*d.Field =
        NewAction(&window, d.Name, d.Category, d.Caption, std::move(handlers.*d.Handler),
                  QKeySequence(QString::fromLatin1(d.Key)));
  // ExclusiveOptional allows at most one text mode to be checked and lets the operator uncheck it
  // again, leaving none. Plain exclusive would keep the last one checked.
  TextModeGroup = new QActionGroup(&window);
  TextModeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // Must follow the loop above, which fills these three fields.
  for (QAction* a : {DoNoText, DoGetText, DoChat}) {
    a->setCheckable(true);
    TextModeGroup->addAction(a);
  }
}

// A menu only refers to an action, so one action can stand in several: disabling DoKickBan greys
// it in Actions1 and in the player list's popup alike. DoNoText, DoGetText and DoChat appear in
// MemoPM but in no menu of the bar.
void TWindowActions::BuildMenus(QMainWindow& window, TPlayerList& playerList, THandlers& handlers) {
  QMenuBar* bar = window.menuBar();
  File1 = bar->addMenu("&File");
  File1->setObjectName("File1");
  File1->addAction(DoConnect);
  File1->addAction(DoDisconnect);
  File1->addAction(DoResetConnection);
  File1->addAction(DoSaveText);
  // The log's find bar, otherwise reached only by its key from inside the log.
  File1->addSeparator();
  // Made by the menu itself, so it has no entry in FHandlers or ActionList. Its key keeps Qt's
  // default window-wide context, unlike the keys that NewAction sets.
  DoFind = File1->addAction("&Find...");
  DoFind->setObjectName("DoFind");
  DoFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(DoFind, &QAction::triggered, this, std::move(handlers.Find));
  File1->addSeparator();
  File1->addAction(DoExit);

  Options1 = bar->addMenu("&Options");
  Options1->setObjectName("Options1");
  Options1->addAction(DoSetup);
  Options1->addAction(DoSelectFont);
  Options1->addAction(DoResetSize);
  Options1->addSeparator();
  Options1->addAction(DoAlerts);
  Options1->addAction(DoClearHistory);
  Options1->addSeparator();
  Options1->addAction(DoHistory);
  Options1->addSeparator();
  Options1->addAction(DoServers);

  Actions1 = bar->addMenu("&Actions");
  Actions1->setObjectName("Actions1");
  Actions1->addAction(DoChangeMap);
  Actions1->addAction(DoKickBan);
  Actions1->addAction(DoLoockupIP);
  Actions1->addAction(DoStartVote);
  Actions1->addSeparator();
  Actions1->addAction(DoRefresh);

  Commands1 = bar->addMenu("&Commands");
  Commands1->setObjectName("Commands1");
  Commands1->addAction(DoGetStatus);
  Commands1->addAction(DoEnableVote);
  Commands1->addAction(DoStartServer);
  Commands1->addAction(DoStopServer);
  Commands1->addAction(DoStopAll);

  // Script1 and Macro1, like Macros1 below, get no entries here; the fields keep them reachable.
  Script1 = bar->addMenu("&Script");
  Script1->setObjectName("Script1");
  Macro1 = bar->addMenu("Say &Macros");
  Macro1->setObjectName("Macro1");

  Help1 = bar->addMenu("&Help");
  Help1->setObjectName("Help1");
  Info1 = Help1->addAction("&Info");
  Info1->setObjectName("Info1");
  // Info1 does not go through NewAction, so its RunGuarded call is made here. The lambda owns the
  // moved handler for as long as the connection lasts.
  connect(Info1, &QAction::triggered, this,
          [info = std::move(handlers.Info)] { RunGuarded(info); });

  // A popup that belongs to no menu bar; the window is its parent and deletes it.
  MemoPM = new QMenu(&window);
  MemoPM->setObjectName("MemoPM");
  MemoPM->addAction(DoNoText);
  MemoPM->addAction(DoGetText);
  MemoPM->addAction(DoChat);
  // Marks the entry as the default, which Qt usually draws in bold. It neither checks nor runs
  // DoNoText.
  MemoPM->setDefaultAction(DoNoText);
  Macros1 = MemoPM->addMenu("&Macros");
  Macros1->setObjectName("Macros1");

  // The player list builds its own popup around these shared actions, and Macros2 keeps the menu
  // it returns. DoPlayerHistory is offered only here, not in the menu bar.
  Macros2 = playerList.BuildPopup({DoKickBan, DoLoockupIP, DoRefresh, DoPlayerHistory});
}
