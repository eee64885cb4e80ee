// SPDX-License-Identifier: GPL-3.0-or-later
// Construction of the main window: its controls at their places, its actions with their
// handlers, the status bar and the 100 ms timer.
#include "console/main_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/frame_gate.h"
#include "console/log_alerts.h"
#include "console/log_control.h"
#include "console/player_list.h"
#include "console/shortcut_router.h"
#include "console/status_panel.h"
#include "console/window_history.h"
#include "console/window_look.h"
#include "console/window_servers.h"
#include "core/app_error.h"
#include "settings/console_settings.h"
#include "widgets/app_icon.h"
#include "widgets/color_memo.h"
#include "widgets/focus_frame.h"
#include "widgets/log_find_bar.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), FSettings(new TConsoleSettings(this)) {
  setObjectName("MainForm");
  setWindowTitle("Brindlecast");
  // The dialogs, children of the window, show its icon too.
  setWindowIcon(AppIcon());
  // The window's own font, which the positions of the status panel are made for; it is also
  // the default font of the text log and the player list.
  // The default font is at the screen's pixels per inch, also when a first-run setup saves
  // it before the stored font is loaded.
  setFont(TWindowLook::FontFromSettings(TWindowLook::DefaultFont(*this)));
  resize(kDesignWidth, kDesignHeight);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(8, 4, 8, 2);
  column->setSpacing(2);
  setCentralWidget(central);

  StatusPanel = new TStatusPanel(central);
  ModCB = StatusPanel->ModList();
  // Only the operator's own choices reset the connection; the program's selections do not.
  connect(ModCB, &QComboBox::activated, this, [this](int) {
    RunGuarded([this] {
      // Another profile: the repeated attempts for the last one end.
      StopRetrying();
      Actions->Execute(Actions->DoResetConnection);
    });
  });
  column->addWidget(StatusPanel);
  BuildListPanel();
  column->addWidget(ListPanel, 1);
  CommandBar = new TCommandBar(central);
  column->addWidget(CommandBar);

  FStatusBar = std::make_unique<TStatusBar>(statusBar());
  Actions = new TWindowActions(*this, *PlayerList, ActionHandlers());
  BuildRouter();

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setTimerType(Qt::PreciseTimer);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerTimer(); }); });

  // At most one paint of the window per display frame, none while it cannot be seen.
  FrameGate = new TFrameGate(this);

  FormCreate();
  SetupHistory();
  TLogControl::TParts log;
  log.Memo = TextMemo;
  log.Hlds = Hlds;
  log.NoText = Actions->DoNoText;
  log.GetText = Actions->DoGetText;
  log.Chat = Actions->DoChat;
  log.SaveText = Actions->DoSaveText;
  log.ChosenProfile = [this] { return ChosenProfileName(); };
  LogControl = new TLogControl(std::move(log), this);
  FAlerts = new TLogAlerts(*FSettings, *TextMemo, *this);
  FServers = std::make_unique<TServersLink>(*this, *FSettings, *FAlerts, *Hlds, *ModCB);
  connect(FServers.get(), &TServersLink::Chosen, this, &TMainForm::ChooseServer);
  Timer->start();
}

TMainForm::~TMainForm() {
  // The program ends: the connection goes down without the disconnect notification.
  // The history's link lets go of the client first; the recorder writes what is queued.
  // The Servers window's watchers hand their tables to the same recorder: they go first.
  FServers.reset();
  FHistory.reset();
  if (Hlds) {
    QObject::disconnect(Hlds, nullptr, this, nullptr);
    delete Hlds;
    Hlds = nullptr;
  }
}

void TMainForm::BuildListPanel() {
  ListPanel = new QWidget(centralWidget());
  ListPanel->setObjectName("ListPanel");
  auto* box = new QVBoxLayout(ListPanel);
  box->setContentsMargins(0, 0, 0, 0);
  Splitter = new QSplitter(Qt::Vertical, ListPanel);
  Splitter->setObjectName("Splitter");
  Splitter->setHandleWidth(3);
  Splitter->setChildrenCollapsible(false);
  box->addWidget(Splitter);

  PlayerList =
      new TPlayerList(TWindowLook::FontFromSettings(TWindowLook::DefaultFont(96)), Splitter);
  PlayerList->setObjectName("ListViewPanel");
  PlayerList->SetConnectedCheck([this] { return Hlds && Hlds->Connected(); });

  MemoPanel = new QWidget(Splitter);
  MemoPanel->setObjectName("MemoPanel");
  auto* bottom = new QVBoxLayout(MemoPanel);
  bottom->setContentsMargins(0, 0, 0, 0);
  TextMemo = new TColorMemo(MemoPanel);
  TextMemo->setObjectName("TextMemo");
  // A long evening's text would not fit in memory: the older lines wait in a file.
  TextMemo->KeepOldLinesInFile(TLogStore::SessionFolder());
  TextMemo->setToolTip(
      "click with right Mousebutton to change textmode (NO TEXT / ALL TEXT / CHAT)");
  TextMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TextMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (Actions->MemoPM->isEnabled()) Actions->MemoPM->exec(TextMemo->mapToGlobal(pos));
  });
  bottom->addWidget(TextMemo);
  AddFocusFrame(TextMemo);
  // The log's find bar (Ctrl+F) opens under it.
  bottom->addWidget(TextMemo->FindBar());

  Splitter->addWidget(PlayerList);
  Splitter->addWidget(MemoPanel);
  // The text pane takes every change of the window's height; the list keeps its height.
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({224, 200});
  TWindowLook::TParts look;
  look.Window = this;
  look.Design = QSize(kDesignWidth, kDesignHeight);
  look.ListDesignHeight = kListDesignHeight;
  look.ListPanel = ListPanel;
  look.Splitter = Splitter;
  look.FontTargets = {TextMemo, PlayerList->View()};
  Look = new TWindowLook(look, this);
}

bool TMainForm::ExecuteAction(const QString& name) { return Actions->ExecuteAction(name); }

TWindowActions::THandlers TMainForm::ActionHandlers() {
  TWindowActions::THandlers h;
  h.Connect = [this] { DoConnectExecute(); };
  h.Disconnect = [this] { DoDisconnectExecute(); };
  h.ResetConnection = [this] { DoResetConnectionExecute(); };
  h.SaveText = [this] { DoSaveTextExecute(); };
  h.Find = [this] { TextMemo->OpenFind(); };
  h.Exit = [this] { DoExitExecute(); };
  h.Setup = [this] { DoSetupExecute(); };
  h.SelectFont = [this] { DoSelectFontExecute(); };
  h.ResetSize = [this] { DoResetSizeExecute(); };
  h.ClearHistory = [this] { DoClearHistoryExecute(); };
  h.History = [this] { DoHistoryExecute(); };
  h.Alerts = [this] { DoAlertsExecute(); };
  h.Servers = [this] { DoServersExecute(); };
  h.PlayerHistory = [this] { DoPlayerHistoryExecute(); };
  h.ChangeMap = [this] { DoChangeMapExecute(); };
  h.KickBan = [this] { DoKickBanExecute(); };
  h.LoockupIP = [this] { DoLoockupIPExecute(); };
  h.StartVote = [this] { DoStartVoteExecute(); };
  h.Refresh = [this] { DoRefreshExecute(); };
  h.GetStatus = [this] { DoGetStatusExecute(); };
  h.EnableVote = [this] { DoEnableVoteExecute(); };
  h.StartServer = [this] { DoStartServerExecute(); };
  h.StopServer = [this] { DoStopServerExecute(); };
  h.StopAll = [this] { DoStopAllExecute(); };
  h.NoText = [this] { DoNoTextExecute(); };
  h.GetText = [this] { DoGetTextExecute(); };
  h.Chat = [this] { DoChatExecute(); };
  h.Enable = [this] { DoEnableExecute(); };
  h.Disable = [this] { DoDisableExecute(); };
  h.Info = [this] { Info1Click(); };
  return h;
}

void TMainForm::BuildRouter() {
  // One key may mean different entries by where the focus is: the router decides.
  Router = new TShortcutRouter(this, this);
  Router->SetPopup(PlayerList->View(), PlayerList->Popup());
  Router->SetPopup(TextMemo, Actions->MemoPM);
  Router->SetMainMenu(menuBar());
  Router->AddActions(QList<QAction*>(Actions->List().begin(), Actions->List().end()));

  // The command bar's lines go to the daemon on Enter.
  connect(CommandBar, &TCommandBar::LineSent, this,
          [this](TCommandBar::TLine line, const std::string& text) {
            RunGuarded([this, line, &text] { SendCommand(line, text); });
          });
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunGuarded([this] { Look->ListPanelResize(); });
}
