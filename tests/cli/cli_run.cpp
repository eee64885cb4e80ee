// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_run.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

TCliRunner::TCliRunner() {}

QString TCliRunner::Path() { return QStringLiteral(BRINDLECAST_CLI_PATH); }

QProcessEnvironment TCliRunner::Environment(const QByteArray& access) const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // These folders belong to the runner, so successive runs of one runner share settings and
  // history.
  env.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
  env.insert("XDG_DATA_HOME", FDir.filePath("data"));
  env.insert("BRINDLECAST_SETTINGS", FDir.filePath("settings"));
  // Dropped first so that an empty access leaves the variable unset, even when the test's own
  // environment has it.
  env.remove("BRINDLECAST_ACCESS");
  if (!access.isEmpty()) env.insert("BRINDLECAST_ACCESS", QString::fromLatin1(access));
  return env;
}

TCliResult TCliRunner::Run(const QStringList& args, const QByteArray& access, int timeoutMs) const {
  QProcess p;
  p.setProcessEnvironment(Environment(access));
  // The child meets the end of its input at once instead of waiting on the test's terminal.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(Path(), args);
  TCliResult r;
  if (!p.waitForStarted(10000)) return r;
  p.waitForFinished(timeoutMs);
  // A run past its time is killed and keeps ExitCode -1 with empty output, like one that never
  // started.
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  return r;
}

QStringList TCliRunner::To(const TSimProcess& sim) const {
  return {"--host", "127.0.0.1", "--port", QString::number(sim.Port())};
}

QByteArray WaitForRecord(const TSimProcess& sim, const QByteArray& want) {
  // At the deadline the record is returned without want, so callers must check it.
  QDeadlineTimer deadline(10000);
  QByteArray record = sim.Recorded();
  while (!record.contains(want) && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
    record = sim.Recorded();
  }
  return record;
}

// Lines end in "\n\r", so splitting at '\n' leaves the '\r' heading the next piece: "secret\n\rsay
// hi\n\r" gives "secret", "\rsay hi" and "\r", and comes out as "say hi\n".
QByteArray Commands(const QByteArray& record, const QByteArray& access) {
  QByteArray out;
  for (const QByteArray& line : record.split('\n')) {
    QByteArray l = line;
    if (l.startsWith('\r')) l.remove(0, 1);
    if (l.isEmpty() || l == access) continue;
    out += l + "\n";
  }
  return out;
}
