// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-cli status --all: every stored profile asked at once, against several
// reference daemons, with one row or object each and the worst outcome as the exit code.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <memory>

#include "cli_run.h"
#include "sim_process.h"

namespace {

// The daemons every case may use, and a listener that takes connections and never answers.
class CliStatusAll : public ::testing::Test {
 protected:
  // Both daemons take the same access string, so a profile's outcome depends on its port and
  // string alone. A failed assertion returns at once and leaves the later pointers null, which the
  // deletes in TearDownTestSuite accept.
  static void SetUpTestSuite() {
    for (auto* sim : {&Up, &Down}) *sim = new TSimProcess;
    ASSERT_TRUE(Up->Start({"--access", "admin=secret", "--tick", "200", "--players", "5"}));
    ASSERT_TRUE(Down->Start({"--access", "admin=secret", "--tick", "200", "--down"}));
    // Nothing here handles its connections, so a client gets through to the port but waits in vain
    // for a greeting.
    Silent = new QTcpServer;
    ASSERT_TRUE(Silent->listen(QHostAddress::LocalHost));
    // Borrows a free port and gives it back when probe goes out of scope, so that a connection to
    // Closed is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    Closed = probe.serverPort();
  }
  static void TearDownTestSuite() {
    delete Up;
    delete Down;
    delete Silent;
  }
  static inline TSimProcess* Up = nullptr;
  static inline TSimProcess* Down = nullptr;
  static inline QTcpServer* Silent = nullptr;
  static inline quint16 Closed = 0;
};

struct TProfileCase {
  const char* Name;
  // Called only when the profile is stored, in the test body, after the suite's daemons have their
  // ports.
  std::function<quint16()> Port;
  const char* Access;
  const char* Error;  // the profile's "error", "" for none
};

TEST_F(CliStatusAll, EveryProfileInOneRunWithTheWorstExitCode) {
  const TProfileCase up{"alpha", [] { return Up->Port(); }, "secret", ""};
  const TProfileCase down{"bravo", [] { return Down->Port(); }, "secret", "the server is down"};
  const TProfileCase closed{"charlie", [] { return Closed; }, "secret", "Connection refused"};
  // Same daemon as alpha with another access string, so only the string can cause the refusal.
  const TProfileCase denied{"delta", [] { return Up->Port(); }, "wrong", "access denied"};
  const TProfileCase silent{"echo", [] { return Silent->serverPort(); }, "secret",
                            "no answer in time"};
  struct TRun {
    std::vector<TProfileCase> Profiles;
    int Exit;
  };
  // The order is mixed so that neither the first nor the last outcome can pass for the worst: with
  // alpha, charlie and bravo the code is 3 although bravo, worth 1, comes last, and delta's 4 must
  // outlast alpha's success.
  const std::vector<TRun> runs{
      {{up}, 0}, {{up, down}, 1}, {{up, closed, down}, 3}, {{denied, up}, 4}, {{up, silent}, 5}};
  for (const TRun& run : runs) {
    // A new runner for each run: the size checks below count on no profile being left from the run
    // before.
    TCliRunner cli;
    for (const TProfileCase& p : run.Profiles)
      ASSERT_TRUE(cli.StoreProfile(p.Name, p.Port(), p.Access).isEmpty());
    const TCliResult json = cli.Run({"status", "--all", "--json", "--timeout", "5"});
    EXPECT_EQ(json.ExitCode, run.Exit) << json.Err.constData();
    // Output that is not JSON gives an empty array here, so the size check fails and prints it.
    const QJsonArray all = QJsonDocument::fromJson(json.Out).array();
    ASSERT_EQ(all.size(), qsizetype(run.Profiles.size())) << json.Out.constData();
    for (const auto& v : all) {
      const QJsonObject o = v.toObject();
      // Matched by name, so the order of the objects is left open.
      const auto p = std::find_if(run.Profiles.begin(), run.Profiles.end(),
                                  [&](const TProfileCase& c) { return o["profile"] == c.Name; });
      ASSERT_NE(p, run.Profiles.end()) << json.Out.constData();
      // Without an error the key must still be there with a null value: a missing key reads as
      // undefined, for which isNull() is false.
      if (*p->Error)
        EXPECT_EQ(o["error"].toString(), p->Error) << p->Name;
      else
        EXPECT_TRUE(o["error"].isNull()) << p->Name;
      // Compares pointers, which works because the copies in runs keep the pointer of up. The 5
      // below is the --players value from the suite's setup.
      if (p->Name == up.Name) {
        EXPECT_EQ(o["players"].toInt(), 5);
        EXPECT_TRUE(o["up"].toBool());
        EXPECT_EQ(o["auth"].toString(), "admin");
      }
    }
    // The table: a heading and one row for each profile, naming it.
    const TCliResult table = cli.Run({"status", "--all", "--timeout", "5"});
    EXPECT_EQ(table.ExitCode, run.Exit);
    // Trimming first keeps the final newline from adding an empty line; three profiles must give
    // four lines.
    const QList<QByteArray> lines = table.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(run.Profiles.size()) + 1) << table.Out.constData();
    EXPECT_TRUE(lines[0].startsWith("Profile"));
    for (const TProfileCase& p : run.Profiles) EXPECT_TRUE(table.Out.contains(p.Name));
  }
}

// No profile is stored here, so exit code 2 comes from the arguments being refused, not from
// asking a daemon.
TEST_F(CliStatusAll, AProfileCannotBeNamedBesideIt) {
  TCliRunner cli;
  const TCliResult r = cli.Run({"status", "--all", "--profile", "alpha"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(r.Err.contains("every stored profile")) << r.Err.constData();
}

}  // namespace
