// SPDX-License-Identifier: GPL-3.0-or-later
// Reliability under floods: a loopback daemon (TFlooder) sends distinct bad lines, player
// tables of twelve with one new name each, or TEXT lines as fast as the connection takes
// them. The real main window (in a child run of this program, set up as the program sets it
// up, history on) is flooded for a while: its peak resident memory (the target counts what
// is beside the log's own lines, which the log keeps without limit) and the lateness of its
// 100 ms timer. Then the real brindlecast-cli: its peak memory while tail runs under a table
// flood, and how long after its time, or after SIGTERM or SIGINT, it ends. Figures print as
// "reliability: <figure>: <value>", each with its target; the exit code says whether all met
// them.
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/main_form.h"
#include "console_process.h"
#include "core/app_error.h"
#include "flooder.h"
#include "history/history_store.h"
#include "main_form_access.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"
#include "widgets/color_memo.h"
#include "widgets/prompt.h"

namespace {

constexpr double kMaxResidentMb = 300;
constexpr double kMaxLatenessMs = 50;
constexpr double kMaxEndSeconds = 1;
constexpr int kFloodSeconds = 10;
// The log keeps every line it is sent, so a text flood only as fast as the socket takes it
// (millions a second) would measure the log's own growth; text comes at a rate a hundred
// times a busy server's.
constexpr int kTextPerSecond = 400000;

double ResidentMb(qint64 pid) {
  QFile f(pid ? QString("/proc/%1/statm").arg(pid) : QString("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * 4096 / 1048576.0 : 0;
}

void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool Check(const std::string& figure, double value, const char* unit, double target) {
  const bool ok = value <= target;
  std::printf("reliability: %s: %.1f %s (target at most %.0f %s) %s\n", figure.c_str(), value, unit,
              target, unit, ok ? "ok" : "MISSED");
  std::fflush(stdout);
  return ok;
}

TFlooder::TKind KindOf(const QString& name) {
  if (name == "bad") return TFlooder::BadLines;
  if (name == "tables") return TFlooder::Tables;
  return TFlooder::TextLines;
}

// The child run: the window connected to a flooder for kFloodSeconds. Prints "peak MB",
// "p99 MS" and "lines N".
int WindowRun(int argc, char** argv, const QString& kind) {
  QApplication app(argc, argv);
  SetApplicationErrorHandler(
      [](const std::string& text) { Prompt().Error(QString::fromLatin1(text)); });
  const TFlooder::TKind flood = KindOf(kind);
  TFlooder flooder(flood, flood == TFlooder::TextLines ? kTextPerSecond : 0);
  if (!flooder.Port()) return 1;
  WriteLoopbackProfile(flooder.Port(), "bench");
  TTestMainForm form;
  form.CreateDialogs();
  form.UseHistory(THistoryStore::DefaultFile());
  form.OnStarted = [&form] { form.ExecuteAction("DoConnect"); };
  form.show();
  // The lateness of every tick of the window's own timer, from the connection on.
  QElapsedTimer clock;
  clock.start();
  qint64 last = -1;
  std::vector<double> late;
  QObject::connect(form.Timer, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last >= 0 && form.Hlds->Connected())
      late.push_back(std::max(0.0, (now - last) / 1e6 - 100));
    last = now;
  });
  // Resident memory, also without what the log holds of the lines it keeps (every line, by
  // design: a text flood grows it with every line the window takes).
  double peak = 0, peakBeside = 0, logMb = 0;
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    const double resident = ResidentMb(0);
    logMb = static_cast<double>(form.TextMemo->Store().BytesHeld()) / 1048576.0;
    peak = std::max(peak, resident);
    peakBeside = std::max(peakBeside, resident - logMb);
  });
  sample.start(50);
  // Ends from the timer, also inside the loop of an error box that nobody answers.
  QTimer::singleShot(kFloodSeconds * 1000, [&] {
    std::sort(late.begin(), late.end());
    const double p99 =
        late.empty() ? 0
                     : late[static_cast<std::size_t>(0.99 * static_cast<double>(late.size() - 1))];
    std::printf(
        "peak %.1f\nbeside %.1f\nlog %.1f\nloglines %d\np99 %.1f\nlines %lld\nconnected %d\n", peak,
        peakBeside, logMb, form.TextMemo->LineCount(), p99, static_cast<long long>(flooder.Sent()),
        form.Hlds->Connected() ? 1 : 0);
    std::fflush(stdout);
    // Nothing of the run is needed any more; the history's end is not what is measured.
    std::_Exit(0);
  });
  return app.exec();
}

QProcessEnvironment OwnFolders(const QTemporaryDir& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", dir.filePath("home"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  env.insert("XDG_DATA_HOME", dir.filePath("data"));
  env.insert("BRINDLECAST_SETTINGS", dir.filePath("settings"));
  env.insert("BRINDLECAST_ACCESS", "bench");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  return env;
}

double Value(const QByteArray& out, const char* key) {
  for (const QByteArray& line : out.split('\n'))
    if (line.startsWith(QByteArray(key) + ' ')) return line.mid(qstrlen(key) + 1).toDouble();
  return -1;
}

bool WindowUnder(const char* argv0, const QString& kind, const char* name) {
  QTemporaryDir dir;
  QProcess child;
  child.setProcessEnvironment(OwnFolders(dir));
  child.start(QString::fromLocal8Bit(argv0), {"--window", kind});
  if (!child.waitForFinished((kFloodSeconds + 120) * 1000)) {
    child.kill();
    child.waitForFinished();
  }
  const QByteArray out = child.readAllStandardOutput();
  if (Value(out, "connected") != 1) {
    std::printf("reliability: window under a flood of %s: did not stay connected MISSED\n%s", name,
                child.readAllStandardError().constData());
    return false;
  }
  const std::string under = std::string("window under a flood of ") + name;
  std::printf("reliability: %s: lines sent in %d s: %.0f\n", under.c_str(), kFloodSeconds,
              Value(out, "lines"));
  std::printf("reliability: %s: lines in the log: %.0f, holding %.1f MB\n", under.c_str(),
              Value(out, "loglines"), Value(out, "log"));
  std::printf("reliability: %s: peak resident: %.1f MB\n", under.c_str(), Value(out, "peak"));
  bool ok = Check(under + ": peak resident beside the log's lines", Value(out, "beside"), "MB",
                  kMaxResidentMb);
  ok &= Check(std::string("window timer lateness under a flood of ") + name + ": p99",
              Value(out, "p99"), "ms", kMaxLatenessMs);
  return ok;
}

// tail under a table flood: peak memory, and the time from its end (its time, or a signal)
// to its exit.
bool TailUnderTables(const char* how, int signal) {
  TFlooder flooder(TFlooder::Tables);
  QTemporaryDir dir;
  QProcess tail;
  tail.setProcessEnvironment(OwnFolders(dir));
  tail.setStandardOutputFile(QProcess::nullDevice());
  tail.setStandardInputFile(QProcess::nullDevice());
  const int seconds = signal ? 0 : 3;
  QStringList args{"--host", "127.0.0.1", "--port", QString::number(flooder.Port()), "tail"};
  if (!signal) args << "--for" << QString::number(seconds);
  tail.start(QStringLiteral(BRINDLECAST_CLI_PATH), args);
  if (!tail.waitForStarted(10000)) return false;
  QElapsedTimer clock;
  clock.start();
  double peak = 0;
  qint64 endAt = signal ? 3000 : seconds * 1000;
  bool signalled = false;
  while (!tail.waitForFinished(20)) {
    peak = std::max(peak, ResidentMb(tail.processId()));
    if (signal && !signalled && clock.elapsed() >= endAt) {
      ::kill(static_cast<pid_t>(tail.processId()), signal);
      endAt = clock.elapsed();
      signalled = true;
    }
    if (clock.elapsed() > 120000) {
      tail.kill();
      tail.waitForFinished();
      break;
    }
  }
  const double after = std::max<qint64>(0, clock.elapsed() - endAt) / 1000.0;
  bool ok = tail.exitStatus() == QProcess::NormalExit && tail.exitCode() == 0;
  if (!ok)
    std::printf("reliability: tail %s under a table flood: exit code %d MISSED\n", how,
                tail.exitCode());
  ok &= Check(std::string("tail ") + how + " under a table flood: peak resident", peak, "MB",
              kMaxResidentMb);
  ok &= Check(std::string("tail ") + how + " under a table flood: ends after", after, "s",
              kMaxEndSeconds);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--window")
    return WindowRun(argc, argv, QString::fromLatin1(argv[2]));
  QCoreApplication app(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  bool ok = true;
  ok &= WindowUnder(argv[0], "bad", "bad lines");
  ok &= WindowUnder(argv[0], "tables", "tables with new names");
  ok &= WindowUnder(argv[0], "text", "text lines at 400,000 a second");
  ok &= TailUnderTables("--for 3", 0);
  ok &= TailUnderTables("on SIGTERM", SIGTERM);
  ok &= TailUnderTables("on SIGINT", SIGINT);
  return ok ? 0 : 1;
}
