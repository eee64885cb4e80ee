// SPDX-License-Identifier: GPL-3.0-or-later
// Load run of the colour log (TColorMemo) on a shown widget with the console's four colour
// rules: memory up to ten million lines against the raw text, whether appending gets dearer
// as the log grows, Save Text, scrolling anywhere and painting, a search over the whole log
// while the event loop keeps its timer, how fast it takes lines, what steady streams cost
// and how soon a burst is on screen. Every figure with a target is printed last, one line
// each, as "log: <figure>: <value>".
//   brindlecast-bench-log-widget [--lines N (10000000)] [--seconds S (10)]
//                                [--runs growth,ingest,steady,slow,burst]
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

long long RssBytes() {
  long long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Runs the event loop (sleeping when idle) until done() holds or ms have passed; false on
// time-out.
bool SpinUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The figures with targets, printed together at the end.
struct TFigure {
  std::string What;
  std::string Value;
  std::string Target;
  bool Met;
};
std::vector<TFigure> Figures;

void Figure(const std::string& what, const std::string& value, const std::string& target,
            bool met) {
  Figures.push_back({what, value, target, met});
}

std::string Format(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// 100 bytes of server text, numbered, in the kinds of line the rules mark.
QByteArray SampleLine(long long n) {
  static const char* const kinds[] = {
      "L 12/22/2026 - 02:20:51: \"Player<12><STEAM_0:1:2345><CT>\" say \"hello there\" #",
      "Sys: map changed to de_dust2, 12 players, next map cs_office, time left #",
      "SB: 12/16 players on de_dust2, 14:20 left, frags leader Player with 31 #",
      "<Brindle Arena> welcome to the server, please read the rules on the site #",
      "Player<7> connected, address 192.168.100.200:27005, plain text line #"};
  QByteArray s = QByteArray(kinds[n % 5]) + QByteArray::number(n);
  return s.leftJustified(100, '.', true);
}
constexpr int kLineBytes = 100;

struct TLog {
  TColorMemo Memo;
  long long Next = 0;
  TLog() {
    Memo.resize(580, 260);
    Memo.show();
    Memo.AddLineEndRule("<Brindle Arena>;red");
    Memo.AddLineEndRule("Sys:;blue");
    Memo.AddLineEndRule("L ;green");
    Memo.AddLineEndRule("SB:;purple");
    QCoreApplication::processEvents();
  }
  void Append(int n) {
    for (int i = 0; i < n; ++i) Memo.AppendBytes(SampleLine(Next++));
  }
  // Appends up to total lines as a flood would: batches shown as they go in.
  void FillTo(long long total) {
    while (Next < total) {
      Append(int(std::min<long long>(10000, total - Next)));
      Memo.FlushPending();
      QCoreApplication::processEvents();
    }
  }
  // Waits until every stored line is in the view and the view has been painted.
  void Settle() {
    SpinUntil([&] { return Memo.PendingCount() == 0; }, 60000);
    QCoreApplication::processEvents();
  }
};

// CPU time of one batch: 1000 lines appended, shown and painted.
double OneBatch(TLog& log) {
  const double cpu0 = CpuSeconds();
  log.Append(1000);
  log.Memo.FlushPending();
  log.Memo.viewport()->repaint();
  return CpuSeconds() - cpu0;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::size_t(p * double(v.size() - 1))];
}

// The batch cost of big against that of a log of 10,000 lines, measured in turns so that
// other work on the machine weighs on both alike; medians of 41 batches each.
std::pair<double, double> CompareBatchCost(TLog& big) {
  // A growing log takes new memory for its chunks, the first touch of each page costing a
  // fault; the small log, cleared and filled again, would be handed back its own freed
  // chunks, pages already touched, and so compare a warm log against a growing one. Chunks
  // mapped afresh for both logs, as a console whose log only grows gets them.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  TLog small;
  std::vector<double> smallCosts, bigCosts;
  for (int b = 0; b < 41; ++b) {
    if (small.Memo.LineCount() != 10000) {
      small.Memo.ClearText();
      small.Append(10000);
      small.Memo.FlushPending();
      small.Memo.viewport()->repaint();
    }
    smallCosts.push_back(OneBatch(small));
    bigCosts.push_back(OneBatch(big));
    small.Memo.ClearText();
  }
  return {Median(smallCosts), Median(bigCosts)};
}

// Lateness of a 100 ms timer ticking in the loop, as the console's own timer does.
struct TTickProbe {
  QTimer Timer;
  QElapsedTimer Clock;
  qint64 Last = -1;
  std::vector<double> LateMs;
  TTickProbe() {
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      const qint64 now = Clock.nsecsElapsed();
      if (Last >= 0) LateMs.push_back(std::max(0.0, double(now - Last) / 1e6 - 100.0));
      Last = now;
    });
    Clock.start();
    Timer.start(100);
  }
};

void SaveText(TLog& log) {
  QTemporaryDir dir;
  const QString path = dir.filePath("log.log");
  // The quickest of three: other work on the machine (and its disk) only ever adds time.
  double secs = 1e300, cpu = 0;
  for (int round = 0; round < 3; ++round) {
    QElapsedTimer t;
    t.start();
    const double cpu0 = CpuSeconds();
    log.Memo.SaveToFile(path);
    const double took = double(t.nsecsElapsed()) / 1e9;
    if (took < secs) {
      secs = took;
      cpu = CpuSeconds() - cpu0;
    }
  }
  const long long size = QFile(path).size();
  std::printf("saved %lld lines:                      %10.3f s, %.3f s CPU (%lld bytes)\n",
              log.Next, secs, cpu, size);
  Figure("Save Text of " + std::to_string(log.Next) + " lines", Format("%.3f s", secs), "<= 0.3 s",
         secs <= 0.3 && size == log.Next * (kLineBytes + 2));
}

// Jumps to random rows of the whole log and paints the view there, frame by frame.
void ScrollAnywhere(TLog& log) {
  QScrollBar* bar = log.Memo.verticalScrollBar();
  QRandomGenerator random(42);
  std::vector<double> frames;
  for (int i = 0; i < 300; ++i) {
    QElapsedTimer t;
    t.start();
    bar->setValue(int(random.bounded(bar->maximum() + 1)));
    log.Memo.viewport()->repaint();
    frames.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  const double p99 = Percentile(frames, 0.99);
  const double worst = *std::max_element(frames.begin(), frames.end());
  const int rows = log.Memo.viewport()->height() / log.Memo.RowHeight();
  std::printf(
      "scroll anywhere in %lld lines and paint:  median %.2f ms, p99 %.2f ms, max %.2f ms"
      " (%d rows)\n",
      log.Next, Median(frames), p99, worst, rows);
  Figure("scroll to any point of a " + std::to_string(log.Next) + "-line log and paint",
         Format("p99 %.2f ms", p99) + Format(", max %.2f ms per frame", worst), "<= 16 ms",
         p99 <= 16.0);
  Figure("paint per visible line", Format("%.1f us", Median(frames) * 1000.0 / rows), "", true);
  bar->setValue(bar->maximum());
}

// The whole log searched for a player's name in any case, the loop running meanwhile.
void FindOverAll(TLog& log) {
  TTickProbe probe;
  Spin(250);
  probe.LateMs.clear();
  log.Memo.OpenFind();
  QElapsedTimer t;
  t.start();
  const double cpu0 = CpuSeconds();
  log.Memo.FindBar()->FindEdit->setText("player<7>");
  SpinUntil([&] { return !log.Memo.Searching(); }, 600000);
  const double secs = double(t.nsecsElapsed()) / 1e9;
  const double cpu = CpuSeconds() - cpu0;
  Spin(150);  // one more tick after the end
  const double p99 = Percentile(probe.LateMs, 0.99);
  const long long found = log.Memo.Finder().MatchCount();
  std::printf(
      "find \"player<7>\" in %lld lines:         %10.3f s (%.3f s CPU), %lld matches,"
      " timer late p99 %.1f ms over %zu ticks\n",
      log.Next, secs, cpu, found, p99, probe.LateMs.size());
  Figure("find a literal string, case-insensitive, over " + std::to_string(log.Next) + " lines",
         Format("%.3f s", secs) + " (" + std::to_string(found) + " matches)", "<= 1 s",
         secs <= 1.0 && found == log.Next / 5);
  Figure("timer p99 lateness during the find", Format("%.1f ms", p99), "<= 50 ms", p99 <= 50.0);
  log.Memo.CloseFind();
}

void Growth(long long largest) {
  TLog log;
  malloc_trim(0);  // memory freed before counts as free, not as resident
  const long long rss0 = RssBytes();
  for (long long mark : {10000LL, 100000LL, 1000000LL, 10000000LL, largest}) {
    if (mark > largest || mark <= log.Next) continue;
    log.FillTo(mark);
    log.Settle();
    const double perLine = double(RssBytes() - rss0) / double(log.Next);
    std::printf(
        "memory at %8lld lines:                %10.0f bytes/line (%.2fx the 100-byte text)\n", mark,
        perLine, perLine / kLineBytes);
    if (mark >= 1000000)
      Figure("memory at " + std::to_string(mark) + " lines",
             Format("%.2fx raw", perLine / kLineBytes), "<= 1.5x", perLine <= 1.5 * kLineBytes);
    if (mark == 1000000 || (mark == largest && largest < 1000000)) SaveText(log);
  }
  const TLogStore& store = log.Memo.Store();
  Figure("store per line of 100 bytes",
         Format("%.1f bytes", double(store.BytesHeld()) / double(store.Count())), "", true);

  auto [small, big] = CompareBatchCost(log);
  std::printf("batch of 1000 at %lld vs 10k lines:   %6.2f ms vs %.2f ms = %.2fx\n", log.Next,
              big * 1e3, small * 1e3, big / small);
  Figure("append cost of a 1000-line batch, at " + std::to_string(log.Next) + " lines vs at 10k",
         Format("%.2fx", big / small), "<= 1.1x", big <= 1.1 * small);
  // The view scrolled away from the end: appending must not walk the lines in between.
  log.Memo.verticalScrollBar()->setValue(0);
  log.Memo.viewport()->repaint();
  std::tie(small, big) = CompareBatchCost(log);
  std::printf("  the same with the view at the top:      %6.2f ms vs %.2f ms = %.2fx\n", big * 1e3,
              small * 1e3, big / small);
  log.Memo.ScrollToEnd();

  ScrollAnywhere(log);
  FindOverAll(log);

  // A second INIT adds four more rules to a full log.
  QElapsedTimer t;
  t.start();
  log.Memo.AddLineEndRule("<Brindle Arena>;red");
  log.Memo.AddLineEndRule("Sys:;blue");
  log.Memo.AddLineEndRule("L ;green");
  log.Memo.AddLineEndRule("SB:;purple");
  log.Memo.viewport()->repaint();
  std::printf("four rules added to %lld lines, shown:  %10.2f ms\n", log.Next,
              double(t.nsecsElapsed()) / 1e6);
  t.restart();
  log.Memo.ClearText();
  std::printf("cleared:                                %10.2f s\n", double(t.nsecsElapsed()) / 1e9);
}

// As fast as lines can be handed over, in reads of 200 lines per turn of the loop, counted
// in CPU time: the lines one core takes in a second.
void AppendRate(int total) {
  TLog log;
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    log.Append(200);
    if (log.Next >= total) feed.stop();
  });
  feed.start(0);
  SpinUntil([&] { return !feed.isActive(); }, 600000);
  log.Settle();
  const double cpu = CpuSeconds() - cpu0;
  const double secs = double(wall.nsecsElapsed()) / 1e9;
  std::printf("append rate (4 rules, reads of 200):      %10.0f lines/s   (%.2f s CPU for %d)\n",
              total / secs, cpu, total);
  Figure("ingest into the log on one core", Format("%.0f lines/s", total / cpu), ">= 1500000",
         total / cpu >= 1.5e6);
}

// A steady stream of rate lines a second arriving in reads every periodMs.
double Sustained(int seconds, int rate, int periodMs, int prefill = 0) {
  TLog log;
  log.FillTo(prefill);
  log.Settle();
  const int perRead = std::max(1, rate * periodMs / 1000);
  QTimer feed;
  feed.setTimerType(Qt::PreciseTimer);
  QElapsedTimer wall;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    // Keep to the rate even when the loop comes late.
    const long long due = wall.elapsed() * rate / 1000;
    if (log.Next - prefill < due)
      log.Append(int(std::min<long long>(due - (log.Next - prefill), 10 * perRead)));
  });
  Spin(200);
  const double cpu0 = CpuSeconds();
  wall.start();
  feed.start(periodMs);
  Spin(seconds * 1000);
  feed.stop();
  const double cores = (CpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
  log.Settle();
  std::printf("steady %5d lines/s, a read every %2d ms:   %10.3f cores          (%lld lines)\n",
              rate, periodMs, cores, log.Next - prefill);
  return cores;
}

// A burst handed over in one turn, until it is all in and painted.
void Burst(int lines) {
  TLog log;
  QElapsedTimer wall;
  wall.start();
  log.Append(lines);
  log.Settle();
  log.Memo.viewport()->repaint();
  const double secs = double(wall.nsecsElapsed()) / 1e9;
  const bool atEnd = log.Memo.AtEnd();
  std::printf("burst of %d lines shown:               %10.2f s              (need <= 5: %s%s)\n",
              lines, secs, Verdict(secs <= 5.0 && atEnd), atEnd ? "" : ", view not at the end");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  long long lines = 10000000;
  int seconds = 10;
  QStringList runs{"growth", "ingest", "steady", "slow", "burst"};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--lines") lines = std::max(20000LL, std::atoll(argv[i + 1]));
    if (std::string(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--runs") runs = QString(argv[i + 1]).split(',');
  }
  if (runs.contains("growth")) Growth(lines);
  if (runs.contains("ingest")) AppendRate(2000000);
  if (runs.contains("steady")) {
    for (int periodMs : {5, 1}) {
      const double cores = Sustained(seconds, 10000, periodMs);
      Figure("CPU for 10000 lines/s in reads every " + std::to_string(periodMs) + " ms",
             Format("%.3f core", cores), "<= 0.5", cores <= 0.5);
    }
  }
  if (runs.contains("slow")) {
    // The same loop and feed with no lines: what the log itself adds is the difference.
    const double idle = Sustained(std::max(seconds, 10), 0, 25, 100000);
    Figure("CPU of the shown log with no lines coming", Format("%.4f core", idle), "", true);
    const double slow = Sustained(std::max(seconds, 10), 40, 25, 100000);
    Figure("CPU for a 40 lines/s stream into a log of 100000 lines, shown",
           Format("%.4f core", slow), "<= 0.02", slow <= 0.02);
    Figure("CPU the log adds to the loop for that stream", Format("%.4f core", slow - idle), "",
           true);
  }
  if (runs.contains("burst")) Burst(100000);

  bool ok = true;
  for (const TFigure& f : Figures) {
    if (f.Target.empty()) {
      std::printf("log: %s: %s\n", f.What.c_str(), f.Value.c_str());
    } else {
      std::printf("log: %s: %s (target %s: %s)\n", f.What.c_str(), f.Value.c_str(),
                  f.Target.c_str(), Verdict(f.Met));
      ok &= f.Met;
    }
  }
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 1;
}
