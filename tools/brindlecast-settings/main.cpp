// brindlecast-settings: export, import, read and write the console's settings from a shell.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "settings/core/store_key.h"
#include "settings/key_store.h"
#include "settings_text.h"

namespace {
const char* kUsage = R"(Usage: brindlecast-settings [--settings DIR] [--key-file] COMMAND ...
  export [FILE]               write every setting to FILE (default: standard output)
  import FILE                 read settings from FILE into the store
  get KEY VALUE               print one value
  set KEY VALUE TYPE DATA     write one value (TYPE: string, expand, integer, boolean, secret)
  key where                   tell where the settings key lives: "keyring" or "file PATH"
  key move-to-keyring         move the settings key into the desktop's keyring
  key move-to-file            move the settings key into the key file and keep it there
The settings key protects the access strings. It lives in the desktop's keyring (the Secret
Service) where the session has one, else in the key file secret.key beside the store;
--key-file takes it from the key file for this run and never asks the keyring.
KEY is a path from the top of the store when it begins with "\", else below
\Software\Velmarch\quorrad-client (for example MOD\valve). The store lies in --settings DIR,
else in $BRINDLECAST_SETTINGS, else in $XDG_CONFIG_HOME/Velmarch/quorrad-client (by default
~/.config/Velmarch/quorrad-client).
)";

// Written 0600: the text holds every setting (access strings only in protected form).
void WriteFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ok = (::close(fd) == 0) && ok;
  if (!ok) throw EBrindlecastError("\"" + path + "\" could not be written.");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EBrindlecastError("\"" + path + "\" could not be read.");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Run(std::vector<std::string> args) {
  args = TKeyStore::TakeFolderArgument(args);
  for (auto a = args.begin(); a != args.end();) {
    if (*a == "--key-file") {
      SetKeyFileForced(true);
      a = args.erase(a);
    } else {
      ++a;
    }
  }
  if (args.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& command = args[1];
  const std::size_t n = args.size() - 2;
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(SettingsTextFormatHelp(), stdout);
    return 0;
  }
  if (command == "export" && n <= 1) {
    const std::string text = ExportSettingsText(kRootKey);
    if (n == 0)
      std::fwrite(text.data(), 1, text.size(), stdout);
    else
      WriteFile(args[2], text);
  } else if (command == "import" && n == 1) {
    std::vector<TTextSection> sections;
    try {
      sections = ParseSettingsText(ReadFile(args[2]));
    } catch (const ESettingsTextError& e) {
      throw EBrindlecastError(args[2] + ": " + e.what() + " Nothing was imported.");
    }
    ImportSettingsText(sections);
  } else if (command == "get" && n == 2) {
    const std::string data = GetSettingsValue(args[2], args[3]);
    std::fwrite(data.data(), 1, data.size(), stdout);
    std::fputs("\n", stdout);
  } else if (command == "set" && n == 4) {
    SetSettingsValue(args[2], args[3], args[4], args[5]);
  } else if (command == "key" && n == 1 && args[2] == "where") {
    const TKeyWhere where = LookUpStoreKey();
    std::printf("%s\n", where.Where.c_str());
    if (!where.Why.empty()) std::fprintf(stderr, "brindlecast-settings: %s\n", where.Why.c_str());
  } else if (command == "key" && n == 1 && args[2] == "move-to-keyring") {
    std::printf("%s\n", MoveStoreKeyToKeyring().c_str());
  } else if (command == "key" && n == 1 && args[2] == "move-to-file") {
    std::printf("%s\n", MoveStoreKeyToFile().c_str());
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  int rc = 1;
  try {
    rc = Run(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindlecast-settings: %s\n", e.what());
  }
  for (const std::string& notice : {TakeStoreKeyNotice(), TKeyStore::TakeStartupNotice()})
    if (!notice.empty()) std::fprintf(stderr, "brindlecast-settings: %s\n", notice.c_str());
  return rc;
}
