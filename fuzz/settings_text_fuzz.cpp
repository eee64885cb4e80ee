// SPDX-License-Identifier: GPL-3.0-or-later
// The settings text of brindlecast-settings: any text either fails with a line number inside
// it, or imports; what it imported exports, and that export reads back and imports into a
// fresh store to the very same export (a round trip that loses and adds nothing).
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "plain_model.h"
#include "settings/core/store_key.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"
#include "settings_text.h"

namespace {

std::string gScratch;  // a folder of fresh stores, removed at exit

[[noreturn]] void Fault(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "settings text: %s\n--- text (escaped) ---\n%s\n------------\n",
               what.c_str(), plain::Escape(text).c_str());
  std::abort();
}

// A fresh, empty store; with sameKey it protects access strings with the key of the store
// before it (an access string protected with another store's key is left out on import).
void FreshStore(bool sameKey = false) {
  static int count = 0;
  const std::string key = SecretKeyFile();
  const std::filesystem::path dir = gScratch + "/" + std::to_string(count++ % 2);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (sameKey && std::filesystem::exists(key))
    std::filesystem::copy_file(key, dir / std::filesystem::path(key).filename());
  TKeyStore::SetFolder(dir.string());
  ForgetStoreKey();
}

// Every key of the store, each top-level key in turn.
std::string ExportAll() {
  std::vector<std::string> tops;
  {
    TKeyStore reg;
    if (reg.OpenKey("\\", false)) tops = reg.GetKeyNames();
  }
  std::string out;
  for (const std::string& t : tops) out += ExportSettingsText("\\" + t);
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// A profile's key: a sub-key of the root's MOD key, judged by the store's own path.
bool IsProfileKey(const std::string& storePath) {
  const std::string mod = Upper(std::string(kRootKey) + "\\MOD\\");
  const std::string p = Upper(storePath);
  return p.size() > mod.size() && p.compare(0, mod.size(), mod) == 0 &&
         p.find('\\', mod.size()) == std::string::npos;
}

// The store holds what the sections wrote, the last write of a name winning. Access strings
// and secrets are compared in clear; both are stored only in protected form, and one that
// this store's key cannot open is left out with a warning.
void CheckStoreHolds(const std::vector<TTextSection>& sections,
                     const std::vector<std::string>& warnings, const std::string& text) {
  std::map<std::pair<std::string, std::string>, std::pair<std::string, TTextValue>> last;
  TKeyStore reg;
  for (const TTextSection& s : sections) {
    if (!reg.OpenKey(s.Path, false)) Fault("the key " + s.Path + " was not made", text);
    for (const TTextValue& v : s.Values) {
      const bool access = IsProfileKey(reg.CurrentPath()) && plain::SameText(v.Name, "Auth");
      if (access && v.Type == "string" && IsProtectedSecret(v.Data) &&
          !TryUnprotectSecret(v.Data)) {
        if (warnings.empty()) Fault("an access string was left out without a warning", text);
        continue;
      }
      last[{Upper(reg.CurrentPath()), Upper(v.Name)}] = {reg.CurrentPath(), v};
    }
  }
  for (const auto& [where, entry] : last) {
    const auto& [path, v] = entry;
    if (!reg.OpenKey(path, false)) Fault("the key " + path + " is gone", text);
    const bool access = IsProfileKey(path) && plain::SameText(v.Name, "Auth");
    const std::string type = ValueTypeName(reg.ValueType(v.Name));
    const std::string wantType = v.Type == "secret" ? "string" : v.Type;
    if (type != wantType) Fault("value " + v.Name + " is of type " + type, text);
    std::string got =
        type == "integer" ? std::to_string(reg.ReadInteger(v.Name)) : reg.ReadString(v.Name);
    std::string want = v.Type == "integer" ? std::to_string(v.Number) : v.Data;
    if (v.Type == "secret" || (access && type == "string")) {
      if (!IsProtectedSecret(got))
        Fault("the secret " + path + " " + v.Name + " is in clear", text);
      got = TryUnprotectSecret(got).value_or("(cannot be opened)");
      if (IsProtectedSecret(want)) want = TryUnprotectSecret(want).value_or("(cannot be opened)");
    }
    if (got != want) Fault("value " + v.Name + " reads back as '" + got + "'", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  // The key of the access strings in the key file beside each store: no keyring is asked.
  SetKeyFileForced(true);
  // In memory where there is such a folder: every input makes two stores.
  std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  pattern += "/brindlecast-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern.data());
  if (!dir) std::abort();
  gScratch = dir;
  std::atexit([] { std::filesystem::remove_all(gScratch); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<TTextSection> sections;
  try {
    sections = ParseSettingsText(text);
  } catch (const ESettingsTextError& e) {
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (e.Line < 1 || static_cast<std::size_t>(e.Line) > lines + 1)
      Fault("an error on line " + std::to_string(e.Line), text);
    if (std::string(e.what()).rfind("line " + std::to_string(e.Line) + ": ", 0) != 0)
      Fault(std::string("an error without its line: ") + e.what(), text);
    return 0;
  }

  FreshStore();
  std::vector<std::string> warnings;
  try {
    warnings = ImportSettingsText(sections);
  } catch (const EBrindlecastError& e) {
    // A text the store refuses changes nothing.
    if (!ExportAll().empty()) Fault(std::string("a refused import wrote: ") + e.what(), text);
    return 0;
  }
  CheckStoreHolds(sections, warnings, text);

  const std::string first = ExportAll();
  std::vector<TTextSection> again;
  try {
    again = ParseSettingsText(first);
  } catch (const ESettingsTextError& e) {
    Fault(std::string("its export does not read back: ") + e.what() + "\n" + first, text);
  }
  FreshStore(true);
  try {
    ImportSettingsText(again);
  } catch (const EBrindlecastError& e) {
    Fault(std::string("its export does not import: ") + e.what() + "\n" + first, text);
  }
  const std::string second = ExportAll();
  if (second != first)
    Fault("the round trip changed the export:\n" + first + "---\n" + second, text);
  return 0;
}
