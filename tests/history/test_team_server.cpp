// SPDX-License-Identifier: GPL-3.0-or-later
// The test server itself: what the team history's tests stand on.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "pg_server.h"

namespace {

// Whether a connection with the string comes up; the server's reason when not.
std::string Connect(const std::string& conninfo) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string error = PQstatus(c) == CONNECTION_OK ? "" : PQerrorMessage(c);
  PQfinish(c);
  return error;
}

TEST(TeamServer, StartsAsksForItsPasswordAndStartsAgainOnItsData) {
  TPgServer server;
  START_PG_SERVER(server);
  const std::string db = server.NewDatabase("team");
  ASSERT_EQ(server.Error(), "");
  EXPECT_EQ(Connect(db + " password=" + TPgServer::Password()), "");
  EXPECT_NE(Connect(db + " password=wrong").find("password authentication failed"),
            std::string::npos);
  EXPECT_EQ(server.Exec("team",
                        "CREATE EXTENSION pg_trgm; CREATE TABLE kept(v int);"
                        " INSERT INTO kept VALUES (7)"),
            "");

  server.Stop();
  EXPECT_NE(Connect(db + " password=" + TPgServer::Password()), "");
  ASSERT_TRUE(server.Start()) << server.Error();
  EXPECT_EQ(server.Exec("team",
                        "DO $$ BEGIN IF (SELECT v FROM kept) <> 7 THEN"
                        " RAISE EXCEPTION 'lost'; END IF; END $$"),
            "");
}

}  // namespace
