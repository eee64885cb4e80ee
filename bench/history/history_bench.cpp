// The history's figures, printed as "history: <figure>: <value>" lines with their targets:
// a search over 1,000,000 action records and 100,000 players as the viewer runs it while the
// operator types, the transactions that a 10,000-line script costs, and the processor time
// of recording a 64-player table once a second. Exit code 1 when a figure misses its target.
#include <sys/resource.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "console/history_viewer.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "settings/core/sqlite_db.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Fill(const std::string& file, int actions, int players) {
  THistoryStore store(file);
  TSqliteDb& db = *store.Db();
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
          .Bind(2, std::string(i % 3 ? "valve" : "cstrike"))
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
          .Bind(5, std::string("valve"))
          .Bind(6, std::string("Server"))
          .Bind(7, now - 1000000)
          .Bind(8, now - i);
      add.Run();
      add.Reset();
    }
  }
  db.Exec("COMMIT");
}

bool Report(const char* figure, double value, const char* unit, double target) {
  std::printf("history: %s: %.2f %s (target <= %.2f)\n", figure, value, unit, target);
  return value <= target;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  bool met = true;

  // Search: the worst of the texts the operator may type, each one page of results.
  const std::string big = dir.filePath("big.db").toStdString();
  Fill(big, 1000000, 100000);
  {
    THistoryViewer viewer(big);
    double worst = 0;
    for (const char* text : {"Player99999", "sv_cmd 5", "10.0.7.", "zzz-nothing"}) {
      QElapsedTimer t;
      t.start();
      viewer.SearchEdit->setText(text);
      viewer.Refresh();
      worst = std::max(worst, static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    met &= Report("search over 1M action records and 100k players (worst text)", worst, "ms", 100);
  }

  // A 10,000-line script: its records go to the recorder as fast as the window sends them.
  {
    THistoryRecorder recorder(dir.filePath("script.db").toStdString());
    for (int i = 0; i < 10000; ++i) {
      TAuditRecord r;
      r.Kind = "script line";
      r.Bytes = "sv_line " + std::to_string(i);
      recorder.Audit(r);
    }
    recorder.Flush();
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
