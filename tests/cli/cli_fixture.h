// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the command-line client's tests against the reference daemon: a daemon with
// eight players and two access strings, and the client run against it.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "cli_daemon.h"
#include "cli_run.h"
#include "sim_process.h"

inline const QStringList kAccess{"--access", "admin=secret", "--access", "user=guest"};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Start(kAccess + QStringList{"--tick", "200", "--players", "8"}));
  }
  // The players as the daemon lists them now.
  QJsonArray Players() {
    const TCliResult r = Cli.Run(Cli.To(Sim) + QStringList{"players", "--json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.constData();
    return QJsonDocument::fromJson(r.Out).object()["players"].toArray();
  }
  // Runs the client and returns what the daemon received from it.
  QByteArray Sent(const QStringList& args, const QByteArray& want, TCliResult* result = nullptr) {
    const qsizetype before = Sim.Recorded().size();
    const TCliResult r = Cli.Run(Cli.To(Sim) + args);
    if (result) *result = r;
    EXPECT_EQ(r.ExitCode, 0) << args.join(' ').toStdString() << ": " << r.Err.constData();
    const QByteArray record = WaitForRecord(Sim, want);
    return record.mid(before);
  }
  // The profile "valve" on the daemon, storing the access string, written with the settings
  // tool as an operator would.
  void StoreValveProfile(const QString& access) {
    const QByteArray stored = Cli.StoreProfile("valve", Sim.Port(), access);
    ASSERT_TRUE(stored.isEmpty()) << stored.constData();
  }
  TSimProcess Sim;
  TCliRunner Cli;
};
