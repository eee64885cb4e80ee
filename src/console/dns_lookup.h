// SPDX-License-Identifier: GPL-3.0-or-later
// TDnsQuery: the console's name-server query. It sends one reverse (PTR) query for a player's
// address to the configured name server and reports the answer through OnRequestDone.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDnsLookup;

class TDnsQuery : public QObject {
  Q_OBJECT
 public:
  // Error codes handed to OnRequestDone and kept by Error(): the values of QDnsLookup::Error
  // (0 when the name server answered; the answer may still hold no name).
  static constexpr int kMaxHostNames = 10;
  static constexpr quint16 kDnsPort = 53;

  explicit TDnsQuery(QObject* parent = nullptr);
  ~TDnsQuery() override;

  // The name server: an IP address, or a host name that is resolved before each query.
  void SetAddr(const QString& nameServer);
  QString Addr() const { return FAddr; }
  // Queries go to port 53, the only port this resolver can use; any other port makes the
  // next query fail with a message saying so.
  void SetPort(quint16 port);
  quint16 Port() const { return FPort; }

  // Starts one PTR query for address ("a.b.c.d" or "a.b.c.d:port") and returns at once. The
  // completion always arrives later from the event loop, failures included. A new query
  // abandons one still running: only the last one completes.
  void PTRLookup(const QString& address);
  bool Busy() const { return FBusy; }

  // Results of the last completed query.
  QStringList HostNames() const { return FHostNames; }  // up to ten, without trailing dot
  int Error() const { return FError; }
  QString ErrorText() const { return FErrorText; }  // empty when Error() is 0
  QString Question() const { return FQuestion; }    // the reverse name asked for

  std::function<void(TDnsQuery* Sender, int Error)> OnRequestDone;

  // "4.3.2.1.in-addr.arpa" for "1.2.3.4" or "1.2.3.4:27005"; nothing for anything that is
  // not a dotted IPv4 address.
  static std::optional<QString> ReverseName(const QString& cell);
  // What the console shows after a query for address: the first host name, or a message
  // naming the address and the reason. Never empty.
  static QString ResultMessage(const QString& address, const TDnsQuery& query);

 private:
  void Abandon();
  void Ask(const QHostAddress& server);
  void LookupFinished(QDnsLookup* lookup);
  void FinishLater(int error, const QString& text);
  void Finish(int error, const QString& text);

  QString FAddr;
  quint16 FPort = kDnsPort;
  bool FBusy = false;
  quint64 FGeneration = 0;  // tells the current query from abandoned ones
  int FHostLookupId = -1;
  QPointer<QDnsLookup> FLookup;
  QString FQuestion;
  QStringList FHostNames;
  int FError = 0;
  QString FErrorText;
};
