// SPDX-License-Identifier: GPL-3.0-or-later
// The history viewer on real history files: search, profile and date filters over both
// tables, rows read a page at a time, names of any bytes shown exactly, CSV export read back,
// the deletion of old records, the lines sent on their own; and in the real window its menu
// entries, with the player-list popup opening it on the player of the row.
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
#include <QTreeView>

#include "console/history_viewer.h"
#include "db/sqlite_db.h"
#include "history/history_store.h"
#include "history_viewer_fixture.h"
#include "main_form_fixture.h"

using namespace console_test;

TEST_F(ViewerTest, SearchAndFiltersFindActionsAndPlayersAndShowEveryByte) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  // One name with a byte that is not valid UTF-8, quotes, SQL and HTML, to show that search,
  // display and details treat it as plain text.
  const std::string odd = "Jos\xe9 \"x'); DROP TABLE audit;--<b>";
  {
    // The store lives in a block of its own, so it is closed before the viewer opens the same
    // file.
    THistoryStore store(File);
    store.WriteAudit({
        Record(now - 10 * kDay, "valve", "kick", "kick # 4", odd, "111"),
        Record(now - 2 * kDay, "valve", "say", "say 100% fair_play"),
        Record(now - 1000, "cstrike", "ban", "banid 5 222 kick", "Mallory", "222"),
        Record(now - 500, "cstrike", "execute", "sv_gravity 800"),
    });
    // The same WON ID is seen under two names. That is one player who was renamed, so the table
    // has two players and not three.
    store.SeePlayers("valve", "Valve Server", {User(odd, "10.0.0.7:27005", "4", "111")},
                     now - 10 * kDay);
    store.SeePlayers("valve", "Valve Server", {User("Renamed", "10.0.0.7:27005", "4", "111")},
                     now - 9 * kDay);
    store.SeePlayers("cstrike", "CS Server", {User("Mallory", "10.0.0.9:27005", "2", "222")},
                     now - 1000);
  }
  THistoryViewer viewer(File);
  // The constructor already loads both tables, with no call to Refresh().
  ASSERT_EQ(viewer.Actions->rowCount(), 4);
  ASSERT_EQ(viewer.Players->rowCount(), 2);
  struct Case {
    const char* name;
    QString search;
    QString profile;  // empty: all
    int fromDaysAgo;  // -1: no bound
    int actions, players;
  };
  // The counts follow from the records above. "0% f" is found in "say 100% fair_play", while "0_
  // f" would match it only if the underscore stood for any character. "kick" with the profile
  // valve gives one action, because the other text with "kick" in it belongs to cstrike. Three
  // days back leaves the records of two days, one second and half a second ago.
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
    // The viewer keeps its controls from case to case, so each case sets the search, the profile
    // and the date bound, even when it has no use for them.
    viewer.SearchEdit->setText(c.search);
    // Entry 0 is "All profiles", which stands for no filter.
    viewer.ProfileCB->setCurrentIndex(c.profile.isEmpty() ? 0
                                                          : viewer.ProfileCB->findText(c.profile));
    viewer.FromCB->setChecked(c.fromDaysAgo >= 0);
    if (c.fromDaysAgo >= 0)
      viewer.FromDate->setDate(QDateTime::currentDateTimeUtc().date().addDays(-c.fromDaysAgo));
    // Applies the controls before it returns, so the row counts can be read right after it.
    viewer.Refresh();
    EXPECT_EQ(viewer.Actions->rowCount(), c.actions);
    EXPECT_EQ(viewer.Players->rowCount(), c.players);
  }
  // The name as it was sent, byte for byte, and nowhere taken for markup.
  viewer.SearchEdit->setText("kick # 4");
  // The last case left the bound at three days. The kick is ten days old and would stay hidden.
  viewer.FromCB->setChecked(false);
  viewer.ProfileCB->setCurrentIndex(0);
  viewer.Refresh();
  ASSERT_EQ(viewer.Actions->rowCount(), 1);
  // Column 5 holds the target's name. Latin-1 maps each byte to one character, so comparing the
  // texts compares the bytes.
  EXPECT_EQ(viewer.Actions->data(viewer.Actions->index(0, 5)).toString(),
            QString::fromLatin1(odd.c_str()));
  // A selected player lists every name he had, his address, his session and what was done to him.
  viewer.SearchEdit->setText("111");
  // The WON ID finds the player whatever name he had at the time.
  viewer.Refresh();
  viewer.Tabs->setCurrentIndex(1);
  ASSERT_EQ(viewer.Players->rowCount(), 1);
  // Making a row current is what fills the details, so the text can be read straight after it.
  viewer.PlayersView->setCurrentIndex(viewer.Players->index(0, 0));
  // The details join both tables: names and address come from the sightings, the kick from the
  // audit records.
  const QString details = viewer.PlayerDetails->toPlainText();
  for (const QString& part : {QString::fromLatin1(odd.c_str()), QString("Renamed"),
                              QString("10.0.0.7"), QString("kick # 4")})
    EXPECT_TRUE(details.contains(part)) << details.toStdString();
}

// The players' key stays the viewer's own (hidden, not exported), and a player's details list
// his newest 500 actions.
TEST_F(ViewerTest, APlayersKeyStaysHiddenAndHisDetailsListHisNewestActions) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const TUserInfo red = User("Red", "10.0.0.1:27005", "2", "4242");
  {
    THistoryStore store(File);
    store.SeePlayers("valve", "Server", {red}, now - 600000);
    std::vector<TAuditRecord> kicks;
    kicks.reserve(501);
    for (int i = 0; i < 501; ++i)
      kicks.push_back(Record(now - 501000 + i * 1000, "valve", "kick",
                             "kick # " + std::to_string(i), "Red", "4242"));
    store.WriteAudit(kicks);
  }
  THistoryViewer viewer(File);
  viewer.Tabs->setCurrentIndex(1);
  ASSERT_EQ(viewer.Players->rowCount(), 1);
  const int key = viewer.Players->columnCount() - 1;
  EXPECT_EQ(viewer.Players->headerData(key, Qt::Horizontal, Qt::DisplayRole).toString(), "Key");
  EXPECT_TRUE(viewer.PlayersView->isColumnHidden(key));
  ASSERT_TRUE(viewer.ExportCsv(Path("players.csv")));
  QFile f(Path("players.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto rows = ReadCsv(f.readAll());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].back(), "Bans") << "the key is not exported";
  EXPECT_EQ(rows[1].size(), rows[0].size());

  viewer.PlayersView->setCurrentIndex(viewer.Players->index(0, 0));
  const QStringList lines = viewer.PlayerDetails->toPlainText().split('\n');
  const qsizetype actions = lines.indexOf("Actions:");
  ASSERT_GE(actions, 0);
  const QStringList listed = lines.mid(actions + 1).filter("kick # ");
  ASSERT_EQ(listed.size(), 500);
  EXPECT_TRUE(listed.front().endsWith("kick # 500")) << listed.front().toStdString();
  EXPECT_TRUE(listed.back().endsWith("kick # 1")) << listed.back().toStdString();
}

TEST_F(ViewerTest, TheProfileListShowsEveryProfileOfBothTablesOnceAndKeepsTheChoice) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const std::string latin1 = "Jos\xe9's <b>mod</b>";
  {
    THistoryStore store(File);
    store.WriteAudit({Record(now - 3000, "valve", "say", "say hi"),
                      Record(now - 2000, latin1, "say", "say hi"),
                      Record(now - 1000, "valve", "execute", "sv_restart 1")});
    // This profile has sightings but no actions. A list built from the audit table alone would
    // miss it.
    store.SeePlayers("players only", "Server", {User("Red", "10.0.0.1:27005", "2", "4242")},
                     now - 500);
  }
  THistoryViewer viewer(File);
  QStringList shown;
  for (int i = 0; i < viewer.ProfileCB->count(); ++i) shown << viewer.ProfileCB->itemText(i);
  // "All profiles" comes first and the rest is sorted. valve has two audit records but stands in
  // the list once.
  EXPECT_EQ(shown, (QStringList{"All profiles", QString::fromLatin1(latin1.c_str()), "players only",
                                "valve"}));
  // Choosing a profile filters both tables at once, without Refresh().
  viewer.ProfileCB->setCurrentIndex(1);
  EXPECT_EQ(viewer.Actions->rowCount(), 1);
  EXPECT_EQ(viewer.Players->rowCount(), 0);
  // Records of a new profile come into the list; the one chosen stays chosen.
  viewer.Store()->WriteAudit({Record(now, "cstrike", "say", "say later")});
  viewer.Refresh();
  // Four entries and the new one. It sorts in between the chosen profile at 1 and "players only",
  // which moves from 2 to 3.
  EXPECT_EQ(viewer.ProfileCB->count(), 5);
  EXPECT_EQ(viewer.ProfileCB->findText("cstrike"), 2);
  // Refilling the list must not move the choice, or the user's filter would change when a new
  // profile turns up.
  EXPECT_EQ(viewer.ProfileCB->currentText(), QString::fromLatin1(latin1.c_str()));
  EXPECT_EQ(viewer.Actions->rowCount(), 1);
}

TEST_F(ViewerTest, RowsComeAPageAtATimeSortedAsAskedAndExportAsCsv) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const int n = THistoryPageModel::kPage * 2 + 17;
  {
    THistoryStore store(File);
    std::vector<TAuditRecord> records;
    records.reserve(std::size_t(n));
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
TEST_F(ViewerTest, OldRecordsAreDeletedInSlicesAfterAQuestion) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    THistoryStore store(File);
    std::vector<TAuditRecord> records;
    records.reserve(5010);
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
  const QList<QAction*> options = Form->Act().Options1->actions();
  const qsizetype history = options.indexOf(Form->Act().DoHistory);
  ASSERT_GE(history, 1);
  EXPECT_TRUE(options[history - 1]->isSeparator());
  EXPECT_GT(history, options.indexOf(Form->Act().DoResetSize));
  EXPECT_EQ(ReadCaption(options[history]->text()), "History...");
  const QList<QAction*> popup = Form->PlayerList->Popup()->actions();
  EXPECT_TRUE(popup[popup.size() - 2]->isSeparator());
  EXPECT_EQ(ReadCaption(popup.back()->text()), "History of this player");
  EXPECT_LT(popup.indexOf(Form->Act().Macros2->menuAction()), popup.size() - 2);

  ConnectAndWaitForInit();
  ASSERT_TRUE(WaitFor([this] { return TPlayerListAccess::RowCount(*Form->PlayerList) == 4; }));
  TPlayerListAccess::Select(*Form->PlayerList, 2);
  const auto cell = [this](int c) {
    return TPlayerListAccess::Cell(*Form->PlayerList, 2, c).toLatin1().toStdString();
  };
  const TUserInfo player{cell(0), "", "", "", cell(4), cell(5), cell(6)};
  ASSERT_TRUE(Run(Form->Act().DoPlayerHistory));
  THistoryViewer* const shown = TWindowHistoryAccess::Viewer(Form->History());
  ASSERT_NE(shown, nullptr);
  THistoryViewer& viewer = *shown;
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.Tabs->currentIndex(), 1);
  const QModelIndex at = viewer.PlayersView->currentIndex();
  ASSERT_TRUE(at.isValid());
  EXPECT_EQ(viewer.Players->Cell(at.row(), 12), THistoryStore::PlayerKey(player));
  EXPECT_TRUE(viewer.PlayerDetails->toPlainText().contains(
      TPlayerListAccess::Cell(*Form->PlayerList, 2, 0)));
  // Options > History... shows the same window with the actions.
  ASSERT_TRUE(Run(Form->Act().DoHistory));
  EXPECT_EQ(TWindowHistoryAccess::Viewer(Form->History()), &viewer);
}

TEST_F(ViewerTest, SortedByTimeTheMatchesComeByTheirTimesAndTheNotesSayWhatASearchMissed) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    THistoryStore store(File);
    store.WriteAudit({Record(now - 3000, "valve", "kick", "kick # 1"),
                      Record(now - 2000, "valve", "kick", "kick # 2")});
  }
  THistoryViewer viewer(File);
  // Reads the Command column of the rows as they stand, to compare contents and order in one go.
  auto shown = [&] {
    std::vector<std::string> rows;
    for (int r = 0; r < viewer.Actions->rowCount(); ++r) rows.push_back(viewer.Actions->Cell(r, 4));
    return rows;
  };
  viewer.SearchEdit->setText("kick #");
  viewer.ApplyFilters();
  // Newest first is the order before any header is clicked.
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 2", "kick # 1"}));
  viewer.ActionsView->sortByColumn(0, Qt::AscendingOrder);
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 1", "kick # 2"}));
  // The clock was set back: a later record with an earlier time sorts by its time.
  viewer.Store()->WriteAudit({Record(now - 2500, "valve", "kick", "kick # 3")});
  // The new record was written last, but its time lies between the other two: -3000, -2500, -2000.
  // Sorting by order of writing would put it at the end.
  viewer.ApplyFilters();
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 1", "kick # 3", "kick # 2"}));
  viewer.ActionsView->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(shown(), (std::vector<std::string>{"kick # 2", "kick # 3", "kick # 1"}));
  // An empty label means that the search covered everything, so there is nothing to warn about.
  EXPECT_TRUE(viewer.StateLabel->text().isEmpty()) << viewer.StateLabel->text().toStdString();

  // A text too short for the index says how far it reaches; a longer one takes the note away.
  viewer.SearchEdit->setText("k");
  viewer.ApplyFilters();
  // The three records are well within the newest 10000, so the short text finds them all in spite
  // of the limit.
  EXPECT_EQ(shown().size(), 3u);
  EXPECT_TRUE(viewer.StateLabel->text().contains("only the newest 10000"))
      << viewer.StateLabel->text().toStdString();
  viewer.SearchEdit->setText("kick");
  viewer.ApplyFilters();
  EXPECT_TRUE(viewer.StateLabel->text().isEmpty()) << viewer.StateLabel->text().toStdString();

  // While the index is being built, the progress is shown, and taken away once it is done.
  viewer.Store()->ReindexAll();
  // Searching must go on working while the index is incomplete: the same three rows are found, now
  // with the progress note.
  viewer.ApplyFilters();
  EXPECT_EQ(shown().size(), 3u);
  EXPECT_TRUE(viewer.StateLabel->text().contains("being built"))
      << viewer.StateLabel->text().toStdString();
  // IndexSlice() does one piece of the work and returns true while more is left. The loop finishes
  // the index here without waiting for the event loop.
  while (viewer.Store()->IndexSlice()) {
  }
  // Nothing is applied again here. The viewer has to notice by itself that the index is complete
  // and clear the note.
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
