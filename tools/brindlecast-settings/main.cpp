// SPDX-License-Identifier: GPL-3.0-or-later
// brindlecast-settings: export, import, read and write the console's settings from a shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "settings/core/store_key.h"
#include "settings/key_store.h"
#include "settings_text.h"

namespace {
// Turns a command line into one operation on the settings store and reports the outcome as text
// and an exit code. Run takes the global options out first, because the folder and the key source
// must be set before a command touches the store, and then dispatches on the first word left.
// Input is read whole and output text is built whole before either is used, through the small
// descriptor helpers here. Failures travel as exceptions up to main, which prints them and picks
// the code.
const char* kUsage = R"(Usage: brindlecast-settings [--settings DIR] [--key-file] COMMAND ...
  export [--plain-secrets] [--key KEY] [FILE]
                              write every setting, or those of KEY and below, to FILE
                              (default: standard output); --plain-secrets writes the access
                              strings in clear, for a move to another machine
  import FILE                 read settings from FILE into the store ("-": standard input)
  get KEY VALUE               print one value
  set KEY VALUE TYPE DATA     write one value (TYPE: string, expand, integer, boolean, secret)
  set KEY VALUE secret -      read the access string from standard input (its first line),
                              or ask for it without echo when that is a terminal: DATA on
                              the command line is seen by every user in the process list
  key where                   tell where the settings key lives: "keyring" or "file PATH"
  key move-to-keyring         move the settings key into the desktop's keyring
  key move-to-file            move the settings key into the key file and keep it there
  --help, --version
The settings key protects the access strings. It lives in the desktop's keyring (the Secret
Service) where the session has one, else in the key file secret.key beside the store;
--key-file takes it from the key file for this run and never asks the keyring.
KEY is a path from the top of the store when it begins with "\" or "/", else below
\Software\Velmarch\quorrad-client (for example MOD\valve or MOD/valve). The store lies in
--settings DIR, else in $BRINDLECAST_SETTINGS, else in $XDG_CONFIG_HOME/Velmarch/quorrad-client
(by default ~/.config/Velmarch/quorrad-client).
)";

// A fault of the command line: exit code 2.
class EUsage : public EBrindlecastError {
 public:
  using EBrindlecastError::EBrindlecastError;
};

// Reads errno as it stands, so it must be called before another system call can overwrite it.
std::string Reason() { return std::strerror(errno); }

// Written 0600, also over an existing file: the text holds every setting.
void WriteFile(const std::string& path, const std::string& text) {
  // O_TRUNC empties an existing file at once: if a later write fails, the old content is already
  // gone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw EBrindlecastError("\"" + path + "\" could not be written: " + Reason() + ".");
  // The mode given to open applies only to a file it creates, so an existing file gets its
  // permissions narrowed here, before the first byte is written.
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write may take only part of the text. If 60000 of 100000 bytes go out, done becomes 60000
    // and the next turn offers the remaining 40000.
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Saved before close, which may change errno.
  const std::string why = ok ? std::string() : Reason();
  // Some file systems report a failed write only at close, so its result counts too. An earlier
  // failure takes precedence and is reported below with its own reason.
  if (::close(fd) != 0 && ok)
    throw EBrindlecastError("\"" + path + "\" could not be written: " + Reason() + ".");
  if (!ok) throw EBrindlecastError("\"" + path + "\" could not be written: " + why + ".");
}

// Everything fd gives to its end; false with errno set when a read fails.
bool ReadAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EBrindlecastError("\"" + path + "\" could not be read: " + Reason() + ".");
  std::string text;
  const bool ok = ReadAll(fd, text);
  // Taken before the close below can replace errno.
  const std::string why = ok ? std::string() : Reason();
  ::close(fd);
  if (!ok) throw EBrindlecastError("\"" + path + "\" could not be read: " + why + ".");
  return text;
}

// Standard input to its end.
std::string ReadStandardInput() {
  std::string text;
  if (!ReadAll(STDIN_FILENO, text))
    throw EBrindlecastError("Standard input could not be read: " + Reason() + ".");
  return text;
}

// Echo off on a terminal for as long as it lives, and back as it was after.
class TNoEcho {
 public:
  explicit TNoEcho(int fd) : FFd(fd) {
    FOn = ::tcgetattr(fd, &FWas) == 0;
    if (!FOn) return;
    termios quiet = FWas;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // With ECHO off, ECHONL still shows the line end, so that what is printed next starts on a new
    // line.
    quiet.c_lflag |= ECHONL;
    // FOn stays true only if the settings were both read and changed, so the destructor never
    // writes back a state that was not saved.
    FOn = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~TNoEcho() {
    if (FOn) ::tcsetattr(FFd, TCSAFLUSH, &FWas);
  }
  // A copy would restore the terminal a second time, perhaps over settings changed since.
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;

 private:
  int FFd;
  termios FWas{};
  bool FOn = false;
};

// The access string of "set KEY VALUE secret -": asked for without echo on a terminal, else
// the first line of standard input; its line end (LF or CR LF) is not part of it.
std::string ReadSecret() {
  std::string line;
  if (::isatty(STDIN_FILENO)) {
    std::fputs("Access string: ", stderr);
    std::fflush(stderr);
    // Lives to the end of this branch, so echo returns however the loop is left, also by an
    // exception.
    const TNoEcho quiet(STDIN_FILENO);
    char c = 0;
    for (;;) {
      // Read straight from the descriptor a byte at a time, so nothing after the line end is
      // consumed.
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      // End of input or a read error ends the entry with whatever was typed so far.
      if (n <= 0 || c == '\n') break;
      line += c;
    }
  } else {
    line = ReadStandardInput();
    const std::size_t end = line.find('\n');
    // Only input with no bytes at all is refused here; a lone line end passes as an empty string.
    if (end == std::string::npos && line.empty())
      throw EBrindlecastError("No access string on standard input.");
    // "abc", CR, LF, "xyz" is cut to "abc" and CR here, and the CR goes below.
    if (end != std::string::npos) line.resize(end);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Warnings go to stderr, so exported text on standard output stays fit for a later import.
void Warn(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings)
    std::fprintf(stderr, "brindlecast-settings: warning: %s\n", w.c_str());
}

void Export(const std::vector<std::string>& args) {
  bool plain = false;
  std::string key = kRootKey, file;
  bool haveFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--plain-secrets") {
      plain = true;
    } else if (a == "--key") {
      if (i + 1 >= args.size()) throw EUsage("--key needs a KEY.");
      // The increment consumes the KEY, so that the loop does not take it for the FILE.
      key = ResolveKeyPath(args[++i]);
    } else if (a.rfind("--key=", 0) == 0) {
      key = ResolveKeyPath(a.substr(6));
    } else if (a.size() > 1 && a[0] == '-') {
      throw EUsage("export: unknown option '" + a + "'.");
    } else if (haveFile) {
      throw EUsage("export takes one FILE at most.");
    } else {
      file = a;
      haveFile = true;
    }
  }
  // Checked before any output, so a mistyped key does not empty an existing FILE.
  if (!TKeyStore().KeyExists(key)) throw EBrindlecastError("There is no key \"" + key + "\".");
  std::vector<std::string> warnings;
  // The whole text exists before WriteFile opens the file: if the export throws, the earlier file
  // is untouched.
  const std::string text = ExportSettingsText(key, plain, &warnings);
  // Put ahead of the export's own warnings, so that it is the first one read.
  if (plain)
    warnings.insert(warnings.begin(),
                    "The access strings are written in clear text. Keep " +
                        (haveFile ? "\"" + file + "\"" : std::string("the output")) +
                        " private and delete it once it has been imported.");
  if (haveFile)
    WriteFile(file, text);
  else
    std::fwrite(text.data(), 1, text.size(), stdout);
  Warn(warnings);
}

int Run(std::vector<std::string> args) {
  // The folder option is taken out of the list here, so the code below sees only the program name,
  // the command and its arguments.
  args = TKeyStore::TakeFolderArgument(args);
  for (auto a = args.begin(); a != args.end();) {
    if (*a == "--key-file") {
      SetKeyFileForced(true);
      // erase returns the element after the removed one, so the iterator moves on only in the
      // other branch. The option is accepted anywhere on the line.
      a = args.erase(a);
    } else {
      ++a;
    }
  }
  // The program's own name is still args[0], so a command needs at least two entries.
  if (args.size() < 2) throw EUsage("a COMMAND is needed.");
  const std::string& command = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  const std::size_t n = rest.size();
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(SettingsTextFormatHelp(), stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("brindlecast-settings %s\n", BRINDLECAST_VERSION);
    return 0;
  }
  // Checks the exact number of arguments, and must run before a branch indexes rest.
  auto needs = [&](std::size_t count, const char* form) {
    if (n != count) throw EUsage(std::string("usage: ") + form);
  };
  if (command == "export") {
    Export(rest);
  } else if (command == "import") {
    needs(1, "import FILE");
    std::vector<TTextSection> sections;
    try {
      // The file is parsed to its end before ImportSettingsText sees any of it, which is why the
      // message below can say that nothing was imported.
      sections = ParseSettingsText(rest[0] == "-" ? ReadStandardInput() : ReadFile(rest[0]));
    } catch (const ESettingsTextError& e) {
      throw EBrindlecastError(rest[0] + ": " + e.what() + " Nothing was imported.");
    }
    std::vector<std::string> warnings = ImportSettingsText(sections);
    for (std::string& w : warnings) w = rest[0] + ": " + w;
    Warn(warnings);
  } else if (command == "get") {
    needs(2, "get KEY VALUE");
    const std::string data = GetSettingsValue(rest[0], rest[1]);
    // Written by length rather than as a C string, so a zero byte in the value does not cut it
    // short.
    std::fwrite(data.data(), 1, data.size(), stdout);
    std::fputs("\n", stdout);
  } else if (command == "set") {
    needs(4, "set KEY VALUE TYPE DATA");
    // The "-" stands for standard input only with the type secret; with another type it is passed
    // on as the data itself.
    const bool fromInput = core::SameText(rest[2], "secret") && rest[3] == "-";
    SetSettingsValue(rest[0], rest[1], rest[2], fromInput ? ReadSecret() : rest[3]);
  } else if (command == "key") {
    needs(1, "key where|move-to-keyring|move-to-file");
    if (rest[0] == "where") {
      const TKeyWhere where = LookUpStoreKey();
      std::printf("%s\n", where.Where.c_str());
      // The reason goes to stderr, so that a script reading standard output gets just the
      // location.
      if (!where.Why.empty()) std::fprintf(stderr, "brindlecast-settings: %s\n", where.Why.c_str());
    } else if (rest[0] == "move-to-keyring") {
      std::printf("%s\n", MoveStoreKeyToKeyring().c_str());
    } else if (rest[0] == "move-to-file") {
      std::printf("%s\n", MoveStoreKeyToFile().c_str());
    } else {
      throw EUsage("unknown key command '" + rest[0] + "'.");
    }
  } else {
    throw EUsage("unknown command '" + command + "'.");
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Stays 1 for failures other than usage faults; Run's result or the EUsage handler replaces it.
  int rc = 1;
  try {
    rc = Run(std::vector<std::string>(argv, argv + argc));
  } catch (const EUsage& e) {
    std::fprintf(stderr,
                 "brindlecast-settings: %s\nTry 'brindlecast-settings --help' for more "
                 "information.\n",
                 e.what());
    rc = 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindlecast-settings: %s\n", e.what());
  }
  // Runs after success and failure alike, since the store may have left a notice in either case;
  // the notices do not change the exit code.
  for (const std::string& notice : {TakeStoreKeyNotice(), TKeyStore::TakeStartupNotice()})
    if (!notice.empty()) std::fprintf(stderr, "brindlecast-settings: %s\n", notice.c_str());
  return rc;
}
