// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/dns_lookup.h"

#include <QDnsLookup>
#include <QHostInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include "core/app_error.h"

// Finds the host names of an IPv4 address by sending a PTR question to a chosen name server,
// without blocking. The server and port are set first; PTRLookup then drops any earlier request,
// checks its input, resolves the server if it was given by name, and goes through Ask and
// LookupFinished to Finish. Finish stores the outcome and calls OnRequestDone. FGeneration numbers
// the requests, so a late result of an older one is ignored.
TDnsQuery::TDnsQuery(QObject* parent) : QObject(parent) {}

TDnsQuery::~TDnsQuery() { Abandon(); }

void TDnsQuery::SetAddr(const QString& nameServer) { FAddr = nameServer.trimmed(); }

void TDnsQuery::SetPort(quint16 port) { FPort = port; }

std::optional<QString> TDnsQuery::ReverseName(const QString& cell) {
  static const QRegularExpression ipv4(
      R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?::\d{1,5})?$)");
  const QRegularExpressionMatch m = ipv4.match(cell.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  QStringList parts;
  for (int i = 4; i >= 1; --i) {
    const int octet = m.captured(i).toInt();
    // The pattern lets through any three digits, such as 999, so the range is checked here.
    if (octet > 255) return std::nullopt;
    parts << QString::number(octet);  // "010" and "10" name the same address
  }
  return parts.join('.') + ".in-addr.arpa";
}

QString TDnsQuery::ResultMessage(const QString& address, const TDnsQuery& query) {
  // A name wins over any error; otherwise the stored error text, the error number or the lack of
  // names gives the reason.
  if (!query.HostNames().isEmpty()) return query.HostNames().first();
  QString reason = query.ErrorText();
  if (reason.isEmpty())
    reason = query.Error() ? QString("lookup error %1").arg(query.Error())
                           : QString("the name server's answer holds no name");
  const QString who = address.isEmpty() ? QString("an empty address") : address;
  return QString("No host name found for %1: %2").arg(who, reason);
}

void TDnsQuery::PTRLookup(const QString& address) {
  Abandon();
  // Abandon cannot recall a call already queued by FinishLater; the new number makes that call do
  // nothing.
  ++FGeneration;
  FBusy = true;
  FHostNames.clear();
  FError = QDnsLookup::NoError;
  FErrorText.clear();

  const std::optional<QString> reverse = ReverseName(address);
  FQuestion = reverse.value_or(QString());
  // Even a failure known at once is reported from the event loop, so the handler does not run
  // before PTRLookup has returned.
  if (!reverse) return FinishLater(QDnsLookup::InvalidRequestError, "not an IPv4 address");
  if (FAddr.isEmpty()) return FinishLater(QDnsLookup::InvalidRequestError, "no name server set");
  if (FPort != kDnsPort)
    return FinishLater(
        QDnsLookup::InvalidRequestError,
        QString("name servers can only be asked on port %1, not %2").arg(kDnsPort).arg(FPort));

  const QHostAddress server(FAddr);
  // A null address means that FAddr is not an address literal, so it is taken as a host name.
  if (!server.isNull()) return Ask(server);

  // A name server given by name: resolve it first (an IPv4 address preferred) and ask the
  // address it resolves to.
  const quint64 generation = FGeneration;
  const QString name = FAddr;
  FHostLookupId =
      QHostInfo::lookupHost(name, this, [this, generation, name](const QHostInfo& info) {
        if (generation != FGeneration) return;
        // This lookup is over, so Abandon must not try to abort it.
        FHostLookupId = -1;
        const QList<QHostAddress> found = info.addresses();
        if (found.isEmpty()) {
          const QString why =
              info.errorString().isEmpty() ? QString("no address") : info.errorString();
          return Finish(QDnsLookup::ResolverError,
                        QString("name server %1 cannot be found (%2)").arg(name, why));
        }
        QHostAddress chosen = found.first();
        for (const QHostAddress& a : found)
          if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = a;
            break;
          }
        Ask(chosen);
      });
}

void TDnsQuery::Ask(const QHostAddress& server) {
  auto* lookup = new QDnsLookup(QDnsLookup::PTR, FQuestion, server, this);
  FLookup = lookup;
  connect(lookup, &QDnsLookup::finished, this, [this, lookup] { LookupFinished(lookup); });
  lookup->lookup();
}

void TDnsQuery::LookupFinished(QDnsLookup* lookup) {
  lookup->deleteLater();
  // A lookup that is no longer the current one is still deleted, but its result is dropped.
  if (lookup != FLookup) return;
  FLookup = nullptr;
  QStringList names;
  for (const QDnsDomainNameRecord& record : lookup->pointerRecords()) {
    if (names.size() == kMaxHostNames) break;
    QString name = record.value();
    // DNS names may end in the root's dot: "host.example.org." is kept as "host.example.org".
    if (name.endsWith('.')) name.chop(1);
    names << name;
  }
  FHostNames = names;
  const int error = lookup->error();
  QString text;
  if (error != QDnsLookup::NoError) {
    text = lookup->errorString();
    if (text.isEmpty()) text = QString("lookup error %1").arg(error);
    // Say whom we asked: the operator may have mistyped the name server.
    text += QString(" (name server %1)").arg(lookup->nameserver().toString());
  }
  Finish(error, text);
}

void TDnsQuery::FinishLater(int error, const QString& text) {
  const quint64 generation = FGeneration;
  QMetaObject::invokeMethod(
      this,
      [this, generation, error, text] {
        if (generation == FGeneration) Finish(error, text);
      },
      Qt::QueuedConnection);
}

void TDnsQuery::Finish(int error, const QString& text) {
  // All results are in place before the handler runs, so it can read them or start the next lookup
  // from there.
  FBusy = false;
  FError = error;
  FErrorText = text;
  // Reached from the event loop: the handler's errors are reported here, never passed on.
  if (OnRequestDone) RunGuarded([&] { OnRequestDone(this, error); });
}

void TDnsQuery::Abandon() {
  if (FHostLookupId != -1) {
    QHostInfo::abortHostLookup(FHostLookupId);
    FHostLookupId = -1;
  }
  if (FLookup) {
    QDnsLookup* lookup = FLookup;
    // Cleared and disconnected before abort, which makes the lookup emit finished; otherwise the
    // dropped request would be reported as a result.
    FLookup = nullptr;
    lookup->disconnect(this);
    lookup->abort();
    lookup->deleteLater();
  }
  FBusy = false;
}
