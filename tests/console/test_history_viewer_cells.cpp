// SPDX-License-Identifier: GPL-3.0-or-later
// The history viewer's cells on real history files: times in local time with UTC beside,
// columns as wide as their contents or as the operator made them, kept between runs, and
// exported cells that carry no formula nor control byte.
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
#include "history_viewer_fixture.h"
#include "main_form_fixture.h"

using namespace console_test;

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
