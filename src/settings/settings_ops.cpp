// The load and save steps of the start-up, save-all and close sequences. Each takes its own
// handle on the store and releases it before it returns.
#include "settings/settings_ops.h"

#include <cstdlib>

#include "core/ascii.h"
#include "settings/key_store.h"

namespace {
const std::string kRoot = kRootKey;
const std::string kModKey = kRoot + "\\MOD";
const std::string kLcdKey = kRoot + "\\LCD";
const std::string kFontKey = kRoot + "\\Font";
const std::string kStyleKey = kFontKey + "\\Style";
// Where a tree of another layout goes: a sibling of the root key.
const std::string kAsideParent = "\\Software\\Velmarch";
const std::string kAsideBase = "quorrad-client (set aside, ";

constexpr std::int32_t kDefaultWidth = 596;
constexpr std::int32_t kDefaultHeight = 590;

using core::SameText;

// Windows' MulDiv: a * b / c rounded to the nearest integer, halves away from zero.
std::int32_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const std::int64_t p = a * b;
  std::int64_t q = p / c;
  const std::int64_t r = p % c;
  if (2 * std::llabs(r) >= std::llabs(c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  return static_cast<std::int32_t>(q);
}

// A stored ppi of 0 or less would divide by zero; the screen's usual 96 stands in for it.
std::int32_t UsablePpi(std::int32_t ppi) { return ppi > 0 ? ppi : 96; }

void EnsureVersionOn(TKeyStore& reg) {
  reg.OpenKey(kRoot);
  if (!reg.ValueExists("Version")) reg.WriteString("Version", kSettingsVersion);
}

// Whether a tree holds anything worth keeping: a value anywhere, or a key other than the empty
// ones that the loaders create on a first run (the root and its LCD key).
bool HoldsSomething(TKeyStore& reg, const std::string& path, bool isRoot) {
  if (!reg.OpenKey(path, false)) return false;
  if (!reg.GetValueNames().empty()) return true;
  for (const std::string& child : reg.GetKeyNames()) {
    if (!isRoot || !SameText(child, "LCD")) return true;
    if (HoldsSomething(reg, path + "\\" + child, false)) return true;
  }
  return false;
}

// A version text as part of a key name: no separators, no control characters, not too long.
std::string NamePart(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    out += (c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  return out;
}

std::string UniqueAsideKey(TKeyStore& reg, const std::string& label) {
  const std::string base = kAsideParent + "\\" + kAsideBase + label;
  std::string key = base + ")";
  for (int n = 2; reg.KeyExists(key); ++n) key = base + ", " + std::to_string(n) + ")";
  return key;
}

struct TLcdValue {
  const char* Name;
  std::int32_t TConfig::*Field;
  std::int32_t Default;
};
constexpr TLcdValue kLcdValues[] = {{"Border", &TConfig::Border, 0},
                                    {"BackGround", &TConfig::BackGround, 0},
                                    {"PixelOn", &TConfig::PixelOn, 0xFFFF00},
                                    {"PixelOff", &TConfig::PixelOff, 0x808080}};
}  // namespace

std::int32_t TFontSettings::Size() const { return -MulDiv(Height, 72, UsablePpi(ppi)); }

void TFontSettings::SetSize(std::int32_t points) { Height = -MulDiv(points, UsablePpi(ppi), 72); }

bool CheckVersion() {
  TKeyStore reg;
  if (!reg.KeyExists(kRoot)) return false;
  reg.OpenKey(kRoot);
  std::string label;
  const std::string type = reg.ValueType("Version");
  if (type == "string" || type == "expand") {
    const std::string version = reg.ReadString("Version");
    if (SameText(version, kSettingsVersion)) return true;
    label = version.empty() ? "empty version" : "version " + NamePart(version);
  } else {
    label = type.empty() ? "no version" : "unreadable version";
  }
  // Another layout: none of it is loaded. What it holds is kept under a name that says why.
  if (!HoldsSomething(reg, kRoot, true)) return false;
  if (reg.ReadOnly()) {
    TKeyStore::AddStartupNotice("The settings in \"" + kRoot + "\" are of another layout (" +
                                label + ") and are not loaded.");
    return false;
  }
  const std::string aside = UniqueAsideKey(reg, label);
  reg.CloseKey();
  reg.MoveKey(kRoot, aside);
  TKeyStore::AddStartupNotice("The settings in \"" + kRoot + "\" are of another layout (" + label +
                              "). They were set aside as \"" + aside +
                              "\" and the console starts with empty settings.");
  return false;
}

void WriteVersion() {
  TKeyStore reg;
  reg.OpenKey(kRoot);
  reg.WriteString("Version", kSettingsVersion);
}

void EnsureVersion() {
  TKeyStore reg;
  reg.Transaction([&] { EnsureVersionOn(reg); });
}

void LoadDns(TConfig& config) {
  TKeyStore reg;
  if (!reg.OpenKey(kRoot)) return;
  config.Dns = reg.ValueExists("Dns") ? reg.ReadString("Dns") : std::string();
}

void SaveDns(const TConfig& config) {
  TKeyStore reg;
  reg.OpenKey(kRoot);
  // An emptied name server is not written: the stored one returns at the next start.
  if (!config.Dns.empty()) reg.WriteString("Dns", config.Dns);
}

bool LoadModSettings(TModSettings& mods) {
  mods.clear();
  TKeyStore reg;
  if (!reg.KeyExists(kRoot)) return true;
  reg.OpenKey(kRoot);
  if (!reg.HasSubKeys() || !reg.KeyExists(kModKey)) return true;
  reg.OpenKey(kModKey);
  if (!reg.HasSubKeys()) return true;
  const std::vector<std::string> names = reg.GetKeyNames();
  reg.CloseKey();
  mods.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    TSettings& m = mods[i];
    reg.OpenKey(kModKey + "\\" + names[i]);
    m.ModName = names[i];
    m.HostName = reg.ReadString("HostName");
    m.PortName = reg.ReadString("PortName");
    m.Auth = UnprotectSecret(reg.ReadString("Auth"));
    // Always written with the others; a profile key without it stores no access string.
    m.SavePassword = reg.ValueExists("SavePassword") && reg.ReadBool("SavePassword");
    reg.CloseKey();
  }
  return false;
}

void SaveModSettings(const TModSettings& mods) {
  for (const TSettings& m : mods) {
    const std::string problem = KeyNameProblem(m.ModName);
    if (!problem.empty())
      throw EKeyStoreError("The MOD \"" + m.ModName + "\" cannot be stored. " + problem);
  }
  // Protect first: the key file is made outside the store's transaction.
  std::vector<std::string> auths;
  for (const TSettings& m : mods) auths.push_back(ProtectSecret(m.Auth));
  TKeyStore reg;
  reg.Transaction([&] {
    if (!reg.KeyExists(kModKey)) reg.CreateKey(kModKey);
    for (std::size_t i = 0; i < mods.size(); ++i) {
      reg.OpenKey(kModKey + "\\" + mods[i].ModName);
      reg.WriteString("HostName", mods[i].HostName);
      reg.WriteString("PortName", mods[i].PortName);
      reg.WriteString("Auth", auths[i]);
      reg.WriteBool("SavePassword", mods[i].SavePassword);
      reg.CloseKey();
    }
  });
  // A clear access string that the protected form replaced must not linger in the file.
  reg.Checkpoint();
}

int LoadLastMod(int modListCount) {
  TKeyStore reg;
  if (!reg.OpenKey(kRoot)) return -1;
  if (reg.ValueExists("LastMOD")) return reg.ReadInteger("LastMOD");
  return modListCount == 0 ? -1 : 0;
}

void SaveLastMod(int selectedIndex) {
  TKeyStore reg;
  reg.Transaction([&] {
    EnsureVersionOn(reg);
    reg.WriteInteger("LastMOD", selectedIndex);
  });
}

bool LoadLcdColors(TConfig& config) {
  TKeyStore reg;
  if (!reg.OpenKey(kLcdKey)) {
    for (const TLcdValue& v : kLcdValues) config.*v.Field = v.Default;
    return true;
  }
  bool missing = false;
  for (const TLcdValue& v : kLcdValues) {
    if (reg.ValueExists(v.Name)) {
      config.*v.Field = reg.ReadInteger(v.Name);
    } else {
      config.*v.Field = v.Default;
      missing = true;
    }
  }
  return missing;
}

void SaveLcdColors(const TConfig& config) {
  TKeyStore reg;
  reg.Transaction([&] {
    reg.OpenKey(kLcdKey);
    for (const TLcdValue& v : kLcdValues) reg.WriteInteger(v.Name, config.*v.Field);
  });
}

void LoadWindowSize(TConfig& config) {
  TKeyStore reg;
  if (!reg.OpenKey(kRoot)) {
    config.WindowWidth = kDefaultWidth;
    config.WindowHeight = kDefaultHeight;
    return;
  }
  config.WindowWidth =
      reg.ValueExists("WindowWidth") ? reg.ReadInteger("WindowWidth") : kDefaultWidth;
  config.WindowHeight =
      reg.ValueExists("WindowHeight") ? reg.ReadInteger("WindowHeight") : kDefaultHeight;
}

void SaveWindowSize(int width, int height) {
  TKeyStore reg;
  reg.Transaction([&] {
    EnsureVersionOn(reg);
    reg.WriteInteger("WindowWidth", width);
    reg.WriteInteger("WindowHeight", height);
  });
}

bool LoadFont(TFontSettings& font) {
  TKeyStore reg;
  if (!reg.KeyExists(kFontKey)) return false;
  reg.OpenKey(kFontKey);
  if (reg.ValueExists("Name")) font.Name = reg.ReadString("Name");
  struct {
    const char* Name;
    std::int32_t TFontSettings::*Field;
  } const numbers[] = {{"CharSet", &TFontSettings::CharSet},
                       {"Color", &TFontSettings::Color},
                       {"Height", &TFontSettings::Height},
                       {"Pitch", &TFontSettings::Pitch},
                       {"ppi", &TFontSettings::ppi}};
  for (const auto& n : numbers)
    if (reg.ValueExists(n.Name)) font.*n.Field = reg.ReadInteger(n.Name);
  // Last, so that a stored size decides the height.
  if (reg.ValueExists("Size")) font.SetSize(reg.ReadInteger("Size"));
  reg.CloseKey();
  if (reg.KeyExists(kStyleKey)) {
    reg.OpenKey(kStyleKey);
    auto flag = [&](const char* name) { return reg.ValueExists(name) && reg.ReadBool(name); };
    font.fsBold = flag("fsBold");
    font.fsItalic = flag("fsItalic");
    font.fsUnderline = flag("fsUnderline");
    font.fsStrikeOut = flag("fsStrikeOut");
  }
  return true;
}

void SaveFont(const TFontSettings& font) {
  TKeyStore reg;
  if (!reg.KeyExists(kRoot)) return;
  reg.Transaction([&] {
    reg.OpenKey(kFontKey);
    reg.WriteInteger("CharSet", font.CharSet);
    reg.WriteInteger("Color", font.Color);
    reg.WriteInteger("Height", font.Height);
    reg.WriteString("Name", font.Name);
    reg.WriteInteger("Pitch", font.Pitch);
    reg.WriteInteger("ppi", font.ppi);
    reg.WriteInteger("Size", font.Size());
    reg.OpenKey(kStyleKey);
    reg.WriteBool("fsBold", font.fsBold);
    reg.WriteBool("fsItalic", font.fsItalic);
    reg.WriteBool("fsUnderline", font.fsUnderline);
    reg.WriteBool("fsStrikeOut", font.fsStrikeOut);
  });
}

std::string KeyNameProblem(const std::string& name) {
  if (name.empty()) return "A name may not be empty.";
  if (name.find('\\') != std::string::npos) return "A name may not contain \"\\\".";
  return {};
}
