// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_commands.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli_format.h"
#include "core/ascii.h"
#include "history/history_link.h"
#include "macros/macro_text.h"

namespace cli {

namespace {

// True while a flush posted by Out is pending, so a burst of lines posts one timer; FlushOut
// clears it.
bool gFlushPosted = false;

std::string Joined(const QStringList& args) { return args.join(' ').toLatin1().toStdString(); }

// The player row of a user number, from the next player table.
TUserInfo FindPlayer(TCliSession& session, const std::string& userId) {
  session.WaitFor(mtUsers);
  // User numbers are compared as text, so "07" does not find player "7". The row is returned by
  // value and stays usable when the session's table changes.
  for (const TUserInfo& u : session.Server().Users)
    if (u.UserId == userId) return u;
  throw ECliExit(1, "no player with user number " + userId + " on the server");
}

// Prints server text for as long as Run lasts, 1.5 seconds being passed as 1500 ms. The caller
// sets the text mode beforehand; the handler is taken off again before the result is looked at.
int PrintTextFor(TCliSession& session, double seconds, bool json) {
  session.OnText = [json](const std::string& Msg, bool Log, bool Sb) {
    Out(json ? TextJson(Msg, Log, Sb, NowText()) : TextLine(Msg, Log, Sb));
  };
  const bool stillConnected = session.Run(static_cast<int>(seconds * 1000));
  session.OnText = nullptr;
  // Flushed before the throw, so that text received up to a lost connection still gets out.
  FlushOut();
  if (!stillConnected) throw ECliExit(ceCannotConnect, "the connection was lost");
  return 0;
}

}  // namespace

const std::vector<TCommandInfo>& Commands() {
  // Built once and kept until the program ends, so the pointers FindCommand hands out stay valid.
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

// The name must match exactly, case included; an unknown one gives null, which the caller has to
// test for.
const TCommandInfo* FindCommand(const std::string& name) {
  for (const TCommandInfo& c : Commands())
    if (name == c.Name) return &c;
  return nullptr;
}

std::string CommandHelp(const TCommandInfo& c) {
  std::string text = std::string("Usage: brindlecast-cli [OPTIONS] ") + c.Name;
  if (*c.Arguments) text += std::string(" ") + c.Arguments;
  text += std::string("\n\n") + c.Summary + ".\n";
  // Options already carries its own indents and line ends, so none is added here.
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
  // readAll returns whatever it got before an error, so the error is tested afterwards; otherwise
  // a script read halfway would be sent.
  if (file.error() != QFileDevice::NoError)
    throw ECliExit(1, "cannot read script file " + path + ": " +
                          file.errorString().toLocal8Bit().toStdString());
  return ScriptLines(bytes.toStdString());
}

int RunCommand(TCliSession& session, const TCommandInfo& command, const QStringList& args,
               const TCommandOptions& options) {
  THlds& hlds = session.Hlds();
  const std::string name = command.Name;
  const bool json = options.Json;
  if (name == "status") {
    session.WaitFor(mtUpdate);
    Out(json ? StatusJson(session.Server()) : StatusText(session.Server()));
  } else if (name == "players") {
    session.WaitFor(mtUsers);
    Out(json ? PlayersJson(session.Server().Users) : PlayersText(session.Server().Users));
  } else if (name == "maps") {
    const std::vector<std::string> maps = session.MapList();
    Out(json ? MapsJson(maps) : MapsText(maps));
  } else if (name == "tail") {
    {
      const THistoryLink::TAutomatic automatic(options.History);
      hlds.SetTextMode(options.Chat ? tmChat : tmText);
    }
    PrintTextFor(session, options.ForSeconds, json);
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
      if (options.WaitSeconds > 0) PrintTextFor(session, options.WaitSeconds, json);
    } else if (name == "kick") {
      const TUserInfo player = FindPlayer(session, args[0].toLatin1().toStdString());
      std::optional<THistoryLink::TScope> scope;
      if (history) scope.emplace(*history, nullptr, &player);
      hlds.Kick(player.UserId);
    } else if (name == "ban") {
      bool ok = false;
      const int minutes = args[1].toInt(&ok);
      if (!ok || minutes < 0)
        throw ECliExit(
            ceUsage, "ban: '" + args[1].toStdString() + "' is not a number of minutes (0 or more)");
      const TUserInfo player = FindPlayer(session, args[0].toLatin1().toStdString());
      std::optional<THistoryLink::TScope> scope;
      if (history) scope.emplace(*history, nullptr, &player);
      hlds.Ban(player.WonId, minutes);
    } else if (name == "map") {
      const std::string map = args[0].toLatin1().toStdString();
      if (!options.Force) {
        bool known = false;
        std::vector<std::string> maps;
        {
          // The check is the client's own: the operator asked for the map change alone.
          const THistoryLink::TAutomatic automatic(history);
          maps = session.MapList();
        }
        for (const std::string& m : maps) known = known || m == map;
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
        session.WaitFor(mtUpdate);
        if (hlds.VoteState == vsDisabled) hlds.EnableVote(true);
        hlds.StartVote();
      } else if (core::SameText(what, "stop")) {
        hlds.StopVote();
      } else {
        throw ECliExit(ceUsage, "vote: '" + what + "' is none of on, off, start, stop");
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

void Out(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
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
  // Cleared first, so the next Out posts a new flush.
  gFlushPosted = false;
  if (std::fflush(stdout) != 0 && errno == EPIPE) std::_Exit(0);
}

std::string NowText() {
  return QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace cli
