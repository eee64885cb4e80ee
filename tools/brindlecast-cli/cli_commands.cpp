// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_commands.h"

#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "cli_format.h"
#include "core/ascii.h"
#include "history/history_link.h"
#include "macros/macro_text.h"

namespace cli {

namespace {

bool gFlushPosted = false;

std::string Joined(const QStringList& args) { return args.join(' ').toLatin1().toStdString(); }

// The player row of a user number, from the latest player table.
TUserInfo FindPlayer(TCliSession& session, const std::string& userId) {
  for (const TUserInfo& u : session.Server().Users)
    if (u.UserId == userId) return u;
  throw ECliExit(1, "no player with user number " + userId + " on the server");
}

int PrintTextFor(TCliSession& session, double seconds, bool json, TTextBytes form) {
  // One buffer for every line: a stream of server text makes no allocation per line.
  session.OnText = [json, form, line = std::string()](const std::string& Msg, bool Log,
                                                      bool Sb) mutable {
    line.clear();
    if (json)
      AppendTextJson(line, Msg, Log, Sb, NowText());
    else
      AppendTextLine(line, Msg, Log, Sb, form);
    Out(line);
  };
  const bool stillConnected = session.Run(static_cast<int>(seconds * 1000));
  session.OnText = nullptr;
  FlushOut();
  if (!stillConnected) throw ECliExit(ceCannotConnect, "the connection was lost");
  return 0;
}

}  // namespace

const std::vector<TCommandInfo>& Commands() {
  static const std::vector<TCommandInfo> table{
      {"status", "",
       "the server's name, address, state, players, map, time left, vote and "
       "the granted rights",
       0, 0, ""},
      {"players", "", "the player table", 0, 0, ""},
      {"maps", "", "the daemon's map list", 0, 0, ""},
      {"say", "TEXT...", "says a line to the players", 1, -1, ""},
      {"exec", "COMMAND...", "runs a raw console command of the game server", 1, -1,
       "  --wait SECONDS  print the server text that follows for SECONDS\n"},
      {"kick", "USERID", "kicks the player with this user number", 1, 1, ""},
      {"ban", "USERID MINUTES",
       "bans the player with this user number by WON ID (0 minutes: "
       "for ever)",
       2, 2, ""},
      {"map", "NAME", "changes the map", 1, 1,
       "  --force         do not check the name against the daemon's map list\n"},
      {"vote", "on|off|start|stop", "switches voting on or off, starts or stops a vote", 1, 1, ""},
      {"start", "", "starts the game server", 0, 0, ""},
      {"stop", "", "stops the game server", 0, 0, ""},
      {"script", "FILE", "sends every line of a script file as a raw command", 1, 1, ""},
      {"tail", "", "prints the server's text as it arrives, until interrupted", 0, 0,
       "  --chat          chat only\n  --all           all server text (the default)\n"
       "  --for SECONDS   stop after SECONDS\n"},
  };
  return table;
}

const TCommandInfo* FindCommand(const std::string& name) {
  for (const TCommandInfo& c : Commands())
    if (name == c.Name) return &c;
  return nullptr;
}

std::string CommandHelp(const TCommandInfo& c) {
  std::string text = std::string("Usage: brindlecast-cli [OPTIONS] ") + c.Name;
  if (*c.Arguments) text += std::string(" ") + c.Arguments;
  text += std::string("\n\n") + c.Summary + ".\n";
  if (*c.Options) text += std::string("\nOptions of ") + c.Name + ":\n" + c.Options;
  text += "\nSee brindlecast-cli --help for the connection and output options.\n";
  return text;
}

std::vector<std::string> ReadScript(const std::string& path) {
  QFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::ReadOnly))
    throw ECliExit(1, "cannot read script file " + path + ": " +
                          file.errorString().toLocal8Bit().toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw ECliExit(1, "cannot read script file " + path + ": " +
                          file.errorString().toLocal8Bit().toStdString());
  return ScriptLines(bytes.toStdString());
}

std::string ArgumentProblem(const TCommandInfo& command, const QStringList& args,
                            const std::string& usage) {
  const int n = static_cast<int>(args.size());
  if (n < command.MinArgs || (command.MaxArgs >= 0 && n > command.MaxArgs))
    return "usage: " + usage + (*command.Arguments ? " " : "") + command.Arguments;
  const std::string name = command.Name;
  if (name == "ban") {
    bool ok = false;
    const int minutes = args[1].toInt(&ok);
    if (!ok || minutes < 0)
      return "ban: '" + args[1].toStdString() + "' is not a number of minutes (0 or more)";
  } else if (name == "vote") {
    const std::string what = args[0].toLatin1().toStdString();
    bool known = false;
    for (const char* word : {"on", "off", "start", "stop"})
      known = known || core::SameText(what, word);
    if (!known) return "vote: '" + what + "' is none of on, off, start, stop";
  }
  return {};
}

TCliNeed CommandNeed(const TCommandInfo& command, const QStringList& args,
                     const TCommandOptions& options) {
  const std::string name = command.Name;
  if (name == "status") return TCliNeed::Status;
  if (name == "players" || name == "kick" || name == "ban") return TCliNeed::Players;
  if (name == "maps" || (name == "map" && !options.Force)) return TCliNeed::MapList;
  // The window's StartVote switches voting on first when the server's state says it is off.
  if (name == "vote" && !args.isEmpty() &&
      core::SameText(args[0].toLatin1().toStdString(), "start"))
    return TCliNeed::Status;
  return TCliNeed::Nothing;
}

int RunCommand(TCliSession& session, const TCommandInfo& command, const QStringList& args,
               const TCommandOptions& options) {
  THlds& hlds = session.Hlds();
  const std::string name = command.Name;
  const bool json = options.Json;
  const TTextBytes form = options.Raw ? TTextBytes::Raw : TTextBytes::Visible;
  if (const std::string problem = ArgumentProblem(command, args, name); !problem.empty())
    throw ECliExit(ceUsage, problem);
  {
    // The map list behind a map change's check is the client's own: the operator asked for
    // the change alone.
    const THistoryLink::TAutomatic automatic(name == "map" ? options.History : nullptr);
    session.Await(CommandNeed(command, args, options));
  }
  if (name == "status") {
    Out(json ? StatusJson(session.Server()) : StatusText(session.Server(), form));
  } else if (name == "players") {
    Out(json ? PlayersJson(session.Server().Users) : PlayersText(session.Server().Users, form));
  } else if (name == "maps") {
    const std::vector<std::string>& maps = session.Maps();
    Out(json ? MapsJson(maps) : MapsText(maps, form));
  } else if (name == "tail") {
    {
      const THistoryLink::TAutomatic automatic(options.History);
      hlds.SetTextMode(options.Chat ? tmChat : tmText);
    }
    PrintTextFor(session, options.ForSeconds, json, form);
  } else {
    // Everything below changes the server: the window allows it at the administrator level
    // only.
    session.RequireAdmin(name);
    THistoryLink* history = options.History;
    // The edit lines of the window keep their history; so do these.
    auto remember = [&](const char* edit, const std::string& line) {
      if (history) history->Recorder().AddCommand(history->Profile(), edit, line);
    };
    if (name == "say") {
      hlds.Say(Joined(args));
      remember("say", Joined(args));
    } else if (name == "exec") {
      if (options.WaitSeconds > 0) {
        const THistoryLink::TAutomatic automatic(history);
        hlds.SetTextMode(tmText);
      }
      hlds.Exec(Joined(args));
      remember("exec", Joined(args));
      if (options.WaitSeconds > 0) PrintTextFor(session, options.WaitSeconds, json, form);
    } else if (name == "kick") {
      const TUserInfo player = FindPlayer(session, args[0].toLatin1().toStdString());
      std::optional<THistoryLink::TScope> scope;
      if (history) scope.emplace(*history, nullptr, &player);
      hlds.Kick(player.UserId);
    } else if (name == "ban") {
      const int minutes = args[1].toInt();
      const TUserInfo player = FindPlayer(session, args[0].toLatin1().toStdString());
      std::optional<THistoryLink::TScope> scope;
      if (history) scope.emplace(*history, nullptr, &player);
      hlds.Ban(player.WonId, minutes);
    } else if (name == "map") {
      const std::string map = args[0].toLatin1().toStdString();
      if (!options.Force) {
        bool known = false;
        for (const std::string& m : session.Maps()) known = known || m == map;
        if (!known)
          throw ECliExit(
              1, "the daemon's map list has no map '" + map + "' (--force sends it all the same)");
      }
      hlds.ChangeLevel(map);
    } else if (name == "vote") {
      const std::string what = args[0].toLatin1().toStdString();
      if (core::SameText(what, "on")) {
        hlds.EnableVote(true);
      } else if (core::SameText(what, "off")) {
        hlds.EnableVote(false);
      } else if (core::SameText(what, "start")) {
        // As the window's StartVote action: voting is switched on first when it is off.
        if (hlds.VoteState == vsDisabled) hlds.EnableVote(true);
        hlds.StartVote();
      } else {
        hlds.StopVote();
      }
    } else if (name == "start") {
      hlds.StartServer();
    } else if (name == "stop") {
      hlds.StopServer();
    } else if (name == "script") {
      const std::string path = args[0].toLocal8Bit().toStdString();
      const std::vector<std::string> lines = ReadScript(path);
      std::optional<THistoryLink::TScope> scope;
      if (history)
        scope.emplace(*history, "script line", nullptr,
                      args[0].section('/', -1).toLocal8Bit().toStdString(), path);
      // The whole file goes out at once, as from the window's Script menu.
      for (const std::string& line : lines) hlds.Exec(line);
      if (json) Out("{\"sent\":" + std::to_string(lines.size()) + "}\n");
    }
  }
  FlushOut();
  return 0;
}

void Out(std::string_view text) {
  if (fwrite_unlocked(text.data(), 1, text.size(), stdout) != text.size()) {
    // The reader went away (a pipe into head, say): nothing more to say to anyone.
    if (errno == EPIPE) std::_Exit(0);
  }
  if (!gFlushPosted) {
    gFlushPosted = true;
    // Once the lines of this turn of the loop are written, they leave together.
    QTimer::singleShot(0, [] { FlushOut(); });
  }
}

void FlushOut() {
  gFlushPosted = false;
  if (std::fflush(stdout) != 0 && errno == EPIPE) std::_Exit(0);
}

std::string_view NowText() {
  static TLocalClock clock;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return clock.Text(now);
}

}  // namespace cli
