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
#include <deque>
#include <memory>
#include <utility>

#include "cli_format.h"
#include "core/private_file.h"
#include "history/history_link.h"
#include "history/history_store.h"
#include "link/reconnect_policy.h"

namespace cli {

namespace {

// The one shell of the process; readline's callbacks are plain functions.
struct TShell {
  TCliSession* Session = nullptr;
  TCommandOptions Options;
  bool Interactive = false;
  bool Done = false;
  bool Busy = false;  // inside the line handler: output goes straight below the accepted line
  int ExitCode = 0;
  int TextMode = tmText;  // asked for again on every new connection
  std::vector<std::string> Maps;
  std::string Prompt;
  QSocketNotifier* Input = nullptr;
  std::string PipedLine;               // a line being read while standard input is no terminal
  std::deque<std::string> PipedLines;  // read and not yet run
  bool InputEnded = false;
  bool FreshLine = true;   // no key typed since the last line was accepted
  int Waiting = 0;         // commands waiting for the daemon
  bool Up = true;          // connected; else attempts to connect again are under way
  TReconnectPolicy Retry;  // the waits between attempts after a loss
  QTimer* RetryTimer = nullptr;
};
TShell* gShell = nullptr;

const char* kShellHelp =
    "Commands start with \"/\"; any other line goes to the game server's console as it is.\n"
    "  /status /players /maps        what the daemon tells\n"
    "  /say TEXT  /kick USERID  /ban USERID MINUTES  /map NAME\n"
    "  /vote on|off|start|stop  /start  /stop  /script FILE\n"
    "  /mode all|chat|none           which server text is shown\n"
    "  /help  /quit (or Ctrl+D)\n";

// Output that comes while the prompt is shown goes above it: back to the start of the
// prompt's line, which the text overwrites.
void BeginAbove() {
  if (!gShell || !gShell->Interactive || gShell->Busy) return;
  FlushOut();
  std::fputs("\r\033[K", stdout);
}

// Then the prompt and the half-typed line are drawn again below it, the cursor where it was.
void EndAbove() {
  FlushOut();
  if (!gShell || !gShell->Interactive || gShell->Busy) return;
  // libedit's rl_redisplay pushes a reprint key into the input (and ^R searches the history
  // in emacs mode), so the line is drawn again through a refresh instead.
  if (gShell->FreshLine) {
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

// Prints text above the prompt and the half-typed line, which come back below it.
void PrintAbove(const std::string& text) {
  BeginAbove();
  Out(text);
  EndAbove();
}

QStringList Words(const std::string& line) {
  return QString::fromLatin1(line.c_str()).split(' ', Qt::SkipEmptyParts);
}

void RunPipedLines();

// A command that waited for the daemon is done: the next piped line may run.
void CommandDone() {
  --gShell->Waiting;
  RunPipedLines();
}

// Runs a "/" command of the command table once the daemon has given what it needs; until
// then the shell goes on (server text, typing, Ctrl+C, other commands).
void RunShellCommand(const TCommandInfo& command, const QStringList& args) {
  TShell& sh = *gShell;
  TCommandOptions options;
  options.Json = false;
  options.Raw = sh.Options.Raw;
  options.History = sh.Options.History;
  const TCliNeed need = CommandNeed(command, args, options);
  // A fresh map list for each command that shows or checks one.
  if (need == TCliNeed::MapList) sh.Session->Ask(need);
  ++sh.Waiting;
  sh.Session->When(
      need,
      [&command, args, options] {
        BeginAbove();
        try {
          RunCommand(*gShell->Session, command, args, options);
        } catch (const ECliExit& e) {
          Out(std::string("error: ") + e.what() + "\n");
        }
        EndAbove();
        CommandDone();
      },
      [](const ECliExit& e) {
        PrintAbove(std::string("error: ") + e.what() + "\n");
        CommandDone();
      });
}

void RunLine(const std::string& line) {
  TShell& sh = *gShell;
  if (line.empty()) return;
  // Every line but one holding the access string is there for Up and Down; the file on disk
  // gets only those MayKeepInHistory allows (see the end of RunShell).
  if (sh.Interactive && !HoldsAccess(line)) add_history(line.c_str());
  try {
    QStringList words = Words(line[0] == '/' ? line.substr(1) : "");
    const std::string word = words.isEmpty() ? "" : words.takeFirst().toStdString();
    if (line[0] == '/' && (word == "quit" || word == "exit")) {
      sh.Done = true;
    } else if (line[0] == '/' && (word == "help" || word.empty())) {
      Out(kShellHelp);
    } else if (!sh.Up) {
      throw ECliExit(ceCannotConnect, "not connected; connecting again to " +
                                          sh.Session->Address() + " (Ctrl+C gives up)");
    } else if (line[0] != '/') {
      sh.Session->RequireAdmin("exec");
      sh.Session->Hlds().Exec(line);
      if (sh.Options.History)
        sh.Options.History->Recorder().AddCommand(sh.Options.History->Profile(), "exec", line);
    } else if (word == "mode") {
      const std::string mode = words.isEmpty() ? "" : words[0].toStdString();
      const int m = mode == "all"    ? tmText
                    : mode == "chat" ? tmChat
                    : mode == "none" ? tmNoText
                                     : -1;
      if (m < 0) throw ECliExit(ceUsage, "/mode all|chat|none");
      sh.TextMode = m;
      sh.Session->Hlds().SetTextMode(m);
    } else {
      const TCommandInfo* command = FindCommand(word);
      if (!command || word == "tail")
        throw ECliExit(ceUsage, "unknown command '/" + word + "' (/help lists them)");
      const std::string problem = ArgumentProblem(*command, words, "/" + word);
      if (!problem.empty()) throw ECliExit(ceUsage, problem);
      RunShellCommand(*command, words);
    }
  } catch (const ECliExit& e) {
    Out(std::string("error: ") + e.what() + "\n");
  }
  FlushOut();
}

// Lines from a pipe or a file run one after the other: each waits until the one before it
// has its answer, and all wait while the connection is down.
void RunPipedLines() {
  TShell& sh = *gShell;
  if (sh.Interactive) return;
  while (!sh.Done && sh.Up && sh.Waiting == 0 && !sh.PipedLines.empty()) {
    const std::string line = std::move(sh.PipedLines.front());
    sh.PipedLines.pop_front();
    RunLine(line);
  }
  if (sh.Done || (sh.InputEnded && sh.PipedLines.empty() && sh.Waiting == 0))
    QCoreApplication::exit(sh.ExitCode);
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
  gShell->Busy = true;
  RunLine(text);
  gShell->Busy = false;
  if (gShell->Done) {
    QCoreApplication::exit(gShell->ExitCode);
    return;
  }
  // libedit leaves the terminal as it was for the handler (echoing, a line at a time) and
  // draws no prompt until the next key; a new prompt now puts its editing back, below the
  // command's output.
  rl_callback_handler_install(gShell->Prompt.c_str(), LineHandler);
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
bool gProbing = false;  // asking libedit for keys it pushed back: read none from the terminal
bool gProbed = false;   // the reader was asked during the probe: nothing was pushed back
int ReadKey(FILE*) {
  if (gProbing) {
    gProbed = true;
    return EOF;
  }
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

// libedit reads and writes its history by name: the name of the descriptor already opened
// without following a link, where the system offers one.
std::string ThroughDescriptor(const TPrivateFile& file, const std::string& path) {
  const std::string name = "/proc/self/fd/" + std::to_string(file.Fd());
  return ::access(name.c_str(), F_OK) == 0 ? name : path;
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
  // A link in the history file's place is neither read nor written through.
  bool historyUsable = sh.Interactive;
  if (sh.Interactive) {
    const QString folder = QString::fromLocal8Bit(historyFile.c_str()).section('/', 0, -2);
    QDir().mkpath(folder);
    MakePrivate(folder.toLocal8Bit().toStdString());
    // Before anything of libedit runs: it takes the key reader and its signal handling when
    // it starts. Ctrl+C is the shell's own (below); libedit's handler would put back the
    // default, which ends the program.
    rl_getc_function = ReadKey;
    rl_catch_signals = 0;
    using_history();
    stifle_history(1000);
    const TPrivateFile file(historyFile, TPrivateFile::TOpen::Write, "shell history file");
    if (file.Opened()) {
      read_history(ThroughDescriptor(file, historyFile).c_str());
    } else {
      std::fprintf(stderr, "brindlecast-cli: %s The shell keeps no history.\n",
                   file.Error().c_str());
      historyUsable = false;
    }
    rl_readline_name = "brindlecast-cli";
    rl_attempted_completion_function = Complete;
    const TServer& s = session.Server();
    // The server's name comes from the daemon: its control bytes show, as in all text output.
    sh.Prompt =
        (s.ServerName.empty() ? session.Address() : Visible(s.ServerName, TerminalTakesUtf8())) +
        "> ";
    rl_callback_handler_install(sh.Prompt.c_str(), LineHandler);
  }

  sh.TextMode = options.Chat ? tmChat : tmText;
  {
    // The text mode and the map list for completion are the shell's own asking.
    const THistoryLink::TAutomatic automatic(options.History);
    session.Hlds().SetTextMode(sh.TextMode);
    session.Ask(TCliNeed::MapList);
  }
  session.OnText = [&sh](const std::string& Msg, bool Log, bool Sb) {
    PrintAbove(TextLine(Msg, Log, Sb, sh.Options.Raw ? TTextBytes::Raw : TTextBytes::Visible));
  };
  // The map list for completion arrives on its own time, and with every map list asked for.
  session.OnMapList = [&sh](const std::vector<std::string>& MapList) { sh.Maps = MapList; };

  // After a loss the shell tries again and again, ever later, until it is up, "/quit" or
  // Ctrl+C; what it does shows above the prompt.
  QTimer retryTimer;
  retryTimer.setSingleShot(true);
  sh.RetryTimer = &retryTimer;
  auto planAttempt = [&sh, &session](const std::string& what) {
    sh.Retry.NoteFailure(what);
    const std::int64_t wait = sh.Retry.PlanNext();
    PrintAbove(what + "; connecting again in " + std::to_string(wait / 1000) + " s (attempt " +
               std::to_string(sh.Retry.Attempt() + 1) + ")\n");
    sh.RetryTimer->start(int(wait));
  };
  QObject::connect(&retryTimer, &QTimer::timeout, [&sh, &session, planAttempt] {
    sh.Retry.BeginAttempt();
    session.Reopen(
        [&sh, &session] {
          sh.Up = true;
          sh.Retry.Reset();
          {
            const THistoryLink::TAutomatic automatic(sh.Options.History);
            session.Hlds().SetTextMode(sh.TextMode);
            session.Ask(TCliNeed::MapList);
          }
          PrintAbove("connected again to " + session.Address() + "\n");
          RunPipedLines();
        },
        [&sh, &session, planAttempt](const ECliExit& e) {
          if (e.Code == ceDenied) {
            std::fprintf(stderr, "brindlecast-cli: %s: %s\n", session.Address().c_str(), e.what());
            sh.ExitCode = e.Code;
            QCoreApplication::exit(e.Code);
            return;
          }
          planAttempt("cannot connect to " + session.Address() + ": " + e.what());
        });
  });
  session.OnLost = [&sh, &session, planAttempt](const std::string& reason) {
    if (!sh.Up) return;  // an attempt that failed: its own handler plans the next
    sh.Up = false;
    planAttempt("connection to " + session.Address() + " lost: " + reason);
  };

  // Both notifiers belong to this run of the shell and go with it.
  const std::unique_ptr<QSocketNotifier> input(
      new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read));
  sh.Input = input.get();
  QObject::connect(sh.Input, &QSocketNotifier::activated, [&sh] {
    if (sh.Interactive) {
      rl_callback_read_char();
      // A key can end a mode and be pushed back to act again (Enter ends the Ctrl+R search
      // and then accepts the line found); libedit takes such keys only at its next read, so
      // it reads on, without the terminal, until it asks for a new key.
      for (int i = 0; i < 8 && !sh.Done; ++i) {
        gProbing = true;
        gProbed = false;
        rl_callback_read_char();
        gProbing = false;
        if (gProbed) break;
      }
      return;
    }
    // Not a terminal: plain lines, one command each, CR LF or LF at their ends.
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      sh.Input->setEnabled(false);
      sh.InputEnded = true;
      if (!sh.PipedLine.empty()) sh.PipedLines.push_back(std::exchange(sh.PipedLine, {}));
    } else {
      sh.PipedLine.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t end;
    while ((end = sh.PipedLine.find('\n')) != std::string::npos) {
      std::string line = sh.PipedLine.substr(0, end);
      sh.PipedLine.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      sh.PipedLines.push_back(std::move(line));
    }
    RunPipedLines();
  });

  // Ctrl+C drops the half-typed line and stops waiting for answers instead of ending the
  // shell; while the connection is down it gives up.
  std::unique_ptr<QSocketNotifier> interrupts;
  if (pipe(gSignalPipe) == 0) {
    signal(SIGINT, OnSignal);
    interrupts.reset(new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read));
    QObject::connect(interrupts.get(), &QSocketNotifier::activated, [&sh, &session] {
      char byte;
      [[maybe_unused]] const ssize_t n = read(gSignalPipe[0], &byte, 1);
      if (!sh.Up) {
        PrintAbove("gave up connecting again to " + session.Address() + "\n");
        sh.ExitCode = ceCannotConnect;
        QCoreApplication::exit(sh.ExitCode);
        return;
      }
      if (!sh.Interactive) {
        QCoreApplication::exit(0);
        return;
      }
      session.CancelWaits();
      sh.Waiting = 0;
      // A new prompt on a new line, with an empty line to edit.
      std::fputs("\n", stdout);
      sh.FreshLine = true;
      rl_callback_handler_remove();
      rl_callback_handler_install(sh.Prompt.c_str(), LineHandler);
    });
  }

  const int code = QCoreApplication::exec();
  if (sh.Interactive) {
    rl_callback_handler_remove();
    // The history on disk never holds a password line.
    HIST_ENTRY** entries = history_list();
    using_history();
    for (int i = 0; entries && entries[i]; ++i)
      if (MayKeepInHistory(entries[i]->line) && !HoldsAccess(entries[i]->line))
        kept.push_back(entries[i]->line);
    clear_history();
    for (const std::string& line : kept) add_history(line.c_str());
    if (historyUsable) {
      const TPrivateFile file(historyFile, TPrivateFile::TOpen::Replace, "shell history file");
      if (file.Opened()) write_history(ThroughDescriptor(file, historyFile).c_str());
    }
  }
  // Nothing of this run may be called after it.
  session.CancelWaits();
  session.OnLost = nullptr;
  session.OnText = nullptr;
  session.OnMapList = nullptr;
  session.Finish();
  sh.Input = nullptr;
  gShell = nullptr;
  return sh.ExitCode ? sh.ExitCode : code;
}

}  // namespace cli
