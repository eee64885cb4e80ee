// SPDX-License-Identifier: GPL-3.0-or-later
// The history viewer on real history files: search, profile and date filters over both
// tables, rows read a page at a time, names of any bytes shown exactly, CSV export read back,
// the deletion of old records; and in the real window its menu entries, with the player-list
// popup opening it on the player of the row.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeZone>
#include <QTreeWidget>

#include "console/history_viewer.h"
#include "db/sqlite_db.h"
#include "history/history_store.h"
#include "main_form_fixture.h"

using namespace console_test;

namespace {

constexpr std::int64_t kDay = 86400000;

TAuditRecord Record(std::int64_t at, const std::string& profile, const std::string& kind,
                    const std::string& bytes, const std::string& name = "",
                    const std::string& wonId = "") {
  TAuditRecord r;
  r.AtMs = at;
  r.Profile = profile;
  r.Host = "127.0.0.1";
  r.Port = 27016;
  r.Kind = kind;
  r.Bytes = bytes;
  if (!name.empty()) {
    r.HasTarget = true;
    r.Target = TUserInfo{name, "10", "3", "120", "10.0.0.7:27005", "4", wonId};
  }
  return r;
}

TUserInfo User(const std::string& name, const std::string& address, const std::string& id,
               const std::string& wonId) {
  return TUserInfo{name, "50", "2", "60", address, id, wonId};
}

// The cells of a CSV text, RFC 4180 quoting.
std::vector<std::vector<std::string>> ReadCsv(const QByteArray& all) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (qsizetype i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (quoted) {
      if (c == '"' && i + 1 < all.size() && all[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(cell);
      cell.clear();
    } else if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') {
      rows.back().push_back(cell);
      cell.clear();
      rows.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  rows.pop_back();  // after the last line end
  return rows;
}

class ViewerTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_TRUE(FData.isValid());
    File = FData.filePath("history.db").toStdString();
  }
  QString Path(const char* name) const { return FData.filePath(name); }
  std::string File;

 private:
  QTemporaryDir FData;
};

}  // namespace

TEST_F(ViewerTest, SearchAndFiltersFindActionsAndPlayersAndShowEveryByte) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const std::string odd = "Jos\xe9 \"x'); DROP TABLE audit;--<b>";
  {
    THistoryStore store(File);
    store.WriteAudit({
        Record(now - 10 * kDay, "valve", "kick", "kick # 4", odd, "111"),
        Record(now - 2 * kDay, "valve", "say", "say 100% fair_play"),
        Record(now - 1000, "cstrike", "ban", "banid 5 222 kick", "Mallory", "222"),
        Record(now - 500, "cstrike", "execute", "sv_gravity 800"),
    });
    store.SeePlayers("valve", "Valve Server", {User(odd, "10.0.0.7:27005", "4", "111")},
                     now - 10 * kDay);
    store.SeePlayers("valve", "Valve Server", {User("Renamed", "10.0.0.7:27005", "4", "111")},
                     now - 9 * kDay);
    store.SeePlayers("cstrike", "CS Server", {User("Mallory", "10.0.0.9:27005", "2", "222")},
                     now - 1000);
  }
  THistoryViewer viewer(File);
  ASSERT_EQ(viewer.Actions->rowCount(), 4);
  ASSERT_EQ(viewer.Players->rowCount(), 2);
  struct Case {
    const char* name;
    QString search;
    QString profile;  // empty: all
    int fromDaysAgo;  // -1: no bound
    int actions, players;
  };
  const std::vector<Case> cases = {
      {"everything", "", "", -1, 4, 2},
      {"a command's text", "gravity", "", -1, 1, 0},
      {"wildcards are literal", "0% f", "", -1, 1, 0},
      {"an underscore is literal", "0_ f", "", -1, 0, 0},
      {"a WON ID", "222", "", -1, 1, 1},
      {"an address", "10.0.0.9", "", -1, 0, 1},
      {"an old name of a player", QString::fromLatin1(odd.c_str()), "", -1, 1, 1},
      {"SQL in a name is text", "DROP TABLE", "", -1, 1, 1},
      {"a profile", "", "cstrike", -1, 2, 1},
      {"a profile and a text", "kick", "valve", -1, 1, 0},
      {"the last three days", "", "", 3, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer.SearchEdit->setText(c.search);
    viewer.ProfileCB->setCurrentIndex(c.profile.isEmpty() ? 0
                                                          : viewer.ProfileCB->findText(c.profile));
    viewer.FromCB->setChecked(c.fromDaysAgo >= 0);
    if (c.fromDaysAgo >= 0)
      viewer.FromDate->setDate(QDateTime::currentDateTimeUtc().date().addDays(-c.fromDaysAgo));
    viewer.Refresh();
    EXPECT_EQ(viewer.Actions->rowCount(), c.actions);
    EXPECT_EQ(viewer.Players->rowCount(), c.players);
  }
  // The name as it was sent, byte for byte, and nowhere taken for markup.
  viewer.SearchEdit->setText("kick # 4");
  viewer.FromCB->setChecked(false);
  viewer.ProfileCB->setCurrentIndex(0);
  viewer.Refresh();
  ASSERT_EQ(viewer.Actions->rowCount(), 1);
  EXPECT_EQ(viewer.Actions->data(viewer.Actions->index(0, 5)).toString(),
            QString::fromLatin1(odd.c_str()));
  // A selected player lists every name he had, his address, his session and what was done to him.
  viewer.SearchEdit->setText("111");
  viewer.Refresh();
  viewer.Tabs->setCurrentIndex(1);
  ASSERT_EQ(viewer.Players->rowCount(), 1);
  viewer.PlayersView->setCurrentIndex(viewer.Players->index(0, 0));
  const QString details = viewer.PlayerDetails->toPlainText();
  for (const QString& part : {QString::fromLatin1(odd.c_str()), QString("Renamed"),
                              QString("10.0.0.7"), QString("kick # 4")})
    EXPECT_TRUE(details.contains(part)) << details.toStdString();
}

TEST_F(ViewerTest, TheProfileListShowsEveryProfileOfBothTablesOnceAndKeepsTheChoice) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const std::string latin1 = "Jos\xe9's <b>mod</b>";
  {
    THistoryStore store(File);
    store.WriteAudit({Record(now - 3000, "valve", "say", "say hi"),
                      Record(now - 2000, latin1, "say", "say hi"),
                      Record(now - 1000, "valve", "execute", "sv_restart 1")});
    store.SeePlayers("players only", "Server", {User("Red", "10.0.0.1:27005", "2", "4242")},
                     now - 500);
  }
  THistoryViewer viewer(File);
  QStringList shown;
  for (int i = 0; i < viewer.ProfileCB->count(); ++i) shown << viewer.ProfileCB->itemText(i);
  EXPECT_EQ(shown, (QStringList{"All profiles", QString::fromLatin1(latin1.c_str()), "players only",
                                "valve"}));
  viewer.ProfileCB->setCurrentIndex(1);
  EXPECT_EQ(viewer.Actions->rowCount(), 1);
  EXPECT_EQ(viewer.Players->rowCount(), 0);
  // Records of a new profile come into the list; the one chosen stays chosen.
  viewer.Store()->WriteAudit({Record(now, "cstrike", "say", "say later")});
  viewer.Refresh();
  EXPECT_EQ(viewer.ProfileCB->count(), 5);
  EXPECT_EQ(viewer.ProfileCB->findText("cstrike"), 2);
  EXPECT_EQ(viewer.ProfileCB->currentText(), QString::fromLatin1(latin1.c_str()));
  EXPECT_EQ(viewer.Actions->rowCount(), 1);
}

TEST_F(ViewerTest, RowsComeAPageAtATimeSortedAsAskedAndExportAsCsv) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const int n = THistoryPageModel::kPage * 2 + 17;
  {
    THistoryStore store(File);
    std::vector<TAuditRecord> records;
    for (int i = 0; i < n; ++i)
      records.push_back(
          Record(now - (n - i) * 1000, "valve", "execute", "line " + std::to_string(i)));
    records.push_back(Record(now, "valve", "say", "say \"quoted\", with comma\r\nand \xe9"));
    store.WriteAudit(records);
  }
  THistoryViewer viewer(File);
  // One page first, the rest only when asked for.
  EXPECT_EQ(viewer.Actions->rowCount(), THistoryPageModel::kPage);
  EXPECT_TRUE(viewer.Actions->canFetchMore({}));
  EXPECT_EQ(viewer.Actions->data(viewer.Actions->index(0, 4)).toString().toLatin1().toStdString(),
            "say \"quoted\", with comma\r\nand \xe9");
  viewer.ActionsView->sortByColumn(0, Qt::AscendingOrder);
  EXPECT_EQ(viewer.Actions->data(viewer.Actions->index(0, 4)).toString(), "line 0");
  // The export holds every row of the view in its order, not only the pages read.
  ASSERT_TRUE(viewer.ExportCsv(Path("actions.csv")));
  QFile f(Path("actions.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto rows = ReadCsv(f.readAll());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 2));
  // The time twice: local with its offset, and UTC.
  EXPECT_EQ(rows[0][0], "Time");
  EXPECT_EQ(rows[0][1], "Time (UTC)");
  EXPECT_EQ(rows[0][5], "Command");
  EXPECT_EQ(rows[1][5], "line 0");
  EXPECT_EQ(rows[1][2], "valve");
  EXPECT_EQ(rows[1][3], "127.0.0.1:27016");
  EXPECT_EQ(rows[1][0], THistoryPageModel::IsoLocal(now - n * 1000));
  EXPECT_EQ(rows[1][1], THistoryPageModel::IsoUtc(now - n * 1000));
  EXPECT_EQ(rows.back()[5], "say \"quoted\", with comma\r\nand \xe9");
  for (const auto& r : rows) EXPECT_EQ(r.size(), rows[0].size());
}

// The operator reads times in his own time zone with its offset, UTC in the tooltip; the
// CSV has both. (Zones in the POSIX form, which needs no zone files: "XST-5:30" is five and a
// half hours east of Greenwich.)
TEST_F(ViewerTest, TimesShowInLocalTimeWithTheirOffsetAndUtcBeside) {
  const std::int64_t at =
      QDateTime(QDate(2027, 1, 3), QTime(15, 0, 0, 250), QTimeZone::utc()).toMSecsSinceEpoch();
  {
    THistoryStore store(File);
    store.WriteAudit({Record(at, "valve", "say", "say hi")});
  }
  struct TCase {
    const char* Zone;
    const char* Shown;
    const char* Iso;
  } const cases[] = {
      {"XST-5:30", "2027-01-03 20:30:00 +05:30", "2027-01-03T20:30:00.250+05:30"},
      {"YST3:30", "2027-01-03 11:30:00 -03:30", "2027-01-03T11:30:00.250-03:30"},
      {"UTC0", "2027-01-03 15:00:00 +00:00", "2027-01-03T15:00:00.250Z"},
  };
  const QByteArray zoneBefore = qgetenv("TZ");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Zone);
    qputenv("TZ", c.Zone);
    tzset();
    THistoryViewer viewer(File);
    ASSERT_EQ(viewer.Actions->rowCount(), 1);
    const QModelIndex time = viewer.Actions->index(0, 0);
    EXPECT_EQ(viewer.Actions->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Time");
    EXPECT_EQ(viewer.Actions->data(time).toString(), c.Shown);
    EXPECT_EQ(viewer.Actions->data(time, Qt::ToolTipRole).toString(),
              "2027-01-03 15:00:00.250 UTC");
    ASSERT_TRUE(viewer.ExportCsv(Path("times.csv")));
    QFile f(Path("times.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto rows = ReadCsv(f.readAll());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], c.Iso);
    EXPECT_EQ(rows[1][1], "2027-01-03T15:00:00.250Z");
  }
  if (zoneBefore.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", zoneBefore);
  tzset();
}

// Columns as wide as what they show, the command taking what is left, rows of one line; what
// the operator sized and sorted himself comes back in the next run; a record without a
// profile shows so in the list.
TEST_F(ViewerTest, ColumnsFitTheirContentsAndKeepTheOperatorsWidthsAndSort) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    THistoryStore store(File);
    TAuditRecord r =
        Record(now, "", "script line", "sv_gravity 800", "A player of a long name", "1234567");
    r.SourceName = "night";
    r.SourceFile = "/home/operator/scripts/night.cfg";
    store.WriteAudit({r, Record(now - 1000, "valve", "say", "say hi")});
  }
  // The widest text of a column, and the width its header asks for.
  const auto textWidth = [](QTableView* view, int c) {
    int widest = 0;
    for (int r = 0; r < view->model()->rowCount(); ++r)
      widest = std::max(widest, view->fontMetrics().horizontalAdvance(
                                    view->model()->index(r, c).data().toString()));
    return widest;
  };
  const auto fits = [&](QTableView* view) {
    QHeaderView* header = view->horizontalHeader();
    for (int c = 0; c < view->model()->columnCount(); ++c) {
      if (view->isColumnHidden(c)) continue;
      SCOPED_TRACE(c);
      EXPECT_GE(view->columnWidth(c), textWidth(view, c) + 4) << "a text is cut";
      EXPECT_GE(view->columnWidth(c), header->sectionSizeHint(c)) << "the header is cut";
      if (c != (view->objectName() == "ActionsView" ? 4 : 1))
        EXPECT_LE(view->columnWidth(c),
                  std::max(textWidth(view, c) + 24, header->sectionSizeHint(c)))
            << "wider than its contents";
    }
    if (view->model()->rowCount())
      EXPECT_LE(view->rowHeight(0), view->fontMetrics().height() * 3 / 2);
  };
  {
    THistoryViewer viewer(File);
    viewer.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(viewer.Actions->rowCount(), 2);
    fits(viewer.ActionsView);
    fits(viewer.PlayersView);
    // The command takes the width that is left, in whatever size of window.
    QHeaderView* header = viewer.ActionsView->horizontalHeader();
    for (const int width : {1400, 1700}) {
      viewer.resize(width, 600);
      QCoreApplication::processEvents();
      EXPECT_EQ(header->length(), viewer.ActionsView->viewport()->width()) << width;
    }
    // A search keeps the columns fitted.
    viewer.SearchEdit->setText("gravity");
    viewer.ApplyFilters();
    fits(viewer.ActionsView);
    // The list names what has no profile.
    EXPECT_EQ(viewer.ProfileCB->itemText(1), "(no profile)");
    viewer.ProfileCB->setCurrentIndex(1);
    EXPECT_EQ(viewer.Actions->rowCount(), 1);
    // The operator drags the daemon's column wider and sorts by kind.
    const int edge = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
    const int wider = 333 - header->sectionSize(2);
    QWidget* handles = header->viewport();
    QTest::mousePress(handles, Qt::LeftButton, {}, QPoint(edge, header->height() / 2));
    QTest::mouseMove(handles, QPoint(edge + wider / 2, header->height() / 2));
    QTest::mouseMove(handles, QPoint(edge + wider, header->height() / 2));
    QTest::mouseRelease(handles, Qt::LeftButton, {}, QPoint(edge + wider, header->height() / 2));
    ASSERT_EQ(header->sectionSize(2), 333);
    viewer.ActionsView->sortByColumn(3, Qt::AscendingOrder);
    viewer.close();
  }
  THistoryViewer again(File);
  again.show();
  QCoreApplication::processEvents();
  QHeaderView* header = again.ActionsView->horizontalHeader();
  EXPECT_EQ(again.ActionsView->columnWidth(2), 333);
  EXPECT_EQ(header->sortIndicatorSection(), 3);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(again.Actions->data(again.Actions->index(0, 3)).toString(), "say");
  // The others still fit what they show.
  EXPECT_GE(again.ActionsView->columnWidth(10), textWidth(again.ActionsView, 10) + 4);
  // The first column's sort is kept too, either way.
  again.ActionsView->sortByColumn(0, Qt::AscendingOrder);
  again.close();
  THistoryViewer third(File);
  EXPECT_EQ(third.ActionsView->horizontalHeader()->sortIndicatorSection(), 0);
  EXPECT_EQ(third.ActionsView->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Commands and names come from players and the daemon: a cell that a spreadsheet would run
// as a formula is written as text, control bytes as visible escapes, and the file is the
// user's alone, never written through a link.
TEST_F(ViewerTest, ExportedCellsCarryNoFormulaNorControlBytes) {
  struct TCase {
    std::string Command, Cell;
  };
  const std::vector<TCase> cases = {
      {"=HYPERLINK(\"http://x.example\",\"win\")", "'=HYPERLINK(\"http://x.example\",\"win\")"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "'\r=1"},
      {std::string("a\0b", 3) + "\x1b[2J\x7f", "a\\x00b\\x1B[2J\\x7F"},
      {"-17", "-17"},
      {"-1.5", "-1.5"},
      {"-1.5+3", "'-1.5+3"},
      {"-1.", "'-1."},
      {"say 1=1 + 2", "say 1=1 + 2"},
  };
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    THistoryStore store(File);
    std::vector<TAuditRecord> records;
    for (std::size_t i = 0; i < cases.size(); ++i)
      records.push_back(Record(now - 1000 * std::int64_t(cases.size() - i), "valve", "execute",
                               cases[i].Command, i == 0 ? "=1+1" : ""));
    store.WriteAudit(records);
  }
  THistoryViewer viewer(File);
  viewer.ActionsView->sortByColumn(0, Qt::AscendingOrder);
  ASSERT_TRUE(viewer.ExportCsv(Path("actions.csv")));
  QFile f(Path("actions.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto rows = ReadCsv(f.readAll());
  ASSERT_EQ(rows.size(), cases.size() + 1);
  // (The command and the player after the time, which is written twice.)
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(rows[i + 1][5], cases[i].Cell) << "row " << i;
  EXPECT_EQ(rows[1][6].rfind("'=1+1", 0), 0u) << rows[1][6];
  EXPECT_EQ(f.permissions() &
                ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());

  // Over a link: refused by name, and the file it points to keeps its bytes and its mode.
  const QString target = Path("elsewhere.txt");
  {
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("kept");
  }
  ASSERT_TRUE(QFile::setPermissions(
      target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  ASSERT_TRUE(QFile::link(target, Path("link.csv")));
  Answers.Log.clear();
  EXPECT_FALSE(viewer.ExportCsv(Path("link.csv")));
  ASSERT_EQ(Answers.Log.size(), 1);
  EXPECT_TRUE(Answers.Log[0].contains("\"" + Path("link.csv") + "\" is a symbolic link"))
      << Answers.Log[0].toStdString();
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_EQ(t.readAll(), QByteArray("kept"));
  EXPECT_TRUE(t.permissions() & QFile::ReadOther);
}

TEST_F(ViewerTest, OldRecordsAreDeletedInSlicesAfterAQuestion) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    THistoryStore store(File);
    std::vector<TAuditRecord> records;
    for (int i = 0; i < 5000; ++i)
      records.push_back(Record(now - 400 * kDay + i, "valve", "execute", "old"));
    for (int i = 0; i < 10; ++i)
      records.push_back(Record(now - 10 * kDay, "valve", "execute", "kept"));
    store.WriteAudit(records);
  }
  THistoryViewer viewer(File);
  EXPECT_EQ(viewer.DaysSE->value(), 365);  // nothing stored yet: the default
  Answers.ConfirmAnswers = {false, true};
  viewer.DeleteOld();
  EXPECT_FALSE(viewer.Deleting());
  viewer.DeleteOld();
  ASSERT_TRUE(viewer.Deleting());
  ASSERT_TRUE(WaitFor([&] { return !viewer.Deleting(); }));
  EXPECT_EQ(viewer.Store()->AuditCount(), 10);
  EXPECT_EQ(viewer.Actions->rowCount(), 10);
  // The days kept are a setting of their own.
  viewer.DaysSE->setValue(30);
  EXPECT_EQ(LoadHistoryDays(), 30);
}

TEST_F(ViewerTest, TheMenusOpenTheViewerAndThePopupOpensItOnTheRowsPlayer) {
  StartSim({"--players", "4"});
  WriteStore({Profile("valve", Sim->Port(), kAdminSecret)});
  Form = std::make_unique<TTestMainForm>();
  Form->CreateDialogs();
  Form->UseHistory(File);
  Form->Timer->stop();
  Form->show();
  ASSERT_TRUE(WaitFor([this] { return Form->Started; }));
  // After the menus' own entries, behind a separator.
  const QList<QAction*> options = Form->Options1->actions();
  const qsizetype history = options.indexOf(Form->DoHistory);
  ASSERT_GE(history, 1);
  EXPECT_TRUE(options[history - 1]->isSeparator());
  EXPECT_GT(history, options.indexOf(Form->DoResetSize));
  EXPECT_EQ(ReadCaption(options[history]->text()), "History...");
  const QList<QAction*> popup = Form->ListBoxPM->actions();
  EXPECT_TRUE(popup[popup.size() - 2]->isSeparator());
  EXPECT_EQ(ReadCaption(popup.back()->text()), "History of this player");
  EXPECT_LT(popup.indexOf(Form->Macros2->menuAction()), popup.size() - 2);

  ConnectAndWaitForInit();
  ASSERT_TRUE(WaitFor([this] { return Form->UserListView->topLevelItemCount() == 4; }));
  QTreeWidgetItem* row = Form->UserListView->topLevelItem(2);
  Form->UserListView->setCurrentItem(row);
  const TUserInfo player{row->text(0).toLatin1().toStdString(),
                         "",
                         "",
                         "",
                         row->text(4).toLatin1().toStdString(),
                         row->text(5).toLatin1().toStdString(),
                         row->text(6).toLatin1().toStdString()};
  ASSERT_TRUE(Run(Form->DoPlayerHistory));
  ASSERT_NE(Form->FHistoryViewer, nullptr);
  THistoryViewer& viewer = *Form->FHistoryViewer;
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.Tabs->currentIndex(), 1);
  const QModelIndex at = viewer.PlayersView->currentIndex();
  ASSERT_TRUE(at.isValid());
  EXPECT_EQ(viewer.Players->Cell(at.row(), 12), THistoryStore::PlayerKey(player));
  EXPECT_TRUE(viewer.PlayerDetails->toPlainText().contains(row->text(0)));
  // Options > History... shows the same window with the actions.
  ASSERT_TRUE(Run(Form->DoHistory));
  EXPECT_EQ(Form->FHistoryViewer, &viewer);
}

TEST_F(ViewerTest, SortedByTimeTheMatchesComeByTheirTimesAndTheNotesSayWhatASearchMissed) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    THistoryStore store(File);
    store.WriteAudit({Record(now - 3000, "valve", "kick", "kick # 1"),
                      Record(now - 2000, "valve", "kick", "kick # 2")});
  }
  THistoryViewer viewer(File);
  auto shown = [&] {
    std::vector<std::string> rows;
    for (int r = 0; r < viewer.Actions->rowCount(); ++r) rows.push_back(viewer.Actions->Cell(r, 4));
    return rows;
  };
  viewer.SearchEdit->setText("kick #");
  viewer.ApplyFilters();
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 2", "kick # 1"}));
  viewer.ActionsView->sortByColumn(0, Qt::AscendingOrder);
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 1", "kick # 2"}));
  // The clock was set back: a later record with an earlier time sorts by its time.
  viewer.Store()->WriteAudit({Record(now - 2500, "valve", "kick", "kick # 3")});
  viewer.ApplyFilters();
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 1", "kick # 3", "kick # 2"}));
  viewer.ActionsView->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 2", "kick # 3", "kick # 1"}));
  EXPECT_TRUE(viewer.StateLabel->text().isEmpty()) << viewer.StateLabel->text().toStdString();

  // A text too short for the index says how far it reaches; a longer one takes the note away.
  viewer.SearchEdit->setText("k");
  viewer.ApplyFilters();
  EXPECT_EQ(shown().size(), 3u);
  EXPECT_TRUE(viewer.StateLabel->text().contains("only the newest 10000"))
      << viewer.StateLabel->text().toStdString();
  viewer.SearchEdit->setText("kick");
  viewer.ApplyFilters();
  EXPECT_TRUE(viewer.StateLabel->text().isEmpty()) << viewer.StateLabel->text().toStdString();

  // While the index is being built, the progress is shown, and taken away once it is done.
  viewer.Store()->ReindexAll();
  viewer.ApplyFilters();
  EXPECT_EQ(shown().size(), 3u);
  EXPECT_TRUE(viewer.StateLabel->text().contains("being built"))
      << viewer.StateLabel->text().toStdString();
  while (viewer.Store()->IndexSlice()) {
  }
  EXPECT_TRUE(WaitFor([&] { return viewer.StateLabel->text().isEmpty(); }));
  EXPECT_EQ(shown().size(), 3u);
}

namespace {

// The Command cells of the Actions table, every row read, in the view's order.
std::vector<std::string> Commands(THistoryViewer& viewer) {
  while (viewer.Actions->canFetchMore({})) viewer.Actions->fetchMore({});
  std::vector<std::string> out;
  for (int r = 0; r < viewer.Actions->rowCount(); ++r) out.push_back(viewer.Actions->Cell(r, 4));
  return out;
}

TEST_F(ViewerTest, AutomaticLinesAreShownOnlyWhenAskedForAndTheExportFollowsTheView) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    THistoryStore store(File);
    std::vector<TAuditRecord> records{Record(now - 4000, "valve", "text mode", "TEXT"),
                                      Record(now - 3000, "valve", "map list", "MAPLIST"),
                                      Record(now - 2000, "valve", "say", "say MAPLIST TEXT"),
                                      Record(now - 1000, "valve", "map list", "MAPLIST")};
    records[0].Automatic = records[1].Automatic = true;
    store.WriteAudit(records);
  }
  THistoryViewer viewer(File);
  EXPECT_FALSE(viewer.AutomaticCB->isChecked());
  struct TCase {
    const char* Search;  // with the operator's lines alone, and then with the automatic ones
    std::vector<std::string> Operator, All;
  };
  for (const TCase& c : {
           TCase{"",
                 {"MAPLIST", "say MAPLIST TEXT"},
                 {"MAPLIST", "say MAPLIST TEXT", "MAPLIST", "TEXT"}},
           TCase{"maplist",
                 {"MAPLIST", "say MAPLIST TEXT"},
                 {"MAPLIST", "say MAPLIST TEXT", "MAPLIST"}},
           TCase{"TE", {"say MAPLIST TEXT"}, {"say MAPLIST TEXT", "TEXT"}},
       }) {
    SCOPED_TRACE(c.Search);
    viewer.SearchEdit->setText(c.Search);
    viewer.AutomaticCB->setChecked(false);
    viewer.ApplyFilters();
    EXPECT_EQ(Commands(viewer), c.Operator);
    viewer.AutomaticCB->setChecked(true);
    EXPECT_EQ(Commands(viewer), c.All);
  }
  // An automatic line says so in its kind; the export holds the rows of the view.
  viewer.SearchEdit->clear();
  for (const bool shown : {true, false}) {
    viewer.AutomaticCB->setChecked(shown);
    viewer.ApplyFilters();
    ASSERT_TRUE(viewer.ExportCsv(Path("actions.csv")));
    QFile f(Path("actions.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<std::string> kinds;
    for (const auto& row : ReadCsv(f.readAll())) kinds.push_back(row[4]);  // after 2 times
    std::vector<std::string> want{"Kind", "map list", "say"};
    if (shown) want.insert(want.end(), {"map list (automatic)", "text mode (automatic)"});
    EXPECT_EQ(kinds, want);
  }
}

}  // namespace
