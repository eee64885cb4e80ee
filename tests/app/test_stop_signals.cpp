// SPDX-License-Identifier: GPL-3.0-or-later
// The console told to stop by a signal (SIGTERM, SIGINT, SIGHUP), as a session's end or a
// service manager tells it: it ends as a closing window does, asking nothing, with exit code 0.
#include <gtest/gtest.h>

#include <QThread>
#include <array>
#include <csignal>
#include <functional>

#include "console_process.h"
#include "db/sqlite_db.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"
#include "sim_process.h"

namespace {
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 600 && !done(); ++i) QThread::msleep(100);
  return done();
}

// Player sessions of a history file that were never ended.
long long OpenSessions(const QString& file) {
  TSqliteDb db(file.toStdString(), TSqliteDb::TMode::ReadOnly, "history file");
  return db.QueryInt("SELECT count(*) FROM player_sessions WHERE end_ms IS NULL");
}

std::int32_t StoredInteger(const QString& folder, const char* name) {
  TKeyStore::SetFolder(folder.toStdString());
  TKeyStore reg;
  return reg.OpenKey(kRootKey, false) ? reg.ReadInteger(name) : -1;
}
}  // namespace

// Each console has seen its players (written once the history's hold time passed, their
// sessions open while they play) and a window size that the window cannot take, so that a
// close with its questions would ask whether to save the new one, and nobody answers. The
// last one is told to stop while its daemon's going has put the save question up.
TEST(StopSignals, EndTheWindowAsItsCloseDoesAskingNothing) {
  const QStringList daemon = {"--access", "admin=secret", "--players", "5", "--tick", "200"};
  TSimProcess sim, leaving;
  ASSERT_TRUE(sim.Start(daemon));
  ASSERT_TRUE(leaving.Start(daemon));
  struct TCase {
    int Signal;
    const TSimProcess* Daemon;
  };
  const std::array<TCase, 4> cases = {
      {{SIGTERM, &sim}, {SIGINT, &sim}, {SIGHUP, &sim}, {SIGTERM, &leaving}}};
  std::array<TConsoleProcess, 4> consoles;
  for (std::size_t i = 0; i < consoles.size(); ++i) {
    consoles[i].BeforeStart = [] {
      TKeyStore reg;
      reg.OpenKey(kRootKey);
      reg.WriteInteger("WindowWidth", 50);
      reg.WriteInteger("WindowHeight", 50);
    };
    ASSERT_TRUE(consoles[i].Start(BRINDLECAST_PROGRAM, cases[i].Daemon->Port(), "secret"));
  }
  for (TConsoleProcess& console : consoles) {
    ASSERT_TRUE(WaitFor([&] { return HistoryRows(console.HistoryFile(), "players") == 5; }))
        << console.Log().toStdString();
    ASSERT_EQ(OpenSessions(console.HistoryFile()), 5);
    // Saved again at the close.
    TKeyStore::SetFolder(console.SettingsFolder().toStdString());
    SaveLastMod(7);
  }
  // The connection's end is written before the console asks whether to save its text.
  leaving.Stop();
  ASSERT_TRUE(WaitFor([&] { return OpenSessions(consoles[3].HistoryFile()) == 0; }));
  for (std::size_t i = 0; i < consoles.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(::kill(static_cast<pid_t>(consoles[i].Pid()), cases[i].Signal), 0);
    EXPECT_EQ(consoles[i].WaitForExit(30000), 0) << consoles[i].Log().toStdString();
    EXPECT_EQ(OpenSessions(consoles[i].HistoryFile()), 0);
    EXPECT_EQ(StoredInteger(consoles[i].SettingsFolder(), "LastMOD"), 0);
    // The new size would need the operator's Yes: it is not saved.
    EXPECT_EQ(StoredInteger(consoles[i].SettingsFolder(), "WindowWidth"), 50);
  }
}
