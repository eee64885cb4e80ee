// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-cli with a profile whose access string the desktop's keyring protects: run
// through with_keyring.sh, on a private session bus with a real gnome-keyring-daemon. A
// locked keyring is told as what it is, with its own exit code and the ways on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli_run.h"
#include "own_keyring.h"
#include "sim_process.h"

namespace {

TEST(CliKeyring, ALockedKeyringIsToldWithItsOwnExitCode) {
  if (const char* why = std::getenv("BRINDLECAST_TEST_KEYRING_SKIP"))
    GTEST_SKIP() << "no keyring for this test: " << why;
  if (qEnvironmentVariable("BRINDLECAST_TEST_SESSION_BUS") != "own")
    GTEST_SKIP() << "no keyring for this test: it runs only through with_keyring.sh";
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret"}));
  TCliRunner cli;
  // The settings tool puts the key that protects the access string into the keyring.
  const QByteArray stored = cli.StoreProfile("valve", sim.Port(), "secret");
  ASSERT_TRUE(stored.isEmpty()) << stored.constData();
  const QStringList status{"--profile", "valve", "--json", "status"};
  const TCliResult open = cli.Run(status, "");
  ASSERT_EQ(open.ExitCode, 0) << open.Err.constData();

  LockTheKeyring();
  const TCliResult locked = cli.Run(status, "");
  EXPECT_EQ(locked.ExitCode, 6) << locked.Err.constData();
  for (const char* says : {"keyring is locked", "profile 'valve'", "unlock", "--key-file"})
    EXPECT_TRUE(locked.Err.contains(says)) << says << ": " << locked.Err.constData();
  EXPECT_FALSE(locked.Err.contains("--access-file")) << locked.Err.constData();
  // An access string given otherwise still serves.
  const TCliResult given = cli.Run(status, "secret");
  EXPECT_EQ(given.ExitCode, 0) << given.Err.constData();
}

}  // namespace

int main(int argc, char** argv) {
  RunUnderOwnKeyring(argc, argv, BRINDLECAST_KEYRING_WRAPPER);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
