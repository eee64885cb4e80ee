// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the history's search share: the rows a condition selects (both ways it
// offers), records and players to write, the index's own check, and a file of the second
// schema written out by hand.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "db/sqlite_db.h"
#include "history/history_store.h"
#include "history_db.h"

using TStatement = TSqliteDb::TStatement;

// The column of the rows a condition selects, by id. An action's condition that offers the
// way through the index in the order of recording must select the same rows that way.
inline std::vector<std::string> Found(THistoryStore& store, const char* table, const char* column,
                                      const THistoryCondition& c) {
  auto run = [&](const std::string& sql, const std::vector<THistoryParam>& params) {
    const auto db = HistoryDb(store);
    TStatement q(*db, sql.c_str());
    q.BindAll(params);
    std::vector<std::string> out;
    while (q.Step()) out.push_back(q.Bytes(0));
    return out;
  };
  const std::string all = std::string("SELECT ") + column + " FROM " + table +
                          (c.Where.empty() ? "" : " WHERE " + c.Where) + " ORDER BY id";
  std::vector<std::string> found = run(all, c.Params);
  if (c.InRecordOrder) {
    const auto& o = *c.InRecordOrder;
    EXPECT_EQ(run(std::string("SELECT ") + table + "." + column + " FROM " + o.From + " WHERE " +
                      o.Where + " ORDER BY " + o.Id,
                  o.Params),
              found)
        << "through the index in the order of recording";
  }
  return found;
}

inline std::vector<std::string> Actions(THistoryStore& store, const std::string& text,
                                        std::int64_t fromMs = 0, std::int64_t toMs = 0) {
  THistoryFilter f;
  f.Text = text;
  f.FromMs = fromMs;
  f.ToMs = toMs;
  return Found(store, "audit", "bytes", store.ActionsWhere(f));
}

inline std::vector<std::string> Players(THistoryStore& store, const std::string& text) {
  THistoryFilter f;
  f.Text = text;
  return Found(store, "players", "key", store.PlayersWhere(f));
}

inline TAuditRecord Record(std::int64_t at, const std::string& bytes, const std::string& name = "",
                           const std::string& wonId = "", const std::string& address = "") {
  TAuditRecord r;
  r.AtMs = at;
  r.Profile = "valve";
  r.Host = "127.0.0.1";
  r.Port = 27016;
  r.Kind = name.empty() ? "execute" : "kick";
  r.Bytes = bytes;
  if (!name.empty()) {
    r.HasTarget = true;
    r.Target.UserName = name;
    r.Target.UserId = "3";
    r.Target.WonId = wonId;
    r.Target.UserIp = address;
  }
  return r;
}

inline TUserInfo Player(const std::string& name, const std::string& won, const std::string& ip) {
  TUserInfo u;
  u.UserName = name;
  u.WonId = won;
  u.UserIp = ip;
  u.Frags = "0";
  return u;
}

inline bool IndexIsSound(THistoryStore& store) {
  try {
    HistoryDb(store)->Exec(
        "INSERT INTO audit_search(audit_search) VALUES('integrity-check');"
        "INSERT INTO player_search(player_search) VALUES('integrity-check');");
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return false;
  }
}

// How many rows the index itself (not the check of the backlog) gives for a phrase.
inline std::int64_t Indexed(THistoryStore& store, const char* table, const std::string& phrase) {
  const std::string sql = std::string("SELECT count(*) FROM ") + table + " WHERE " + table +
                          " MATCH '\"" + phrase + "\"'";
  return HistoryDb(store)->QueryInt(sql.c_str());
}

class HistorySearchTest : public ::testing::Test {
 protected:
  std::string File() const { return (Dir.path() + "/history.db").toStdString(); }
  QTemporaryDir Dir;
};

// A file as the second schema wrote it: the audit trail and the players, no index. Written
// out here rather than taken from the store, so that no later change to the migrations can
// change what a file from the field is.
inline void WriteSecondSchema(const std::string& file, int actions) {
  QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
  TSqliteDb db(file, TSqliteDb::TMode::ReadWrite, "history file");
  db.Exec(
      "CREATE TABLE command_history(id INTEGER PRIMARY KEY, profile BLOB NOT NULL,"
      " edit TEXT NOT NULL, line BLOB NOT NULL, at_ms INTEGER NOT NULL);"
      "CREATE INDEX command_history_edit ON command_history(profile, edit, id);"
      "CREATE TABLE audit(id INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, profile BLOB,"
      " host BLOB, port INTEGER, kind TEXT NOT NULL, bytes BLOB NOT NULL, target_name BLOB,"
      " target_userid BLOB, target_wonid BLOB, target_address BLOB, source_name BLOB,"
      " source_file BLOB);"
      "CREATE INDEX audit_at ON audit(at_ms);"
      "CREATE TABLE players(id INTEGER PRIMARY KEY, key BLOB NOT NULL UNIQUE, wonid BLOB,"
      " last_name BLOB, last_address BLOB, profile BLOB, server BLOB, first_ms INTEGER,"
      " last_ms INTEGER, sessions INTEGER NOT NULL DEFAULT 0, total_s INTEGER NOT NULL DEFAULT 0,"
      " best_frags INTEGER NOT NULL DEFAULT 0, kicks INTEGER NOT NULL DEFAULT 0,"
      " bans INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX players_last ON players(last_ms);"
      "CREATE TABLE player_names(player INTEGER NOT NULL, name BLOB NOT NULL,"
      " first_ms INTEGER, last_ms INTEGER, PRIMARY KEY(player, name)) WITHOUT ROWID;"
      "CREATE TABLE player_addresses(player INTEGER NOT NULL, address BLOB NOT NULL,"
      " first_ms INTEGER, last_ms INTEGER, PRIMARY KEY(player, address)) WITHOUT ROWID;"
      "CREATE TABLE player_sessions(id INTEGER PRIMARY KEY, player INTEGER NOT NULL,"
      " profile BLOB, server BLOB, start_ms INTEGER NOT NULL, end_ms INTEGER);"
      "CREATE INDEX player_sessions_player ON player_sessions(player);"
      "CREATE INDEX player_sessions_start ON player_sessions(start_ms);"
      "PRAGMA user_version=2;");
  db.Exec("BEGIN");
  {
    TStatement add(db,
                   "INSERT INTO audit(at_ms, profile, host, port, kind, bytes, target_name,"
                   " target_wonid, target_address) VALUES(?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < actions; ++i) {
      add.Reset();
      add.Bind(1, std::int64_t{1000} + i)
          .Bind(2, std::string("valve"))
          .Bind(3, std::string("127.0.0.1"))
          .Bind(4, std::int64_t{27016})
          .Bind(5, std::string("kick"))
          .Bind(6, "kick # " + std::to_string(i))
          .Bind(7, "Player" + std::to_string(i))
          .Bind(8, std::to_string(700000 + i))
          .Bind(9, std::string("10.9.8.7"));
      add.Run();
    }
  }
  db.Exec(
      "INSERT INTO players(key, wonid, last_name, last_address, first_ms, last_ms) VALUES"
      " (CAST('811' AS BLOB), CAST('811' AS BLOB), CAST('Now Named' AS BLOB),"
      " CAST('10.1.1.1' AS BLOB), 1, 5);"
      "INSERT INTO player_names VALUES(1, CAST('Once Named' AS BLOB), 1, 2),"
      " (1, CAST('Now Named' AS BLOB), 3, 5);"
      "INSERT INTO player_addresses VALUES(1, CAST('10.1.1.1' AS BLOB), 1, 5),"
      " (1, CAST('192.168.40.2' AS BLOB), 1, 2);"
      "COMMIT");
}
