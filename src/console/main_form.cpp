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

#include "console/about_dlg.h"
#include "console/command_availability.h"
#include "console/console_clearing.h"
#include "console/frame_gate.h"
#include "console/log_alerts.h"
#include "console/log_control.h"
#include "console/player_list.h"
#include "console/profile_list.h"
#include "console/server_commands.h"
#include "console/shortcut_router.h"
#include "console/status_panel.h"
#include "console/window_history.h"
#include "console/window_link.h"
#include "console/window_look.h"
#include "console/window_servers.h"
#include "core/app_error.h"
#include "history/history_link.h"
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
  Profiles = std::make_unique<TProfileList>(*ModCB, std::as_const(*FSettings));
  // Only the operator's own choices reset the connection; the program's selections do not.
  connect(ModCB, &QComboBox::activated, this, [this](int) {
    RunGuarded([this] {
      // Another profile: the repeated attempts for the last one end.
      FLink->StopRetrying();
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
  // The operator's own Connect starts a session of its own, in "No Text"; so does Disconnect.
  h.Connect = [this] {
    LogControl->ForgetTextMode();
    FLink->Connect();
  };
  h.Disconnect = [this] {
    LogControl->ForgetTextMode();
    FLink->Disconnect();
  };
  // A wanted connection is closed first: the lines it sent that were read go into the log
  // for the clearing question, and its disconnect runs that clearing, once. The timer opens
  // the connection again for the profile selected now.
  h.ResetConnection = [this] {
    if (!FLink->CloseWanted())
      Clearing->Reset({TConsoleClearing::TResetOption::ClearDisplays,
                       TConsoleClearing::TResetOption::OfferSave});
  };
  h.SaveText = [this] { LogControl->SaveText(); };
  h.Find = [this] { TextMemo->OpenFind(); };
  h.Exit = [this] { close(); };
  h.Setup = [this] { DoSetupExecute(); };
  h.SelectFont = [this] { Look->SelectFont(); };
  h.ResetSize = [this] { Look->ResetSize(); };
  h.ClearHistory = [this] { FHistory->ClearCommands(); };
  h.History = [this] { FHistory->ShowViewer(); };
  h.Alerts = [this] { FAlerts->Edit(Dialogs.AlertsDlg); };
  // The watchers' player tables go where the main window's go.
  h.Servers = [this] {
    THistoryLink* link = FHistory->Link();
    FServers->Open(link ? &link->Recorder() : nullptr);
  };
  // The row under the popup, taken before the viewer reads anything.
  h.PlayerHistory = [this] {
    if (const std::optional<TUserInfo> player = PlayerList->SelectedPlayer())
      FHistory->ShowPlayer(*player);
  };
  h.ChangeMap = [this] { Commands->ChangeMap(); };
  h.KickBan = [this] { Commands->KickBan(); };
  h.LoockupIP = [this] { Commands->LookupAddress(); };
  h.StartVote = [this] { Commands->StartVote(); };
  h.Refresh = [this] { Commands->Refresh(); };
  h.GetStatus = [this] { Commands->GetStatus(); };
  h.EnableVote = [this] { Commands->EnableVote(); };
  h.StartServer = [this] { Hlds->StartServer(); };
  h.StopServer = [this] { Hlds->StopServer(); };
  h.StopAll = [this] { Hlds->StopAll(); };
  h.NoText = [this] { LogControl->ChooseTextMode(Actions->DoNoText); };
  h.GetText = [this] { LogControl->ChooseTextMode(Actions->DoGetText); };
  h.Chat = [this] { LogControl->ChooseTextMode(Actions->DoChat); };
  h.Enable = [this] { Availability->SetConnected(true); };
  h.Disable = [this] { Availability->SetConnected(false); };
  h.Info = [this] {
    if (TAboutDlg* dlg = Dialogs.AboutDlg) {
      dlg->SetVersionText(kSettingsVersion);
      dlg->exec();
    }
  };
  return h;
}

void TMainForm::BuildRouter() {
  // One key may mean different entries by where the focus is: the router decides.
  Router = new TShortcutRouter(this, this);
  Router->SetPopup(PlayerList->View(), PlayerList->Popup());
  Router->SetPopup(TextMemo, Actions->MemoPM);
  Router->SetMainMenu(menuBar());
  Router->AddActions(QList<QAction*>(Actions->List().begin(), Actions->List().end()));

  // Enter in a line of the command bar: the line goes to the daemon and the history keeps it.
  connect(CommandBar, &TCommandBar::LineSent, this,
          [this](TCommandBar::TLine line, const std::string& text) {
            RunGuarded([this, line, &text] {
              if (line == TCommandBar::TLine::Say)
                Hlds->Say(text);
              else
                Hlds->Exec(text);
              FHistory->KeepCommand(line, text);
            });
          });
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunGuarded([this] { Look->ListPanelResize(); });
}
