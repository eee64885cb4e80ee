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
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <cctype>
#include <cerrno>
#include <cstring>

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
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
      .toString("yyyy-MM-dd HH:mm:ss.zzz")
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
      row.push_back(q.Type(col) == SQLITE_NULL ? std::string() : TimeText(q.Int(col)));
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
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return Latin1(
      FRows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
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

QTableView* NewTable(THistoryPageModel* model, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setModel(model);
  view->setSortingEnabled(true);
  view->sortByColumn(0, Qt::DescendingOrder);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  return view;
}

}  // namespace

THistoryViewer::THistoryViewer(const std::string& file, QWidget* parent)
    : QWidget(parent, Qt::Window), FStore(std::make_unique<THistoryStore>(file)) {
  setObjectName("HistoryViewer");
  setWindowTitle("History");
  resize(900, 560);
  auto* column = new QVBoxLayout(this);

  auto* filters = new QHBoxLayout;
  filters->addWidget(new QLabel("Search:", this));
  SearchEdit = new QLineEdit(this);
  SearchEdit->setObjectName("SearchEdit");
  SearchEdit->setPlaceholderText(
      "name, address, WON ID or command (3 characters or more search all records)");
  filters->addWidget(SearchEdit, 1);
  ProfileCB = new QComboBox(this);
  ProfileCB->setObjectName("ProfileCB");
  filters->addWidget(ProfileCB);
  FromCB = new QCheckBox("From", this);
  FromDate = new QDateEdit(QDate::currentDate().addDays(-7), this);
  ToCB = new QCheckBox("To", this);
  ToDate = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {FromDate, ToDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("yyyy-MM-dd");
    d->setTimeSpec(Qt::UTC);
  }
  filters->addWidget(FromCB);
  filters->addWidget(FromDate);
  filters->addWidget(ToCB);
  filters->addWidget(ToDate);
  column->addLayout(filters);

  Actions = new THistoryPageModel({{"Time (UTC)", "at_ms", true, true},
                                   {"Profile", "profile"},
                                   {"Daemon", "host || ':' || port"},
                                   {"Kind", "kind"},
                                   {"Command", "bytes"},
                                   {"Player", "target_name"},
                                   {"U.Nr.", "target_userid"},
                                   {"WON ID", "target_wonid"},
                                   {"Address", "target_address"},
                                   {"Script or macro", "source_name"},
                                   {"File", "source_file"}},
                                  "audit", this);
  Players = new THistoryPageModel({{"Last seen (UTC)", "last_ms", true},
                                   {"Name", "last_name"},
                                   {"WON ID", "wonid"},
                                   {"Address", "last_address"},
                                   {"Profile", "profile"},
                                   {"Server", "server"},
                                   {"First seen (UTC)", "first_ms", true},
                                   {"Sessions", "sessions"},
                                   {"Seconds", "total_s"},
                                   {"Best frags", "best_frags"},
                                   {"Kicks", "kicks"},
                                   {"Bans", "bans"},
                                   {"Key", "key"}},
                                  "players", this);

  Tabs = new QTabWidget(this);
  ActionsView = NewTable(Actions, Tabs);
  ActionsView->setObjectName("ActionsView");
  Tabs->addTab(ActionsView, "Actions");
  auto* split = new QSplitter(Qt::Vertical, Tabs);
  PlayersView = NewTable(Players, split);
  PlayersView->setObjectName("PlayersView");
  PlayersView->setColumnHidden(12, true);
  PlayerDetails = new QPlainTextEdit(split);
  PlayerDetails->setObjectName("PlayerDetails");
  PlayerDetails->setReadOnly(true);
  PlayerDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
  Tabs->addTab(split, "Players");
  column->addWidget(Tabs, 1);

  auto* bottom = new QHBoxLayout;
  ExportBtn = new QPushButton("Export CSV...", this);
  bottom->addWidget(ExportBtn);
  bottom->addStretch(1);
  bottom->addWidget(new QLabel("Keep records for", this));
  DaysSE = new QSpinBox(this);
  DaysSE->setObjectName("DaysSE");
  DaysSE->setRange(1, 36500);
  DaysSE->setSuffix(" days");
  DaysSE->setValue(LoadHistoryDays());
  bottom->addWidget(DaysSE);
  DeleteBtn = new QPushButton("Delete older records", this);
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
  for (QCheckBox* cb : {FromCB, ToCB})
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
  Refresh();
}

THistoryViewer::~THistoryViewer() = default;

void THistoryViewer::FillProfiles() {
  const QString keep = ProfileCB->currentIndex() > 0 ? ProfileCB->currentText() : QString();
  const QSignalBlocker quiet(ProfileCB);
  ProfileCB->clear();
  ProfileCB->addItem("All profiles");
  for (const std::string& profile : FStore->Profiles()) ProfileCB->addItem(Latin1(profile));
  const int at = keep.isEmpty() ? 0 : ProfileCB->findText(keep);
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
  if (filter.ByProfile) filter.Profile = ProfileCB->currentText().toLatin1().toStdString();
  if (FromCB->isChecked())
    filter.FromMs = QDateTime(FromDate->date(), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
  if (ToCB->isChecked())
    filter.ToMs =
        QDateTime(ToDate->date().addDays(1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
  THistoryCondition actions, players;
  if (db) {
    actions = FStore->ActionsWhere(filter);
    players = FStore->PlayersWhere(filter);
  }
  const bool newest = actions.Newest || players.Newest;
  Actions->SetQuery(db, std::move(actions));
  Players->SetQuery(db, std::move(players));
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
  auto line = [&](const std::vector<std::string>& cells) {
    std::string l;
    for (int c = 0; c < shown; ++c)
      l += (c ? "," : "") + CsvField(cells[static_cast<std::size_t>(c)]);
    l += "\r\n";
    if (written && !out.WriteAll(l.data(), l.size())) {
      written = false;
      why = errno;
    }
  };
  std::vector<std::string> header;
  for (const auto& c : model->Columns()) header.push_back(c.Header.toLatin1().toStdString());
  line(header);
  model->ForEachRow(line);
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
