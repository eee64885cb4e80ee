// SPDX-License-Identifier: GPL-3.0-or-later
// Construction of the main window: its controls at their places, menus, actions, the status
// bar and the 100 ms timer.
#include "console/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/frame_gate.h"
#include "console/player_list.h"
#include "console/servers_window.h"
#include "console/shortcut_router.h"
#include "console/status_panel.h"
#include "console/window_history.h"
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
  FFont = DefaultFont(logicalDpiY() > 0 ? logicalDpiY() : 96);
  setFont(FontFromSettings(FFont));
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
      Execute(DoResetConnection);
    });
  });
  column->addWidget(StatusPanel);
  BuildListPanel();
  column->addWidget(ListPanel, 1);
  CommandBar = new TCommandBar(central);
  column->addWidget(CommandBar);

  BuildStatusBar();
  BuildMenus();

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setTimerType(Qt::PreciseTimer);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerTimer(); }); });

  // At most one paint of the window per display frame, none while it cannot be seen.
  FrameGate = new TFrameGate(this);

  FormCreate();
  SetupHistory();
  InstallAlertOverlay();
  Timer->start();
}

TMainForm::~TMainForm() {
  // The program ends: the connection goes down without the disconnect notification.
  // The history's link lets go of the client first; the recorder writes what is queued.
  // The Servers window's watchers hand their tables to the same recorder: they go first.
  delete FServersWindow;
  FServersWindow = nullptr;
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

  PlayerList = new TPlayerList(FontFromSettings(DefaultFont(96)), Splitter);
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
    if (MemoPM->isEnabled()) MemoPM->exec(TextMemo->mapToGlobal(pos));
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
  connect(Splitter, &QSplitter::splitterMoved, this, [this] { EnforceSplitterMin(); });
  ListPanel->installEventFilter(this);
}

void TMainForm::BuildStatusBar() {
  static const int widths[3] = {380, 100, 50};
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(statusBar());
    panel->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
    panel->setTextFormat(Qt::PlainText);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    // The height of a line of text: a panel of fixed size is not measured again, nor the
    // window laid out again, each time its text changes (the countdown, once a second).
    panel->setText(QStringLiteral("0"));
    panel->setFixedSize(widths[i], panel->sizeHint().height());
    panel->clear();
    statusBar()->addWidget(panel);
    StatusBarPanels[i] = panel;
  }
  statusBar()->setSizeGripEnabled(true);
}

QAction* TMainForm::NewAction(const char* name, const char* category, const QString& caption,
                              std::function<void()> handler, const QKeySequence& shortcut) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  a->setProperty("Category", QString::fromLatin1(category));
  if (!shortcut.isEmpty()) {
    a->setShortcut(shortcut);
    // The router decides which entry a key reaches; Qt only shows the key in the menus.
    a->setShortcutContext(Qt::WidgetShortcut);
  }
  FHandlers[a] = std::move(handler);
  connect(a, &QAction::triggered, this, [this, a] {
    RunGuarded([this, a] {
      if (a->isEnabled()) FHandlers[a]();
    });
  });
  ActionList.push_back(a);
  return a;
}

bool TMainForm::ExecuteAction(const QString& name) {
  for (QAction* action : ActionList)
    if (action->objectName() == name) return Execute(action);
  return false;
}

bool TMainForm::Execute(QAction* action) {
  if (!action || !action->isEnabled()) return false;
  auto it = FHandlers.find(action);
  if (it == FHandlers.end() || !it->second) return false;
  it->second();
  return true;
}

void TMainForm::BuildMenus() {
  // Every action: its field, category, caption, handler and key. Each caption carries its
  // access key ("&"), none shared within a menu; the visible texts are the captions without it.
  struct TActionDef {
    QAction* TMainForm::*Field;
    const char* Name;
    const char* Category;
    const char* Caption;
    void (TMainForm::*Handler)();
    const char* Key;
  };
  static const TActionDef defs[] = {
      {&TMainForm::DoConnect, "DoConnect", "File", "&Connect", &TMainForm::DoConnectExecute, ""},
      {&TMainForm::DoDisconnect, "DoDisconnect", "File", "&Disconnect",
       &TMainForm::DoDisconnectExecute, ""},
      {&TMainForm::DoResetConnection, "DoResetConnection", "File", "&Reset Connection",
       &TMainForm::DoResetConnectionExecute, ""},
      {&TMainForm::DoSaveText, "DoSaveText", "File", "&Save Text", &TMainForm::DoSaveTextExecute,
       ""},
      {&TMainForm::DoExit, "DoExit", "File", "E&xit", &TMainForm::DoExitExecute, "Ctrl+Q"},
      {&TMainForm::DoSetup, "DoSetup", "Options", "&Setup", &TMainForm::DoSetupExecute, "Ctrl+O"},
      {&TMainForm::DoSelectFont, "DoSelectFont", "Options", "Select &Font",
       &TMainForm::DoSelectFontExecute, ""},
      {&TMainForm::DoResetSize, "DoResetSize", "Options", "&Reset Size",
       &TMainForm::DoResetSizeExecute, ""},
      {&TMainForm::DoClearHistory, "DoClearHistory", "Options", "&Clear History",
       &TMainForm::DoClearHistoryExecute, ""},
      {&TMainForm::DoHistory, "DoHistory", "Options", "&History...", &TMainForm::DoHistoryExecute,
       ""},
      {&TMainForm::DoPlayerHistory, "DoPlayerHistory", "Actions", "&History of this player",
       &TMainForm::DoPlayerHistoryExecute, ""},
      {&TMainForm::DoChangeMap, "DoChangeMap", "Actions", "&Change Map",
       &TMainForm::DoChangeMapExecute, "Ctrl+M"},
      {&TMainForm::DoKickBan, "DoKickBan", "Actions", "&Kick/Ban User",
       &TMainForm::DoKickBanExecute, "Ctrl+K"},
      {&TMainForm::DoLoockupIP, "DoLoockupIP", "Actions", "&Loockup IP",
       &TMainForm::DoLoockupIPExecute, "Ctrl+L"},
      {&TMainForm::DoStartVote, "DoStartVote", "Actions", "&StartVote",
       &TMainForm::DoStartVoteExecute, "Ctrl+S"},
      {&TMainForm::DoRefresh, "DoRefresh", "Actions", "&Refresh List", &TMainForm::DoRefreshExecute,
       "Ctrl+S"},
      {&TMainForm::DoGetStatus, "DoGetStatus", "Commands", "&Get Status",
       &TMainForm::DoGetStatusExecute, "Ctrl+G"},
      {&TMainForm::DoEnableVote, "DoEnableVote", "Commands", "Enable &Vote",
       &TMainForm::DoEnableVoteExecute, "Ctrl+E"},
      {&TMainForm::DoStartServer, "DoStartServer", "Commands", "S&tart Server",
       &TMainForm::DoStartServerExecute, ""},
      {&TMainForm::DoStopServer, "DoStopServer", "Commands", "Sto&p Server",
       &TMainForm::DoStopServerExecute, ""},
      {&TMainForm::DoStopAll, "DoStopAll", "Commands", "Stop &All", &TMainForm::DoStopAllExecute,
       ""},
      {&TMainForm::DoNoText, "DoNoText", "Text", "&No Text", &TMainForm::DoNoTextExecute, ""},
      {&TMainForm::DoGetText, "DoGetText", "Text", "&Get Text", &TMainForm::DoGetTextExecute, ""},
      {&TMainForm::DoChat, "DoChat", "Text", "&Chat", &TMainForm::DoChatExecute, ""},
      // Code-only: no menu entry, no key.
      {&TMainForm::DoEnable, "DoEnable", "", "DoEnable", &TMainForm::DoEnableExecute, ""},
      {&TMainForm::DoDisable, "DoDisable", "", "DoDisable", &TMainForm::DoDisableExecute, ""},
      {&TMainForm::DoAlerts, "DoAlerts", "Options", "&Alerts...", &TMainForm::DoAlertsExecute, ""},
      {&TMainForm::DoServers, "DoServers", "Options", "Ser&vers...", &TMainForm::DoServersExecute,
       "Ctrl+Shift+S"},
  };
  for (const TActionDef& d : defs) {
    const auto handler = d.Handler;
    this->*d.Field = NewAction(
        d.Name, d.Category, d.Caption, [this, handler] { (this->*handler)(); },
        QKeySequence(QString::fromLatin1(d.Key)));
  }
  TextModeGroup = new QActionGroup(this);
  TextModeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (QAction* a : {DoNoText, DoGetText, DoChat}) {
    a->setCheckable(true);
    TextModeGroup->addAction(a);
  }

  QMenuBar* bar = menuBar();
  File1 = bar->addMenu("&File");
  File1->setObjectName("File1");
  File1->addAction(DoConnect);
  File1->addAction(DoDisconnect);
  File1->addAction(DoResetConnection);
  File1->addAction(DoSaveText);
  // The log's find bar, otherwise reached only by its key from inside the log.
  File1->addSeparator();
  DoFind = File1->addAction("&Find...");
  DoFind->setObjectName("DoFind");
  DoFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(DoFind, &QAction::triggered, this, [this] { TextMemo->OpenFind(); });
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

  Script1 = bar->addMenu("&Script");
  Script1->setObjectName("Script1");
  Macro1 = bar->addMenu("Say &Macros");
  Macro1->setObjectName("Macro1");

  Help1 = bar->addMenu("&Help");
  Help1->setObjectName("Help1");
  Info1 = Help1->addAction("&Info");
  Info1->setObjectName("Info1");
  connect(Info1, &QAction::triggered, this, [this] { RunGuarded([this] { Info1Click(); }); });

  MemoPM = new QMenu(this);
  MemoPM->setObjectName("MemoPM");
  MemoPM->addAction(DoNoText);
  MemoPM->addAction(DoGetText);
  MemoPM->addAction(DoChat);
  MemoPM->setDefaultAction(DoNoText);
  Macros1 = MemoPM->addMenu("&Macros");
  Macros1->setObjectName("Macros1");

  Macros2 = PlayerList->BuildPopup({DoKickBan, DoLoockupIP, DoRefresh, DoPlayerHistory});

  // One key may mean different entries by where the focus is: the router decides.
  Router = new TShortcutRouter(this, this);
  Router->SetPopup(PlayerList->View(), PlayerList->Popup());
  Router->SetPopup(TextMemo, MemoPM);
  Router->SetMainMenu(menuBar());
  Router->AddActions(QList<QAction*>(ActionList.begin(), ActionList.end()));

  // The command bar's lines go to the daemon on Enter.
  connect(CommandBar, &TCommandBar::LineSent, this,
          [this](TCommandBar::TLine line, const std::string& text) {
            RunGuarded([this, line, &text] { SendCommand(line, text); });
          });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListPanel && event->type() == QEvent::Resize)
    RunGuarded([this] { ListPanelResize(); });
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunGuarded([this] { ListPanelResize(); });
}
