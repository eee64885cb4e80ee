// SPDX-License-Identifier: GPL-3.0-or-later
// Construction of the main window: its controls at their places, menus, actions, the status
// bar and the 100 ms timer.
#include "console/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/frame_gate.h"
#include "console/servers_window.h"
#include "console/shortcut_router.h"
#include "core/app_error.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "widgets/app_icon.h"
#include "widgets/color_memo.h"
#include "widgets/focus_frame.h"
#include "widgets/lcd_label.h"
#include "widgets/led.h"
#include "widgets/log_find_bar.h"

namespace {

QLabel* Caption(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->adjustSize();
  l->move(x, y);
  return l;
}

// A lamp tells its state in words as well as in colour: in its tooltip and, as a checked
// state under its name, to a screen reader.
struct TLedText {
  const char* Name;
  const char* Hint;
  const char* On;
  const char* Off;
};

TLed* NewLed(QWidget* parent, const char* name, int x, int y, const TLedText& text,
             bool redWhenOff) {
  auto* led = new TLed(parent);
  led->setObjectName(name);
  led->move(x, y);
  led->setAccessibleName(text.Name);
  led->SetHint(text.Hint, text.On, text.Off);
  if (redWhenOff) led->SetColorOff(QColor(255, 0, 0));
  return led;
}

TLCDLabel* NewLcd(QWidget* parent, const char* name, int x, int y, int cells, const QString& hint,
                  const QString& spoken) {
  auto* lcd = new TLCDLabel(parent);
  lcd->setObjectName(name);
  lcd->setAccessibleName(spoken);
  lcd->SetPixelSize(2);
  lcd->SetPixelSpacing(1);
  lcd->SetCharSpacing(2);
  lcd->SetLineSpacing(2);
  lcd->SetBorderSpace(1);
  lcd->SetNoOfChars(cells);
  lcd->SetPixelOff(QColor(0xAA, 0xAA, 0xAA));
  lcd->move(x, y);
  lcd->setToolTip(hint);
  return lcd;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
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

  BuildStatusPanel();
  column->addWidget(StatusPanel);
  BuildListPanel();
  column->addWidget(ListPanel, 1);

  SayLabel = new QLabel("Say:", central);
  SayLabel->setTextFormat(Qt::PlainText);
  SayEdit = new QLineEdit(central);
  SayEdit->setObjectName("SayEdit");
  SayEdit->setToolTip("Say something to the Players");
  SayEdit->setAccessibleName("Say");
  SayLabel->setBuddy(SayEdit);
  ExecLabel = new QLabel("Execute:", central);
  ExecLabel->setTextFormat(Qt::PlainText);
  ExecEdit = new QLineEdit(central);
  ExecEdit->setObjectName("ExecEdit");
  ExecEdit->setToolTip("Execute a command on server");
  ExecEdit->setAccessibleName("Execute");
  ExecLabel->setBuddy(ExecEdit);
  column->addWidget(SayLabel);
  column->addWidget(SayEdit);
  column->addWidget(ExecLabel);
  column->addWidget(ExecEdit);

  BuildStatusBar();
  BuildMenus();
  SetupCommandHistory();

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setTimerType(Qt::PreciseTimer);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerTimer(); }); });

  // At most one paint of the window per display frame, none while it cannot be seen.
  FrameGate = new TFrameGate(this);

  FormCreate();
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

void TMainForm::BuildStatusPanel() {
  StatusPanel = new QFrame(centralWidget());
  StatusPanel->setObjectName("StatusPanel");
  StatusPanel->setFrameShape(QFrame::StyledPanel);
  StatusPanel->setFrameShadow(QFrame::Raised);
  StatusPanel->setMinimumWidth(572);
  StatusPanel->setFixedHeight(105);
  StatusPanel->resize(572, 105);

  ConnectToLabel = Caption(StatusPanel, "Connect to:", 7, 16);
  AuthorizedLabel = Caption(StatusPanel, "Authorized:", 232, 16);
  ConnStateLabel = Caption(StatusPanel, "Connection state:", 406, 16);

  ModCB = new QComboBox(StatusPanel);
  ModCB->setObjectName("ModCB");
  ModCB->setEditable(false);
  ModCB->setGeometry(70, 12, 145, 22);
  ModCB->setToolTip("connect to MOD on Server");
  ModCB->setAccessibleName("Profile");
  ConnectToLabel->setBuddy(ModCB);
  // Only the operator's own choices reset the connection; the program's selections do not.
  connect(ModCB, &QComboBox::activated, this, [this](int) {
    RunGuarded([this] {
      // Another profile: the repeated attempts for the last one end.
      StopRetrying();
      Execute(DoResetConnection);
    });
  });

  LEDdenied = NewLed(StatusPanel, "LEDdenied", 296, 16,
                     {"Authorized: denied", "denied", "Level granted", "Level not granted"}, false);
  LEDUser = NewLed(StatusPanel, "LEDUser", 320, 16,
                   {"Authorized: user", "User", "Level granted", "Level not granted"}, false);
  LEDAdmin =
      NewLed(StatusPanel, "LEDAdmin", 344, 16,
             {"Authorized: admin", "Administrator", "Level granted", "Level not granted"}, false);
  LEDConnect = NewLed(
      StatusPanel, "LEDConnect", 496, 16,
      {"Connected", "GREEN: Connected / RED: Disconnected", "Now: connected", "Now: disconnected"},
      true);
  LEDUp =
      NewLed(StatusPanel, "LEDUp", 517, 16,
             {"Access", "GREEN: Access / RED: no Access", "Now: access", "Now: no access"}, true);

  LCDName = NewLcd(StatusPanel, "LCDName", 7, 40, 30, "Server Name", "Server name");
  LCDConn = NewLcd(StatusPanel, "LCDConn", 495, 41, 2, "Connected Users", "Players");
  LCDIp = NewLcd(StatusPanel, "LCDIp", 7, 72, 15, "Server IP Address", "Address");
  LCDPort = NewLcd(StatusPanel, "LCDPort", 263, 72, 5, "Server Port", "Port");
  LCDVote = NewLcd(StatusPanel, "LCDVote", 359, 72, 8, "Voting", "Vote");
  LCDMaxUser =
      NewLcd(StatusPanel, "LCDMaxUser", 495, 72, 2, "Maximum Users allowed", "Maximum players");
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

  ListViewPanel = new QWidget(Splitter);
  ListViewPanel->setObjectName("ListViewPanel");
  auto* top = new QVBoxLayout(ListViewPanel);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(2);
  // An info bar in the tooltip's colours, hidden until the list is left frozen.
  ListPausedLabel =
      new QLabel("Player list paused: Refresh List (Ctrl+S in the list) resumes it", ListViewPanel);
  ListPausedLabel->setObjectName("ListPausedLabel");
  ListPausedLabel->setTextFormat(Qt::PlainText);
  ListPausedLabel->setWordWrap(true);  // the window may be narrower than the text
  ListPausedLabel->setFrameShape(QFrame::StyledPanel);
  ListPausedLabel->setMargin(2);
  ListPausedLabel->setAutoFillBackground(true);
  ListPausedLabel->setBackgroundRole(QPalette::ToolTipBase);
  ListPausedLabel->setForegroundRole(QPalette::ToolTipText);
  ListPausedLabel->hide();
  top->addWidget(ListPausedLabel);
  UserListView = new QTreeWidget(ListViewPanel);
  UserListView->setObjectName("UserListView");
  UserListView->setAccessibleName("Players");
  UserListView->setRootIsDecorated(false);
  UserListView->setItemsExpandable(false);
  UserListView->setUniformRowHeights(true);
  UserListView->setSelectionMode(QAbstractItemView::SingleSelection);
  UserListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UserListView->setAllColumnsShowFocus(true);
  UserListView->setSortingEnabled(false);
  // Grid lines between the cells and a selected row that stays readable.
  UserListView->setItemDelegate(NewUserRowDelegate(UserListView));
  UserListView->setToolTip("click user with right Mousebutton to \"kick/Ban/Lookup Name\"");
  QStringList headers;
  for (const auto& [caption, width] : UserColumns()) headers << caption;
  UserListView->setHeaderLabels(headers);
  UserListView->header()->setStretchLastSection(false);
  UserListView->header()->setSectionsMovable(false);
  UserListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  UserListView->setContextMenuPolicy(Qt::CustomContextMenu);
  UserListView->viewport()->installEventFilter(this);
  connect(UserListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { RunGuarded([this, pos] { UserListViewContextMenu(pos); }); });
  connect(UserListView, &QTreeWidget::itemSelectionChanged, this, [this] {
    RunGuarded([this] {
      for (QTreeWidgetItem* item : UserListView->selectedItems())
        UserListViewSelectItem(item, true);
    });
  });
  top->addWidget(UserListView);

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

  Splitter->addWidget(ListViewPanel);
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

  ListBoxPM = new QMenu(this);
  ListBoxPM->setObjectName("ListBoxPM");
  ListBoxPM->addAction(DoKickBan);
  ListBoxPM->addAction(DoLoockupIP);
  ListBoxPM->addSeparator();
  ListBoxPM->addAction(DoRefresh);
  ListBoxPM->addSeparator();
  Macros2 = ListBoxPM->addMenu("&Macros");
  Macros2->setObjectName("Macros2");
  BuildCopyMenu();
  ListBoxPM->addSeparator();
  ListBoxPM->addAction(DoPlayerHistory);
  connect(ListBoxPM, &QMenu::aboutToShow, this, [this] { ListBoxPMPopup(); });
  // Closed without a choice, or with one that leaves the list frozen: the bar says so, once
  // the popup is out of the way (it is still visible while it is about to hide).
  connect(ListBoxPM, &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, this, [this] { ShowListPaused(); }); });

  // One key may mean different entries by where the focus is: the router decides.
  Router = new TShortcutRouter(this, this);
  Router->SetPopup(UserListView, ListBoxPM);
  Router->SetPopup(TextMemo, MemoPM);
  Router->SetMainMenu(menuBar());
  Router->AddActions(QList<QAction*>(ActionList.begin(), ActionList.end()));

  // The edits send their text on Enter.
  connect(SayEdit, &QLineEdit::returnPressed, this,
          [this] { RunGuarded([this] { SayEditKeyPress('\r'); }); });
  connect(ExecEdit, &QLineEdit::returnPressed, this,
          [this] { RunGuarded([this] { ExecEditKeyPress('\r'); }); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListPanel && event->type() == QEvent::Resize)
    RunGuarded([this] { ListPanelResize(); });
  else if (UserListView && watched == UserListView->viewport() && event->type() == QEvent::Resize)
    LayoutUserColumns();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunGuarded([this] { ListPanelResize(); });
}
