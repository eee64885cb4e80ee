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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <string>

#include "cli_daemon.h"
#include "cli_run.h"
#include "cli_shell.h"
#include "db/sqlite_db.h"
#include "history/history_store.h"
#include "history_db.h"
#include "ticking_daemon.h"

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
  // What came since the last WaitFor matched.
  std::string Unseen() const { return FScreen.substr(FSeen); }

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

TEST(CliShell, ThePromptShowsTheServerNamesControlBytes) {
  TDaemonScript script;
  script.Name = "{Evil\x1b]0;owned\x07 Server}";
  const TTickingDaemon daemon(script);
  TCliRunner cli;
  TPtyChild shell({"--host", "127.0.0.1", "--port", QString::number(daemon.Port)},
                  cli.Environment("secret"));
  ASSERT_TRUE(shell.WaitFor("Evil\\x1b]0;owned\\x07 Server> ")) << shell.Screen();
  EXPECT_EQ(shell.Screen().find("\x1b]0;owned"), std::string::npos);
  shell.Type("/quit\r");
  EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
}

TEST(CliShell, RawLinesCommandsHistoryAndTextAboveTheLine) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--tick", "200", "--flood", "2"}));
  TCliRunner cli;
  const TCliResult players = cli.Run(cli.To(sim) + QStringList{"players", "--json"});
  ASSERT_EQ(players.ExitCode, 0) << players.Err.constData();
  const QString user = QString::number(QJsonDocument::fromJson(players.Out)
                                           .object()["players"]
                                           .toArray()[0]
                                           .toObject()["userid"]
                                           .toInt());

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
  const auto db = HistoryDb(store);
  TSqliteDb::TStatement q(*db, "SELECT bytes FROM audit WHERE automatic = 0 ORDER BY id");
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

// After every command: its output, then one fresh prompt whose editing works (Up, Ctrl+R,
// Tab), whether the server is quiet or floods the shell with text.
TEST(CliShell, EveryCommandEndsInAPromptWithItsEditing) {
  struct TCase {
    QStringList Daemon;
    std::string Mode;
    QByteArray Sent;  // the line that the mode sends, and how often it is then in the record
    int Times;
  };
  for (const TCase& c :
       {TCase{{"--tick", "200"}, "/mode none", "\rNOTEXT\n\r", 1},
        TCase{{"--tick", "200", "--flood", "100"}, "/mode all", "\rTEXT\n\r", 2}}) {
    TSimProcess sim;
    ASSERT_TRUE(sim.Start(QStringList{"--access", "admin=secret"} + c.Daemon));
    TCliRunner cli;
    TPtyChild shell(cli.To(sim), cli.Environment("secret"));
    const std::string prompt = "Brindlecast Test Server> ";
    ASSERT_TRUE(shell.WaitFor(prompt)) << shell.Screen();
    shell.Type(c.Mode + "\r");
    ASSERT_TRUE(shell.WaitForRecord(sim, c.Sent, c.Times)) << shell.Screen();
    ASSERT_TRUE(shell.WaitFor(prompt)) << shell.Screen();
    // Typed, recalled with Up, found with Ctrl+R, completed with Tab: each runs /status.
    for (const char* keys : {"/status\r", "\033[A\r", "\x12stat\r", "/stat\t\r"}) {
      shell.Type(keys);
      ASSERT_TRUE(shell.WaitFor("auth:       admin\r\n")) << c.Mode << ": " << shell.Screen();
      ASSERT_TRUE(shell.WaitFor(prompt)) << c.Mode << ": " << shell.Screen();
    }
    EXPECT_EQ(shell.Screen().find("^[["), std::string::npos) << shell.Screen();
    EXPECT_EQ(shell.Screen().find("^R"), std::string::npos) << shell.Screen();
    // A raw line leaves once.
    shell.Type("sv_gravity 640\r");
    ASSERT_TRUE(shell.WaitForRecord(sim, "sv_gravity 640\n\r")) << shell.Screen();
    shell.Type("/quit\r");
    EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
    EXPECT_EQ(sim.Recorded().count("sv_gravity 640"), 1);
  }
}

// A command that waits for the daemon holds nothing up: typing, other commands and Ctrl+C
// go on, and its answer or its error comes above the prompt when it is due.
TEST(CliShell, NoCommandHoldsTheShellWhileItWaits) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret", "--tick", "200"}));
  TCliRunner cli;
  {
    TPtyChild shell(cli.To(sim), cli.Environment("secret"));
    ASSERT_TRUE(shell.WaitFor("> "));
    shell.Type("/maps\r");
    EXPECT_TRUE(shell.WaitFor("lambda_bunker\r\n")) << shell.Screen();
    EXPECT_TRUE(shell.WaitFor("> ")) << shell.Screen();
    shell.Type("/quit\r");
    EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
  }

  // A daemon that never sends its map list.
  TScriptedDaemon mute({{TScriptedDaemon::InitLine() + TScriptedDaemon::UpdateLine()}, {}});
  const QStringList to{"--host", "127.0.0.1", "--port", QString::number(mute.Port())};
  TPtyChild shell(to + QStringList{"--timeout", "60"}, cli.Environment("secret"));
  ASSERT_TRUE(shell.WaitFor("Quiet Server> ")) << shell.Screen();
  shell.Type("/maps\r");
  ASSERT_TRUE(WaitForReceived(mute, "MAPLIST\n\rMAPLIST\n\r"));
  shell.Type("/players\r");
  EXPECT_TRUE(shell.WaitFor("Red Fox")) << shell.Screen();
  shell.Type("sv_gravity 1\r");
  EXPECT_TRUE(WaitForReceived(mute, "sv_gravity 1\n\r")) << shell.Screen();
  // Ctrl+C drops the half-typed line and the wait; the shell goes on.
  shell.Type("/sa");
  ASSERT_TRUE(shell.WaitFor("/sa"));
  shell.Type("\x03");
  ASSERT_TRUE(shell.WaitFor("Quiet Server> ")) << shell.Screen();
  shell.Type("/say after\r");
  EXPECT_TRUE(WaitForReceived(mute, "say after\n\r")) << shell.Screen();
  EXPECT_FALSE(mute.Received().contains("/sa")) << mute.Received().constData();
  shell.Type("/quit\r");
  EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
  EXPECT_EQ(shell.Screen().find("no map list"), std::string::npos) << shell.Screen();

  // With a short time limit the wait ends in its error, above a prompt that still works.
  TPtyChild brief(to + QStringList{"--timeout", "1"}, cli.Environment("secret"));
  ASSERT_TRUE(brief.WaitFor("Quiet Server> ")) << brief.Screen();
  brief.Type("/maps\r");
  EXPECT_TRUE(brief.WaitFor("error: no map list within 1 s\r\n")) << brief.Screen();
  EXPECT_TRUE(brief.WaitFor("Quiet Server> ")) << brief.Screen();
  brief.Type("/quit\r");
  EXPECT_EQ(brief.Wait(), 0) << brief.Screen();
}

// A daemon stopped and started again on the same port: the shell waits 2, 4, ... s between
// attempts, says so above the prompt, and goes on once connected; Ctrl+C gives up.
TEST(CliShell, TheShellKeepsReconnectingUntilTheDaemonIsBack) {
  auto sim = std::make_unique<TSimProcess>();
  ASSERT_TRUE(sim->Start({"--access", "admin=secret", "--tick", "200"}));
  const QString port = QString::number(sim->Port());
  TCliRunner cli;
  TPtyChild shell(cli.To(*sim), cli.Environment("secret"));
  ASSERT_TRUE(shell.WaitFor("Brindlecast Test Server> ")) << shell.Screen();
  sim.reset();
  const std::string address = "127.0.0.1:" + port.toStdString();
  ASSERT_TRUE(shell.WaitFor("connection to " + address + " lost")) << shell.Screen();
  ASSERT_TRUE(shell.WaitFor("connecting again in 2 s (attempt 1)")) << shell.Screen();
  ASSERT_TRUE(shell.WaitFor("cannot connect to " + address + ": connection refused"))
      << shell.Screen();
  ASSERT_TRUE(shell.WaitFor("connecting again in 4 s (attempt 2)")) << shell.Screen();
  shell.Type("sv_gravity 5\r");
  ASSERT_TRUE(shell.WaitFor("error: not connected")) << shell.Screen();

  sim = std::make_unique<TSimProcess>();
  ASSERT_TRUE(sim->Start({"--port", port, "--access", "admin=secret", "--tick", "200"}));
  ASSERT_TRUE(shell.WaitFor("connected again to " + address)) << shell.Screen();
  shell.Type("sv_gravity 6\r");
  EXPECT_TRUE(shell.WaitForRecord(*sim, "sv_gravity 6\n\r")) << shell.Screen();
  // The text mode is asked for again.
  EXPECT_TRUE(sim->Recorded().contains("secret\n\rTEXT\n\r")) << sim->Recorded().constData();

  sim.reset();
  ASSERT_TRUE(shell.WaitFor("connecting again in 2 s (attempt 1)")) << shell.Screen();
  shell.Type("\x03");
  EXPECT_EQ(shell.Wait(), 3) << shell.Screen();
  EXPECT_NE(shell.Screen().find("gave up connecting again to " + address), std::string::npos);
}

// A link in place of the shell's history file is neither read nor written through: the shell
// says so by name, works without a history, and the file the link points to stays as it was.
TEST(CliShell, ALinkInPlaceOfTheHistoryFileIsNotFollowed) {
  TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--access", "admin=secret"}));
  TCliRunner cli;
  const QString folder = cli.Dir() + "/data/Velmarch/quorrad-client";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString target = cli.Dir() + "/elsewhere";
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("_HiStOrY_V2_\nsomeone\\040else's\n");
  }
  ASSERT_TRUE(QFile::setPermissions(
      target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  ASSERT_TRUE(QFile::link(target, folder + "/cli-history"));
  {
    TPtyChild shell(cli.To(sim), cli.Environment("secret"));
    const std::string link = (folder + "/cli-history").toStdString();
    EXPECT_TRUE(shell.WaitFor("\"" + link + "\" is a symbolic link")) << shell.Screen();
    ASSERT_TRUE(shell.WaitFor("Brindlecast Test Server> ")) << shell.Screen();
    shell.Type("sv_gravity 800\r");
    ASSERT_TRUE(shell.WaitForRecord(sim, "sv_gravity 800\n\r")) << shell.Screen();
    shell.Type("/quit\r");
    EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
  }
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("_HiStOrY_V2_\nsomeone\\040else's\n"));
  EXPECT_TRUE(f.permissions() & QFile::ReadOther);
  EXPECT_TRUE(QFileInfo(folder + "/cli-history").isSymLink());
}

}  // namespace
