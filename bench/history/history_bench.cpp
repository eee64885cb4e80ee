// SPDX-License-Identifier: GPL-3.0-or-later
// The history's figures, printed as "history: <figure>: <value>" lines with their targets:
// a search over 1,000,000 action records and 100,000 players as the viewer runs it while the
// operator types, the transactions that a 10,000-line script costs, and the processor time
// of recording a 64-player table once a second. Exit code 1 when a figure misses its target.
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "common/bench_folders.h"
#include "console/history_viewer.h"
#include "db/sqlite_db.h"
#include "history/history_recorder.h"
#include "history/history_store.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Three profiles in the audit trail: one of a third of the records, one of two thirds, and
// one of a thousandth ("tfc"), which has a few players as well; one profile has players only.
void Fill(const std::string& file, int actions, int players) {
  // The store makes the file and its schema; the rows go in through a connection of their own.
  const THistoryStore store(file);
  TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
  db.Exec("BEGIN");
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    TSqliteDb::TStatement add(
        db,
        "INSERT INTO audit(at_ms, profile, host, port, kind, bytes,"
        " target_name, target_wonid, target_address) VALUES(?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < actions; ++i) {
      const std::string n = std::to_string(i);
      add.Bind(1, now - (actions - i) * 100)
          .Bind(2, std::string(i % 1000 == 7 ? "tfc"
                               : i % 3       ? "valve"
                                             : "cstrike"))
          .Bind(3, std::string("127.0.0.1"))
          .Bind(4, static_cast<std::int64_t>(27016))
          .Bind(5, std::string("execute"))
          .Bind(6, "sv_cmd " + n)
          .Bind(7, "Player" + std::to_string(i % players))
          .Bind(8, std::to_string(100000 + i % players))
          .Bind(9, "10.0." + std::to_string(i % 250) + "." + std::to_string(i % 200));
      add.Run();
      add.Reset();
    }
  }
  {
    TSqliteDb::TStatement add(db,
                              "INSERT INTO players(key, wonid, last_name, last_address, profile,"
                              " server, first_ms, last_ms, sessions) VALUES(?,?,?,?,?,?,?,?,1)");
    for (int i = 0; i < players; ++i) {
      const std::string won = std::to_string(100000 + i);
      add.Bind(1, won)
          .Bind(2, won)
          .Bind(3, "Player" + std::to_string(i))
          .Bind(4, std::string("10.1.0.1:27005"))
          .Bind(5, std::string(i % 1000 == 7    ? "tfc"
                               : i % 10000 == 3 ? "dmc"
                                                : "valve"))
          .Bind(6, std::string("Server"))
          .Bind(7, now - 1000000)
          .Bind(8, now - i);
      add.Run();
      add.Reset();
    }
  }
  db.Exec("COMMIT");
}

// The pages in use, in megabytes.
double FileMb(THistoryStore& store) {
  TSqliteDb db(store.File(), TSqliteDb::TMode::ReadWrite, "history file");
  db.Checkpoint();
  return static_cast<double>(db.QueryInt("PRAGMA page_count") -
                             db.QueryInt("PRAGMA freelist_count")) *
         static_cast<double>(db.QueryInt("PRAGMA page_size")) / 1e6;
}

bool Report(const char* figure, double value, const char* unit, double target) {
  std::printf("history: %s: %.2f%s%s (target <= %g)\n", figure, value, *unit ? " " : "", unit,
              target);
  return value <= target;
}

}  // namespace

int main(int argc, char** argv) {
  const TBenchFolders folders;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  // The viewer keeps its columns in the settings store: the benchmark's own, not the user's.
  qputenv("BRINDLECAST_SETTINGS", dir.filePath("settings").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
  bool met = true;

  // Search: the texts the operator may type, each one page of both tables.
  const std::string big = dir.filePath("big.db").toStdString();
  Fill(big, 1000000, 100000);
  {
    THistoryStore store(big);
    const double without = FileMb(store);
    // The records were written by hand: the index is built as for a file of the schema
    // before it, in the recorder's slices.
    QElapsedTimer t;
    t.start();
    store.ReindexAll();
    std::printf("history: putting 1M actions and 100k players in the index's backlog: %.0f ms\n",
                static_cast<double>(t.nsecsElapsed()) / 1e6);
    t.start();
    int slices = 0;
    double longest = 0;
    for (bool more = true; more; ++slices) {
      QElapsedTimer one;
      one.start();
      more = store.IndexSlice();
      longest = std::max(longest, static_cast<double>(one.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "history: building the search index of 1M actions and 100k players: %.1f s in %d "
        "slices, the longest %.0f ms\n",
        static_cast<double>(t.nsecsElapsed()) / 1e9, slices, longest);
    std::printf("history: database size without the search index: %.0f MB\n", without);
    std::printf("history: database size with the search index: %.0f MB\n", FileMb(store));
  }
  {
    // The same file as the schema before the indexes of the sorted columns left it (and so
    // before the mark of the automatic lines): bringing it up to date, once, when the recorder
    // opens it at start-up (with the check of the file that every opening makes, below).
    {
      TSqliteDb old(big, TSqliteDb::TMode::ReadWrite, "history file");
      old.Exec(
          "DROP TRIGGER players_team_new; DROP TRIGGER players_team_changed;"
          " DROP TRIGGER player_sessions_team_new; DROP TRIGGER player_sessions_team_changed;"
          " DROP TRIGGER player_sessions_team_gone; DROP TABLE team_pending;"
          " DROP TABLE history_ids; DROP TABLE team_forward;"
          " DROP INDEX audit_kind; ALTER TABLE audit DROP COLUMN automatic;"
          " DROP INDEX audit_bytes; DROP INDEX audit_daemon;"
          " DROP INDEX audit_target_name; DROP INDEX audit_target_userid;"
          " DROP INDEX audit_target_wonid; DROP INDEX audit_target_address;"
          " DROP INDEX audit_source_name; DROP INDEX audit_source_file;"
          " DROP INDEX players_last_name; DROP INDEX players_wonid;"
          " DROP INDEX players_last_address; DROP INDEX players_server; DROP INDEX players_first;"
          " DROP INDEX players_sessions; DROP INDEX players_total; DROP INDEX players_best_frags;"
          " DROP INDEX players_kicks; DROP INDEX players_bans; PRAGMA user_version=5");
    }
    QElapsedTimer t;
    t.start();
    THistoryStore upgraded(big);
    if (!upgraded.Usable()) {
      std::printf("history: the store cannot be opened: %s\n", upgraded.Notice().c_str());
      return 1;
    }
    std::printf(
        "history: opening the store of 1M actions and 100k players of the schema before the "
        "indexes of the sorted columns: %.1f ms\n",
        static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  {
    QElapsedTimer opening;
    opening.start();
    { THistoryStore justOpen(big); }
    std::printf("history: opening the store of 1M actions and 100k players: %.1f ms\n",
                static_cast<double>(opening.nsecsElapsed()) / 1e6);
    opening.start();
    THistoryViewer viewer(big);
    std::printf("history: opening the viewer on 1M actions and 100k players: %.1f ms\n",
                static_cast<double>(opening.nsecsElapsed()) / 1e6);
    // What the viewer's opening adds to its store's (the check of the file): its list of
    // profiles and the first page of each table, as Refresh reads them again.
    opening.start();
    viewer.Refresh();
    met &= Report("the viewer's profiles and first pages of 1M actions and 100k players",
                  static_cast<double>(opening.nsecsElapsed()) / 1e6, "ms", 100);
    auto search = [&](const char* text) {
      viewer.SearchEdit->setText(text);
      QElapsedTimer t;
      t.start();
      viewer.ApplyFilters();
      return static_cast<double>(t.nsecsElapsed()) / 1e6;
    };
    struct TCase {
      const char* Figure;
      const char* Text;
    };
    double worst = 0;
    for (const TCase& c :
         {TCase{"a text that matches nothing", "zzz-nothing"},
          TCase{"a text that matches every record", "Player"},
          TCase{"a text that matches 111,111 actions", "sv_cmd 5"}, TCase{"a WON ID", "154321"},
          TCase{"a name", "Player99999"}, TCase{"part of an address", "10.0.7."},
          TCase{"a short text that matches nothing", "zq"},
          TCase{"a short text that matches many", "Pl"}}) {
      // The first run of a text reads the pages from disk; the figure is the second one.
      search(c.Text);
      const double ms = search(c.Text);
      worst = std::max(worst, ms);
      met &= Report(("search, " + std::string(c.Figure)).c_str(), ms, "ms", 100);
    }
    // A player found and selected: his names, addresses, sessions and the actions on him.
    search("Player54321");
    {
      QElapsedTimer t;
      t.start();
      viewer.PlayersView->setCurrentIndex(viewer.Players->index(0, 0));
      std::printf("history: a selected player's details: %.1f ms\n",
                  static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    // With the filters: one profile and the last day.
    viewer.ProfileCB->setCurrentIndex(viewer.ProfileCB->findText("cstrike"));
    viewer.FromCB->setChecked(true);
    viewer.FromDate->setDate(QDateTime::currentDateTimeUtc().date().addDays(-1));
    search("Player1");
    met &= Report("search, a name in one profile over the last day", search("Player1"), "ms", 100);
    viewer.FromCB->setChecked(false);
    // Within a profile: a text that every record holds, in a profile of a third of them and
    // in one of a thousandth, where the records of the others are not to be passed over.
    struct TInProfile {
      const char* Figure;
      const char* Profile;
      const char* Text;
    };
    for (const TInProfile& c :
         {TInProfile{"a text that matches every record, in a profile of a third of them", "cstrike",
                     "Player"},
          TInProfile{"a text that matches every record, in a profile of a thousandth of them",
                     "tfc", "Player"},
          TInProfile{"a short text that matches many, in a profile of a thousandth of them", "tfc",
                     "Pl"},
          TInProfile{"no text, in a profile of a thousandth of them", "tfc", ""}}) {
      viewer.ProfileCB->setCurrentIndex(viewer.ProfileCB->findText(c.Profile));
      search(c.Text);
      met &= Report((std::string("search, ") + c.Figure).c_str(), search(c.Text), "ms", 100);
    }
    viewer.ProfileCB->setCurrentIndex(0);
    // Up to the end of yesterday: the newest half of the records or so are passed over.
    viewer.ToCB->setChecked(true);
    viewer.ToDate->setDate(QDateTime::currentDateTimeUtc().date().addDays(-1));
    search("Player");
    met &= Report("search, a text that matches every record, up to yesterday", search("Player"),
                  "ms", 100);
    viewer.ToCB->setChecked(false);
    // Sorted by each column, both ways: a text that every record holds is read in the order
    // of the column up to the end of its page.
    std::printf("history: search, a WON ID, sorted by command: %.1f ms\n",
                (viewer.ActionsView->sortByColumn(4, Qt::AscendingOrder), search("154321")));
    for (auto [view, model, what] : {std::tuple{viewer.ActionsView, viewer.Actions, "record"},
                                     std::tuple{viewer.PlayersView, viewer.Players, "player"}}) {
      for (int column = 0; column < model->columnCount(); ++column) {
        if (view->isColumnHidden(column)) continue;
        double slowest = 0;
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
          view->sortByColumn(column, order);
          search("Player");
          slowest = std::max(slowest, search("Player"));
        }
        worst = std::max(worst, slowest);
        const std::string header =
            model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
        met &= Report(
            ("search, a text that matches every " + std::string(what) + ", sorted by " + header)
                .c_str(),
            slowest, "ms", 100);
      }
      view->sortByColumn(0, Qt::DescendingOrder);
    }
    met &= Report("search over 1M action records and 100k players (worst text)", worst, "ms", 100);
  }

  // A 10,000-line script: its records go to the recorder as fast as the window sends them.
  {
    THistoryRecorder recorder(dir.filePath("script.db").toStdString());
    const double before = CpuSeconds();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 10000; ++i) {
      TAuditRecord r;
      r.Profile = "valve";
      r.Host = "127.0.0.1";
      r.Port = 27016;
      r.Kind = "script line";
      r.Bytes = "sv_line " + std::to_string(i);
      r.SourceName = "night";
      r.SourceFile = "/srv/night.cfg";
      recorder.Audit(r);
    }
    recorder.Flush();
    std::printf(
        "history: a 10,000-line script: time until written: %.1f ms, processor time: %.1f ms\n",
        static_cast<double>(t.nsecsElapsed()) / 1e6, (CpuSeconds() - before) * 1e3);
    met &= Report("a 10,000-line script: transactions written",
                  static_cast<double>(recorder.Transactions()), "", 5);
  }

  // Recording a 64-player table once a second: the processor time it adds, per table and as
  // a share of each second (frags move for a few players each time).
  {
    THistoryRecorder recorder(dir.filePath("players.db").toStdString());
    auto table = [](int t) {
      TUserInfos users;
      for (int i = 0; i < 64; ++i)
        users.push_back(TUserInfo{"Player" + std::to_string(i), "50",
                                  std::to_string(i == t % 64 ? t : 0), "100",
                                  "10.2.0." + std::to_string(i) + ":27005", std::to_string(i),
                                  std::to_string(200000 + i)});
      return users;
    };
    const int tables = 300;
    const double before = CpuSeconds();
    for (int t = 0; t < tables; ++t) {
      recorder.Players("valve", "Server", table(t));
      if (t % 50 == 49) recorder.Flush();
    }
    recorder.Flush();
    const double perTable = (CpuSeconds() - before) / tables;
    std::printf("history: CPU of recording one 64-player table: %.1f us\n", perTable * 1e6);
    met &= Report("CPU of recording at 64 players and 1 UPDATE/s, share of each second",
                  perTable * 100.0, "%", 5.0);
  }
  return met ? 0 : 1;
}
