// SPDX-License-Identifier: GPL-3.0-or-later
// Load run of the Servers window: the real main window (offscreen) with 50 profiles, each on
// a quorrad-sim of its own with 32 players and one table a second. Measured in the window's
// own event loop, in rounds that alternate the window closed and open: the process's CPU
// time, its memory once every daemon is watched, and the cost of one changed row, from the
// model's change to the painted view.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bench_folders.h"
#include "common/bench_loop.h"
#include "common/bench_sim.h"
#include "console/servers_window.h"
#include "core/app_error.h"
#include "main_form_access.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {

constexpr double kCpuTarget = 2.0;      // % of a core more than without the window
constexpr double kMemoryTarget = 30.0;  // MB more
constexpr double kRowTarget = 1.0;      // ms for one changed row

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double RssMb() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? double(parts[1].toLongLong()) * 4096 / (1024 * 1024) : 0;
}

// % of one core that the process used over a window of the event loop.
double CpuShare(int seconds) {
  const double cpu = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  Spin(seconds * 1000);
  return 100.0 * (CpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  const TBenchFolders folders;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int daemons = 50, seconds = 10, rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--daemons") && hasValue)
      daemons = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--seconds") && hasValue)
      seconds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--rounds") && hasValue)
      rounds = std::max(1, std::atoi(argv[++i]));
    else {
      std::printf("Usage: %s [--daemons N (50)] [--seconds N (10)] [--rounds N (3)]\n", argv[0]);
      return std::strcmp(argv[i], "--help") ? 2 : 0;
    }
  }
  QApplication app(argc, argv);
  QTemporaryDir store;
  TKeyStore::SetFolder(store.path().toStdString());
  SetApplicationErrorHandler(
      [](const std::string& text) { std::fprintf(stderr, "error: %s\n", text.c_str()); });

  std::vector<std::unique_ptr<TBenchSim>> sims;
  TModSettings profiles;
  for (int i = 0; i < daemons; ++i) {
    sims.push_back(std::make_unique<TBenchSim>());
    if (!sims.back()->Start({"--players", "32", "--tick", "1000", "--seed", QString::number(i)})) {
      std::fprintf(stderr, "quorrad-sim %d did not start\n", i);
      return 2;
    }
    TSettings p;
    p.ModName = "server" + std::to_string(i);
    p.HostName = "127.0.0.1";
    p.PortName = std::to_string(sims.back()->Port);
    p.Auth = "bench";
    p.SavePassword = true;
    profiles.push_back(p);
  }
  WriteVersion();
  SaveModSettings(profiles);
  TConfig colours;
  SaveLcdColors(colours);
  SaveLastMod(0);

  TTestMainForm form;
  form.CreateDialogs();
  form.show();
  if (!SpinUntil([&] { return form.Started; }, 30000)) return 2;
  TServersWindow* window = form.Servers().Window();
  TServersModel* model = window->Model();
  const auto allUp = [&] {
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->RowState(r) != TWatchState::Up) return false;
    return model->rowCount() == daemons;
  };

  Spin(1000);
  const double rssBefore = RssMb();
  std::vector<double> off, on, memory;
  for (int round = 0; round < rounds; ++round) {
    off.push_back(CpuShare(seconds));
    RunGuarded([&] { form.ExecuteAction("DoServers"); });
    if (!SpinUntil(allUp, 60000)) {
      std::fprintf(stderr, "not every daemon came up in the window\n");
      return 2;
    }
    // A first table from each, then the steady state.
    Spin(1500);
    memory.push_back(RssMb() - rssBefore);
    on.push_back(CpuShare(seconds));
    window->close();
    Spin(500);
  }
  std::sort(off.begin(), off.end());
  std::sort(on.begin(), on.end());
  std::vector<double> extra;
  for (std::size_t i = 0; i < on.size(); ++i) extra.push_back(on[i] - off[i]);
  std::sort(extra.begin(), extra.end());
  const double cpu = on[on.size() / 2] - off[off.size() / 2];
  const double mem = *std::max_element(memory.begin(), memory.end());

  // One row changed, as a watcher's new table changes it: the model's notice through the
  // sorting proxy to the painted view, the window open and watching.
  RunGuarded([&] { form.ExecuteAction("DoServers"); });
  SpinUntil(allUp, 60000);
  auto* view = window->findChild<QTableView*>("ServersView");
  constexpr int kUpdates = 2000;
  double spent = 0, worst = 0;
  for (int i = 0; i < kUpdates; ++i) {
    QElapsedTimer t;
    t.start();
    model->AddAlert(i % daemons);
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    spent += ms;
    worst = std::max(worst, ms);
  }
  const double row = spent / kUpdates;

  std::printf(
      "servers: cpu with %d watched: %.2f %% of a core (target <= %.1f; %.2f without, "
      "%.2f with; rounds %.2f..%.2f)\n",
      daemons, cpu, kCpuTarget, off[off.size() / 2], on[on.size() / 2], extra.front(),
      extra.back());
  std::printf("servers: memory with %d watched: %.1f MB (target <= %.0f)\n", daemons, mem,
              kMemoryTarget);
  std::printf("servers: row update: %.3f ms (target <= %.1f; worst %.3f)\n", row, kRowTarget,
              worst);
  const bool ok = cpu <= kCpuTarget && mem <= kMemoryTarget && row <= kRowTarget;
  std::printf("%s\n", ok ? "all targets met" : "some targets missed");
  return ok ? 0 : 1;
}
