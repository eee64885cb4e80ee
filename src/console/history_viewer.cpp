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

QString Latin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// A plain number, which a spreadsheet reads as the number it is (a negative frag count).
bool PlainNumber(const std::string& s) {
  std::size_t i = s[0] == '-' ? 1 : 0;
  const std::size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits) return false;
  if (i < s.size() && s[i] == '.') {
    const std::size_t point = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == point) return false;
  }
  return i == s.size();
}

// One CSV field, quoted when it holds a separator, a quote or a line break, and safe to open
// in a spreadsheet: names and commands come from players and the daemon, so a cell that a
// spreadsheet would take for a formula begins with "'", and control bytes (but the line
// breaks and tabs that a quoted cell carries) are written as \xHH.
std::string CsvField(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string cell;
  if (!s.empty() && std::strchr("=+-@\t\r", s[0]) && !PlainNumber(s)) cell += '\'';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F) {
      cell += "\\x";
      cell += hex[u >> 4];
      cell += hex[u & 15];
    } else {
      cell += c;
    }
  }
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// --- the paged model ----------------------------------------------------------------------

THistoryPageModel::THistoryPageModel(std::vector<TColumn> columns, std::string from,
                                     QObject* parent)
    : QAbstractTableModel(parent), FColumns(std::move(columns)), FFrom(std::move(from)) {}

std::string THistoryPageModel::TimeText(std::int64_t ms) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  const int offset = local.offsetFromUtc() / 60;
  const int hours = std::abs(offset) / 60, minutes = std::abs(offset) % 60;
  return (local.toString("yyyy-MM-dd HH:mm:ss ") + (offset < 0 ? '-' : '+') +
          QString("%1:%2").arg(hours, 2, 10, QChar('0')).arg(minutes, 2, 10, QChar('0')))
      .toStdString();
}

std::string THistoryPageModel::UtcText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
      .toString("yyyy-MM-dd HH:mm:ss.zzz 'UTC'")
      .toStdString();
}

std::string THistoryPageModel::IsoLocal(std::int64_t ms) {
  // As a time at its offset, so that the offset is written ("+01:00"; "Z" for none).
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string THistoryPageModel::IsoUtc(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
      .toString("yyyy-MM-ddTHH:mm:ss.zzz'Z'")
      .toStdString();
}

bool THistoryPageModel::InRecordOrder() const {
  return FCondition.InRecordOrder && FColumns[static_cast<std::size_t>(FSortColumn)].RecordOrder;
}

const std::vector<THistoryPageModel::TParam>& THistoryPageModel::Params() const {
  return InRecordOrder() ? FCondition.InRecordOrder->Params : FCondition.Params;
}

std::string THistoryPageModel::Sql(bool paged) const {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < FColumns.size(); ++i) sql += (i ? ", " : "") + FColumns[i].Expr;
  const char* dir = FOrder == Qt::AscendingOrder ? " ASC" : " DESC";
  if (InRecordOrder()) {
    const auto& ordered = *FCondition.InRecordOrder;
    sql += " FROM " + ordered.From + " WHERE " + ordered.Where + " ORDER BY " + ordered.Id + dir;
  } else {
    sql += " FROM " + FFrom;
    if (!FCondition.Where.empty()) sql += " WHERE " + FCondition.Where;
    sql += " ORDER BY " + FColumns[static_cast<std::size_t>(FSortColumn)].Expr + dir + ", id" + dir;
  }
  if (paged) sql += " LIMIT ? OFFSET ?";
  return sql;
}

void THistoryPageModel::Bind(TSqliteDb::TStatement& q) const { BindAll(q, Params()); }

void THistoryPageModel::BindAll(TSqliteDb::TStatement& q, const std::vector<TParam>& params) {
  int i = 1;
  for (const TParam& p : params) {
    if (const auto* s = std::get_if<std::string>(&p))
      q.Bind(i++, *s);
    else
      q.Bind(i++, std::get<std::int64_t>(p));
  }
}

std::vector<std::string> THistoryPageModel::RowOf(TSqliteDb::TStatement& q) const {
  std::vector<std::string> row;
  for (std::size_t c = 0; c < FColumns.size(); ++c) {
    const int col = static_cast<int>(c);
    if (FColumns[c].Time)
      row.push_back(q.Type(col) == SQLITE_NULL ? std::string() : std::to_string(q.Int(col)));
    else
      row.push_back(q.Bytes(col));
  }
  return row;
}

void THistoryPageModel::SetQuery(TSqliteDb* db, THistoryCondition condition) {
  beginResetModel();
  FDb = db;
  FCondition = std::move(condition);
  FRows.clear();
  FAtEnd = FDb == nullptr;
  endResetModel();
  if (!FAtEnd) ReadPage();
}

void THistoryPageModel::ReadPage() {
  const std::string sql = Sql(true);
  TSqliteDb::TStatement q(*FDb, sql.c_str());
  Bind(q);
  const int n = static_cast<int>(Params().size());
  q.Bind(n + 1, static_cast<std::int64_t>(kPage))
      .Bind(n + 2, static_cast<std::int64_t>(FRows.size()));
  std::vector<std::vector<std::string>> page;
  while (q.Step()) page.push_back(RowOf(q));
  FAtEnd = page.size() < static_cast<std::size_t>(kPage);
  if (page.empty()) return;
  const int first = static_cast<int>(FRows.size());
  beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
  for (auto& r : page) FRows.push_back(std::move(r));
  endInsertRows();
}

void THistoryPageModel::ForEachRow(
    const std::function<void(const std::vector<std::string>&)>& fn) const {
  if (!FDb) return;
  const std::string sql = Sql(false);
  TSqliteDb::TStatement q(*FDb, sql.c_str());
  Bind(q);
  while (q.Step()) fn(RowOf(q));
}

int THistoryPageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int THistoryPageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant THistoryPageModel::data(const QModelIndex& index, int role) const {
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid()) return {};
  const std::string& cell =
      FRows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  if (!FColumns[static_cast<std::size_t>(index.column())].Time)
    return role == Qt::DisplayRole ? QVariant(Latin1(cell)) : QVariant();
  if (cell.empty()) return {};
  const std::int64_t ms = std::stoll(cell);
  return Latin1(role == Qt::DisplayRole ? TimeText(ms) : UtcText(ms));
}

QVariant THistoryPageModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return FColumns[static_cast<std::size_t>(section)].Header;
}

bool THistoryPageModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !FAtEnd;
}

void THistoryPageModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) ReadPage();
}

void THistoryPageModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  FSortColumn = column;
  FOrder = order;
  SetQuery(FDb, std::move(FCondition));
}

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
  view->verticalHeader()->setMinimumSectionSize(1);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  view->horizontalHeader()->setStretchLastSection(false);
  view->horizontalHeader()->setSectionsMovable(false);
  return view;
}

}  // namespace

THistoryViewer::THistoryViewer(const std::string& file, QWidget* parent)
    : QWidget(parent, Qt::Window), FStore(std::make_unique<THistoryStore>(file)) {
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

  Actions = new THistoryPageModel(
      {{"Time", "at_ms", true, true},
       {"Profile", "profile"},
       {"Daemon", "host || ':' || port"},
       {"Kind", "kind || iif(automatic, ' (automatic)', '')"},  // as its index
       {"Command", "bytes"},
       {"Player", "target_name"},
       {"U.Nr.", "target_userid"},
       {"WON ID", "target_wonid"},
       {"Address", "target_address"},
       {"Script or macro", "source_name"},
       {"File", "source_file"}},
      "audit", this);
  Players = new THistoryPageModel({{"Last seen", "last_ms", true},
                                   {"Name", "last_name"},
                                   {"WON ID", "wonid"},
                                   {"Address", "last_address"},
                                   {"Profile", "profile"},
                                   {"Server", "server"},
                                   {"First seen", "first_ms", true},
                                   {"Sessions", "sessions"},
                                   {"Seconds", "total_s"},
                                   {"Best frags", "best_frags"},
                                   {"Kicks", "kicks"},
                                   {"Bans", "bans"},
                                   {"Key", "key"}},
                                  "players", this);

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
  PlayersView->setColumnHidden(12, true);
  for (int table = 0; table < 2; ++table) {
    QTableView* view = table ? PlayersView : ActionsView;
    QHeaderView* header = view->horizontalHeader();
    // Only what the operator drags (or double-clicks) is his: the header also resizes its
    // sections itself, when the rows are read again.
    header->viewport()->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this, table](int c, int, int w) {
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
  connect(SearchEdit, &QLineEdit::textEdited, FSearchTimer, qOverload<>(&QTimer::start));
  connect(ProfileCB, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
  for (QCheckBox* cb : {FromCB, ToCB, AutomaticCB})
    connect(cb, &QCheckBox::toggled, this, [this] { ApplyFilters(); });
  for (QDateEdit* d : {FromDate, ToDate})
    connect(d, &QDateEdit::dateChanged, this, [this] { ApplyFilters(); });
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
  try {
    SaveLayout();
  } catch (const std::exception&) {
    // A store that cannot be written keeps the layout of before.
  }
}

void THistoryViewer::hideEvent(QHideEvent* event) {
  try {
    SaveLayout();
  } catch (const std::exception&) {
  }
  QWidget::hideEvent(event);
}

namespace {
const char* const kLayoutNames[2] = {"Actions", "Players"};
}  // namespace

void THistoryViewer::RestoreLayout() {
  FFitting = true;
  for (int table = 0; table < 2; ++table) {
    QTableView* view = table ? PlayersView : ActionsView;
    THistoryViewLayout layout;
    try {
      layout = LoadHistoryViewLayout(kLayoutNames[table]);
    } catch (const std::exception&) {
      continue;
    }
    const int columns = view->model()->columnCount();
    for (const auto& [column, width] : layout.Widths) {
      if (column >= columns) continue;
      FOperatorWidths[table][column] = width;
      view->setColumnWidth(column, width);
    }
    if (layout.SortColumn >= 0 && layout.SortColumn < columns)
      view->sortByColumn(layout.SortColumn,
                         layout.Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
  FFitting = false;
}

void THistoryViewer::SaveLayout() {
  if (!FLayoutDirty) return;
  FLayoutDirty = false;
  for (int table = 0; table < 2; ++table) {
    const QHeaderView* header = (table ? PlayersView : ActionsView)->horizontalHeader();
    THistoryViewLayout layout;
    layout.Widths = FOperatorWidths[table];
    layout.SortColumn = header->sortIndicatorSection();
    layout.Ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
    SaveHistoryViewLayout(kLayoutNames[table], layout);
  }
}

void THistoryViewer::FitColumns(QTableView* view) {
  const int table = view == PlayersView ? 1 : 0;
  FFitting = true;
  for (int c = 0; c < view->model()->columnCount(); ++c) {
    if (view->isColumnHidden(c)) continue;
    const auto own = FOperatorWidths[table].find(c);
    if (own != FOperatorWidths[table].end())
      view->setColumnWidth(c, own->second);
    else
      view->resizeColumnToContents(c);
  }
  FStretchBase[table] = view->columnWidth(kStretched[table]);
  FFitting = false;
  Stretch(view);
}

void THistoryViewer::Stretch(QTableView* view) {
  const int table = view == PlayersView ? 1 : 0;
  const int stretched = kStretched[table];
  if (FOperatorWidths[table].count(stretched) || FStretchBase[table] <= 0) return;
  int others = 0;
  for (int c = 0; c < view->model()->columnCount(); ++c)
    if (c != stretched && !view->isColumnHidden(c)) others += view->columnWidth(c);
  FFitting = true;
  view->setColumnWidth(stretched,
                       std::max(FStretchBase[table], view->viewport()->width() - others));
  FFitting = false;
}

bool THistoryViewer::eventFilter(QObject* watched, QEvent* event) {
  const bool header = watched == ActionsView->horizontalHeader()->viewport() ||
                      watched == PlayersView->horizontalHeader()->viewport();
  if (header &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
    FOperatorResizing = true;
  if (header && event->type() == QEvent::MouseButtonRelease) FOperatorResizing = false;
  if (event->type() == QEvent::Resize) {
    if (watched == ActionsView->viewport()) Stretch(ActionsView);
    if (watched == PlayersView->viewport()) Stretch(PlayersView);
  }
  return QWidget::eventFilter(watched, event);
}

void THistoryViewer::FillProfiles() {
  const QVariant keep = ProfileCB->currentIndex() > 0 ? ProfileCB->currentData() : QVariant();
  const QSignalBlocker quiet(ProfileCB);
  ProfileCB->clear();
  ProfileCB->addItem("All profiles");
  // Records of a console without a profile name (from before brindlecast-cli named them by
  // their daemon's address) have none to show.
  for (const std::string& profile : FStore->Profiles())
    ProfileCB->addItem(profile.empty() ? QString("(no profile)") : Latin1(profile),
                       QByteArray::fromStdString(profile));
  const int at = keep.isValid() ? ProfileCB->findData(keep) : 0;
  ProfileCB->setCurrentIndex(at < 0 ? 0 : at);
}

void THistoryViewer::Refresh() {
  FillProfiles();
  ApplyFilters();
}

void THistoryViewer::ApplyFilters() {
  TSqliteDb* db = FStore->Db();
  THistoryFilter filter;
  filter.Text = SearchEdit->text().toLatin1().toStdString();
  filter.ByProfile = ProfileCB->currentIndex() > 0;
  filter.Automatic = AutomaticCB->isChecked();
  if (filter.ByProfile) filter.Profile = ProfileCB->currentData().toByteArray().toStdString();
  // The days of the operator's own calendar.
  if (FromCB->isChecked())
    filter.FromMs = QDateTime(FromDate->date(), QTime(0, 0)).toMSecsSinceEpoch();
  if (ToCB->isChecked())
    filter.ToMs = QDateTime(ToDate->date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
  THistoryCondition actions, players;
  if (db) {
    actions = FStore->ActionsWhere(filter);
    players = FStore->PlayersWhere(filter);
  }
  const bool newest = actions.Newest || players.Newest;
  Actions->SetQuery(db, std::move(actions));
  Players->SetQuery(db, std::move(players));
  FitColumns(ActionsView);
  FitColumns(PlayersView);
  ShowDetails(-1);
  ShowSearchNote(newest);
}

void THistoryViewer::ShowSearchNote(bool newest) {
  FNewest = newest;
  const double backlog = FStore->Usable() ? FStore->SearchBacklog() : 0;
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
    FBacklogTimer->start();
  } else {
    FBacklogTimer->stop();
  }
  if (!note.isEmpty()) {
    StateLabel->setText(note);
    FSearchNoteShown = true;
  } else if (FSearchNoteShown) {
    StateLabel->clear();
    FSearchNoteShown = false;
  }
}

void THistoryViewer::ShowDetails(int row) {
  TSqliteDb* db = FStore->Db();
  if (row < 0 || row >= Players->rowCount() || !db) {
    PlayerDetails->clear();
    return;
  }
  const TPlayerRecord p = FStore->Player(Players->Cell(row, 12));
  QString out = "Names:\n";
  {
    TSqliteDb::TStatement q(*db,
                            "SELECT name, first_ms, last_ms FROM player_names WHERE player=?"
                            " ORDER BY first_ms, name");
    q.Bind(1, p.Id);
    while (q.Step())
      out += "  " + Latin1(q.Bytes(0)) + "   " + Latin1(THistoryPageModel::TimeText(q.Int(1))) +
             " - " + Latin1(THistoryPageModel::TimeText(q.Int(2))) + "\n";
  }
  out += "Addresses:\n";
  {
    TSqliteDb::TStatement q(*db,
                            "SELECT address, first_ms, last_ms FROM player_addresses WHERE"
                            " player=? ORDER BY first_ms, address");
    q.Bind(1, p.Id);
    while (q.Step())
      out += "  " + Latin1(q.Bytes(0)) + "   " + Latin1(THistoryPageModel::TimeText(q.Int(1))) +
             " - " + Latin1(THistoryPageModel::TimeText(q.Int(2))) + "\n";
  }
  out += "Sessions:\n";
  {
    TSqliteDb::TStatement q(*db,
                            "SELECT start_ms, end_ms, profile, server FROM player_sessions"
                            " WHERE player=? ORDER BY start_ms DESC LIMIT 500");
    q.Bind(1, p.Id);
    while (q.Step())
      out += "  " + Latin1(THistoryPageModel::TimeText(q.Int(0))) + " - " +
             (q.Type(1) == SQLITE_NULL ? QString("(on)")
                                       : Latin1(THistoryPageModel::TimeText(q.Int(1)))) +
             "   " + Latin1(q.Bytes(2)) + "   " + Latin1(q.Bytes(3)) + "\n";
  }
  out += "Actions:\n";
  {
    const THistoryCondition on = FStore->ActionsOn(p);
    const std::string sql =
        "SELECT at_ms, kind, bytes FROM audit WHERE " + on.Where + " ORDER BY at_ms DESC LIMIT 500";
    TSqliteDb::TStatement q(*db, sql.c_str());
    THistoryPageModel::BindAll(q, on.Params);
    while (q.Step())
      out += "  " + Latin1(THistoryPageModel::TimeText(q.Int(0))) + "   " + Latin1(q.Bytes(1)) +
             "   " + Latin1(q.Bytes(2)) + "\n";
  }
  PlayerDetails->setPlainText(out);
}

void THistoryViewer::ShowPlayer(const TUserInfo& player) {
  const std::string key = THistoryStore::PlayerKey(player);
  Tabs->setCurrentIndex(1);
  SearchEdit->setText(Latin1(key == player.WonId ? player.WonId : player.UserName));
  FromCB->setChecked(false);
  ToCB->setChecked(false);
  ProfileCB->setCurrentIndex(0);
  ApplyFilters();
  for (;;) {
    for (int r = 0; r < Players->rowCount(); ++r) {
      if (Players->Cell(r, 12) != key) continue;
      PlayersView->setCurrentIndex(Players->index(r, 0));
      PlayersView->scrollTo(Players->index(r, 0));
      return;
    }
    if (!Players->canFetchMore({})) break;
    Players->fetchMore({});
  }
  StateLabel->setText("This player is not in the history yet.");
}

bool THistoryViewer::ExportCsv(const QString& file) {
  THistoryPageModel* model = Tabs->currentIndex() == 0 ? Actions : Players;
  // As private as the history it comes from, and never written through a link.
  TPrivateFile out(QFile::encodeName(file).toStdString(), TPrivateFile::TOpen::Replace,
                   "export file");
  if (!out.Opened()) {
    Prompt().Notice(QString::fromLocal8Bit(out.Error()));
    return false;
  }
  bool written = true;
  int why = 0;
  const int shown = model->columnCount() - (model == Players ? 1 : 0);
  const auto& columns = model->Columns();
  // A time is written twice: in local time with its offset, then in UTC (ISO 8601 both).
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string l;
    for (int c = 0; c < shown; ++c) {
      const std::string& cell = cells[static_cast<std::size_t>(c)];
      l += c ? "," : "";
      if (!columns[static_cast<std::size_t>(c)].Time)
        l += CsvField(cell);
      else if (header)
        l += CsvField(cell) + "," + CsvField(cell + " (UTC)");
      else if (!cell.empty())
        l += THistoryPageModel::IsoLocal(std::stoll(cell)) + "," +
             THistoryPageModel::IsoUtc(std::stoll(cell));
      else
        l += ",";
    }
    l += "\r\n";
    if (written && !out.WriteAll(l.data(), l.size())) {
      written = false;
      why = errno;
    }
  };
  std::vector<std::string> header;
  header.reserve(columns.size());
  for (const auto& c : columns) header.push_back(c.Header.toLatin1().toStdString());
  line(header, true);
  model->ForEachRow([&](const std::vector<std::string>& cells) { line(cells, false); });
  if (written && !out.Close()) why = errno;
  if (why != 0) {
    Prompt().Notice("Cannot write " + file + ": " + QString::fromLocal8Bit(std::strerror(why)));
    return false;
  }
  return true;
}

bool THistoryViewer::Deleting() const { return FDeleteTimer->isActive(); }

void THistoryViewer::DeleteOld() {
  if (Deleting() || !FStore->Usable()) return;
  const int days = DaysSE->value();
  if (!Prompt().Confirm("Delete the records older than " + QString::number(days) + " days ?"))
    return;
  FDeleteCut = QDateTime::currentMSecsSinceEpoch() - static_cast<std::int64_t>(days) * 86400000;
  FDeleted = 0;
  DeleteBtn->setEnabled(false);
  StateLabel->setText("Deleting...");
  FDeleteTimer->start();
}

void THistoryViewer::DeleteSlice() {
  std::int64_t n = 0;
  try {
    n = FStore->DeleteOlderThan(FDeleteCut, 2000);
  } catch (const std::exception& e) {
    FDeleteTimer->stop();
    DeleteBtn->setEnabled(true);
    StateLabel->setText(QString("The records could not be deleted: ") + e.what());
    return;
  }
  FDeleted += n;
  if (n > 0) {
    StateLabel->setText("Deleting... " + QString::number(FDeleted) + " records deleted");
    return;
  }
  FDeleteTimer->stop();
  DeleteBtn->setEnabled(true);
  StateLabel->setText(QString::number(FDeleted) + " records deleted.");
  Refresh();
}
