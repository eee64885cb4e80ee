// SPDX-License-Identifier: GPL-3.0-or-later
#include "dnsmasq_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <algorithm>

// Finds a loopback address on which dnsmasq can take port 53, by starting it on each candidate and
// reading its log until it reports success or gives up. Start first ends any server from an
// earlier call, then keeps the first child that works and sets Address. Stop is the common way out
// for the destructor, a restart and a failed candidate, so Address is filled only while a server
// is held.
TDnsmasqProcess::~TDnsmasqProcess() { Stop(); }

QStringList TDnsmasqProcess::LoopbackAddresses(int first, int count) {
  QStringList out;
  // Stops at 254, so the list can be shorter than count: first 250 and count 10 give the five
  // addresses .250 to .254.
  for (int host = first; host < first + count && host < 255; ++host)
    out << QString("127.0.0.%1").arg(host);
  return out;
}

QString TDnsmasqProcess::ReverseName(const QString& dotted) {
  QStringList parts = dotted.split('.');
  std::reverse(parts.begin(), parts.end());
  return parts.join('.') + ".in-addr.arpa";
}

QString TDnsmasqProcess::Start(const QStringList& candidates,
                               const std::vector<TPtrRecord>& records) {
  Stop();
  const QString program = "/usr/sbin/dnsmasq";
  if (!QFileInfo(program).isExecutable()) return program + " is not installed";
  // In the foreground the server stays our direct child, so its state and kill() apply to it. The
  // empty configuration file keeps the machine's own setup out, and the log goes to standard
  // error, where the loop below looks for "started".
  QStringList fixed{"--no-daemon",           "--port=53",   "--bind-interfaces",
                    "--no-resolv",           "--no-hosts",  "--bogus-priv",
                    "--conf-file=/dev/null", "--pid-file=", "--log-facility=-"};
  for (const TPtrRecord& r : records)
    fixed << "--ptr-record=" + ReverseName(r.Address) + "," + r.Name;
  QString why = "no address to serve on";
  for (const QString& address : candidates) {
    FProcess = std::make_unique<QProcess>();
    // The log arrives on standard error, while readAll() reads standard output; merging brings it
    // there.
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    FProcess->start(program, QStringList{"--listen-address=" + address} + fixed);
    QByteArray output;
    // dnsmasq binds its sockets before it reports "started", and exits when it cannot.
    if (FProcess->waitForStarted(10000)) {
      QDeadlineTimer deadline(10000);
      // Waits in slices of 100 ms, so an early exit is noticed long before the 10 seconds are
      // over.
      while (!deadline.hasExpired() && !output.contains("started") &&
             FProcess->state() == QProcess::Running) {
        FProcess->waitForReadyRead(100);
        output += FProcess->readAll();
      }
      // Collects what was printed just before an exit, which usually tells why the address failed.
      output += FProcess->readAll();
    }
    if (output.contains("started") && FProcess->state() == QProcess::Running) {
      Address = address;
      return {};
    }
    // Overwritten for each candidate, so the caller learns the reason of the last one tried.
    why = QString("dnsmasq cannot serve on %1:53: %2")
              .arg(address, QString::fromLocal8Bit(output).trimmed());
    Stop();
  }
  return why;
}

void TDnsmasqProcess::Stop() {
  if (!FProcess) return;
  if (FProcess->state() != QProcess::NotRunning) {
    FProcess->kill();
    FProcess->waitForFinished(10000);
  }
  FProcess.reset();
  Address.clear();
}
