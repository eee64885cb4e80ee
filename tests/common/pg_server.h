// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a real PostgreSQL server for a test: initdb and pg_ctl from Debian's packages in a
// temporary folder of its own, listening on a Unix socket in that folder only, as nobody when
// the tests run as root (the server refuses to run as root). The superuser needs a password
// (scram), so that the tests pass it as the console does. Stopped when the object ends.
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <string>

class TPgServer {
 public:
  TPgServer();
  ~TPgServer();  // stops the server
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;

  // Why no server can be started here (its packages are not installed), or empty. Only then
  // may a test skip; a server that is installed and does not start fails the test.
  static std::string Missing();

  // Makes the cluster at the first call, then starts the server and waits until it takes
  // connections. False with Error() when it did not come up.
  bool Start();
  // Stops it (fast shutdown: open connections are cut), keeping its data for a Start again.
  void Stop();
  bool Running() const { return FRunning; }
  const std::string& Error() const { return FError; }

  // A connection string to one database, without the password.
  std::string ConnInfo(const std::string& database = "postgres") const;
  static std::string User() { return "brindlecast"; }
  static std::string Password() { return "team-secret"; }
  // Makes a database of the name (dropped first if there) and gives its connection string.
  std::string NewDatabase(const std::string& name);
  // Runs SQL as the superuser in a database; the error text, or empty.
  std::string Exec(const std::string& database, const std::string& sql);
  // The first value that a query gives, or its error text.
  std::string Query(const std::string& database, const std::string& sql);

 private:
  bool Run(const std::string& what, const std::string& program, const QStringList& args);
  std::unique_ptr<QTemporaryDir> FDir;
  std::string FBin;
  bool FMade = false;
  bool FRunning = false;
  std::string FError;
};

// Starts the server of a test, skipping it with the reason only where the packages are missing.
#define START_PG_SERVER(server)                                                        \
  do {                                                                                 \
    if (const std::string missing = TPgServer::Missing(); !missing.empty())            \
      GTEST_SKIP() << missing;                                                         \
    ASSERT_TRUE((server).Start()) << "PostgreSQL did not start: " << (server).Error(); \
  } while (false)
