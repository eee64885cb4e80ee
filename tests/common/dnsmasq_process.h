// SPDX-License-Identifier: GPL-3.0-or-later
// Runs dnsmasq as a child process for a test: a real name server on one loopback address,
// port 53, that answers reverse (PTR) queries from the records the test gives it.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TDnsmasqProcess {
 public:
  // One reverse record: the dotted IPv4 address and the host name it gives.
  struct TPtrRecord {
    QString Address;
    QString Name;
  };

  TDnsmasqProcess() = default;
  ~TDnsmasqProcess();  // stops the name server
  TDnsmasqProcess(const TDnsmasqProcess&) = delete;
  TDnsmasqProcess& operator=(const TDnsmasqProcess&) = delete;

  // Tries the addresses in turn until dnsmasq serves on one of them (several tests may run at
  // once, each on an address of its own). Empty on success; otherwise the reason none could
  // be used, for the test to print when it skips.
  QString Start(const QStringList& candidates, const std::vector<TPtrRecord>& records);
  void Stop();

  // The loopback address it serves on, once started.
  QString Address;

  // count loopback addresses from 127.0.0.first upward.
  static QStringList LoopbackAddresses(int first, int count);
  // "4.3.2.1.in-addr.arpa" for "1.2.3.4": the name a PTR record is kept under.
  static QString ReverseName(const QString& dotted);

 private:
  std::unique_ptr<QProcess> FProcess;
};
