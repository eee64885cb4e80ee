// SPDX-License-Identifier: GPL-3.0-or-later
// The console's command line as an operator meets it. The program runs on a window platform
// that does not exist, so any run that got as far as opening a window ends in Qt's abort:
// exit code 2 with the message is proof that it stopped before.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include "console_process.h"
#include "sim_process.h"

namespace {
struct TRun {
  int ExitCode = -1;
  QString Out, Err;
};

TRun RunProgram(const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(BRINDLECAST_PROGRAM, args);
  TRun r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.Err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    FEnv = QProcessEnvironment::systemEnvironment();
    FEnv.insert("QT_QPA_PLATFORM", "no-such-platform");
    FEnv.insert("XDG_CONFIG_HOME", FTemp.filePath("config"));
    FEnv.insert("XDG_DATA_HOME", FTemp.filePath("data"));
    FEnv.remove("BRINDLECAST_SETTINGS");
  }
  QTemporaryDir FTemp;
  QProcessEnvironment FEnv;
};
}  // namespace

TEST_F(CommandLine, FaultsAndUnusableFoldersEndWithExitCodeTwoBeforeAnyWindow) {
  const QString file = FTemp.filePath("a-file");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  struct {
    QStringList args;
    QString env;  // BRINDLECAST_SETTINGS; empty: not set
    QString says;
  } const cases[] = {
      {{"--settings"}, "", "Missing value after '--settings'"},
      {{"--settings="}, "", "--settings needs the folder"},
      {{"--frobnicate"}, "", "Unknown option 'frobnicate'"},
      {{"-x"}, "", "Unknown option 'x'"},
      {{"stray"}, "", "unexpected argument 'stray'"},
      {{"--settings", file}, "", "\"" + file + "\" is not a folder"},
      {{"--settings", file + "/below"}, "", "could not be created"},
      {{}, file, "\"" + file + "\" is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString() + " " + c.env.toStdString());
    QProcessEnvironment env = FEnv;
    if (!c.env.isEmpty()) env.insert("BRINDLECAST_SETTINGS", c.env);
    const TRun r = RunProgram(c.args, env);
    EXPECT_EQ(r.ExitCode, 2) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.startsWith("brindlecast: ")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(CommandLine, HelpNamesTheDefaultFolderAndVersionTheProgram) {
  const TRun help = RunProgram({"--help"}, FEnv);
  EXPECT_EQ(help.ExitCode, 0) << help.Err.toStdString();
  EXPECT_TRUE(help.Out.startsWith("Usage: brindlecast [options]")) << help.Out.toStdString();
  for (const char* word : {"--settings <dir>", "BRINDLECAST_SETTINGS", "--key-file", "--no-history",
                           "--version", "--help"})
    EXPECT_TRUE(help.Out.contains(word)) << word;
  EXPECT_TRUE(help.Out.contains("Default settings folder:\n  " + FTemp.filePath("config") +
                                "/Velmarch/quorrad-client\n"))
      << help.Out.toStdString();
  EXPECT_FALSE(QDir(FTemp.filePath("config")).exists());  // help creates nothing

  const TRun version = RunProgram({"--version"}, FEnv);
  EXPECT_EQ(version.ExitCode, 0) << version.Err.toStdString();
  EXPECT_EQ(version.Out, QString("Brindlecast ") + BRINDLECAST_VERSION + "\n");
  EXPECT_EQ(version.Err, "");
}

// A good folder passes the command line: the run goes on to open its window, which on a
// platform that does not exist is Qt's own abort, not the command line's exit code 2.
TEST_F(CommandLine, UsableFolderGoesOnToTheWindow) {
  const QString dir = FTemp.filePath("given");
  for (const QStringList& args :
       {QStringList{"--settings", dir}, QStringList{"--settings=" + dir}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TRun r = RunProgram(args, FEnv);
    EXPECT_NE(r.ExitCode, 2) << r.Err.toStdString();
    // Before the window, the one line that says where the settings key lives: the test
    // keeps the session bus out of reach, so it is the key file, and why.
    const QStringList lines = r.Err.split('\n');
    EXPECT_TRUE(lines[0].startsWith("brindlecast: The settings key is kept in the key file \"" +
                                    dir +
                                    "/secret.key\" because no keyring service answers in this"
                                    " session ("))
        << r.Err.toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i)
      EXPECT_FALSE(lines[i].startsWith("brindlecast: ")) << r.Err.toStdString();
    EXPECT_TRUE(QDir(dir).exists());
  }
}

// --key-file is the operator's own choice: the key file serves without a word about it.
TEST_F(CommandLine, KeyFileTakesTheKeyFileWithoutANote) {
  const QString dir = FTemp.filePath("given");
  const TRun r = RunProgram({"--settings", dir, "--key-file"}, FEnv);
  EXPECT_NE(r.ExitCode, 2) << r.Err.toStdString();
  for (const QString& line : r.Err.split('\n'))
    EXPECT_FALSE(line.startsWith("brindlecast: ")) << r.Err.toStdString();
  EXPECT_TRUE(QDir(dir).exists());
}

// Two consoles on the same daemon at once: the one started with --no-history keeps no file
// in its data folder, while the other records the players it is shown. The history file is
// made at start-up, before the connection, so a console that has connected and has none
// kept none.
TEST_F(CommandLine, NoHistoryKeepsNoHistoryFile) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--players", "5", "--tick", "200"}));
  TConsoleProcess keeping, without;
  ASSERT_TRUE(keeping.Start(BRINDLECAST_PROGRAM, sim.Port(), "secret"));
  ASSERT_TRUE(without.Start(BRINDLECAST_PROGRAM, sim.Port(), "secret", {"--no-history"}));
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) QThread::msleep(100);
    return done();
  };
  // Both sent their access line.
  EXPECT_TRUE(waitFor([&] { return sim.Recorded().count("secret\n") == 2; }))
      << sim.Recorded().toStdString();
  EXPECT_TRUE(waitFor([&] { return HistoryRows(keeping.HistoryFile(), "players") == 5; }))
      << keeping.Log().toStdString();
  EXPECT_TRUE(keeping.Running());
  EXPECT_TRUE(without.Running());
  EXPECT_FALSE(QDir(without.DataHome()).exists()) << without.DataHome().toStdString();
}

// The demo's pictures of Options > History... (a hidden option): once the players show, its
// two tabs are saved, FILE and FILE with "-players" before the extension, and the program
// ends by itself.
TEST_F(CommandLine, ScreenshotHistorySavesBothTabsAndEnds) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--players", "5", "--tick", "200"}));
  TConsoleProcess console;
  const QString file = FTemp.filePath("history.png");
  ASSERT_TRUE(
      console.Start(BRINDLECAST_PROGRAM, sim.Port(), "secret", {"--screenshot-history", file}));
  EXPECT_EQ(console.WaitForExit(120000), 0) << console.Log().toStdString();
  for (const QString& name : {file, FTemp.filePath("history-players.png")}) {
    SCOPED_TRACE(name.toStdString());
    QFile png(name);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray head = png.read(24);
    ASSERT_EQ(head.size(), 24);
    EXPECT_TRUE(head.startsWith("\x89PNG\r\n\x1a\n"));
    // The width and height of the header: the viewer at the size the demo gives it.
    const auto at = [&](int i) {
      return (static_cast<quint32>(static_cast<quint8>(head[i])) << 24) |
             (static_cast<quint8>(head[i + 1]) << 16) | (static_cast<quint8>(head[i + 2]) << 8) |
             static_cast<quint8>(head[i + 3]);
    };
    EXPECT_EQ(at(16), 1260u);
    EXPECT_EQ(at(20), 680u);
  }
}
