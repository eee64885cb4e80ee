// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_text.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include "core/ascii.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {
const char* const kTypes[] = {"string", "expand", "integer", "boolean", "secret"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

std::string Quote(const std::string& bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (IsPrintable(c)) {
          out += c;
        } else {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
          out += hex;
        }
    }
  }
  return out + "\"";
}

// Text that reads back as it stands: printable, no blank at either end, no opening quote.
bool StandsAsItIs(const std::string& s) {
  if (s.empty() || s.front() == '"' || IsBlank(s.front()) || IsBlank(s.back())) return false;
  for (char c : s)
    if (!IsPrintable(c)) return false;
  return true;
}

std::string NameToken(const std::string& name) {
  bool bare = !name.empty() && name[0] != '[' && name[0] != '#' && name[0] != ';';
  for (char c : name)
    if (!IsPrintable(c) || c == ' ' || c == '"' || c == '=') bare = false;
  return bare ? name : Quote(name);
}

std::string DataToken(const std::string& data) { return StandsAsItIs(data) ? data : Quote(data); }

// The key of one MOD profile: a sub-key of the root's MOD key.
bool IsProfileKey(const std::string& path) {
  const std::string mod = std::string(kRootKey) + "\\MOD\\";
  return path.size() > mod.size() && core::SameText(path.substr(0, mod.size()), mod) &&
         path.find('\\', mod.size()) == std::string::npos;
}

std::string ProfileName(const std::string& path) {
  return path.substr(std::string(kRootKey).size() + 5);
}

// A key path as the store reads it: the parts between backslashes, empty parts dropped. The
// checks on a path (a profile's key, under the root) look at this form, so that a key written
// with a doubled or a trailing backslash is judged as the key that the store writes.
std::string StorePath(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out += "\\" + path.substr(start, end - start);
    start = end + 1;
  }
  return out.empty() ? "\\" : out;
}

bool IsAccessString(const std::string& path, const TTextValue& v) {
  return IsProfileKey(path) && core::SameText(v.Name, "Auth") && v.Type == "string";
}

struct TExport {
  bool PlainSecrets = false;
  std::vector<std::string>* Warnings = nullptr;
  std::string Out;
};

void ExportKey(TKeyStore& reg, const std::string& path, TExport& e) {
  if (!reg.OpenKey(path, false)) return;
  e.Out += "\n[" + DataToken(path) + "]\n";
  const bool profile = IsProfileKey(path);
  for (const std::string& name : reg.GetValueNames()) {
    std::string type = ValueTypeName(reg.ValueType(name));
    std::string data;
    if (type == "integer") {
      data = std::to_string(reg.ReadInteger(name));
    } else {
      data = reg.ReadString(name);
      if (profile && core::SameText(name, "Auth")) {
        const std::optional<std::string> clear = TryUnprotectSecret(data);
        if (e.PlainSecrets && clear) {
          type = "secret";
          data = *clear;
        } else if (!IsProtectedSecret(data)) {
          // An access string stored as plain text leaves the store only in protected form.
          type = "string";
          data = ProtectSecret(data);
        } else if (e.PlainSecrets && e.Warnings) {
          e.Warnings->push_back("The access string of the MOD \"" + ProfileName(path) +
                                "\" cannot be opened with this store's key; it is written in "
                                "its protected form.");
        }
      }
      data = DataToken(data);
    }
    e.Out += NameToken(name) + " " + type + " = " + data + "\n";
  }
  for (const std::string& child : reg.GetKeyNames()) ExportKey(reg, path + "\\" + child, e);
}

// Reads one line from a position onwards.
class TLineReader {
 public:
  TLineReader(const std::string& text, int line) : FText(text), FLine(line) {}

  [[noreturn]] void Fail(const std::string& message) const {
    throw ESettingsTextError(FLine, message);
  }
  void SkipBlanks() {
    while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
  }
  bool AtEnd() const { return FPos >= FText.size(); }
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
  void Expect(char c, const char* what) {
    SkipBlanks();
    if (Peek() != c) Fail(std::string("\"") + c + "\" expected " + what + ".");
    ++FPos;
  }

  std::string Quoted() {
    ++FPos;  // the opening quote
    std::string out;
    while (!AtEnd() && FText[FPos] != '"') {
      char c = FText[FPos++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) break;
      const char e = FText[FPos++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '"':
        case '\\':
          out += e;
          break;
        case 'x': {
          const std::string hex = FText.substr(FPos, 2);
          if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
              !std::isxdigit(static_cast<unsigned char>(hex[1])))
            Fail("\\x needs two hexadecimal digits.");
          out += static_cast<char>(std::stoi(hex, nullptr, 16));
          FPos += 2;
          break;
        }
        default:
          Fail(std::string("Unknown escape \\") + e + ".");
      }
    }
    if (AtEnd()) Fail("The closing quote is missing.");
    ++FPos;
    return out;
  }

  // A name or type word: quoted, or up to the next blank or "=".
  std::string Word() {
    SkipBlanks();
    if (Peek() == '"') return Quoted();
    const std::size_t start = FPos;
    while (!AtEnd() && !IsBlank(FText[FPos]) && FText[FPos] != '=') ++FPos;
    return FText.substr(start, FPos - start);
  }

  // The rest of the line: quoted, or as it stands without blanks at its ends.
  std::string Rest() {
    SkipBlanks();
    if (Peek() == '"') {
      std::string s = Quoted();
      SkipBlanks();
      if (!AtEnd()) Fail("Nothing may follow the closing quote.");
      return s;
    }
    std::string s = FText.substr(FPos);
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
    FPos = FText.size();
    return s;
  }

 private:
  const std::string& FText;
  int FLine;
  std::size_t FPos = 0;
};

// A 32-bit number: decimal with an optional sign, or hexadecimal after "0x" (up to 0xFFFFFFFF,
// taken as its bit pattern, as colours are written). Nothing else: no blanks, no sign after
// "0x".
bool ParseNumber(const std::string& s, std::int32_t& out) {
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const std::size_t first = hex ? 2 : (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (first >= s.size() || s.size() - first > 16) return false;
  for (std::size_t i = first; i < s.size(); ++i)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(s[i]))
              : std::isdigit(static_cast<unsigned char>(s[i]))))
      return false;
  if (hex) {
    const unsigned long long v = std::stoull(s.substr(2), nullptr, 16);
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  }
  const long long v = std::stoll(s);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// Checks type and data of one value and fills it in.
TTextValue MakeValue(const TLineReader& line, std::string name, const std::string& type,
                     std::string data) {
  TTextValue v;
  v.Name = std::move(name);
  bool known = false;
  for (const char* t : kTypes)
    if (core::SameText(type, t)) {
      v.Type = t;
      known = true;
    }
  if (!known)
    line.Fail("Unknown type \"" + type + "\" (string, expand, integer, boolean or secret).");
  if (v.Type == "integer") {
    if (!ParseNumber(data, v.Number)) line.Fail("\"" + data + "\" is not a 32-bit integer.");
  } else if (v.Type == "boolean") {
    v.Type = "integer";
    if (core::SameText(data, "true") || core::SameText(data, "yes") || data == "1")
      v.Number = 1;
    else if (core::SameText(data, "false") || core::SameText(data, "no") || data == "0")
      v.Number = 0;
    else
      line.Fail("\"" + data + "\" is not a boolean (true, false, yes, no, 1 or 0).");
  } else {
    v.Data = std::move(data);
  }
  return v;
}

void WriteValue(TKeyStore& reg, const TTextValue& v) {
  if (v.Type == "integer")
    reg.WriteInteger(v.Name, v.Number);
  else if (v.Type == "expand")
    reg.WriteExpandString(v.Name, v.Data);
  else if (v.Type == "secret")
    reg.WriteString(v.Name, ProtectSecret(v.Data));
  else
    reg.WriteString(v.Name, v.Data);
}

bool UnderRoot(const std::string& path) {
  const std::string root = kRootKey;
  return core::SameText(path, root) || (path.size() > root.size() && path[root.size()] == '\\' &&
                                        core::SameText(path.substr(0, root.size()), root));
}

// The tool's writes are meant to be loaded at the next start, which needs Version.
void EnsureVersionIn(TKeyStore& reg) {
  reg.OpenKey(kRootKey);
  if (!reg.ValueExists("Version")) reg.WriteString("Version", kSettingsVersion);
}
}  // namespace

ESettingsTextError::ESettingsTextError(int line, const std::string& message)
    : EBrindlecastError(line > 0 ? "line " + std::to_string(line) + ": " + message : message),
      Line(line) {}

std::string ExportSettingsText(const std::string& path, bool plainSecrets,
                               std::vector<std::string>* warnings) {
  TExport e;
  e.PlainSecrets = plainSecrets;
  e.Warnings = warnings;
  e.Out =
      "# Brindlecast settings. One section a key, one line a value: NAME TYPE = DATA.\n"
      "# Read back with: brindlecast-settings import FILE\n";
  if (plainSecrets)
    e.Out += "# The access strings stand here in clear text: keep this file private.\n";
  TKeyStore reg;
  ExportKey(reg, path, e);
  return e.Out;
}

std::vector<TTextSection> ParseSettingsText(const std::string& text) {
  std::vector<TTextSection> sections;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(start, end - start);
    start = end + 1;
    if (!content.empty() && content.back() == '\r') content.pop_back();
    TLineReader line(content, number);
    line.SkipBlanks();
    if (line.AtEnd() || line.Peek() == '#' || line.Peek() == ';') continue;
    if (line.Peek() == '[') {
      const std::size_t open = content.find('['), close = content.rfind(']');
      if (close == std::string::npos || close < open)
        line.Fail("A section needs its closing \"]\".");
      for (std::size_t i = close + 1; i < content.size(); ++i)
        if (!IsBlank(content[i])) line.Fail("Nothing may follow the \"]\" of a section.");
      std::string inner = content.substr(open + 1, close - open - 1);
      TLineReader path(inner, number);
      const std::string p = path.Rest();
      if (p.empty() || p[0] != '\\')
        line.Fail("A section names a key from the top, beginning with \"\\\".");
      sections.push_back({StorePath(p), {}});
      continue;
    }
    if (sections.empty()) line.Fail("A value needs a [key] section above it.");
    const std::string name = line.Word();
    const std::string type = line.Word();
    if (type.empty()) line.Fail("A value line reads NAME TYPE = DATA.");
    line.Expect('=', "after the type");
    sections.back().Values.push_back(MakeValue(line, name, type, line.Rest()));
    sections.back().Values.back().Line = number;
  }
  return sections;
}

std::vector<std::string> ImportSettingsText(const std::vector<TTextSection>& sections) {
  // Protected forms first: the key file is made outside the store's transaction.
  std::vector<std::string> warnings;
  std::vector<TTextSection> ready;
  for (const TTextSection& s : sections) {
    ready.push_back({s.Path, {}});
    for (TTextValue v : s.Values) {
      if (IsAccessString(s.Path, v) && IsProtectedSecret(v.Data)) {
        if (!TryUnprotectSecret(v.Data)) {
          warnings.push_back((v.Line > 0 ? "line " + std::to_string(v.Line) + ": " : "") +
                             "The access string of the MOD \"" + ProfileName(s.Path) +
                             "\" is protected with another store's key and cannot be opened "
                             "here; it was not imported (export it with --plain-secrets where "
                             "it was made).");
          continue;
        }
      } else if (v.Type == "secret" || IsAccessString(s.Path, v)) {
        // An access string in clear text is stored only in protected form.
        v.Type = "string";
        v.Data = ProtectSecret(v.Data);
      }
      ready.back().Values.push_back(std::move(v));
    }
  }
  TKeyStore reg;
  reg.Transaction([&] {
    bool underRoot = false;
    for (const TTextSection& s : ready) {
      reg.OpenKey(s.Path);
      for (const TTextValue& v : s.Values) WriteValue(reg, v);
      underRoot = underRoot || UnderRoot(s.Path);
    }
    if (underRoot) EnsureVersionIn(reg);
  });
  reg.Checkpoint();
  return warnings;
}

std::string ResolveKeyPath(const std::string& given) {
  std::string key = given;
  for (char& c : key)
    if (c == '/') c = '\\';
  if (!key.empty() && key[0] == '\\') return StorePath(key);
  if (key.empty() || key == ".") return kRootKey;
  return StorePath(std::string(kRootKey) + "\\" + key);
}

void SetSettingsValue(const std::string& key, const std::string& name, const std::string& type,
                      const std::string& data) {
  const TLineReader commandLine(type, 0);
  ImportSettingsText({{ResolveKeyPath(key), {MakeValue(commandLine, name, type, data)}}});
}

std::string GetSettingsValue(const std::string& key, const std::string& name) {
  const std::string path = ResolveKeyPath(key);
  TKeyStore reg;
  if (!reg.OpenKey(path, false)) throw EBrindlecastError("There is no key \"" + path + "\".");
  const TValueType type = reg.ValueType(name);
  if (type == TValueType::None)
    throw EBrindlecastError("The key \"" + path + "\" has no value \"" + name + "\".");
  return type == TValueType::Integer ? std::to_string(reg.ReadInteger(name)) : reg.ReadString(name);
}

const char* SettingsTextFormatHelp() {
  return R"(The text of export and import:
  # a comment (also ";"), blank lines are ignored
  [\Software\Velmarch\quorrad-client\MOD\valve]     a key, from the top of the store
  HostName string = 127.0.0.1                       a value: NAME TYPE = DATA
  SavePassword integer = 1
Types: string, expand (a string to be expanded), integer (32 bits: decimal, or hexadecimal
after 0x), boolean (true/false, yes/no, 1/0; stored as an integer), secret (DATA is an
access string in clear; it is stored in protected form). Export writes only string, expand
and integer; access strings (the Auth of a MOD profile) appear only in protected form, also
one that the store holds as plain text, unless --plain-secrets asks for them in clear (as
secret). The protected form opens only with the key of the store that made it: import stores
an access string in clear in protected form, and leaves out one protected with another
store's key, with a warning naming its line and MOD.
A name or DATA that has blanks at its ends, quotes or other than printable ASCII is written
in double quotes with the escapes \" \\ \n \r \t and \xHH; an empty string is "".
Import replaces the values it names and leaves all others; it checks the whole file first
and writes it in one transaction, so a bad line (reported with its number) changes nothing.
Writes under the root key also write Version when the tree has none, so that the console
loads them at its next start.
)";
}
