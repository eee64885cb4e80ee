// SPDX-License-Identifier: GPL-3.0-or-later
// The interactive shell of brindlecast-cli on a pseudo-terminal: raw lines, "/" commands,
// history recall and its file, and server text arriving while a line is half typed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <string>

#include "cli_run.h"
#include "cli_shell.h"
#include "history/history_store.h"
#include "settings/core/sqlite_db.h"

namespace {

// brindlecast-cli on the slave side of a pseudo-terminal.
class TPtyChild {
 public:
  TPtyChild(const QStringList& args, const QProcessEnvironment& env) {
    std::vector<std::string> argStore{TCliRunner::Path().toStdString()};
    for (const QString& a : args) argStore.push_back(a.toStdString());
    std::vector<std::string> envStore;
    for (const QString& e : env.toStringList()) envStore.push_back(e.toStdString());
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    FPid = forkpty(&FMaster, nullptr, nullptr, &size);
    if (FPid == 0) {
      std::vector<char*> argv, envp;
      for (std::string& a : argStore) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : envStore) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~TPtyChild() {
    if (FPid > 0 && !FExited) {
      ::kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0) close(FMaster);
  }
  void Type(const std::string& keys) {
    [[maybe_unused]] const ssize_t n = write(FMaster, keys.data(), keys.size());
  }
  // Reads until the screen output holds want (up to 15 s).
  bool WaitFor(const std::string& want) {
    QDeadlineTimer deadline(15000);
    while (FScreen.find(want, FSeen) == std::string::npos && !deadline.hasExpired()) Read(50);
    const std::size_t at = FScreen.find(want, FSeen);
    if (at == std::string::npos) return false;
    FSeen = at + want.size();
    return true;
  }
  // Reads the screen while waiting (up to 10 s) for the daemon to record want count times,
  // so that the shell never blocks on a full terminal.
  bool WaitForRecord(const TSimProcess& sim, const QByteArray& want, int count = 1) {
    QDeadlineTimer deadline(10000);
    while (sim.Recorded().count(want) < count && !deadline.hasExpired()) Read(20);
    return sim.Recorded().count(want) >= count;
  }
  int Wait() {
    QDeadlineTimer deadline(15000);
    int status = 0;
    while (!deadline.hasExpired()) {
      Read(20);
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -2;
  }
  const std::string& Screen() const { return FScreen; }

 private:
  void Read(int ms) {
    pollfd p{FMaster, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(FMaster, buffer, sizeof buffer);
    if (n > 0) FScreen.append(buffer, static_cast<std::size_t>(n));
  }
  int FMaster = -1;
  pid_t FPid = -1;
  bool FExited = false;
  std::string FScreen;
  std::size_t FSeen = 0;
};

TEST(CliShell, PasswordLinesStayOutOfTheHistoryFile) {
  struct TCase {
    const char* Line;
    bool Kept;
  };
  for (const TCase& c : {TCase{"rcon_password abc", false}, TCase{"sv_password x", false},
                         TCase{"/exec SV_PASSWORD x", false}, TCase{"  /exec say a password", true},
                         TCase{"/exec", true}, TCase{"say my password is", true},
                         TCase{"sv_gravity 800", true}, TCase{"", true}})
    EXPECT_EQ(cli::MayKeepInHistory(c.Line), c.Kept) << c.Line;
}

TEST(CliShell, RawLinesCommandsHistoryAndTextAboveTheLine) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--tick", "200", "--flood", "2"}));
  TCliRunner cli;
  const TCliResult players = cli.Run(cli.To(sim) + QStringList{"players", "--json"});
  ASSERT_EQ(players.ExitCode, 0) << players.Err.constData();
  const QString user = QJsonDocument::fromJson(players.Out)
                           .object()["players"]
                           .toArray()[0]
                           .toObject()["userid"]
                           .toString();

  {
    TPtyChild shell(cli.To(sim), cli.Environment("secret"));
    ASSERT_TRUE(shell.WaitFor("Brindlecast Test Server> ")) << shell.Screen();
    shell.Type("sv_gravity 800\r");
    ASSERT_TRUE(shell.WaitForRecord(sim, "sv_gravity 800\n\r")) << shell.Screen();
    shell.Type("/kick " + user.toStdString() + "\r");
    const QByteArray kick = "kick # " + user.toLatin1() + "\n\r";
    ASSERT_TRUE(shell.WaitForRecord(sim, kick)) << shell.Screen();
    shell.Type("rcon_password hunter2\r");
    ASSERT_TRUE(shell.WaitForRecord(sim, "rcon_password hunter2\n\r")) << shell.Screen();
    // Up three times recalls the first line, Enter sends it again.
    shell.Type("\033[A\033[A\033[A\r");
    EXPECT_TRUE(shell.WaitForRecord(sim, "sv_gravity 800\n\r", 2)) << shell.Screen();

    // Half a line typed; the server's text arrives above it, and the line goes on.
    shell.Type("/sa");
    ASSERT_TRUE(shell.WaitFor("/sa"));
    ASSERT_TRUE(shell.WaitFor("L ")) << shell.Screen();
    shell.Type("y typed around the text\r");
    const QByteArray say = "say typed around the text\n\r";
    EXPECT_TRUE(shell.WaitForRecord(sim, say)) << shell.Screen();
    shell.Type("\x04");  // Ctrl+D
    EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
  }

  QFile history(cli.Dir() + "/data/Velmarch/quorrad-client/cli-history");
  ASSERT_TRUE(history.open(QIODevice::ReadOnly));
  const QByteArray kept = history.readAll();
  EXPECT_TRUE(kept.contains("sv_gravity"));  // libedit writes blanks as \040
  EXPECT_FALSE(kept.contains("hunter2"));
  EXPECT_EQ(history.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

  // A new shell recalls the lines of the last one.
  TPtyChild again(cli.To(sim), cli.Environment("secret"));
  ASSERT_TRUE(again.WaitFor("> "));
  const qsizetype before = sim.Recorded().count("say typed around the text");
  again.Type("\033[A\r");
  EXPECT_TRUE(again.WaitForRecord(sim, "say typed around the text", before + 1)) << again.Screen();
  again.Type("/quit\r");
  EXPECT_EQ(again.Wait(), 0);
}

TEST(CliShell, ALineHoldingTheAccessStringIsInNoHistory) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=k3y-of-the-day", "--tick", "200"}));
  TCliRunner cli;
  {
    TPtyChild shell(cli.To(sim), cli.Environment("k3y-of-the-day"));
    ASSERT_TRUE(shell.WaitFor("> ")) << shell.Screen();
    struct TLine {
      const char* Typed;
      QByteArray Sent;
    };
    for (const TLine& l : {TLine{"sv_gravity 800", "sv_gravity 800\n\r"},
                           TLine{"echo my k3y-of-the-day", "echo my k3y-of-the-day\n\r"},
                           TLine{"/exec say k3y-of-the-day", "say k3y-of-the-day\n\r"},
                           TLine{"/say the k3y-of-the-day", "say the k3y-of-the-day\n\r"}}) {
      shell.Type(std::string(l.Typed) + "\r");
      ASSERT_TRUE(shell.WaitForRecord(sim, l.Sent)) << l.Typed << shell.Screen();
    }
    // Up comes back to the last line without the access string.
    shell.Type("\033[A\r");
    EXPECT_TRUE(shell.WaitForRecord(sim, "sv_gravity 800\n\r", 2)) << shell.Screen();
    shell.Type("/quit\r");
    EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
  }
  const QString data = cli.Dir() + "/data/Velmarch/quorrad-client/";
  THistoryStore store((data + "history.db").toStdString());
  ASSERT_TRUE(store.Usable()) << store.Notice();
  std::vector<std::string> audited;
  TSqliteDb::TStatement q(*store.Db(), "SELECT bytes FROM audit WHERE automatic = 0 ORDER BY id");
  while (q.Step()) audited.push_back(q.Bytes(0));
  EXPECT_EQ(audited, (std::vector<std::string>{"sv_gravity 800", "echo (hidden)", "say (hidden)",
                                               "say (hidden)", "sv_gravity 800"}));
  // (A daemon given by its address is known by it.)
  const std::string daemon = "127.0.0.1:" + std::to_string(sim.Port());
  EXPECT_EQ(store.Commands(daemon, "exec"), std::vector<std::string>{"sv_gravity 800"});
  EXPECT_TRUE(store.Commands(daemon, "say").empty());
  for (const char* name : {"history.db", "history.db-wal", "cli-history"}) {
    QFile f(data + name);
    if (!f.open(QIODevice::ReadOnly)) continue;
    EXPECT_FALSE(f.readAll().contains("k3y-of-the-day")) << name;
  }
}

}  // namespace
