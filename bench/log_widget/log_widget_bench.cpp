// Load run of the colour log (TColorMemo) on a shown widget with the console's four colour
// rules: how fast it takes lines, what a steady stream of 10,000 lines a second costs, how
// soon a burst is on screen, memory per line up to a million lines, and whether appending
// gets dearer as the log grows. Prints its figures next to the figures the console needs.
//   brindlecast-bench-log-widget [--lines N] [--seconds S]
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>
#include <vector>

#include "widgets/color_memo.h"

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

// About 100 bytes of server text, numbered, in the kinds of line the rules mark.
QString SampleLine(long long n) {
  static const char* const kinds[] = {
      "L 12/22/2026 - 02:20:51: \"Player<12><STEAM_0:1:2345><CT>\" say \"hello there\" #",
      "Sys: map changed to de_dust2, 12 players, next map cs_office, time left #",
      "SB: 12/16 players on de_dust2, 14:20 left, frags leader Player with 31 #",
      "<Brindle Arena> welcome to the server, please read the rules on the site #",
      "Player<7> connected, address 192.168.100.200:27005, plain text line #"};
  QString s = QString::fromLatin1(kinds[n % 5]) + QString::number(n);
  return s.leftJustified(100, '.');
}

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
    for (int i = 0; i < n; ++i) Memo.AppendLine(SampleLine(Next++));
  }
  // Waits until every collected line is in and the view has been painted.
  void Settle() {
    SpinUntil([&] { return Memo.PendingCount() == 0; }, 60000);
    QCoreApplication::processEvents();
  }
};

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// As fast as lines can be handed over, in reads of 200 lines per turn of the loop.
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
  const double secs = wall.nsecsElapsed() / 1e9;
  std::printf("append rate (4 rules, reads of 200):      %10.0f lines/s   (%.2f s CPU for %d)\n",
              total / secs, CpuSeconds() - cpu0, total);
}

// A steady stream of rate lines a second arriving in reads every periodMs.
void Sustained(int seconds, int rate, int periodMs) {
  TLog log;
  const int perRead = rate * periodMs / 1000;
  QTimer feed;
  feed.setTimerType(Qt::PreciseTimer);
  QElapsedTimer wall;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    // Keep to the rate even when the loop comes late.
    const long long due = wall.elapsed() * rate / 1000;
    if (log.Next < due) log.Append(int(std::min<long long>(due - log.Next, 10 * perRead)));
  });
  Spin(200);
  const double cpu0 = CpuSeconds();
  wall.start();
  feed.start(periodMs);
  Spin(seconds * 1000);
  feed.stop();
  const double cores = (CpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
  log.Settle();
  std::printf(
      "steady %5d lines/s, a read every %2d ms:   %10.2f cores          (need <= 0.50: %s, "
      "%lld lines)\n",
      rate, periodMs, cores, Verdict(cores <= 0.5), log.Next);
}

// A burst handed over in one turn, until it is all in and painted.
void Burst(int lines) {
  TLog log;
  QElapsedTimer wall;
  wall.start();
  log.Append(lines);
  log.Settle();
  log.Memo.viewport()->repaint();
  const double secs = wall.nsecsElapsed() / 1e9;
  const bool atEnd =
      log.Memo.verticalScrollBar()->value() == log.Memo.verticalScrollBar()->maximum();
  std::printf("burst of %d lines shown:               %10.2f s              (need <= 5: %s%s)\n",
              lines, secs, Verdict(secs <= 5.0 && atEnd), atEnd ? "" : ", view not at the end");
}

// CPU time of one batch: 1000 lines appended, inserted and painted.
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

// The batch cost of big against that of a log of 10,000 lines, measured in turns so that
// other work on the machine weighs on both alike; medians of 41 batches each.
std::pair<double, double> CompareBatchCost(TLog& big) {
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

void Growth(int largest) {
  TLog log;
  malloc_trim(0);  // memory freed before counts as free, not as resident
  const long long rss0 = RssBytes();
  double perLine = 0;
  for (int mark : {10000, 100000, 1000000}) {
    if (mark > largest) break;
    while (log.Next < mark) {
      log.Append(1000);
      log.Settle();
    }
    perLine = double(RssBytes() - rss0) / double(log.Next);
    std::printf(
        "memory at %7d lines:                 %10.0f bytes/line (%.1fx the ~100-byte text)\n", mark,
        perLine, perLine / 100.0);
  }
  std::printf("  memory need <= 8x: %s\n", Verdict(perLine <= 800));

  auto [small, big] = CompareBatchCost(log);
  std::printf(
      "batch of 1000 at %lld vs 10k lines:      %6.2f ms vs %.2f ms = %.2fx   (need <= 1.2x: "
      "%s)\n",
      log.Next, big * 1e3, small * 1e3, big / small, Verdict(big <= 1.2 * small));
  // The view scrolled away from the end: appending must not walk the lines in between.
  log.Memo.verticalScrollBar()->setValue(0);
  log.Memo.viewport()->repaint();
  std::tie(small, big) = CompareBatchCost(log);
  std::printf("  the same with the view at the top:      %6.2f ms vs %.2f ms = %.2fx\n", big * 1e3,
              small * 1e3, big / small);
  log.Memo.verticalScrollBar()->setValue(log.Memo.verticalScrollBar()->maximum());

  // A second INIT adds four more rules to a full log.
  QElapsedTimer t;
  t.start();
  log.Memo.AddLineEndRule("<Brindle Arena>;red");
  log.Memo.AddLineEndRule("Sys:;blue");
  log.Memo.AddLineEndRule("L ;green");
  log.Memo.AddLineEndRule("SB:;purple");
  log.Memo.viewport()->repaint();
  std::printf("four rules added to %lld lines, shown:  %10.2f ms\n", log.Next,
              t.nsecsElapsed() / 1e6);

  QTemporaryDir dir;
  t.restart();
  log.Memo.SaveToFile(dir.filePath("log.log"));
  std::printf("saved %lld lines:                      %10.2f s (%lld bytes)\n", log.Next,
              t.nsecsElapsed() / 1e9, QFile(dir.filePath("log.log")).size());
  t.restart();
  log.Memo.ClearText();
  std::printf("cleared:                                %10.2f s\n", t.nsecsElapsed() / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int lines = 1000000;
  int seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--lines") lines = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  Growth(lines);
  AppendRate(200000);
  Sustained(seconds, 10000, 5);
  Sustained(seconds, 10000, 1);
  Burst(100000);
  return 0;
}
