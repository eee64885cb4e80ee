// SPDX-License-Identifier: GPL-3.0-or-later
// Load run of the whole console: the real main window (offscreen) connected to quorrad-sim,
// which floods it with numbered TEXT lines. Measured in the window's own event loop: the
// lateness of its 100 ms timer, the process's CPU time and memory, and whether every line
// reached the log. Then the log alone: memory at a million lines and the append cost there.
// Last the cost of updates, printed as "update: <figure>: <value>" lines: a player table
// shown in the list (64 players, at design size and in a tall list), and the console's CPU
// time for a quiet text stream and for an idle operator while the players tick.
#include <sys/resource.h>
#include <time.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bench_folders.h"
#include "common/bench_loop.h"
#include "common/bench_sim.h"
#include "console/frame_gate.h"
#include "console/main_form.h"
#include "core/app_error.h"
#include "main_form_access.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"
#include "widgets/color_memo.h"

namespace {

struct TBenchOptions {
  int Seconds = 60;
  int Rate = 10000;
  int Burst = 100000;
  int MemoryLines = 1000000;
  QStringList Runs{"sustained", "burst", "memory", "players", "text-cpu", "idle-cpu"};
  int CpuSeconds = 20;
  int CpuWindows = 3;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory in bytes, from the kernel's view of this process.
long long RssBytes() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

// The daemon as a child process on a free port, with a dozen players.
class TSim : public TBenchSim {
 public:
  bool Start(const QStringList& extra) {
    return TBenchSim::Start(QStringList{"--players", "12"} + extra);
  }
};

// Lateness of every tick of the window's own 100 ms timer.
struct TTickProbe {
  QElapsedTimer Clock;
  qint64 Last = -1;
  std::vector<double> LateMs;
  void Tick() {
    const qint64 now = Clock.nsecsElapsed();
    if (Last >= 0) LateMs.push_back(std::max(0.0, (now - Last) / 1e6 - 100.0));
    Last = now;
  }
  double Max() const {
    return LateMs.empty() ? 0 : *std::max_element(LateMs.begin(), LateMs.end());
  }
  double P99() const {
    if (LateMs.empty()) return 0;
    std::vector<double> v = LateMs;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(0.99 * static_cast<double>(v.size() - 1))];
  }
};

// Watches the window's timer from its first tick on.
void Watch(TTestMainForm& form, TTickProbe& probe) {
  probe.Clock.start();
  QObject::connect(form.Timer, &QTimer::timeout, [&probe] { probe.Tick(); });
}

// Flood lines in the log and the highest number among them: equal when none was missed.
struct TFloodCount {
  long long Lines = 0;
  long long Highest = 0;
};
TFloodCount CountFlood(TColorMemo* memo, const char* tag) {
  memo->FlushPending();
  TFloodCount c;
  const QString key = QString::fromLatin1(tag) + " ";
  for (const QString& line : memo->Lines()) {
    const int at = line.indexOf(key);
    if (at < 0) continue;
    ++c.Lines;
    c.Highest = std::max(c.Highest, line.mid(at + key.size(), 9).toLongLong());
  }
  return c;
}

bool Check(const char* what, bool ok) {
  std::printf("  %-58s %s\n", what, ok ? "ok" : "MISSED");
  return ok;
}

struct TConsole {
  std::unique_ptr<TTestMainForm> Form;
  bool Open(quint16 port) {
    TSettings p;
    p.ModName = "valve";
    p.HostName = "127.0.0.1";
    p.PortName = std::to_string(port);
    p.Auth = "bench";
    p.SavePassword = true;
    WriteVersion();
    SaveModSettings({p});
    TConfig colours;
    colours.PixelOn = 0xFFFF00;
    colours.PixelOff = 0x808080;
    SaveLcdColors(colours);
    SaveLastMod(0);
    Form = std::make_unique<TTestMainForm>();
    Form->show();
    if (!SpinUntil([this] { return Form->Started; }, 10000)) return false;
    Form->Act().Execute(Form->Act().DoConnect);
    return SpinUntil(
               [this] {
                 return Form->Act().DoSaveText->isEnabled() && Form->Hlds->Connected() &&
                        Form->Act().DoGetText->isEnabled();
               },
               10000) &&
           SpinUntil([this] { return !Form->Status().PanelText(1).isEmpty(); }, 10000);
  }
};

bool SustainedRun(const TBenchOptions& o) {
  std::printf("== sustained flood: %d lines/s for %d s ==\n", o.Rate, o.Seconds);
  TSim sim;
  if (!sim.Start({"--flood", QString::number(o.Rate)})) return Check("daemon started", false);
  TConsole console;
  if (!console.Open(sim.Port)) return Check("console connected", false);
  TTestMainForm& f = *console.Form;
  TTickProbe probe;
  Watch(f, probe);
  const double cpu0 = CpuSeconds();
  const long long rss0 = RssBytes();
  QElapsedTimer wall;
  wall.start();
  f.Act().Execute(f.Act().DoGetText);
  Spin(o.Seconds * 1000);
  const double cpu = CpuSeconds() - cpu0;
  const double seconds = wall.elapsed() / 1000.0;
  f.Act().Execute(f.Act().DoNoText);
  Spin(1000);  // what was on the way when the flood stopped
  const TFloodCount c = CountFlood(f.TextMemo, "flood");
  const double rate = c.Lines / seconds;
  std::printf("  lines in the log %lld, highest number %lld, %.0f lines/s\n", c.Lines, c.Highest,
              rate);
  std::printf("  timer lateness max %.1f ms, p99 %.1f ms over %zu ticks\n", probe.Max(),
              probe.P99(), probe.LateMs.size());
  std::printf("  CPU %.2f s in %.1f s: %.2f of a core; RSS %+.1f MiB\n", cpu, seconds,
              cpu / seconds, (RssBytes() - rss0) / 1048576.0);
  bool ok = true;
  ok &=
      Check("every flood line reached the log (none skipped)", c.Lines == c.Highest && c.Lines > 0);
  ok &= Check("rate at least 95% of the flood", rate >= 0.95 * o.Rate);
  ok &= Check("timer never more than 100 ms late", probe.Max() <= 100.0);
  ok &= Check("timer p99 lateness <= 50 ms", probe.P99() <= 50.0);
  ok &= Check("at most half a core", cpu / seconds <= 0.5);
  return ok;
}

bool BurstRun(const TBenchOptions& o) {
  std::printf("== burst: %d lines at once ==\n", o.Burst);
  TSim sim;
  if (!sim.Start({"--flood-burst", QString::number(o.Burst)}))
    return Check("daemon started", false);
  TConsole console;
  if (!console.Open(sim.Port)) return Check("console connected", false);
  TTestMainForm& f = *console.Form;
  TTickProbe probe;
  Watch(f, probe);
  const int before = f.TextMemo->LineCount();
  QElapsedTimer wall;
  wall.start();
  f.Act().Execute(f.Act().DoGetText);
  const bool whole = SpinUntil([&] { return f.TextMemo->LineCount() - before >= o.Burst; }, 30000);
  f.TextMemo->FlushPending();
  const double shown = wall.elapsed() / 1000.0;
  Spin(500);
  const TFloodCount c = CountFlood(f.TextMemo, "burst");
  std::printf("  %lld burst lines in the log after %.2f s\n", c.Lines, shown);
  std::printf("  timer lateness max %.1f ms, p99 %.1f ms\n", probe.Max(), probe.P99());
  bool ok = true;
  ok &= Check("the whole burst is in the log", whole && c.Lines == o.Burst);
  ok &= Check("shown within 5 s", shown <= 5.0);
  ok &= Check("timer never more than 100 ms late", probe.Max() <= 100.0);
  return ok;
}

// The log alone: memory at many lines against the raw text, and the cost of appending.
bool MemoryRun(const TBenchOptions& o) {
  std::printf("== log of %d lines ==\n", o.MemoryLines);
  TColorMemo memo;
  memo.resize(500, 300);
  memo.show();
  const QString sample = QString::fromStdString(std::string(77, 'x'));
  const long long lineBytes = sample.size() + 18;  // "L flood NNNNNNNNN " and the sample
  int next = 0;
  auto append = [&](int count) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i, ++next)
      memo.AppendLine(QStringLiteral("L flood %1 ").arg(next, 9, 10, QChar('0')) + sample);
    memo.FlushPending();
    QApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
  };
  // The cheapest of a few batches: other work on the machine only ever adds time.
  const int batch = 10000, rounds = 3;
  auto cheapest = [&] {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) best = std::min(best, append(batch));
    return best;
  };
  append(batch);
  const double atSmall = cheapest();
  const int small = next;
  const long long rss0 = RssBytes();
  const int fill = o.MemoryLines - next - rounds * batch;
  append(fill);
  const long long grown = RssBytes() - rss0;
  const long long raw = static_cast<long long>(fill) * lineBytes;
  const double atLarge = cheapest();
  std::printf("  memory growth %.1f MiB for %.1f MiB of text: %.2fx\n", grown / 1048576.0,
              raw / 1048576.0, static_cast<double>(grown) / raw);
  std::printf("  appending %d lines: %.1f ms at %d lines, %.1f ms at %d lines (%.2fx)\n", batch,
              atSmall, small, atLarge, next, atLarge / atSmall);
  bool ok = true;
  ok &= Check("every line kept", memo.LineCount() == o.MemoryLines);
  ok &= Check("memory growth <= 8x the raw text", grown <= 8 * raw);
  ok &= Check("append at 1M lines <= 1.2x the cost at 10k", atLarge <= 1.2 * atSmall);
  return ok;
}

// --- updates: the player list, and the console's CPU time on a quiet stream --------------

// A table of 64 players; Round changes the ping and time of Changed players spread over the
// table (every eighth) and the frags of two of them, as a server's next UPDATE does.
TServer PlayerTable(int Round, int Changed) {
  std::vector<TUserInfo> users;
  for (int p = 0; p < 64; ++p) {
    const bool moves = p % 8 == 0 && p / 8 < Changed && (Round & 1);
    TUserInfo u;
    u.UserName = p % 3 ? "Gamer_" + std::to_string(p) : "{Player Number " + std::to_string(p) + "}";
    u.Ping = std::to_string(20 + p * 7 % 180 + (moves ? 3 : 0));
    u.Frags = std::to_string(p * 3 % 41 - 2 + (moves && p < 16 ? 5 : 0));
    u.UserTime = std::to_string(p % 60) + ":" + std::to_string(10 + p % 50 + (moves ? 1 : 0));
    u.UserIp = "192.168." + std::to_string(p % 256) + "." + std::to_string(100 + p) + ":27005";
    u.UserId = std::to_string(100 + p);
    u.WonId = std::to_string(1000000 + p * 7919);
    users.push_back(u);
  }
  TServer s;
  s.Users = TUserInfos(std::move(users));
  s.UserCount = 64;
  return s;
}

// The median cost of one player-table event with the paint it causes, in ms. Every table is
// new (equal texts decoded anew, as when a header changed), so the list compares every cell.
double ListUpdateMs(TTestMainForm& f, int changed) {
  // All the work a table causes, the view's delayed layout and the paint included: the
  // thread's CPU time over the table's event and the frame after it, less that of a frame
  // without a table.
  const auto threadMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  };
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> idle, ms;
  for (int round = 0; round < 100; ++round) {
    const TServer table = PlayerTable(round, changed);
    Spin(25);
    double t = threadMs();
    Spin(25);
    idle.push_back(threadMs() - t);
    t = threadMs();
    f.HldsParseMsg(mtUsers, table);
    Spin(25);
    ms.push_back(threadMs() - t);
  }
  return std::max(0.0, median(ms) - median(idle));
}

// Paints of the window per second while tables with changes arrive back to back.
double PaintsPerSecond(TTestMainForm& f) {
  const long long paints0 = f.FrameGate->Paints();
  QElapsedTimer t;
  t.start();
  for (int round = 0; t.elapsed() < 2000; ++round) {
    f.HldsParseMsg(mtUsers, PlayerTable(round, 8));
    QApplication::processEvents();
  }
  return (f.FrameGate->Paints() - paints0) / (t.elapsed() / 1000.0);
}

bool PlayersRun(const TBenchOptions&) {
  std::printf("== player list: 64 players ==\n");
  WriteVersion();
  TConfig colours;
  colours.PixelOn = 0xFFFF00;
  colours.PixelOff = 0x808080;
  SaveLcdColors(colours);
  TSettings p;
  p.ModName = "valve";
  SaveModSettings({p});
  TTestMainForm f;
  f.show();
  if (!SpinUntil([&f] { return f.Started; }, 10000)) return Check("window started", false);
  f.Timer->stop();
  f.PlayerList->SetFollowing(true);
  f.HldsParseMsg(mtUsers, PlayerTable(0, 0));
  Spin(100);
  const auto visibleRows = [&f] {
    const int row = TPlayerListAccess::RowRect(*f.PlayerList, 0).height();
    return row > 0 ? f.PlayerList->View()->viewport()->height() / row : 0;
  };
  struct TSize {
    const char* Name;
    double NoneTarget, ChangedTarget;
  };
  bool ok = true;
  for (const TSize& size : {TSize{"design size", 0.2, 0.6}, TSize{"about 42 visible rows", 1, 2}}) {
    if (size.NoneTarget > 0.5) {
      // A taller window, its list pane grown until about 42 rows are in sight.
      f.resize(f.width(), 1400);
      Spin(100);
      const int row = TPlayerListAccess::RowRect(*f.PlayerList, 0).height();
      const QTreeView* view = f.PlayerList->View();
      const QList<int> panes = f.Splitter->sizes();
      const int want = 42 * row + (view->height() - view->viewport()->height());
      f.Splitter->setSizes({want, panes[0] + panes[1] - want});
      Spin(100);
    }
    const double none = ListUpdateMs(f, 0);
    const double eight = ListUpdateMs(f, 8);
    std::printf("  %s, %d rows in sight\n", size.Name, visibleRows());
    std::printf("update: player-list update with 64 players, nothing changed, %s: %.3f ms\n",
                size.Name, none);
    std::printf("update: player-list update with 64 players, 8 rows changed, %s: %.3f ms\n",
                size.Name, eight);
    const double paints = PaintsPerSecond(f);
    std::printf("update: window paints per second, tables back to back, %s: %.1f\n", size.Name,
                paints);
    ok &= Check("at most one paint per display frame", paints <= 1000.0 / TFrameGate::kFrameMs);
    ok &= Check("nothing changed within target", none <= size.NoneTarget);
    ok &= Check("8 rows changed within target", eight <= size.ChangedTarget);
  }
  return ok;
}

// The console's CPU time, as a share of one core, with the window shown and connected to a
// daemon started with args; textMode sets the text mode first. Measured over o.CpuWindows
// windows of o.CpuSeconds one after the other, each figure put in windows; the median is
// returned, so that a spell of other work on the machine does not decide the figure.
double ConsoleCpu(const TBenchOptions& o, const QStringList& args,
                  QAction* TWindowActions::*textMode, bool& started, std::vector<double>& windows) {
  started = false;
  windows.clear();
  TSim sim;
  if (!sim.Start(args)) return 0;
  TConsole console;
  if (!console.Open(sim.Port)) return 0;
  TTestMainForm& f = *console.Form;
  f.Act().Execute(f.Act().*textMode);
  Spin(2000);  // the first tables and lines
  started = true;
  for (int w = 0; w < o.CpuWindows; ++w) {
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    Spin(o.CpuSeconds * 1000);
    windows.push_back((CpuSeconds() - cpu0) / (wall.elapsed() / 1000.0));
  }
  std::vector<double> sorted = windows;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

// The figure of each window, as a share of a core in the given unit.
void PrintWindows(const std::vector<double>& windows, double unit, const char* format) {
  std::printf("  windows of the run:");
  for (double w : windows) std::printf(format, w * unit);
  std::printf("\n");
}

bool TextCpuRun(const TBenchOptions& o) {
  std::printf("== console CPU: 40 text lines/s, median of %d windows of %d s ==\n", o.CpuWindows,
              o.CpuSeconds);
  bool started = false;
  std::vector<double> windows;
  const double core =
      ConsoleCpu(o, {"--flood", "40"}, &TWindowActions::DoGetText, started, windows);
  if (!started) return Check("console connected", false);
  PrintWindows(windows, 1, " %.4f");
  std::printf("update: console CPU for a 40 lines/s text stream, window shown: %.3f core\n", core);
  return Check("at most 0.02 of a core", core <= 0.02);
}

bool IdleCpuRun(const TBenchOptions& o) {
  std::printf("== console CPU: 12 players ticking, no text, median of %d windows of %d s ==\n",
              o.CpuWindows, o.CpuSeconds);
  bool started = false;
  std::vector<double> windows;
  const double core = ConsoleCpu(o, {}, &TWindowActions::DoNoText, started, windows);
  if (!started) return Check("console connected", false);
  PrintWindows(windows, 100, " %.3f%%");
  std::printf("update: console CPU with 12 players ticking, idle operator: %.2f%% of a core\n",
              core * 100);
  return Check("at most 0.3% of a core", core <= 0.003);
}

int IntArg(const char* text) { return std::max(1, std::atoi(text)); }

}  // namespace

int main(int argc, char** argv) {
  const TBenchFolders folders;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TBenchOptions o;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--cpu-seconds") && hasValue)
      o.CpuSeconds = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--cpu-windows") && hasValue)
      o.CpuWindows = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--seconds") && hasValue)
      o.Seconds = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--rate") && hasValue)
      o.Rate = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--burst") && hasValue)
      o.Burst = IntArg(argv[++i]);
    else if (!std::strcmp(argv[i], "--lines") && hasValue)
      o.MemoryLines = std::max(40000, IntArg(argv[++i]));
    else if (!std::strcmp(argv[i], "--runs") && hasValue)
      o.Runs = QString::fromLatin1(argv[++i]).split(',', Qt::SkipEmptyParts);
    else {
      std::printf(
          "Usage: %s [--seconds N (60)] [--rate LINES_PER_S (10000)] [--burst N (100000)] "
          "[--lines N (1000000)] [--cpu-seconds N (20)] [--cpu-windows N (3)] "
          "[--runs sustained,burst,memory,players,text-cpu,idle-cpu]\n",
          argv[0]);
      return std::strcmp(argv[i], "--help") ? 2 : 0;
    }
  }
  QApplication app(argc, argv);
  QTemporaryDir store;
  TKeyStore::SetFolder(store.path().toStdString());
  // The window's history file too stays out of the user's own data folder.
  qputenv("XDG_DATA_HOME", store.filePath("data").toLocal8Bit());
  // And the log's session file out of the user's cache folder.
  qputenv("XDG_CACHE_HOME", store.filePath("cache").toLocal8Bit());
  SetApplicationErrorHandler(
      [](const std::string& text) { std::fprintf(stderr, "error: %s\n", text.c_str()); });
  bool ok = true;
  if (o.Runs.contains("sustained")) ok &= SustainedRun(o);
  if (o.Runs.contains("burst")) ok &= BurstRun(o);
  if (o.Runs.contains("memory")) ok &= MemoryRun(o);
  if (o.Runs.contains("players")) ok &= PlayersRun(o);
  if (o.Runs.contains("text-cpu")) ok &= TextCpuRun(o);
  if (o.Runs.contains("idle-cpu")) ok &= IdleCpuRun(o);
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 1;
}
