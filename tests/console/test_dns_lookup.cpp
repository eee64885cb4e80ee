// SPDX-License-Identifier: GPL-3.0-or-later
// The name lookup: reverse names, the console's messages, and real PTR queries against a
// dnsmasq child process that serves a few records on a loopback address, port 53.
#include <gtest/gtest.h>

#include <QDnsLookup>
#include <QHostInfo>
#include <QTest>

#include "console/dns_lookup.h"
#include "dnsmasq_process.h"

namespace {

TEST(DnsQuery, ReverseNameOfDottedAddresses) {
  // The octets are reversed after blanks at the ends and a numeric port are dropped. Leading zeros
  // stay decimal: 010 becomes 10, not octal 8. A colon needs a number after it, and anything else
  // that is not four octets of 0 to 255 gives nullopt.
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {"1.2.3.4", "4.3.2.1.in-addr.arpa"},
      {"192.168.0.10:27005", "10.0.168.192.in-addr.arpa"},
      {" 10.0.0.1 ", "1.0.0.10.in-addr.arpa"},
      {"010.001.000.255", "255.0.1.10.in-addr.arpa"},
      {"0.0.0.0", "0.0.0.0.in-addr.arpa"},
      {"", std::nullopt},
      {"loopback", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1.2.3.4:", std::nullopt},
      {"1.2.3.4:port", std::nullopt},
      {"1.2.3.-4", std::nullopt},
      {"1.2.3.4/24", std::nullopt},
      {"::1", std::nullopt},
      {"1.2.3.4 5", std::nullopt},
  };
  for (const auto& [cell, expected] : cases)
    EXPECT_EQ(TDnsQuery::ReverseName(cell), expected) << cell.toStdString();
}

// Runs one query to completion; false when no completion came within 10 s.
bool RunQuery(TDnsQuery& q, const QString& address, int* completions = nullptr) {
  bool done = false;
  // The handler captures this function's locals by reference, so it is valid only until RunQuery
  // returns.
  q.OnRequestDone = [&](TDnsQuery* sender, int error) {
    EXPECT_EQ(sender, &q);
    EXPECT_EQ(error, sender->Error());
    // The query is already idle when the handler runs, and its error already matches the one
    // passed in.
    EXPECT_FALSE(sender->Busy());
    done = true;
    if (completions) ++*completions;
  };
  q.PTRLookup(address);
  // The answer always comes later, from the event loop, even when it is an error at once.
  EXPECT_FALSE(done);
  // Busy even for a request that can never be sent, since its failure is still waiting to be
  // delivered.
  EXPECT_TRUE(q.Busy());
  // Runs the event loop while it waits, without which no answer could be delivered.
  const bool finished = QTest::qWaitFor([&] { return done; }, 10000);
  // q outlives this call; a late completion would otherwise write to locals that are gone.
  q.OnRequestDone = nullptr;
  return finished;
}

TEST(DnsQuery, QueriesThatCannotBeSentFailWithAClearMessage) {
  struct TCase {
    QString NameServer;
    quint16 Port;
    QString Address;
    QString Message;
  };
  const std::vector<TCase> cases = {
      {"127.0.0.1", 53, "loopback", "No host name found for loopback: not an IPv4 address"},
      {"127.0.0.1", 53, "", "No host name found for an empty address: not an IPv4 address"},
      {"", 53, "1.2.3.4", "No host name found for 1.2.3.4: no name server set"},
      {"127.0.0.1", 5353, "1.2.3.4",
       "No host name found for 1.2.3.4: name servers can only be asked on port 53, not 5353"},
  };
  // One query object serves all the rows, so each run also has to work after a failed one.
  TDnsQuery q;
  for (const TCase& c : cases) {
    q.SetAddr(c.NameServer);
    q.SetPort(c.Port);
    // True means only that the query completed; whether it found a name is checked separately.
    ASSERT_TRUE(RunQuery(q, c.Address)) << c.Address.toStdString();
    EXPECT_EQ(q.Error(), QDnsLookup::InvalidRequestError);
    EXPECT_TRUE(q.HostNames().isEmpty());
    EXPECT_EQ(TDnsQuery::ResultMessage(c.Address, q), c.Message);
  }
}

TEST(DnsQuery, NameServerThatDoesNotAnswerNamesTheServer) {
  TDnsQuery q;
  q.SetAddr("127.0.0.200");  // nothing listens there
  ASSERT_TRUE(RunQuery(q, "1.2.3.4"));
  EXPECT_TRUE(q.HostNames().isEmpty());
  // The exact code is left open, because a silent address can end as a timeout or as a refusal
  // depending on the system.
  EXPECT_NE(q.Error(), QDnsLookup::NoError);
  EXPECT_TRUE(q.ErrorText().endsWith("(name server 127.0.0.200)")) << q.ErrorText().toStdString();
  EXPECT_EQ(TDnsQuery::ResultMessage("1.2.3.4", q),
            "No host name found for 1.2.3.4: " + q.ErrorText());
}

// The records the name server of these tests serves.
const std::vector<TDnsmasqProcess::TPtrRecord> kRecords = {
    {"1.2.3.4", "player.example.test"},
    {"9.9.9.9", "one.example.test"},
    {"9.9.9.9", "two.example.test"},
};

// Gives each test its own running name server and a query pointed at it. The port is left at the
// query's default.
class DnsQueryAgainstDnsmasq : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several of these may run at once (ctest -j): each takes a loopback address of its own.
    const QString why = Server.Start(TDnsmasqProcess::LoopbackAddresses(77, 20), kRecords);
    // Start returns an empty string on success and otherwise the reason; skipping in SetUp keeps
    // the test body from running without a server.
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    Query.SetAddr(Server.Address);
  }
  // Declared before Query, so it is destroyed after it and the server outlives the query that uses
  // it.
  TDnsmasqProcess Server;
  TDnsQuery Query;
};

TEST_F(DnsQueryAgainstDnsmasq, AnswersAndTheirMessages) {
  struct TCase {
    QString Address;
    QStringList Names;  // in any order
    int Error;
  };
  const std::vector<TCase> cases = {
      {"1.2.3.4", {"player.example.test"}, QDnsLookup::NoError},
      {"1.2.3.4:27005", {"player.example.test"}, QDnsLookup::NoError},
      {"9.9.9.9", {"one.example.test", "two.example.test"}, QDnsLookup::NoError},
      {"10.9.8.7", {}, QDnsLookup::NotFoundError},  // a private address without a record
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(RunQuery(Query, c.Address)) << c.Address.toStdString();
    EXPECT_EQ(Query.Question(), *TDnsQuery::ReverseName(c.Address));
    QStringList names = Query.HostNames();
    // A server may give several PTR records in any order, so a sorted copy is compared; Names in
    // the table must therefore be in alphabetical order.
    names.sort();
    EXPECT_EQ(names, c.Names) << c.Address.toStdString();
    EXPECT_EQ(Query.Error(), c.Error) << c.Address.toStdString();
    const QString message = TDnsQuery::ResultMessage(c.Address, Query);
    if (c.Names.isEmpty()) {
      const QString prefix = "No host name found for " + c.Address + ": ";
      EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
      EXPECT_GT(message.size(), prefix.size()) << "the reason is missing";
      EXPECT_EQ(message.mid(prefix.size()), Query.ErrorText());
    } else {
      EXPECT_EQ(message, Query.HostNames().first());
    }
  }
}

TEST_F(DnsQueryAgainstDnsmasq, PublicAddressWithoutRecordNamesAReason) {
  // No upstream server: dnsmasq cannot answer this one with a name.
  ASSERT_TRUE(RunQuery(Query, "5.6.7.8"));
  EXPECT_TRUE(Query.HostNames().isEmpty());
  // Unlike the private address above, no particular error is expected, only that there is one and
  // that it has a text.
  EXPECT_NE(Query.Error(), QDnsLookup::NoError);
  const QString message = TDnsQuery::ResultMessage("5.6.7.8", Query);
  EXPECT_TRUE(message.startsWith("No host name found for 5.6.7.8: ")) << message.toStdString();
  EXPECT_FALSE(Query.ErrorText().isEmpty());
}

TEST_F(DnsQueryAgainstDnsmasq, ANewQueryAbandonsTheRunningOne) {
  int completions = 0;
  // Started directly, without waiting, so it is still running when RunQuery asks for the second
  // address.
  Query.PTRLookup("10.9.8.7");
  ASSERT_TRUE(RunQuery(Query, "1.2.3.4", &completions));
  // A second completion would mean the abandoned query had reported too. Its address has no
  // record, so its result would also show as an empty name list.
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Query.HostNames(), QStringList{"player.example.test"});
}

TEST(DnsQueryByName, NameServerGivenByNameIsResolvedFirst) {
  const QHostInfo local = QHostInfo::fromName("localhost");
  if (!local.addresses().contains(QHostAddress("127.0.0.1")))
    GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 here";
  TDnsmasqProcess server;
  const QString why = server.Start({"127.0.0.1"}, kRecords);
  // This one fixed address cannot be swapped for another as in the fixture, so a server that
  // cannot start on it skips the test.
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  TDnsQuery q;
  q.SetAddr("localhost");
  ASSERT_TRUE(RunQuery(q, "1.2.3.4"));
  EXPECT_EQ(TDnsQuery::ResultMessage("1.2.3.4", q), "player.example.test");
}

}  // namespace
