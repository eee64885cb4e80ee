// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_shell.h"

#include <editline/readline.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli_format.h"
#include "history/history_link.h"
#include "history/history_store.h"

namespace cli {

namespace {

// The one shell of the process; readline's callbacks are plain functions.
struct TShell {
  TCliSession* Session = nullptr;
  TCommandOptions Options;
  bool Interactive = false;
  bool Done = false;
  bool Busy = false;
  int ExitCode = 0;
  std::vector<std::string> Maps;
  std::string Prompt;
  QSocketNotifier* Input = nullptr;
  std::string PipedLine;  // a line being read while standard input is no terminal
  bool FreshLine = true;  // no key typed since the last line was accepted
};
TShell* gShell = nullptr;

const char* kShellHelp =
    "Commands start with \"/\"; any other line goes to the game server's console as it is.\n"
    "  /status /players /maps        what the daemon tells\n"
    "  /say TEXT  /kick USERID  /ban USERID MINUTES  /map NAME\n"
    "  /vote on|off|start|stop  /start  /stop  /script FILE\n"
    "  /mode all|chat|none           which server text is shown\n"
    "  /help  /quit (or Ctrl+D)\n";

// Prints text above the prompt and the half-typed line, which come back below it.
void PrintAbove(const std::string& text) {
  if (!gShell || !gShell->Interactive || gShell->Busy) {
    Out(text);
    FlushOut();
    return;
  }
  // Back to the start of the prompt's line, which the text overwrites; then the prompt and
  // the half-typed line are drawn again below it, the cursor where it was.
  std::fputs("\r\033[K", stdout);
  Out(text);
  FlushOut();
  // libedit's rl_redisplay pushes a reprint key into the input (and ^R searches the history
  // in emacs mode), so the line is drawn again through a refresh instead.
  if (gShell->FreshLine) {
    // The accepted line is still in libedit's buffer: draw only the prompt.
    Out(gShell->Prompt);
    FlushOut();
    return;
  }
  rl_forced_update_display();
}

// Whether the line holds the access string: then no history keeps it, not even for Up.
bool HoldsAccess(const std::string& line) {
  THistoryLink* history = gShell ? gShell->Options.History : nullptr;
  return history && history->Recorder().Rule().HoldsAccess(line);
}

QStringList Words(const std::string& line) {
  return QString::fromLatin1(line.c_str()).split(' ', Qt::SkipEmptyParts);
}

void RunLine(const std::string& line) {
  TShell& sh = *gShell;
  if (line.empty()) return;
  // Every line but one holding the access string is there for Up and Down; the file on disk
  // gets only those MayKeepInHistory allows (see the end of RunShell).
  if (sh.Interactive && !HoldsAccess(line)) add_history(line.c_str());
  sh.Busy = true;
  if (sh.Input) sh.Input->setEnabled(false);
  try {
    if (line[0] != '/') {
      sh.Session->RequireAdmin("exec");
      sh.Session->Hlds().Exec(line);
      if (sh.Options.History)
        sh.Options.History->Recorder().AddCommand(sh.Options.History->Profile(), "exec", line);
    } else {
      QStringList words = Words(line.substr(1));
      const std::string word = words.isEmpty() ? "" : words.takeFirst().toStdString();
      if (word == "quit" || word == "exit") {
        sh.Done = true;
      } else if (word == "help" || word.empty()) {
        Out(kShellHelp);
      } else if (word == "mode") {
        const std::string mode = words.isEmpty() ? "" : words[0].toStdString();
        const int m = mode == "all"    ? tmText
                      : mode == "chat" ? tmChat
                      : mode == "none" ? tmNoText
                                       : -1;
        if (m < 0) throw ECliExit(ceUsage, "/mode all|chat|none");
        sh.Session->Hlds().SetTextMode(m);
      } else {
        const TCommandInfo* command = FindCommand(word);
        if (!command || word == "tail")
          throw ECliExit(ceUsage, "unknown command '/" + word + "' (/help lists them)");
        const int n = static_cast<int>(words.size());
        if (n < command->MinArgs || (command->MaxArgs >= 0 && n > command->MaxArgs))
          throw ECliExit(ceUsage,
                         std::string("usage: /") + command->Name + " " + command->Arguments);
        TCommandOptions options;
        options.Json = false;
        options.History = sh.Options.History;
        RunCommand(*sh.Session, *command, words, options);
        if (word == "maps") sh.Maps.clear();
      }
    }
  } catch (const ECliExit& e) {
    Out(std::string("error: ") + e.what() + "\n");
  }
  FlushOut();
  sh.Busy = false;
  if (sh.Input) sh.Input->setEnabled(true);
}

void LineHandler(char* line) {
  if (gShell->Done) {  // the line end that closed libedit's read after Ctrl+D
    std::free(line);
    return;
  }
  if (!line) {  // Ctrl+D
    gShell->Done = true;
    std::fputs("\n", stdout);
    QCoreApplication::exit(0);
    return;
  }
  const std::string text = line;
  std::free(line);
  gShell->FreshLine = true;
  RunLine(text);
  if (gShell->Done) QCoreApplication::exit(gShell->ExitCode);
}

// Completion: the commands after "/", map names after "/map ", user numbers and names after
// "/kick " and "/ban ".
std::vector<std::string> gCandidates;
char* CandidateGenerator(const char* text, int state) {
  static std::size_t next;
  if (state == 0) next = 0;
  const std::size_t length = std::strlen(text);
  while (next < gCandidates.size()) {
    const std::string& c = gCandidates[next++];
    if (c.compare(0, length, text) == 0) return strdup(c.c_str());
  }
  return nullptr;
}

char** Complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;
  gCandidates.clear();
  const std::string before(rl_line_buffer, static_cast<std::size_t>(start));
  TShell& sh = *gShell;
  if (start == 0 || before == "/") {
    for (const char* extra : {"/help", "/quit", "/mode"}) gCandidates.push_back(extra);
    for (const TCommandInfo& c : Commands())
      if (std::string(c.Name) != "tail") gCandidates.push_back(std::string("/") + c.Name);
    if (before == "/")
      for (std::string& c : gCandidates) c.erase(0, 1);
  } else if (before.rfind("/map ", 0) == 0) {
    gCandidates = sh.Maps;
  } else if (before.rfind("/kick ", 0) == 0 || before.rfind("/ban ", 0) == 0) {
    for (const TUserInfo& u : sh.Session->Server().Users) gCandidates.push_back(u.UserId);
  } else if (before.rfind("/say ", 0) == 0) {
    for (const TUserInfo& u : sh.Session->Server().Users) gCandidates.push_back(u.UserName);
  }
  return rl_completion_matches(text, CandidateGenerator);
}

// Every key the shell reads. Ctrl+D on an empty line ends the shell: libedit's own binding
// ends its read without telling the line handler in callback mode, and right after a line
// was accepted its buffer still holds that line until the next key is taken.
int ReadKey(FILE*) {
  unsigned char c = 0;
  // Between two lines libedit leaves the terminal in its line mode, where Ctrl+D read one
  // byte at a time comes as a NUL byte (and the end of input as no byte at all).
  if (read(STDIN_FILENO, &c, 1) != 1 || c == 0) c = 4;
  if (c == 4 && (gShell->FreshLine || rl_end == 0)) {
    gShell->Done = true;
    std::fputs("\n", stdout);
    QCoreApplication::exit(gShell->ExitCode);
    // libedit reads on after an error or most keys; a line end ends its read, and the line
    // handler drops that line once the shell is done.
    return '\n';
  }
  gShell->FreshLine = false;
  return c;
}

int gSignalPipe[2] = {-1, -1};
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &byte, 1);
}

}  // namespace

bool MayKeepInHistory(const std::string& line) {
  // The line the game server gets: "/exec X" sends X, and X is judged as any other line.
  const std::size_t start = line.find_first_not_of(' ');
  if (start != std::string::npos && line.compare(start, 6, "/exec ") == 0)
    return THistoryStore::MayKeep(line.substr(start + 6));
  return THistoryStore::MayKeep(line);
}

std::string ShellHistoryFile() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      "/Velmarch/quorrad-client";
  return (dir + "/cli-history").toLocal8Bit().toStdString();
}

int RunShell(TCliSession& session, const TCommandOptions& options) {
  TShell sh;
  sh.Session = &session;
  sh.Options = options;
  sh.Interactive = isatty(STDIN_FILENO);
  gShell = &sh;

  const std::string historyFile = ShellHistoryFile();
  // Lines the history on disk must not keep; they are usable with Up and Down until the end.
  std::vector<std::string> kept;
  if (sh.Interactive) {
    QDir().mkpath(QString::fromLocal8Bit(historyFile.c_str()).section('/', 0, -2));
    ::chmod(QString::fromLocal8Bit(historyFile.c_str()).section('/', 0, -2).toLocal8Bit(), 0700);
    // Before anything of libedit runs: it takes the key reader when it starts.
    rl_getc_function = ReadKey;
    using_history();
    stifle_history(1000);
    read_history(historyFile.c_str());
    rl_readline_name = "brindlecast-cli";
    rl_attempted_completion_function = Complete;
    rl_catch_signals = 0;
    const TServer& s = session.Server();
    sh.Prompt = (s.ServerName.empty() ? session.Address() : s.ServerName) + "> ";
    rl_callback_handler_install(sh.Prompt.c_str(), LineHandler);
  }

  session.OnText = [](const std::string& Msg, bool Log, bool Sb) {
    PrintAbove(TextLine(Msg, Log, Sb));
  };
  // The map list for completion arrives on its own time.
  session.Hlds().OnMapList = [&sh](THlds*, const std::vector<std::string>& MapList) {
    sh.Maps = MapList;
  };
  {
    // The text mode and the map list for completion are the shell's own asking.
    const THistoryLink::TAutomatic automatic(options.History);
    session.Hlds().SetTextMode(options.Chat ? tmChat : tmText);
    session.Hlds().RequestMapList();
  }

  // One reconnection after a loss, as the window does.
  session.OnLost = [&sh, &session] {
    QTimer::singleShot(0, [&sh, &session] {
      PrintAbove("connection to " + session.Address() + " lost; connecting again\n");
      try {
        session.Reconnect();
        const THistoryLink::TAutomatic automatic(sh.Options.History);
        session.Hlds().SetTextMode(sh.Options.Chat ? tmChat : tmText);
        PrintAbove("connected again to " + session.Address() + "\n");
      } catch (const ECliExit& e) {
        std::fprintf(stderr, "brindlecast-cli: %s: %s\n", session.Address().c_str(), e.what());
        sh.ExitCode = e.Code;
        QCoreApplication::exit(e.Code);
      }
    });
  };

  // Both notifiers belong to this run of the shell and go with it.
  const std::unique_ptr<QSocketNotifier> input(
      new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read));
  sh.Input = input.get();
  QObject::connect(sh.Input, &QSocketNotifier::activated, [&sh] {
    if (sh.Interactive) {
      rl_callback_read_char();
      return;
    }
    // Not a terminal: plain lines, one command each.
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      sh.Input->setEnabled(false);
      QCoreApplication::exit(sh.ExitCode);
      return;
    }
    sh.PipedLine.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = sh.PipedLine.find('\n')) != std::string::npos) {
      std::string line = sh.PipedLine.substr(0, end);
      sh.PipedLine.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      RunLine(line);
      if (sh.Done) {
        QCoreApplication::exit(sh.ExitCode);
        return;
      }
    }
  });

  // Ctrl+C drops the half-typed line instead of ending the shell.
  std::unique_ptr<QSocketNotifier> interrupts;
  if (pipe(gSignalPipe) == 0) {
    signal(SIGINT, OnSignal);
    interrupts.reset(new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read));
    QObject::connect(interrupts.get(), &QSocketNotifier::activated, [&sh] {
      char byte;
      [[maybe_unused]] const ssize_t n = read(gSignalPipe[0], &byte, 1);
      if (!sh.Interactive) {
        QCoreApplication::exit(0);
        return;
      }
      rl_delete_text(0, rl_end);
      std::fputs("\n", stdout);
      rl_forced_update_display();
    });
  }

  const int code = QCoreApplication::exec();
  if (sh.Interactive) {
    rl_callback_handler_remove();
    // The history on disk never holds a password line.
    HIST_ENTRY** entries = history_list();
    FILE* file = std::fopen(historyFile.c_str(), "w");
    if (file) {
      ::fchmod(fileno(file), 0600);
      std::fclose(file);
    }
    using_history();
    for (int i = 0; entries && entries[i]; ++i)
      if (MayKeepInHistory(entries[i]->line) && !HoldsAccess(entries[i]->line))
        kept.push_back(entries[i]->line);
    clear_history();
    for (const std::string& line : kept) add_history(line.c_str());
    write_history(historyFile.c_str());
    ::chmod(historyFile.c_str(), 0600);
  }
  session.Finish();
  sh.Input = nullptr;
  gShell = nullptr;
  return sh.ExitCode ? sh.ExitCode : code;
}

}  // namespace cli
