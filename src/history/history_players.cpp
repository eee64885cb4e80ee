// SPDX-License-Identifier: GPL-3.0-or-later
// The player history of THistoryStore: the player tables as the daemon sends them, written as
// far as they changed, each player's stays on the servers, and the player as it knows him.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "db/sqlite_db.h"
#include "history/history_store.h"

namespace {

using TStatement = TSqliteDb::TStatement;

// An address without its port.
std::string Host(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

// How long a player has been on the server, from a row's Time ("SS", "M:SS", "H:MM:SS"):
// seconds, or -1 when the daemon sent nothing that reads as a time.
std::int64_t OnlineSeconds(const std::string& text) {
  std::int64_t total = 0;
  std::int64_t part = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      part = (part < 0 ? 0 : part * 10) + (c - '0');
      if (part > 100000000) return -1;
    } else if (c == ':' && part >= 0) {
      total = total * 60 + part;
      part = -1;
    } else {
      return -1;
    }
  }
  return part < 0 ? -1 : total * 60 + part;
}

std::int64_t Frags(const std::string& text) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return end && end != text.c_str() ? v : 0;
}

}  // namespace

std::string THistoryStore::PlayerKey(const TUserInfo& user) {
  if (!user.WonId.empty() && user.WonId != "0") return user.WonId;
  return user.UserName + "|" + Host(user.UserIp);
}

THistoryStore::TSeen& THistoryStore::Seen(const std::string& profile) {
  for (auto& [p, seen] : FSeen)
    if (p == profile) return seen;
  FSeen.emplace_back(profile, TSeen{});
  return FSeen.back().second;
}

// The statements that each row of a player table runs, prepared once and kept.
struct THistoryStore::TPlayerWrites {
  explicit TPlayerWrites(TSqliteDb& db)
      : Up(db,
           "INSERT INTO players(key, wonid, last_name, last_address, profile, server,"
           " first_ms, last_ms, best_frags) VALUES(?1,?2,?3,?4,?5,?6,?7,?7,?8)"
           " ON CONFLICT(key) DO UPDATE SET last_name=?3, last_address=?4, profile=?5,"
           " server=?6, last_ms=?7, best_frags=max(best_frags, ?8)",
           TSqliteDb::kKept),
        Id(db, "SELECT id FROM players WHERE key=?", TSqliteDb::kKept),
        Name(db,
             "INSERT INTO player_names(player, name, first_ms, last_ms) VALUES(?1,?2,?3,?3)"
             " ON CONFLICT DO UPDATE SET last_ms=?3",
             TSqliteDb::kKept),
        Address(db,
                "INSERT INTO player_addresses(player, address, first_ms, last_ms)"
                " VALUES(?1,?2,?3,?3) ON CONFLICT DO UPDATE SET last_ms=?3",
                TSqliteDb::kKept) {}
  TStatement Up, Id, Name, Address;
};

std::int64_t THistoryStore::PlayerId(TPlayerWrites& w, const TUserInfo& user,
                                     const std::string& profile, const std::string& server,
                                     std::int64_t nowMs) {
  const std::string key = PlayerKey(user);
  const std::string address = Host(user.UserIp);
  w.Up.Reset();
  w.Up.Bind(1, key).Bind(2, user.WonId).Bind(3, user.UserName).Bind(4, address);
  w.Up.Bind(5, profile).Bind(6, server).Bind(7, nowMs).Bind(8, Frags(user.Frags));
  w.Up.Run();
  w.Id.Reset();
  w.Id.Bind(1, key);
  w.Id.Step();
  const std::int64_t playerId = w.Id.Int(0);
  for (auto& [seen, value] :
       {std::pair{&w.Name, &user.UserName}, std::pair{&w.Address, &address}}) {
    seen->Reset();
    seen->Bind(1, playerId).Bind(2, *value).Bind(3, nowMs);
    seen->Run();
  }
  return playerId;
}

void THistoryStore::SeePlayers(const std::string& profile, const std::string& server,
                               const TUserInfos& users, std::int64_t nowMs) {
  if (!FDb) return;
  TSeen& seen = Seen(profile);
  std::vector<std::string> rows;
  rows.reserve(users.size());
  for (const TUserInfo& u : users)
    rows.push_back(PlayerKey(u) + '\x1f' + u.UserName + '\x1f' + Host(u.UserIp) + '\x1f' + u.Frags);
  std::sort(rows.begin(), rows.end());
  if (rows == seen.Rows) return;  // nothing that the history keeps has changed

  // Who came or took another name or address (written in whole), who only reached more
  // frags than his best (that alone), who left.
  std::vector<const TUserInfo*> whole;
  std::vector<std::pair<TSeenPlayer*, std::int64_t>> better;
  std::set<std::string> present;
  for (const TUserInfo& u : users) {
    std::string key = PlayerKey(u);
    if (present.count(key)) continue;
    auto was = seen.Open.find(key);
    present.insert(std::move(key));
    if (was == seen.Open.end() || was->second.Name != u.UserName ||
        was->second.Address != Host(u.UserIp)) {
      whole.push_back(&u);
    } else if (Frags(u.Frags) > was->second.BestFrags) {
      better.emplace_back(&was->second, Frags(u.Frags));
    }
  }
  std::vector<std::string> left;
  for (const auto& [key, player] : seen.Open)
    if (!present.count(key)) left.push_back(key);
  if (whole.empty() && better.empty() && left.empty()) {
    seen.Rows = std::move(rows);
    return;
  }
  // With a write at least kRefreshMs after the last such, whoever stays is seen last now
  // too: a program that is killed leaves their last time little behind.
  const bool due = nowMs - seen.RefreshedMs >= kRefreshMs;

  Begin();
  try {
    std::vector<std::int64_t> touched;
    if (!better.empty()) {
      // One statement for all of them: a CASE of bound ids and frags.
      std::string sql = "UPDATE players SET best_frags=max(best_frags, CASE id";
      for (std::size_t i = 0; i < better.size(); ++i) sql += " WHEN ? THEN ?";
      sql += " END) WHERE id IN (";
      for (std::size_t i = 0; i < better.size(); ++i) sql += i ? ",?" : "?";
      sql += ")";
      TStatement best(*FDb, sql.c_str());
      int n = 1;
      for (const auto& [player, frags] : better) {
        best.Bind(n++, player->Id);
        best.Bind(n++, frags);
      }
      for (const auto& [player, frags] : better) best.Bind(n++, player->Id);
      best.Run();
    }
    if (due)
      for (const auto& [key, player] : seen.Open) touched.push_back(player.Id);
    std::vector<std::pair<std::string, TSeenPlayer>> came;
    if (!whole.empty()) {
      TPlayerWrites writes(*FDb);
      for (const TUserInfo* u : whole) {
        const std::string key = PlayerKey(*u);
        TSeenPlayer player;
        player.Id = PlayerId(writes, *u, profile, server, nowMs);
        player.Name = u->UserName;
        player.Address = Host(u->UserIp);
        TStatement best(*FDb, "SELECT best_frags FROM players WHERE id=?", TSqliteDb::kKept);
        best.Bind(1, player.Id);
        player.BestFrags = best.Step() ? best.Int(0) : 0;
        auto was = seen.Open.find(key);
        player.Session = was != seen.Open.end()
                             ? was->second.Session
                             : StaySession(player.Id, profile, server, *u, nowMs);
        came.emplace_back(key, std::move(player));
      }
    }
    // Whoever left the table ends his session, seen last now under his name and address.
    for (const std::string& key : left) {
      const TSeenPlayer& player = seen.Open.at(key);
      if (!due) touched.push_back(player.Id);
      for (const auto& [sql, value] :
           {std::pair{"UPDATE player_names SET last_ms=max(last_ms,?1) WHERE player=?2 AND name=?3",
                      &player.Name},
            std::pair{"UPDATE player_addresses SET last_ms=max(last_ms,?1) WHERE player=?2 AND"
                      " address=?3",
                      &player.Address}}) {
        TStatement last(*FDb, sql, TSqliteDb::kKept);
        last.Bind(1, nowMs).Bind(2, player.Id).Bind(3, *value);
        last.Run();
      }
      EndSession(player.Session, nowMs);
    }
    TouchPlayers(touched, nowMs);
    if (!whole.empty()) IndexPlayers(1000);
    Commit();
    for (auto& [player, frags] : better) player->BestFrags = frags;
    for (const std::string& key : left) seen.Open.erase(key);
    for (auto& [key, player] : came) seen.Open[key] = std::move(player);
    // A first table counts as a refresh of its own.
    if (due || seen.Open.size() == came.size()) seen.RefreshedMs = nowMs;
    seen.Rows = std::move(rows);
  } catch (...) {
    Rollback();
    throw;
  }
}

std::int64_t THistoryStore::StaySession(std::int64_t playerId, const std::string& profile,
                                        const std::string& server, const TUserInfo& user,
                                        std::int64_t nowMs) {
  const std::int64_t online = OnlineSeconds(user.UserTime);
  const std::int64_t begin = online < 0 ? nowMs : nowMs - online * 1000;
  if (online >= 0) {
    // The stay that another console, an earlier connection or a CLI run saw began then too:
    // it goes on, counted once. Its time is counted again in whole when it ends.
    TStatement same(*FDb,
                    "SELECT id FROM player_sessions WHERE player=?1 AND server IS ?2 AND"
                    " start_ms BETWEEN ?3-?4 AND ?3+?4 ORDER BY id DESC LIMIT 1",
                    TSqliteDb::kKept);
    same.Bind(1, playerId).Bind(2, server).Bind(3, begin).Bind(4, kSameStayMs);
    if (same.Step()) {
      const std::int64_t session = same.Int(0);
      same.Reset();
      TStatement uncount(*FDb,
                         "UPDATE players SET total_s=max(0,total_s-coalesce((SELECT"
                         " (end_ms-start_ms)/1000 FROM player_sessions WHERE id=?2),0))"
                         " WHERE id=?1",
                         TSqliteDb::kKept);
      uncount.Bind(1, playerId).Bind(2, session);
      uncount.Run();
      TStatement reopen(*FDb, "UPDATE player_sessions SET end_ms=NULL WHERE id=?",
                        TSqliteDb::kKept);
      reopen.Bind(1, session);
      reopen.Run();
      return session;
    }
  }
  TStatement start(*FDb,
                   "INSERT INTO player_sessions(id, player, profile, server, start_ms)"
                   " VALUES((SELECT max(coalesce((SELECT max(id) FROM player_sessions), 0),"
                   " sessions) + 1 FROM history_ids),?,?,?,?)",
                   TSqliteDb::kKept);
  start.Bind(1, playerId).Bind(2, profile).Bind(3, server).Bind(4, begin);
  start.Run();
  const std::int64_t session = FDb->LastInsertId();
  TStatement count(*FDb, "UPDATE players SET sessions=sessions+1 WHERE id=?", TSqliteDb::kKept);
  count.Bind(1, playerId);
  count.Run();
  return session;
}

void THistoryStore::EndSession(std::int64_t session, std::int64_t nowMs) {
  // What an earlier end of the same stay counted (another console that saw him leave or
  // closed its connection first) is counted once: only the time beyond it is added.
  TStatement total(*FDb,
                   "UPDATE players SET total_s=total_s+(SELECT (max(?1,coalesce(end_ms,start_ms))"
                   "-start_ms)/1000-(coalesce(end_ms,start_ms)-start_ms)/1000 FROM"
                   " player_sessions WHERE id=?2) WHERE id=(SELECT player FROM player_sessions"
                   " WHERE id=?2)",
                   TSqliteDb::kKept);
  total.Bind(1, nowMs).Bind(2, session);
  total.Run();
  TStatement end(*FDb,
                 "UPDATE player_sessions SET end_ms=max(?1,coalesce(end_ms,start_ms)) WHERE id=?2",
                 TSqliteDb::kKept);
  end.Bind(1, nowMs).Bind(2, session);
  end.Run();
}

void THistoryStore::TouchPlayers(const std::vector<std::int64_t>& ids, std::int64_t nowMs) {
  // One kept statement run for each: mostly one or two who left, at most a table's players
  // once a minute, which costs less than a statement prepared anew for each list of ids.
  for (const std::int64_t id : ids) {
    TStatement touch(*FDb, "UPDATE players SET last_ms=max(last_ms,?1) WHERE id=?2",
                     TSqliteDb::kKept);
    touch.Bind(1, nowMs).Bind(2, id);
    touch.Run();
  }
}

void THistoryStore::EndSessions(const std::string& profile, std::int64_t nowMs) {
  if (!FDb) return;
  SeePlayers(profile, "", {}, nowMs);
  Seen(profile).Rows.clear();
}

void THistoryStore::CountAction(const TUserInfo& target, bool ban, std::int64_t nowMs) {
  if (!FDb) return;
  const std::string sql = std::string("UPDATE players SET ") +
                          (ban ? "bans=bans+1" : "kicks=kicks+1") +
                          ", last_ms=max(last_ms,?2)"
                          " WHERE key=?1";
  TStatement count(*FDb, sql.c_str());
  count.Bind(1, PlayerKey(target)).Bind(2, nowMs);
  count.Run();
}

TPlayerRecord THistoryStore::Player(const std::string& key) {
  TPlayerRecord p;
  if (!FDb) return p;
  TStatement q(*FDb,
               "SELECT id, key, wonid, last_name, last_address, profile, server, first_ms,"
               " last_ms, sessions, total_s, best_frags, kicks, bans FROM players WHERE key=?");
  q.Bind(1, key);
  if (!q.Step()) return p;
  p.Id = q.Int(0);
  p.Key = q.Bytes(1);
  p.WonId = q.Bytes(2);
  p.LastName = q.Bytes(3);
  p.LastAddress = q.Bytes(4);
  p.Profile = q.Bytes(5);
  p.Server = q.Bytes(6);
  p.FirstMs = q.Int(7);
  p.LastMs = q.Int(8);
  p.Sessions = q.Int(9);
  p.TotalSeconds = q.Int(10);
  p.BestFrags = q.Int(11);
  p.Kicks = q.Int(12);
  p.Bans = q.Int(13);
  return p;
}

std::vector<std::string> THistoryStore::PlayerNames(std::int64_t playerId) {
  std::vector<std::string> out;
  if (!FDb) return out;
  TStatement q(*FDb, "SELECT name FROM player_names WHERE player=? ORDER BY first_ms, name");
  q.Bind(1, playerId);
  while (q.Step()) out.push_back(q.Bytes(0));
  return out;
}

std::vector<std::string> THistoryStore::PlayerAddresses(std::int64_t playerId) {
  std::vector<std::string> out;
  if (!FDb) return out;
  TStatement q(*FDb,
               "SELECT address FROM player_addresses WHERE player=? ORDER BY first_ms, address");
  q.Bind(1, playerId);
  while (q.Step()) out.push_back(q.Bytes(0));
  return out;
}
