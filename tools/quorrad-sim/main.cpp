// SPDX-License-Identifier: GPL-3.0-or-later
// quorrad-sim: the reference quorrad daemon. Reads its options, listens, says where, and
// runs until SIGINT or SIGTERM, which end it cleanly with exit code 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "sim_options.h"
#include "sim_server.h"

namespace {

int gSignalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe, the event loop does the rest.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
}

bool InstallSignalPipe() {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  signal(SIGPIPE, SIG_IGN);
  return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0;
}

// Stops the daemon with SIGTERM when the process that started it ends, so that a test
// runner that crashes or is killed leaves no daemon listening behind it.
void StopWithParent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) raise(SIGTERM);  // the parent was gone before we asked
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("quorrad-sim");
  QCoreApplication::setApplicationVersion(BRINDLECAST_VERSION);
  const TSimOptions options = ParseSimOptions(app.arguments());

  if (!InstallSignalPipe()) {
    std::perror("quorrad-sim: signal pipe");
    return 1;
  }
  if (!options.OutliveParent) StopWithParent();
  QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&app] {
    char buf[16];
    while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    app.quit();
  });

  TSimServer server(options);
  QString error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "quorrad-sim: %s\n", qPrintable(error));
    return 1;
  }
  if (options.Access.empty())
    std::fprintf(stderr, "quorrad-sim: no --access given, every console will be denied\n");
  std::printf("quorrad-sim listening on %s:%u\n", qPrintable(server.Address().toString()),
              static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  return app.exec();
}
