// SPDX-License-Identifier: GPL-3.0-or-later
// The window's actions on their own, on a bare main window: each runs the handler it was
// handed, by name or from its entry, only while enabled; a handler's error reaches the caller
// of Execute and is reported when the entry was chosen; the menus and popups get their entries.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <stdexcept>

#include "console/player_list.h"
#include "console/window_actions.h"
#include "core/app_error.h"

namespace {
using H = TWindowActions::THandlers;
struct TEntry {
  const char* Name;
  std::function<void()> H::*Handler;
};
// Every action reached by name, in creation order, with the handler it must run.
const TEntry kEntries[] = {
    {"DoConnect", &H::Connect},
    {"DoDisconnect", &H::Disconnect},
    {"DoResetConnection", &H::ResetConnection},
    {"DoSaveText", &H::SaveText},
    {"DoExit", &H::Exit},
    {"DoSetup", &H::Setup},
    {"DoSelectFont", &H::SelectFont},
    {"DoResetSize", &H::ResetSize},
    {"DoClearHistory", &H::ClearHistory},
    {"DoHistory", &H::History},
    {"DoPlayerHistory", &H::PlayerHistory},
    {"DoChangeMap", &H::ChangeMap},
    {"DoKickBan", &H::KickBan},
    {"DoLoockupIP", &H::LoockupIP},
    {"DoStartVote", &H::StartVote},
    {"DoRefresh", &H::Refresh},
    {"DoGetStatus", &H::GetStatus},
    {"DoEnableVote", &H::EnableVote},
    {"DoStartServer", &H::StartServer},
    {"DoStopServer", &H::StopServer},
    {"DoStopAll", &H::StopAll},
    {"DoNoText", &H::NoText},
    {"DoGetText", &H::GetText},
    {"DoChat", &H::Chat},
    {"DoEnable", &H::Enable},
    {"DoDisable", &H::Disable},
    {"DoAlerts", &H::Alerts},
    {"DoServers", &H::Servers},
};

class WindowActions : public ::testing::Test {
 protected:
  WindowActions() : List(QFont(), &Window) {}

  // Actions whose handlers write their own name into Ran; the one named failing throws.
  void Make(const std::string& failing = {}) {
    H handlers;
    for (const TEntry& e : kEntries) {
      const std::string name = e.Name;
      handlers.*e.Handler = [this, name, failing] {
        if (name == failing) throw std::runtime_error("failed: " + name);
        Ran.push_back(name);
      };
    }
    handlers.Find = [this] { Ran.emplace_back("Find"); };
    handlers.Info = [this] { Ran.emplace_back("Info"); };
    Actions = new TWindowActions(Window, List, std::move(handlers));
  }

  QMainWindow Window;
  TPlayerList List;
  TWindowActions* Actions = nullptr;
  std::vector<std::string> Ran;
};
}  // namespace

TEST_F(WindowActions, EachRunsTheHandlerItWasHandedByNameAndFromItsEntry) {
  Make();
  ASSERT_EQ(Actions->List().size(), std::size(kEntries));
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const std::string name = kEntries[i].Name;
    EXPECT_EQ(Actions->List()[i]->objectName().toStdString(), name);
    Ran.clear();
    EXPECT_TRUE(Actions->ExecuteAction(QString::fromStdString(name))) << name;
    EXPECT_EQ(Ran, std::vector<std::string>{name});
    Ran.clear();
    Actions->List()[i]->trigger();
    EXPECT_EQ(Ran, std::vector<std::string>{name});
  }
  Ran.clear();
  Actions->DoFind->trigger();
  Actions->Info1->trigger();
  EXPECT_EQ(Ran, (std::vector<std::string>{"Find", "Info"}));
  // The text modes are checked one at a time or none.
  EXPECT_EQ(Actions->TextModeGroup->actions(),
            (QList<QAction*>{Actions->DoNoText, Actions->DoGetText, Actions->DoChat}));
  EXPECT_TRUE(Actions->DoGetText->isCheckable());
}

TEST_F(WindowActions, ADisabledOrUnknownActionRunsNothing) {
  Make();
  Actions->DoConnect->setEnabled(false);
  EXPECT_FALSE(Actions->ExecuteAction("DoConnect"));
  Actions->DoConnect->trigger();
  EXPECT_FALSE(Actions->Execute(nullptr));
  EXPECT_FALSE(Actions->Execute(Actions->DoFind));  // an entry with no handler here
  // Find and Info are entries of their menus only, not actions run by name.
  for (const char* name : {"DoFind", "Info1", "DoNothing"})
    EXPECT_FALSE(Actions->ExecuteAction(name)) << name;
  EXPECT_TRUE(Ran.empty());
}

TEST_F(WindowActions, AHandlersErrorReachesExecutesCallerAndIsReportedFromItsEntry) {
  Make("DoRefresh");
  std::vector<std::string> reported;
  const TErrorHandler previous =
      SetApplicationErrorHandler([&](const std::string& m) { reported.push_back(m); });
  EXPECT_THROW(Actions->Execute(Actions->DoRefresh), std::runtime_error);
  EXPECT_TRUE(reported.empty());
  Actions->DoRefresh->trigger();
  SetApplicationErrorHandler(previous);
  EXPECT_EQ(reported, std::vector<std::string>{"failed: DoRefresh"});
}

TEST_F(WindowActions, TheMenusAndPopupsGetTheirEntries) {
  Make();
  QStringList titles;
  for (QAction* menu : Window.menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Options", "&Actions", "&Commands", "&Script",
                                 "Say &Macros", "&Help"}));
  // A key only shows in the menus: the shortcut router decides which entry it reaches.
  EXPECT_EQ(Actions->DoExit->shortcut(), QKeySequence("Ctrl+Q"));
  EXPECT_EQ(Actions->DoServers->shortcut(), QKeySequence("Ctrl+Shift+S"));
  EXPECT_EQ(Actions->DoExit->shortcutContext(), Qt::WidgetShortcut);
  EXPECT_TRUE(Actions->DoConnect->shortcut().isEmpty());
  EXPECT_EQ(Actions->DoConnect->shortcutContext(), Qt::WindowShortcut);
  EXPECT_EQ(Actions->File1->actions().size(), 8);  // four, Find and Exit between separators
  EXPECT_EQ(Actions->MemoPM->defaultAction(), Actions->DoNoText);
  EXPECT_EQ(Actions->MemoPM->actions().last(), Actions->Macros1->menuAction());
  const QList<QAction*> popup = List.Popup()->actions();
  for (QAction* a : {Actions->DoKickBan, Actions->DoLoockupIP, Actions->DoRefresh,
                     Actions->DoPlayerHistory, Actions->Macros2->menuAction()})
    EXPECT_TRUE(popup.contains(a)) << a->text().toStdString();
}
