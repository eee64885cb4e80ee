// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_target.h"

#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "core/app_error.h"
#include "core/ascii.h"
#include "link/hlds.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace cli {

namespace {

// Works out the daemon's address and access string before a connection is made, and throws
// ECliExit with ceUsage when either cannot be had. ResolveTarget takes the address from a stored
// profile or from host and port, then calls AccessString when no stored string serves or a file
// was named. AccessString tries the file, the environment and the terminal in that order, through
// the two helpers here.
std::string ReadAccessFile(const std::string& path) {
  QFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::ReadOnly))
    throw ECliExit(ceUsage, "cannot read the access file " + path + ": " +
                                file.errorString().toLocal8Bit().toStdString());
  // The first line, without its line end.
  std::string line = file.readLine(64 * 1024).toStdString();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string PromptWithoutEcho(const std::string& prompt) {
  // With input from a pipe or a schedule nobody can answer, so the empty result makes
  // ResolveTarget report the missing access string instead of waiting.
  if (!isatty(STDIN_FILENO)) return {};
  // The prompt goes to stderr, so that it does not mix with command output sent to a file or a
  // pipe.
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  termios old{};
  const bool haveTerm = tcgetattr(STDIN_FILENO, &old) == 0;
  if (haveTerm) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before echo went off.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  // An int, not a char, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  if (haveTerm) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  // The user's Enter was not echoed, so the cursor is moved to the next line here.
  std::fprintf(stderr, "\n");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string AccessString(const std::string& accessFile, const std::string& prompt) {
  // A named file settles the matter: if its first line is empty, the result is empty and neither
  // the environment nor the prompt is tried.
  if (!accessFile.empty()) return ReadAccessFile(accessFile);
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("BRINDLECAST_ACCESS"); env && *env) return env;
  return PromptWithoutEcho(prompt);
}

TCliTarget ResolveTarget(const TTargetRequest& request) {
  TCliTarget target;
  if (!request.Profile.empty()) {
    if (!request.Host.empty() || !request.Port.empty())
      throw ECliExit(ceUsage, "--profile and --host/--port exclude each other");
    TModSettings mods;
    try {
      LoadModSettings(mods);
    } catch (const EBrindlecastError& e) {
      throw ECliExit(ceUsage, std::string("the settings in ") + TKeyStore::Folder() +
                                  " cannot be read: " + e.what());
    }
    // Points into mods, which must outlive it. The search does not stop at a match, so the last of
    // several matching profiles is used.
    const TSettings* found = nullptr;
    for (const TSettings& m : mods)
      if (core::SameText(m.ModName, request.Profile)) found = &m;
    if (!found)
      throw ECliExit(ceUsage,
                     "no profile named '" + request.Profile + "' in " + TKeyStore::Folder());
    target.Profile = found->ModName;
    target.Host = found->HostName;
    try {
      target.Port = THlds::StrToInt(found->PortName);
    } catch (const EBrindlecastError& e) {
      throw ECliExit(ceUsage, "profile '" + found->ModName + "': " + e.what());
    }
    target.Access = found->Auth;
    // Kept apart from Access, which a file may replace below, so that the caller still knows the
    // stored string as well.
    target.StoredAccess = found->Auth;
  } else {
    if (request.Host.empty() || request.Port.empty())
      throw ECliExit(ceUsage, "say where to connect: --profile NAME, or --host H --port P");
    target.Host = request.Host;
    bool ok = false;
    // The whole text must be a number: "27015x" fails through ok, while "0" and "65536" convert
    // and are caught by the range test.
    target.Port = QString::fromStdString(request.Port).toInt(&ok);
    if (!ok || target.Port <= 0 || target.Port > 65535)
      throw ECliExit(ceUsage, "--port: '" + request.Port + "' is not a port number (1-65535)");
  }
  // An access file overrides the stored string. A profile that has one otherwise uses it without a
  // look at the environment; a plain host and port always come here with Access empty.
  if (target.Access.empty() || !request.AccessFile.empty())
    target.Access = AccessString(request.AccessFile, "Access string for " + target.Host + ":" +
                                                         std::to_string(target.Port) + ": ");
  if (target.Access.empty())
    throw ECliExit(ceUsage, "no access string for " + target.Host + ":" +
                                std::to_string(target.Port) +
                                ": give --access-file FILE or BRINDLECAST_ACCESS, or run on a "
                                "terminal to be asked");
  return target;
}

}  // namespace cli
