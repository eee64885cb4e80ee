// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-cli: the daemon link on the command line, for scripts, schedules and bots.
// One command per run (status, players, say, kick, tail, ...) or, without a command, an
// interactive shell. Exit codes: 0 done, 1 the command failed, 2 usage, 3 cannot connect,
// 4 access denied or not enough rights, 5 no answer in time, 6 the keyring is locked.
#include <signal.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli_bad_lines.h"
#include "cli_commands.h"
#include "cli_session.h"
#include "cli_shell.h"
#include "cli_status_all.h"
#include "cli_target.h"
#include "core/app_error.h"
#include "history/history_forwarder.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "settings/core/store_key.h"
#include "settings/core/team_password.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {

// Pads each command's head to 28 columns so that the summaries line up. A head of 10 characters
// grows to 28; one of 30 grows to 32, so at least two blanks always precede the summary.
std::string CommandList() {
  std::string text = "Commands (brindlecast-cli COMMAND --help for one):\n";
  for (const cli::TCommandInfo& c : cli::Commands()) {
    // Tests the first character of Arguments, so a command without arguments gets no trailing
    // blank.
    std::string head = std::string("  ") + c.Name + (*c.Arguments ? " " : "") + c.Arguments;
    head.resize(std::max<std::size_t>(head.size() + 2, 28), ' ');
    text += head + c.Summary + "\n";
  }
  text += "Without a command: an interactive shell.\n";
  return text;
}

// Returns the exit code instead of ending the process, so main can leave with "return
// UsageError(...)" and its local objects are destroyed normally.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "brindlecast-cli: %s\n(brindlecast-cli --help shows the usage)\n",
               message.c_str());
  return ceUsage;
}

constexpr int kRecorderEndMs = 500;

// The forwarding of the history file to the team's database, when one is set.
std::unique_ptr<THistoryForwarder> TeamForwarder(const std::string& file) {
  const TTeamSettings team = LoadTeamSettings();
  if (team.ConnInfo.empty()) return nullptr;
  std::string password;
  try {
    password = ReadTeamPassword();
  } catch (const EKeyStoreError& e) {
    std::fprintf(stderr, "brindlecast-cli: the team database's password cannot be read: %s\n",
                 e.what());
  }
  return std::make_unique<THistoryForwarder>(file,
                                             TTeamDatabase{team.ConnInfo, password, team.Operator});
}

// The signal handler writes to [1]; a socket notifier in main watches [0].
int gStopPipe[2] = {-1, -1};
// A signal handler may call only async-signal-safe functions. write is one, quitting a Qt event
// loop is not, so the byte carries the request over to the event loop.
void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(gStopPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's own event loop rather than GLib's: GLib's writes its wake-up descriptor at every
  // wake-up, which the session asks for at every daemon line, one system call a line for a
  // tail; Qt's wakes once until the loop has run. The client needs nothing of GLib's loop.
  qputenv("QT_NO_GLIB", "1");
  // Output into a pipe or a file leaves in large writes (a tail flushes once per turn of the
  // loop all the same); a terminal keeps its line buffering.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("brindlecast-cli");
  QCoreApplication::setApplicationVersion(kSettingsVersion);
  signal(SIGPIPE, SIG_IGN);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "The quorrad daemon link on the command line: everything the Brindlecast window can "
      "send, and everything the daemon tells, as text or JSON.");
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  const QCommandLineOption help({"h", "help"}, "Shows this help, or a command's with COMMAND.");
  const QCommandLineOption version("version", "Shows the version.");
  const QCommandLineOption profile("profile", "Connects with the stored profile NAME.", "NAME");
  const QCommandLineOption settings("settings",
                                    "The settings folder (also BRINDLECAST_SETTINGS; default " +
                                        QString::fromStdString(TKeyStore::Folder()) + ").",
                                    "DIR");
  const QCommandLineOption host("host", "The daemon's host (with --port).", "H");
  const QCommandLineOption port("port", "The daemon's port.", "P");
  const QCommandLineOption accessFile("access-file",
                                      "Reads the access string from the first line of FILE (else "
                                      "BRINDLECAST_ACCESS, else a prompt on the terminal).",
                                      "FILE");
  const QCommandLineOption keyFile("key-file",
                                   "Takes the settings key from the key file and never asks "
                                   "the desktop's keyring.");
  const QCommandLineOption json("json", "Output as JSON (tail: one object a line).");
  const QCommandLineOption raw("raw",
                               "Text output with the daemon's control bytes as they came (by "
                               "default they show as \\x1b and the like).");
  const QCommandLineOption timeout("timeout", "Seconds to wait for an answer (default 10).",
                                   "SECONDS", "10");
  const QCommandLineOption force("force", "map: skips the check against the map list.");
  const QCommandLineOption wait("wait", "exec: prints the server text that follows.", "SECONDS");
  const QCommandLineOption chat("chat", "tail and the shell: chat only.");
  const QCommandLineOption all("all",
                               "tail and the shell: all server text (the default); status: "
                               "every stored profile at once.");
  const QCommandLineOption forTime("for", "tail: stops after SECONDS.", "SECONDS");
  for (const QCommandLineOption& o : {help, version, profile, settings, host, port, accessFile,
                                      keyFile, json, raw, timeout, force, wait, chat, all, forTime})
    parser.addOption(o);
  parser.addPositionalArgument("command", "The command; see below.", "[COMMAND [ARGS...]]");

  if (!parser.parse(QCoreApplication::arguments()))
    return UsageError(parser.errorText().toStdString());
  const QStringList positional = parser.positionalArguments();
  const cli::TCommandInfo* command = nullptr;
  if (!positional.isEmpty()) {
    command = cli::FindCommand(positional[0].toStdString());
    if (!command) return UsageError("unknown command '" + positional[0].toStdString() + "'");
  }
  if (parser.isSet(help)) {
    if (command) {
      std::fputs(cli::CommandHelp(*command).c_str(), stdout);
    } else {
      std::fputs(parser.helpText().toStdString().c_str(), stdout);
      std::fputs(("\n" + CommandList()).c_str(), stdout);
      std::fputs(
          "\nExit codes: 0 done, 1 the command failed, 2 usage, 3 cannot connect, 4 "
          "access denied or not enough rights, 5 no answer in time, 6 the desktop's keyring "
          "is locked.\n",
          stdout);
    }
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("brindlecast-cli %s\n", kSettingsVersion);
    return 0;
  }

  // Each command's own options belong to it alone.
  const std::string name = command ? command->Name : "";
  struct TOwnOption {
    const QCommandLineOption& Option;
    std::vector<std::string> Commands;
  };
  for (const TOwnOption& own :
       {TOwnOption{force, {"map"}}, TOwnOption{wait, {"exec"}}, TOwnOption{chat, {"tail", ""}},
        TOwnOption{all, {"tail", "", "status"}}, TOwnOption{forTime, {"tail"}}}) {
    if (!parser.isSet(own.Option)) continue;
    if (std::find(own.Commands.begin(), own.Commands.end(), name) == own.Commands.end())
      return UsageError("--" + own.Option.names().constFirst().toStdString() +
                        " does not go with " + (name.empty() ? "the shell" : "'" + name + "'"));
  }
  if (parser.isSet(chat) && parser.isSet(all))
    return UsageError("--chat and --all exclude each other");

  cli::TCommandOptions options;
  options.Json = parser.isSet(json);
  options.Raw = parser.isSet(raw);
  options.Force = parser.isSet(force);
  options.Chat = parser.isSet(chat);
  bool ok = true;
  auto seconds = [&](const QCommandLineOption& o, double& into) {
    if (!parser.isSet(o)) return true;
    into = parser.value(o).toDouble(&ok);
    return ok && into > 0;
  };
  if (!seconds(wait, options.WaitSeconds)) return UsageError("--wait needs a number of seconds");
  if (!seconds(forTime, options.ForSeconds)) return UsageError("--for needs a number of seconds");
  double timeoutSeconds = 10;
  if (!seconds(timeout, timeoutSeconds)) return UsageError("--timeout needs a number of seconds");

  const QStringList args = positional.mid(1);
  // A command whose arguments cannot do needs no daemon to say so.
  if (command) {
    const std::string problem =
        cli::ArgumentProblem(*command, args, std::string("brindlecast-cli ") + command->Name);
    if (!problem.empty()) return UsageError(problem);
    // A script that cannot be read fails as it would after connecting, without connecting.
    if (std::strcmp(command->Name, "script") == 0) {
      try {
        cli::ReadScript(args[0].toLocal8Bit().toStdString());
      } catch (const ECliExit& e) {
        std::fprintf(stderr, "brindlecast-cli: %s\n", e.what());
        return e.Code;
      }
    }
  }

  cli::TTargetRequest request;
  try {
    if (parser.isSet(settings)) {
      const std::string dir = parser.value(settings).toLocal8Bit().toStdString();
      if (dir.empty()) return UsageError("--settings needs a folder");
      TKeyStore::SetFolder(dir);
    }
  } catch (const EBrindlecastError& e) {
    return UsageError(e.what());
  }
  if (parser.isSet(keyFile)) SetKeyFileForced(true);
  if (name == "status" && parser.isSet(all)) {
    if (parser.isSet(profile) || parser.isSet(host) || parser.isSet(port))
      return UsageError("status --all asks every stored profile: no --profile, --host or --port");
    try {
      const int code = cli::StatusAll(static_cast<int>(timeoutSeconds * 1000), options.Json);
      cli::FlushOut();
      return code;
    } catch (const ECliExit& e) {
      if (e.Code == ceUsage) return UsageError(e.what());
      std::fprintf(stderr, "brindlecast-cli: %s\n", e.what());
      return e.Code;
    }
  }
  request.Profile = parser.value(profile).toLocal8Bit().toStdString();
  request.Host = parser.value(host).toLocal8Bit().toStdString();
  request.Port = parser.value(port).toLocal8Bit().toStdString();
  request.AccessFile = parser.value(accessFile).toLocal8Bit().toStdString();

  TCliTarget target;
  try {
    target = cli::ResolveTarget(request);
  } catch (const ECliExit& e) {
    if (e.Code == ceUsage) return UsageError(e.what());
    std::fprintf(stderr, "brindlecast-cli: %s\n", e.what());
    return e.Code;
  }

  TCliSession session(target, static_cast<int>(timeoutSeconds * 1000));
  // A line that does not decode is skipped and told, never the end of the run.
  cli::TBadLines badLines(session.Hlds(), session.Address());
  // SIGINT and SIGTERM end a tail or a wait cleanly; the shell takes SIGINT itself.
  if (command && pipe(gStopPipe) == 0) {
    signal(SIGINT, OnStopSignal);
    signal(SIGTERM, OnStopSignal);
    auto* stop = new QSocketNotifier(gStopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(stop, &QSocketNotifier::activated, [&session] {
      char byte;
      [[maybe_unused]] const ssize_t n = read(gStopPipe[0], &byte, 1);
      session.Stop();
    });
  }
  // The audit trail and the command history, in the same database as the window's.
  THistoryRecorder recorder;
  // No history keeps a line holding the access string, the one given or the stored one.
  THistoryRule rule;
  rule.SetAccess(target.Access, target.StoredAccess);
  recorder.SetRule(rule);
  if (const std::string notice = recorder.TakeNotice(); !notice.empty())
    std::fprintf(stderr, "brindlecast-cli: %s\n", notice.c_str());
  // With a team database set, what the run records goes there as the window's does; what it
  // cannot send now waits in the file for the next console or run.
  std::unique_ptr<THistoryForwarder> team = TeamForwarder(recorder.File());
  const int code = [&] {
    THistoryLink history(session.Hlds(), recorder);
    // A daemon given by its address is known in the history by it.
    history.SetProfile(target.Profile.empty() ? target.Host + ":" + std::to_string(target.Port)
                                              : target.Profile);
    options.History = &history;
    // The player tables go to the player history, as the window's do.
    session.OnMessage = [&history](TMsgType MsgType, const TServer& Server) {
      if (MsgType == mtUsers) history.SeePlayers(Server);
    };
    // The players' sessions end with the connection, however the run ends.
    struct TEndSessions {
      THistoryLink& Link;
      ~TEndSessions() { Link.ConnectionEnded(); }
    } endSessions{history};
    try {
      session.Connect();
      int result = 0;
      if (command) {
        result = cli::RunCommand(session, *command, args, options);
        session.Finish();
      } else {
        result = cli::RunShell(session, options);
      }
      cli::FlushOut();
      return result;
    } catch (const ECliExit& e) {
      cli::FlushOut();
      std::fprintf(stderr, "brindlecast-cli: %s: %s\n", session.Address().c_str(), e.what());
      return e.Code;
    }
  }();
  session.OnMessage = nullptr;
  // The program ends within a second of its time or a signal however much the daemon sent:
  // the history takes what it can in half of it and says what it could not.
  recorder.Finish(kRecorderEndMs);
  if (const std::string notice = recorder.TakeRecordingNotice(); !notice.empty())
    std::fprintf(stderr, "brindlecast-cli: %s\n", notice.c_str());
  if (team) team->ForwardRest();
  return code;
}
