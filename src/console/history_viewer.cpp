// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/history_viewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "console/team_database_panel.h"
#include "core/private_file.h"
#include "settings/settings_ops.h"
#include "widgets/prompt.h"

namespace {

// Shows the recorded actions and players in two tables under shared filters, with a third tab for
// the team database. A change of a filter leads to ApplyFilters, which builds one THistoryFilter,
// runs it through FActionsQuery and FPlayersQuery and hands the resulting rows to the two models.
// Refresh rebuilds the filter lists before that. Selecting a player fills the details pane below
// the table. Timers delay the search while the operator types, repeat the note on the index and
// run the deletion in slices.
QString Latin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// --- the window ---------------------------------------------------------------------------

namespace {

// A date field that Tab leaves at once: its day, month and year are changed with the arrow
// keys, not visited one by one with Tab.
class TDateField : public QDateEdit {
 public:
  TDateField(const QDate& date, QWidget* parent) : QDateEdit(date, parent) {}

 protected:
  // Past the spin box's own Tab handling on purpose: Tab leaves the field, as in any other.
  bool focusNextPrevChild(bool next) override {
    return QWidget::focusNextPrevChild(next);  // NOLINT(bugprone-parent-virtual-call)
  }
};

QTableView* NewTable(THistoryPageModel* model, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setModel(model);
  view->setSortingEnabled(true);
  // This calls the model's sort, which only stores the order for now: the model has no source yet,
  // so nothing is read. Column 0 is a time in both tables, so descending means the latest first.
  view->sortByColumn(0, Qt::DescendingOrder);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  // Tab leaves the table (the arrow keys move between its cells), so that the keyboard
  // reaches what lies after it.
  view->setTabKeyNavigation(false);
  view->verticalHeader()->hide();
  // Rows of one line of text.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Lowers the style's own minimum first, so that it cannot stand in the way of the row height set
  // next.
  view->verticalHeader()->setMinimumSectionSize(1);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  view->horizontalHeader()->setStretchLastSection(false);
  view->horizontalHeader()->setSectionsMovable(false);
  return view;
}

}  // namespace

// Creates the widgets first, then their connections, and calls RestoreLayout and Refresh last.
// Refresh ends in ApplyFilters, which needs both models and views, the details pane, the state
// line and FBacklogTimer, so it cannot move further up. The two queries start as plain pointers to
// the store that FStore owns.
THistoryViewer::THistoryViewer(const std::string& file, QWidget* parent)
    : QWidget(parent, Qt::Window), FStore(std::make_unique<THistoryStore>(file)) {
  FActionsQuery = FStore.get();
  FPlayersQuery = FStore.get();
  setObjectName("HistoryViewer");
  setWindowTitle("History");
  setAccessibleName("History");
  // Escape closes the window, as it closes a dialog.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  resize(1200, 640);
  auto* column = new QVBoxLayout(this);

  auto* filters = new QHBoxLayout;
  auto* searchLabel = new QLabel("&Search:", this);
  filters->addWidget(searchLabel);
  SearchEdit = new QLineEdit(this);
  SearchEdit->setObjectName("SearchEdit");
  SearchEdit->setAccessibleName("Search");
  searchLabel->setBuddy(SearchEdit);
  SearchEdit->setPlaceholderText(
      "name, address, WON ID or command (3 characters or more search all records)");
  // The hint is read whole at the window's first size.
  SearchEdit->setMinimumWidth(
      SearchEdit->fontMetrics().horizontalAdvance(SearchEdit->placeholderText()) + 24);
  filters->addWidget(SearchEdit, 1);
  ProfileCB = new QComboBox(this);
  ProfileCB->setObjectName("ProfileCB");
  ProfileCB->setAccessibleName("Profile");
  auto* profileLabel = new QLabel("P&rofile:", this);
  profileLabel->setBuddy(ProfileCB);
  filters->addWidget(profileLabel);
  filters->addWidget(ProfileCB);
  FromCB = new QCheckBox("&From", this);
  FromDate = new TDateField(QDate::currentDate().addDays(-7), this);
  ToCB = new QCheckBox("&To", this);
  ToDate = new TDateField(QDate::currentDate(), this);
  FromDate->setAccessibleName("From date");
  ToDate->setAccessibleName("To date");
  for (QDateEdit* d : {FromDate, ToDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("yyyy-MM-dd");
  }
  filters->addWidget(FromCB);
  filters->addWidget(FromDate);
  filters->addWidget(ToCB);
  filters->addWidget(ToDate);
  // The lines the client sends on its own (the text mode at start, the map list for
  // completion) would bury the operator's; they are shown only when asked for.
  AutomaticCB = new QCheckBox("Show a&utomatic lines", this);
  AutomaticCB->setObjectName("AutomaticCB");
  AutomaticCB->setToolTip("Also the lines the console and the command line sent on their own");
  filters->addWidget(AutomaticCB);
  column->addLayout(filters);
  // Who sent the records, and where they come from, on a line of their own.
  auto* source = new QHBoxLayout;
  OperatorCB = new QComboBox(this);
  OperatorCB->setObjectName("OperatorCB");
  OperatorCB->setAccessibleName("Operator");
  auto* operatorLabel = new QLabel("O&perator:", this);
  operatorLabel->setBuddy(OperatorCB);
  source->addWidget(operatorLabel);
  source->addWidget(OperatorCB);
  SourceLabel = new QLabel(this);
  SourceLabel->setObjectName("SourceLabel");
  SourceLabel->setTextFormat(Qt::PlainText);
  SourceLabel->setWordWrap(true);
  SourceLabel->hide();
  source->addWidget(SourceLabel, 1);
  // Without a team, the operators' list keeps its own width beside its label.
  source->addStretch();
  column->addLayout(source);

  // In the order of TAuditColumn and TPlayerColumn.
  Actions = new THistoryPageModel({{"Time", true},
                                   {"Profile"},
                                   {"Daemon"},
                                   {"Kind"},
                                   {"Command"},
                                   {"Player"},
                                   {"U.Nr."},
                                   {"WON ID"},
                                   {"Address"},
                                   {"Script or macro"},
                                   {"File"},
                                   {"Operator"}},
                                  this);
  Players = new THistoryPageModel({{"Last seen", true},
                                   {"Name"},
                                   {"WON ID"},
                                   {"Address"},
                                   {"Profile"},
                                   {"Server"},
                                   {"First seen", true},
                                   {"Sessions"},
                                   {"Seconds"},
                                   {"Best frags"},
                                   {"Kicks"},
                                   {"Bans"},
                                   {"Key"}},
                                  this);

  Tabs = new QTabWidget(this);
  Tabs->setAccessibleName("Tables");
  Tabs->findChild<QTabBar*>()->setAccessibleName("Tables");
  ActionsView = NewTable(Actions, Tabs);
  ActionsView->setObjectName("ActionsView");
  ActionsView->setAccessibleName("Actions");
  Tabs->addTab(ActionsView, "Actions");
  auto* split = new QSplitter(Qt::Vertical, Tabs);
  PlayersView = NewTable(Players, split);
  PlayersView->setObjectName("PlayersView");
  PlayersView->setAccessibleName("Players");
  // Hidden in the view only: the model still holds the key, and ShowDetails and ShowPlayer read it
  // through Cell to tell players apart.
  PlayersView->setColumnHidden(kKeyColumn, true);
  // Table 0 is the actions and table 1 the players; the same number selects the set of widths in
  // FOperatorWidths.
  for (int table = 0; table < 2; ++table) {
    QTableView* view = table ? PlayersView : ActionsView;
    QHeaderView* header = view->horizontalHeader();
    // Only what the operator drags (or double-clicks) is his: the header also resizes its
    // sections itself, when the rows are read again.
    header->viewport()->installEventFilter(this);
    // Mouse events of a scrolling widget arrive at its viewport, so the filter is installed there
    // and not on the view itself.
    view->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this, table](int c, int, int w) {
      // Widths set while FFitting is on, or outside a resize by the operator, are not his choice.
      // A width of 0 is what the header reports when a column is hidden, and storing it would lose
      // the real width.
      if (FFitting || !FOperatorResizing || w <= 0) return;
      FOperatorWidths[table][c] = w;
      FLayoutDirty = true;
    });
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { FLayoutDirty = !FFitting; });
  }
  PlayerDetails = new QPlainTextEdit(split);
  PlayerDetails->setObjectName("PlayerDetails");
  PlayerDetails->setReadOnly(true);
  PlayerDetails->setAccessibleName("Player details");
  PlayerDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
  Tabs->addTab(split, "Players");
  TeamPanel = new TTeamDatabasePanel(Tabs);
  Tabs->addTab(TeamPanel, "Team database");
  column->addWidget(Tabs, 1);

  auto* bottom = new QHBoxLayout;
  ExportBtn = new QPushButton("&Export CSV...", this);
  bottom->addWidget(ExportBtn);
  bottom->addStretch(1);
  auto* keepLabel = new QLabel("&Keep records for", this);
  bottom->addWidget(keepLabel);
  DaysSE = new QSpinBox(this);
  DaysSE->setObjectName("DaysSE");
  DaysSE->setAccessibleName("Keep records for");
  keepLabel->setBuddy(DaysSE);
  // The range has to come before the value: a spin box starts with 0 to 99 and would cut a loaded
  // 365 down to 99. SaveHistoryDays is connected further down, so loading the value does not write
  // it back.
  DaysSE->setRange(1, 36500);
  DaysSE->setSuffix(" days");
  DaysSE->setValue(LoadHistoryDays());
  bottom->addWidget(DaysSE);
  DeleteBtn = new QPushButton("&Delete older records", this);
  bottom->addWidget(DeleteBtn);
  column->addLayout(bottom);
  StateLabel = new QLabel(this);
  StateLabel->setTextFormat(Qt::PlainText);
  column->addWidget(StateLabel);

  // Typing searches once the keys pause for a moment; each search reads one page only.
  FSearchTimer = new QTimer(this);
  FSearchTimer->setSingleShot(true);
  FSearchTimer->setInterval(150);
  connect(FSearchTimer, &QTimer::timeout, this, [this] { ApplyFilters(); });
  // textEdited reports typing but not setText, so ShowPlayer can fill the field without starting
  // this timer. Each key restarts the 150 ms: keys at 0, 100 and 200 ms lead to one search at 350
  // ms.
  connect(SearchEdit, &QLineEdit::textEdited, FSearchTimer, qOverload<>(&QTimer::start));
  for (QComboBox* cb : {ProfileCB, OperatorCB})
    connect(cb, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
  for (QCheckBox* cb : {FromCB, ToCB, AutomaticCB})
    connect(cb, &QCheckBox::toggled, this, [this] { ApplyFilters(); });
  for (QDateEdit* d : {FromDate, ToDate})
    connect(d, &QDateEdit::dateChanged, this, [this] { ApplyFilters(); });
  // NewTable's setModel gave the view this selection model. A later setModel would install another
  // one, without this connection.
  connect(PlayersView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) { ShowDetails(now.isValid() ? now.row() : -1); });
  connect(ExportBtn, &QPushButton::clicked, this, [this] {
    const QString file = Prompt().SaveFileName(".csv", "CSV Files|*.csv|All Files|*.*");
    if (!file.isEmpty()) ExportCsv(file);
  });
  connect(DaysSE, &QSpinBox::valueChanged, this, [](int days) { SaveHistoryDays(days); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteOld(); });
  // While the index of an older file is being built, its progress is shown.
  FBacklogTimer = new QTimer(this);
  FBacklogTimer->setInterval(1000);
  connect(FBacklogTimer, &QTimer::timeout, this, [this] { ShowSearchNote(FNewest); });
  FDeleteTimer = new QTimer(this);
  // With an interval of 0 the timer fires each time the event loop has worked through its waiting
  // events, so the window can still react between two slices.
  FDeleteTimer->setInterval(0);
  connect(FDeleteTimer, &QTimer::timeout, this, [this] { DeleteSlice(); });

  if (!FStore->Usable()) {
    StateLabel->setText(QString::fromLocal8Bit(FStore->Notice().c_str()));
    DeleteBtn->setEnabled(false);
    ExportBtn->setEnabled(false);
  }
  RestoreLayout();
  Refresh();
}

THistoryViewer::~THistoryViewer() {
  // An exception that left a destructor would end the program, so it stops here.
  try {
    SaveLayout();
  } catch (const std::exception&) {
    // A store that cannot be written keeps the layout of before.
  }
}

void THistoryViewer::hideEvent(QHideEvent* event) {
  // Closing the window hides it, so the layout is saved here without waiting for the destructor.
  // An exception must not travel through Qt's event delivery, and the base class still has to get
  // the event.
  try {
    SaveLayout();
  } catch (const std::exception&) {
  }
  QWidget::hideEvent(event);
}

// Rebuilds both lists and keeps the operator's choice by the raw bytes of the name, not by its
// position, which can shift when names are added. Entry 0 means no restriction; a chosen name that
// is no longer there falls back to it.
void THistoryViewer::FillProfiles() {
  for (QComboBox* cb : {ProfileCB, OperatorCB}) {
    const QVariant keep = cb->currentIndex() > 0 ? cb->currentData() : QVariant();
    // Clearing and refilling the list changes its current index, and each change would otherwise
    // start a search on a half-built list. Refresh searches once when both lists are ready.
    const QSignalBlocker quiet(cb);
    cb->clear();
    cb->addItem(cb == ProfileCB ? "All profiles" : "All operators");
    // Records of a console without a profile name (from before brindlecast-cli named them by
    // their daemon's address) have none to show.
    for (const std::string& name :
         cb == ProfileCB ? FActionsQuery->Profiles() : FActionsQuery->Operators())
      cb->addItem(name.empty() ? QString("(no profile)") : Latin1(name),
                  QByteArray::fromStdString(name));
    const int at = keep.isValid() ? cb->findData(keep) : 0;
    cb->setCurrentIndex(at < 0 ? 0 : at);
  }
}

void THistoryViewer::Refresh() {
  ChooseStore();
  // The lists are rebuilt before the search reads them, so a choice that has disappeared is not
  // searched for.
  FillProfiles();
  ApplyFilters();
}

// Runs one filter over both tables and replaces their rows. The details are cleared at the end,
// since the player they described belongs to the previous result.
void THistoryViewer::ApplyFilters() {
  THistoryFilter filter;
  // The viewer reads record bytes as Latin-1, so the typed text is converted the same way. A
  // character outside Latin-1 has no byte of its own and may become a question mark.
  filter.Text = SearchEdit->text().toLatin1().toStdString();
  // Position 0 is the entry for all profiles. The separate flag is needed because a recorded
  // profile name can be empty: choosing "(no profile)" gives an empty Profile with ByProfile set,
  // which differs from no choice.
  filter.ByProfile = ProfileCB->currentIndex() > 0;
  filter.Automatic = AutomaticCB->isChecked();
  if (filter.ByProfile) filter.Profile = ProfileCB->currentData().toByteArray().toStdString();
  filter.ByOperator = OperatorCB->currentIndex() > 0;
  if (filter.ByOperator) filter.Operator = OperatorCB->currentData().toByteArray().toStdString();
  // The days of the operator's own calendar.
  if (FromCB->isChecked())
    filter.FromMs = QDateTime(FromDate->date(), QTime(0, 0)).toMSecsSinceEpoch();
  // The limit is the start of the following day: for 2027-01-03 it is midnight at the start of
  // 2027-01-04, so the whole chosen day lies before it. Adding a calendar day instead of 24 hours
  // stays right when the clocks change and a day has 23 or 25 hours.
  if (ToCB->isChecked())
    filter.ToMs = QDateTime(ToDate->date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
  // Both stay null when the query is not usable, and SetRows then shows an empty table.
  std::unique_ptr<THistoryRows> actions, players;
  if (FActionsQuery->Usable()) {
    actions = FActionsQuery->SearchActions(filter);
    players = FPlayersQuery->SearchPlayers(filter);
  }
  // Has to be asked before the rows are moved into the models, which leaves both pointers null.
  const bool newest = (actions && actions->Newest()) || (players && players->Newest());
  Actions->SetRows(std::move(actions));
  Players->SetRows(std::move(players));
  FitColumns(ActionsView);
  FitColumns(PlayersView);
  ShowDetails(-1);
  ShowSearchNote(newest);
}

// Composes the state line from up to two notes: the limited reach of a short text and the progress
// of the index. The argument is kept in FNewest so that the timer can repeat the first note
// without a new search.
void THistoryViewer::ShowSearchNote(bool newest) {
  FNewest = newest;
  // The backlog is the share still to be indexed: 0.25 is shown as 75% done. It counts as 0 when
  // FTeam is set or the store is not usable, and then no progress is shown.
  const double backlog = FStore->Usable() && !FTeam ? FStore->SearchBacklog() : 0;
  QString note;
  if (newest)
    note =
        "A text without three plain letters, digits or signs in a row (accented letters"
        " do not count) searches only the newest " +
        QString::number(THistoryStore::kShortReach) + " actions and players.";
  if (backlog > 0) {
    note += QString(note.isEmpty() ? "" : " ") + "The search index is being built (" +
            QString::number(static_cast<int>((1 - backlog) * 100)) +
            "% done); until then a search takes longer.";
    // Starting a running timer begins its second again, so this method is called once more a
    // second later, until the backlog reaches 0 and the timer is stopped.
    FBacklogTimer->start();
  } else {
    FBacklogTimer->stop();
  }
  if (!note.isEmpty()) {
    StateLabel->setText(note);
    FSearchNoteShown = true;
  } else if (FSearchNoteShown) {
    // Only a note written by this method is cleared. Other messages, such as the store's notice
    // set in the constructor, stay in place.
    StateLabel->clear();
    FSearchNoteShown = false;
  }
}

// Fills the pane for a row of the players table. A row of -1, passed after a new search or when no
// row is current, clears it.
void THistoryViewer::ShowDetails(int row) {
  if (row < 0 || row >= Players->rowCount() || !FActionsQuery->Usable()) {
    PlayerDetails->clear();
    return;
  }
  // The row number is good only for the rows now in the model, so the query is given the player's
  // key. kDetailsShown is passed along as the limit.
  const TPlayerDetails p = FPlayersQuery->Details(Players->Cell(row, kKeyColumn), kDetailsShown);
  auto time = [](std::int64_t ms) { return Latin1(THistoryPageModel::TimeText(ms)); };
  QString out = "Names:\n";
  for (const auto& n : p.Names)
    out += "  " + Latin1(n.Value) + "   " + time(n.FirstMs) + " - " + time(n.LastMs) + "\n";
  out += "Addresses:\n";
  for (const auto& a : p.Addresses)
    out += "  " + Latin1(a.Value) + "   " + time(a.FirstMs) + " - " + time(a.LastMs) + "\n";
  out += "Sessions:\n";
  // EndMs is read only when Ended is set; a session without an end is listed as "(on)".
  for (const auto& s : p.Sessions)
    out += "  " + time(s.StartMs) + " - " + (s.Ended ? time(s.EndMs) : QString("(on)")) + "   " +
           Latin1(s.Profile) + "   " + Latin1(s.Server) + "\n";
  out += "Actions:\n";
  for (const auto& a : p.Actions)
    out += "  " + time(a.AtMs) + "   " + Latin1(a.Kind) + "   " + Latin1(a.Bytes) + "\n";
  PlayerDetails->setPlainText(out);
}

// Searches for the player and then selects the row by its key, because several players can share a
// name and the text search can also find other rows.
void THistoryViewer::ShowPlayer(const TUserInfo& player) {
  const std::string key = THistoryStore::PlayerKey(player);
  Tabs->setCurrentIndex(1);
  // The WON ID is searched for when it is the key itself, otherwise the name. Setting the text
  // starts no search, which is why ApplyFilters is called below even if the other filters were
  // already clear.
  SearchEdit->setText(Latin1(key == player.WonId ? player.WonId : player.UserName));
  // A date range or a profile could leave the player out, so these filters are opened first. Each
  // one that really changes also runs ApplyFilters through its signal.
  FromCB->setChecked(false);
  ToCB->setChecked(false);
  ProfileCB->setCurrentIndex(0);
  ApplyFilters();
  // The model holds only the pages read so far, so the loop fetches more until the key turns up or
  // the rows end. With pages of 200, a player at row 450 is found after the third page.
  for (;;) {
    for (int r = 0; r < Players->rowCount(); ++r) {
      if (Players->Cell(r, kKeyColumn) != key) continue;
      // Making the row current also fills the details, through the currentRowChanged connection.
      PlayersView->setCurrentIndex(Players->index(r, 0));
      PlayersView->scrollTo(Players->index(r, 0));
      return;
    }
    if (!Players->canFetchMore({})) break;
    Players->fetchMore({});
  }
  StateLabel->setText("This player is not in the history yet.");
}
