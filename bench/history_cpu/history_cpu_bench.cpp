// SPDX-License-Identifier: GPL-3.0-or-later
// What recording the history costs the whole console: the real program (offscreen, a
// process of its own) connected to quorrad-sim and keeping its history. Each round starts a
// fresh daemon and a few fresh consoles at the same time; the daemon's players move (frags,
// times, pings) and now and then one leaves and another joins. Over one window a round
// measures, in each console, the processor time of every thread (user and system), of the
// recorder's thread (named "history") and of the calls of the history's link on the window's
// thread (which the console reports with BRINDLECAST_HISTORY_CPU_FILE). The figure is the
// console's time against its time less the recording's, both of the same process in the same
// window, so that neither another console's luck nor the machine's load enters it; the median
// of the rounds, with their spread beside it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bench_folders.h"
#include "common/bench_sim.h"
#include "console_process.h"

namespace {

struct TBenchOptions {
  int Seconds = 15;  // measured window of each round
  int Rounds = 5;
  int Consoles = 3;  // in a round
  QStringList Runs{"64x1", "128x10"};
};

struct TLoad {
  const char* Name;  // "64x1"
  int Players;
  int UpdatesPerSecond;
  const char* Figure;
};

const TLoad kLoads[] = {
    {"64x1", 64, 1,
     "history: CPU of recording, 64 players at 1 UPDATE/s, against the console without it"},
    {"128x10", 128, 10,
     "history: CPU of recording, 128 players at 10 UPDATE/s, against the console without it"},
};

constexpr double kTarget = 1.05;
// Seconds between a player leaving and another joining.
constexpr const char* kChurnSeconds = "5";

// Processor time of every thread of the process so far, in seconds, to the nanosecond: the
// scheduler's run time of each task (the clock ticks of /proc/PID/stat are too coarse for a
// console that uses a few per cent of a core). Threads that ended are no longer counted, so
// a window compares the same threads at both ends (see TCpuWindow).
std::vector<std::pair<QString, double>> ThreadTimes(qint64 pid) {
  std::vector<std::pair<QString, double>> out;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(tasks + "/" + tid + "/schedstat");
    if (!f.open(QIODevice::ReadOnly)) continue;
    out.emplace_back(tid, f.readAll().split(' ').value(0).toDouble() / 1e9);
  }
  return out;
}

// Processor seconds of the process's thread of that name so far (0 when it has none).
double NamedThreadTime(qint64 pid, const char* name) {
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + "/" + tid + "/comm");
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
    QFile f(tasks + "/" + tid + "/schedstat");
    if (f.open(QIODevice::ReadOnly)) return f.readAll().split(' ').value(0).toDouble() / 1e9;
  }
  return 0;
}

// Processor seconds that the console's history link reported last.
double ReportedSeconds(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toDouble() / 1e9 : 0;
}

// The processor time of a process over a window: what every thread alive at its end used
// since its start (a thread born in the window counts whole); a thread that ended in the
// window is noted, its share is lost.
struct TCpuWindow {
  qint64 Pid = 0;
  std::vector<std::pair<QString, double>> Start;
  void Open(qint64 pid) {
    Pid = pid;
    Start = ThreadTimes(pid);
  }
  double Close(int& threadsEnded) const {
    const auto end = ThreadTimes(Pid);
    double used = 0;
    for (const auto& [tid, t] : end) {
      auto was = std::find_if(Start.begin(), Start.end(),
                              [&, tid = tid](const auto& s) { return s.first == tid; });
      used += was == Start.end() ? t : t - was->second;
    }
    threadsEnded = static_cast<int>(std::count_if(Start.begin(), Start.end(), [&](const auto& s) {
      return std::none_of(end.begin(), end.end(),
                          [&](const auto& e) { return e.first == s.first; });
    }));
    return used;
  }
};

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TRound {
  bool Ok = false;
  double All = 0;        // processor seconds of the consoles in the window
  double Recording = 0;  // of that, their recorders' threads and their links' calls
  double Seconds = 0;    // the window's length
};

// Times the access string reached the daemon: once for every console that connected.
int Logins(const QString& record) {
  QFile f(record);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(f.readAll().count("bench"));
}

// One round: a fresh daemon and o.Consoles fresh consoles, measured over one window.
TRound MeasureRound(const TLoad& load, const TBenchOptions& o, int round, const QString& work) {
  TRound r;
  const QString record = QStringLiteral("%1/record-%2-%3").arg(work, load.Name).arg(round);
  TBenchSim sim;
  if (!sim.Start({"--players", QString::number(load.Players), "--tick",
                  QString::number(1000 / load.UpdatesPerSecond), "--churn", kChurnSeconds,
                  "--record", record})) {
    std::printf("  round %d: the daemon did not start\n", round + 1);
    return r;
  }
  const int count = o.Consoles;
  std::vector<std::unique_ptr<TConsoleProcess>> consoles;
  std::vector<QString> reports;
  for (int i = 0; i < count; ++i) {
    reports.push_back(
        QStringLiteral("%1/link-cpu-%2-%3-%4").arg(work, load.Name).arg(round).arg(i));
    qputenv("BRINDLECAST_HISTORY_CPU_FILE", reports.back().toLocal8Bit());
    consoles.push_back(std::make_unique<TConsoleProcess>());
    if (!consoles.back()->Start(BRINDLECAST_PROGRAM, sim.Port, "bench")) {
      std::printf("  round %d: a console did not start\n", round + 1);
      return r;
    }
  }
  qunsetenv("BRINDLECAST_HISTORY_CPU_FILE");
  const auto logs = [&] {
    QByteArray all;
    for (const auto& c : consoles) all += c->Log();
    return all;
  };
  QElapsedTimer t;
  t.start();
  while (Logins(record) < count && t.elapsed() < 30000) Wait(100);
  if (Logins(record) < count) {
    std::printf("  round %d: not every console connected:\n%s", round + 1, logs().constData());
    return r;
  }
  // The first tables and the list built; then the first table handed to the history (the
  // link holds tables for a while) and written in whole by every console, so that the
  // window sees the recording of a running session and not the first entry of every player.
  Wait(4000);
  const auto firstTablesWritten = [&] {
    for (const auto& c : consoles)
      if (HistoryRows(c->HistoryFile(), "players") < load.Players) return false;
    return true;
  };
  t.restart();
  while (!firstTablesWritten() && t.elapsed() < 60000) Wait(250);
  if (!firstTablesWritten()) {
    std::printf("  round %d: the first table did not reach every history\n", round + 1);
    return r;
  }
  Wait(2000);
  std::vector<TCpuWindow> cpu(consoles.size());
  std::vector<double> recordingAtStart;
  for (std::size_t i = 0; i < consoles.size(); ++i) {
    cpu[i].Open(consoles[i]->Pid());
    recordingAtStart.push_back(NamedThreadTime(consoles[i]->Pid(), "history") +
                               ReportedSeconds(reports[i]));
  }
  QElapsedTimer window;
  window.start();
  Wait(o.Seconds * 1000);
  int ended = 0;
  bool reported = true;
  for (std::size_t i = 0; i < consoles.size(); ++i) {
    int threads = 0;
    r.All += cpu[i].Close(threads);
    const double link = ReportedSeconds(reports[i]);
    reported &= link > 0;
    r.Recording += NamedThreadTime(consoles[i]->Pid(), "history") + link - recordingAtStart[i];
    ended += threads;
  }
  r.Seconds = window.elapsed() / 1000.0;
  for (const auto& c : consoles)
    if (!c->Running()) {
      std::printf("  round %d: a console ended during the window:\n%s", round + 1,
                  logs().constData());
      return r;
    }
  // Every console recorded the players who came (the daemon's churn) and their sessions.
  bool recorded = true;
  long long players = 0, sessions = 0;
  for (const auto& c : consoles) {
    c->Stop();
    players = HistoryRows(c->HistoryFile(), "players");
    sessions = HistoryRows(c->HistoryFile(), "player_sessions");
    recorded &= players > load.Players && sessions >= players;
  }
  const double ratio = r.All / (r.All - r.Recording);
  std::printf(
      "  round %d: %d consoles %.3f s in %.1f s, of which recording %.3f s (%.4fx); %lld"
      " players and %lld sessions recorded by the last%s%s\n",
      round + 1, o.Consoles, r.All, r.Seconds, r.Recording, ratio, players, sessions,
      ended ? " (a thread ended in the window)" : "",
      reported ? "" : "; a console did not report its link's time");
  r.Ok = recorded && reported && r.All > r.Recording && r.Recording > 0;
  return r;
}

// The load's figure; spread: the widest spread of the rounds' figures of any load so far.
bool LoadRun(const TLoad& load, const TBenchOptions& o, const QString& work, double& spread) {
  std::printf(
      "== %d players, %d UPDATE/s, a player leaving and another joining every %s s: %d rounds "
      "of %d s ==\n",
      load.Players, load.UpdatesPerSecond, kChurnSeconds, o.Rounds, o.Seconds);
  std::fflush(stdout);
  std::vector<double> ratios, all, without;
  for (int round = 0; round < o.Rounds; ++round) {
    const TRound r = MeasureRound(load, o, round, work);
    std::fflush(stdout);
    if (!r.Ok) {
      std::printf("%s: not measured\n", load.Figure);
      return false;
    }
    ratios.push_back(r.All / (r.All - r.Recording));
    all.push_back(r.All / r.Seconds / o.Consoles);
    without.push_back((r.All - r.Recording) / r.Seconds / o.Consoles);
  }
  const double ratio = Median(ratios);
  const double low = *std::min_element(ratios.begin(), ratios.end());
  const double high = *std::max_element(ratios.begin(), ratios.end());
  spread = std::max(spread, high - low);
  std::printf(
      "  median: %.2f%% of a core for a console, %.2f%% of it without its recording; the rounds'"
      " ratios from %.4fx to %.4fx\n",
      100 * Median(all), 100 * Median(without), low, high);
  std::printf("%s: %.3fx (target <= %.2f; rounds from %.3fx to %.3fx)\n", load.Figure, ratio,
              kTarget, low, high);
  // A spread as wide as the margin would decide nothing.
  return ratio <= kTarget && high - low < kTarget - 1;
}

int IntArg(const char* text) { return std::max(1, std::atoi(text)); }

}  // namespace

int main(int argc, char** argv) {
  const TBenchFolders folders;
  TBenchOptions o;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--seconds") && hasValue)
      o.Seconds = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--rounds") && hasValue)
      o.Rounds = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--consoles") && hasValue)
      o.Consoles = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && hasValue)
      o.Runs = QString::fromLatin1(argv[++i]).split(',', Qt::SkipEmptyParts);
    else {
      std::printf(
          "Usage: %s [--seconds N (15)] [--rounds N (5)] [--consoles N in a round (3)] "
          "[--runs 64x1,128x10]\n",
          argv[0]);
      return std::strcmp(argv[i], "--help") ? 2 : 0;
    }
  }
  QCoreApplication app(argc, argv);
  QTemporaryDir work;
  bool ok = true;
  double spread = 0;
  for (const TLoad& load : kLoads)
    if (o.Runs.contains(load.Name)) ok &= LoadRun(load, o, work.path(), spread);
  std::printf(
      "history: calibration spread: %.4f (the widest spread of a load's rounds; the"
      " margin to the target is %.2f)\n",
      spread, kTarget - 1);
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 1;
}
