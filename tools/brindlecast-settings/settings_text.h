// SPDX-License-Identifier: GPL-3.0-or-later
// The plain text form of the settings tree that brindlecast-settings exports and imports: one
// section a key, one line a value with its type. Parsing checks everything before anything is
// written, so that a bad file changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_error.h"

// A line of a settings text that cannot be read; what() starts with "line N: " (line 0: the
// command line, no prefix).
class ESettingsTextError : public EBrindlecastError {
 public:
  ESettingsTextError(int line, const std::string& message);
  int Line;
};

struct TTextValue {
  std::string Name;
  std::string Type;  // string, expand, integer or secret (boolean is read as integer)
  std::string Data;  // the bytes of a string; the clear text of a secret
  std::int32_t Number = 0;
  int Line = 0;  // where it stands in the text; 0 when it came from the command line
};

struct TTextSection {
  std::string Path;  // absolute key path
  std::vector<TTextValue> Values;
};

// The whole tree under the key path, sub-keys in the store's order. Access strings of MOD
// profiles leave the store in protected form; with plainSecrets they are written in clear
// (type secret), for a move to another machine, whose store protects them again with its own
// key. What could not be written as asked is added to warnings.
std::string ExportSettingsText(const std::string& path, bool plainSecrets = false,
                               std::vector<std::string>* warnings = nullptr);
std::vector<TTextSection> ParseSettingsText(const std::string& text);
// Writes every section in one transaction: values of the same name are replaced, the others
// stay. Writes under the root key also write Version when the tree has none. An access string
// of a MOD profile is stored protected with this store's key; one protected with another
// store's key cannot be opened here and is left out, with a warning that names its line and
// profile. Returns the warnings.
std::vector<std::string> ImportSettingsText(const std::vector<TTextSection>& sections);

// A key given on the command line: absolute when it begins with "\", else below the root key;
// "/" separates its parts as "\" does.
std::string ResolveKeyPath(const std::string& key);
// One value from the command line; type and data as on a line of the text.
void SetSettingsValue(const std::string& key, const std::string& name, const std::string& type,
                      const std::string& data);
// The data of one value as the command line shows it; raises an error when it is missing.
std::string GetSettingsValue(const std::string& key, const std::string& name);

// The description of the format, for --help.
const char* SettingsTextFormatHelp();
