// SPDX-License-Identifier: GPL-3.0-or-later
// The load and save steps of the start-up, save-all and close sequences. Each takes its own
// handle on the store and releases it before it returns.
#include "settings/settings_ops.h"

#include <pwd.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/ascii.h"
#include "settings/key_store.h"

namespace {
const std::string kRoot = kRootKey;
const std::string kModKey = kRoot + "\\MOD";
const std::string kLcdKey = kRoot + "\\LCD";
const std::string kFontKey = kRoot + "\\Font";
const std::string kStyleKey = kFontKey + "\\Style";
const std::string kAlertsKey = kRoot + "\\Alerts";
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

// One stored value of a group: its name in the store, the member that holds it in memory
// and the value that a missing one takes.
template <class TOwner, class T, class TDefault = T>
struct TStoredValue {
  const char* Name;
  T TOwner::*Field;
  TDefault Default;
};
template <class TOwner>
using TNumberValue = TStoredValue<TOwner, std::int32_t>;
template <class TOwner>
using TFlagValue = TStoredValue<TOwner, bool>;
template <class TOwner>
using TTextValue = TStoredValue<TOwner, std::string, const char*>;

std::int32_t Read(TKeyStore& reg, const char* name, std::int32_t missing) {
  return reg.ValueExists(name) ? reg.ReadInteger(name) : missing;
}
bool Read(TKeyStore& reg, const char* name, bool missing) {
  return reg.ValueExists(name) ? reg.ReadBool(name) : missing;
}
std::string Read(TKeyStore& reg, const char* name, const std::string& missing) {
  return reg.ValueExists(name) ? reg.ReadString(name) : missing;
}
// A text default: never taken for a flag's.
std::string Read(TKeyStore& reg, const char* name, const char* missing) {
  return Read(reg, name, std::string(missing));
}
void Write(TKeyStore& reg, const char* name, std::int32_t value) { reg.WriteInteger(name, value); }
void Write(TKeyStore& reg, const char* name, bool value) { reg.WriteBool(name, value); }
void Write(TKeyStore& reg, const char* name, const std::string& value) {
  reg.WriteString(name, value);
}

// Reads every value of the table from the open key into owner, a missing one as its
// default; returns how many were missing.
template <class TOwner, class T, class TDefault, std::size_t N>
int LoadValues(TKeyStore& reg, TOwner& owner,
               const TStoredValue<TOwner, T, TDefault> (&values)[N]) {
  int missing = 0;
  for (const auto& v : values) {
    if (!reg.ValueExists(v.Name)) ++missing;
    owner.*v.Field = Read(reg, v.Name, v.Default);
  }
  return missing;
}
// As LoadValues, but a missing value leaves its member as it was.
template <class TOwner, class T, class TDefault, std::size_t N>
void LoadStoredValues(TKeyStore& reg, TOwner& owner,
                      const TStoredValue<TOwner, T, TDefault> (&values)[N]) {
  for (const auto& v : values) owner.*v.Field = Read(reg, v.Name, T(owner.*v.Field));
}
template <class TOwner, class T, class TDefault, std::size_t N>
void SetDefaults(TOwner& owner, const TStoredValue<TOwner, T, TDefault> (&values)[N]) {
  for (const auto& v : values) owner.*v.Field = v.Default;
}
template <class TOwner, class T, class TDefault, std::size_t N>
void SaveValues(TKeyStore& reg, const TOwner& owner,
                const TStoredValue<TOwner, T, TDefault> (&values)[N]) {
  for (const auto& v : values) Write(reg, v.Name, owner.*v.Field);
}

// The groups: root values, LCD colours, a MOD profile (its access string is protected
// apart), the font and its style.
const TTextValue<TConfig> kDnsValues[] = {{"Dns", &TConfig::Dns, ""}};
const TNumberValue<TConfig> kWindowValues[] = {
    {"WindowWidth", &TConfig::WindowWidth, kDefaultWidth},
    {"WindowHeight", &TConfig::WindowHeight, kDefaultHeight}};
const TNumberValue<TConfig> kLcdValues[] = {{"Border", &TConfig::Border, 0},
                                            {"BackGround", &TConfig::BackGround, 0},
                                            {"PixelOn", &TConfig::PixelOn, 0xFFFF00},
                                            {"PixelOff", &TConfig::PixelOff, 0x808080}};
const TTextValue<TSettings> kProfileTexts[] = {{"HostName", &TSettings::HostName, ""},
                                               {"PortName", &TSettings::PortName, ""}};
// Always written with the others; a profile key without it stores no access string.
const TFlagValue<TSettings> kProfileFlags[] = {
    {"SavePassword", &TSettings::SavePassword, false},
    {"KeepReconnecting", &TSettings::KeepReconnecting, false}};
// A font value that is not stored leaves the font as it was.
const TTextValue<TFontSettings> kFontTexts[] = {{"Name", &TFontSettings::Name, ""}};
const TNumberValue<TFontSettings> kFontNumbers[] = {{"CharSet", &TFontSettings::CharSet, 0},
                                                    {"Color", &TFontSettings::Color, 0},
                                                    {"Height", &TFontSettings::Height, 0},
                                                    {"Pitch", &TFontSettings::Pitch, 0},
                                                    {"ppi", &TFontSettings::ppi, 0}};
const TFlagValue<TFontSettings> kFontStyle[] = {
    {"fsBold", &TFontSettings::fsBold, false},
    {"fsItalic", &TFontSettings::fsItalic, false},
    {"fsUnderline", &TFontSettings::fsUnderline, false},
    {"fsStrikeOut", &TFontSettings::fsStrikeOut, false}};
}  // namespace

std::int32_t TFontSettings::Size() const { return -MulDiv(Height, 72, UsablePpi(ppi)); }

void TFontSettings::SetSize(std::int32_t points) { Height = -MulDiv(points, UsablePpi(ppi), 72); }

bool CheckVersion() {
  TKeyStore reg;
  if (!reg.KeyExists(kRoot)) return false;
  reg.OpenKey(kRoot);
  std::string label;
  const TValueType type = reg.ValueType("Version");
  if (type == TValueType::String || type == TValueType::Expand) {
    const std::string version = reg.ReadString("Version");
    if (SameText(version, kSettingsVersion)) return true;
    label = version.empty() ? "empty version" : "version " + NamePart(version);
  } else {
    label = type == TValueType::None ? "no version" : "unreadable version";
  }
  // Another layout: none of it is loaded. What it holds is kept under a name that says why.
  if (!HoldsSomething(reg, kRoot, true)) return false;
  if (reg.ReadOnly()) {
    // It cannot be moved: it is left as it is, and for this run the store is as empty as a
    // first run's (and cannot be written, so nothing is saved over it either).
    reg.IgnoreTree(kRoot);
    TKeyStore::AddStartupNotice("The settings in \"" + kRoot + "\" are of another layout (" +
                                label +
                                ") and are not loaded; the console starts with empty "
                                "settings.");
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
  LoadValues(reg, config, kDnsValues);
}

void SaveDns(const TConfig& config) {
  TKeyStore reg;
  reg.OpenKey(kRoot);
  // An emptied name server is not written: the stored one returns at the next start.
  if (!config.Dns.empty()) SaveValues(reg, config, kDnsValues);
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
    LoadValues(reg, m, kProfileTexts);
    const std::string stored = reg.ReadString("Auth");
    if (std::optional<std::string> auth = TryUnprotectSecret(stored))
      m.Auth = std::move(*auth);
    else
      m.UnopenedAuth = stored;
    LoadValues(reg, m, kProfileFlags);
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
  // One that could not be opened stays as it is stored, so that the key that protected it
  // still opens it, until the profile has an access string again.
  for (const TSettings& m : mods)
    auths.push_back(m.Auth.empty() && !m.UnopenedAuth.empty() ? m.UnopenedAuth
                                                              : ProtectSecret(m.Auth));
  TKeyStore reg;
  reg.Transaction([&] {
    if (!reg.KeyExists(kModKey)) reg.CreateKey(kModKey);
    for (std::size_t i = 0; i < mods.size(); ++i) {
      reg.OpenKey(kModKey + "\\" + mods[i].ModName);
      SaveValues(reg, mods[i], kProfileTexts);
      reg.WriteString("Auth", auths[i]);
      SaveValues(reg, mods[i], kProfileFlags);
      reg.CloseKey();
    }
  });
  // A clear access string that the protected form replaced must not linger in the file.
  reg.Checkpoint();
}

std::string UnopenedAuthText(const std::string& modName) {
  return "The access string of the MOD \"" + modName +
         "\" cannot be opened: the key that protected it is not this store's key. Type the "
         "access string to connect; Options > Setup stores it again.";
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

int LoadHistoryDays() {
  TKeyStore reg;
  if (!reg.OpenKey(kRoot, false) || !reg.ValueExists("HistoryDays")) return kHistoryDaysDefault;
  const int days = reg.ReadInteger("HistoryDays");
  return days >= 1 ? days : kHistoryDaysDefault;
}

void SaveHistoryDays(int days) {
  TKeyStore reg;
  reg.Transaction([&] {
    EnsureVersionOn(reg);
    reg.WriteInteger("HistoryDays", days);
  });
}

std::string DefaultOperatorName() {
  std::string login;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) login = pw->pw_name;
  if (login.empty()) login = std::to_string(::geteuid());
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) return login;
  return login + "@" + host;
}

TTeamSettings LoadTeamSettings() {
  TTeamSettings team;
  TKeyStore reg;
  if (reg.OpenKey(kRoot, false)) {
    if (reg.ValueExists("TeamConnInfo")) team.ConnInfo = reg.ReadString("TeamConnInfo");
    if (reg.ValueExists("TeamOperator")) team.Operator = reg.ReadString("TeamOperator");
  }
  if (team.Operator.empty()) team.Operator = DefaultOperatorName();
  return team;
}

void SaveTeamSettings(const TTeamSettings& team) {
  TKeyStore reg;
  reg.Transaction([&] {
    EnsureVersionOn(reg);
    reg.WriteString("TeamConnInfo", team.ConnInfo);
    reg.WriteString("TeamOperator", team.Operator);
  });
}

bool LoadServersKeepWatching() {
  TKeyStore reg;
  return reg.OpenKey(kRoot, false) && reg.ValueExists("ServersKeepWatching") &&
         reg.ReadBool("ServersKeepWatching");
}

void SaveServersKeepWatching(bool on) {
  TKeyStore reg;
  reg.Transaction([&] {
    EnsureVersionOn(reg);
    reg.WriteBool("ServersKeepWatching", on);
  });
}

THistoryViewLayout LoadHistoryViewLayout(const std::string& table) {
  THistoryViewLayout layout;
  TKeyStore reg;
  if (!reg.OpenKey(kRoot, false)) return layout;
  const std::string widths = "History" + table + "Widths", sort = "History" + table + "Sort";
  if (reg.ValueExists(widths)) {
    for (const QString& item : QString::fromLatin1(reg.ReadString(widths).c_str()).split(',')) {
      bool columnOk = false, widthOk = false;
      const int column = item.section(':', 0, 0).toInt(&columnOk);
      const int width = item.section(':', 1, 1).toInt(&widthOk);
      if (columnOk && widthOk && column >= 0 && width > 0) layout.Widths[column] = width;
    }
  }
  if (reg.ValueExists(sort)) {
    const QStringList parts = QString::fromLatin1(reg.ReadString(sort).c_str()).split(' ');
    bool ok = false;
    const int column = parts.value(0).toInt(&ok);
    if (ok && column >= 0) {
      layout.SortColumn = column;
      layout.Ascending = parts.value(1) == "asc";
    }
  }
  return layout;
}

void SaveHistoryViewLayout(const std::string& table, const THistoryViewLayout& layout) {
  std::string widths;
  for (const auto& [column, width] : layout.Widths)
    widths += (widths.empty() ? "" : ",") + std::to_string(column) + ":" + std::to_string(width);
  TKeyStore reg;
  reg.Transaction([&] {
    EnsureVersionOn(reg);
    reg.WriteString("History" + table + "Widths", widths);
    if (layout.SortColumn >= 0)
      reg.WriteString("History" + table + "Sort",
                      std::to_string(layout.SortColumn) + (layout.Ascending ? " asc" : " desc"));
  });
}

bool LoadLcdColors(TConfig& config) {
  TKeyStore reg;
  if (!reg.OpenKey(kLcdKey)) {
    SetDefaults(config, kLcdValues);
    return true;
  }
  return LoadValues(reg, config, kLcdValues) > 0;
}

void SaveLcdColors(const TConfig& config) {
  TKeyStore reg;
  reg.Transaction([&] {
    reg.OpenKey(kLcdKey);
    SaveValues(reg, config, kLcdValues);
  });
}

void LoadWindowSize(TConfig& config) {
  TKeyStore reg;
  if (!reg.OpenKey(kRoot)) {
    SetDefaults(config, kWindowValues);
    return;
  }
  LoadValues(reg, config, kWindowValues);
}

void SaveWindowSize(int width, int height) {
  TKeyStore reg;
  reg.Transaction([&] {
    EnsureVersionOn(reg);
    TConfig size;
    size.WindowWidth = width;
    size.WindowHeight = height;
    SaveValues(reg, size, kWindowValues);
  });
}

bool LoadFont(TFontSettings& font) {
  TKeyStore reg;
  if (!reg.KeyExists(kFontKey)) return false;
  reg.OpenKey(kFontKey);
  LoadStoredValues(reg, font, kFontTexts);
  LoadStoredValues(reg, font, kFontNumbers);
  // Last, so that a stored size decides the height.
  if (reg.ValueExists("Size")) font.SetSize(reg.ReadInteger("Size"));
  reg.CloseKey();
  if (reg.KeyExists(kStyleKey)) {
    reg.OpenKey(kStyleKey);
    LoadValues(reg, font, kFontStyle);
  }
  return true;
}

void SaveFont(const TFontSettings& font) {
  TKeyStore reg;
  if (!reg.KeyExists(kRoot)) return;
  reg.Transaction([&] {
    reg.OpenKey(kFontKey);
    SaveValues(reg, font, kFontNumbers);
    SaveValues(reg, font, kFontTexts);
    // Size is the height in points, kept beside it for the reader's sake.
    reg.WriteInteger("Size", font.Size());
    reg.OpenKey(kStyleKey);
    SaveValues(reg, font, kFontStyle);
  });
}

void LoadAlerts(TAlerts& alerts) {
  alerts.clear();
  TKeyStore reg;
  if (!reg.KeyExists(kAlertsKey)) return;
  reg.OpenKey(kAlertsKey);
  const std::vector<std::string> names = reg.GetKeyNames();
  reg.CloseKey();
  for (const std::string& name : names) {
    reg.OpenKey(kAlertsKey + "\\" + name);
    TAlert a;
    a.Text = reg.ReadString("Text");
    if (reg.ValueExists("Color")) a.Color = reg.ReadInteger("Color");
    a.Notify = reg.ValueExists("Notify") && reg.ReadBool("Notify");
    reg.CloseKey();
    if (!a.Text.empty()) alerts.push_back(a);
  }
}

void SaveAlerts(const TAlerts& alerts) {
  TKeyStore reg;
  reg.Transaction([&] {
    // Saved on their own from Options > Alerts...: loaded at the next start like the rest.
    EnsureVersionOn(reg);
    reg.DeleteKey(kAlertsKey);
    // A store without alerts has no Alerts key.
    if (std::all_of(alerts.begin(), alerts.end(), [](const TAlert& a) { return a.Text.empty(); }))
      return;
    reg.CreateKey(kAlertsKey);
    // The texts may hold anything, "\\" too: the sub-keys are numbered, padded so that
    // their order by name is the list's order.
    int n = 0;
    for (const TAlert& a : alerts) {
      if (a.Text.empty()) continue;
      char name[16];
      std::snprintf(name, sizeof name, "%04d", ++n);
      reg.OpenKey(kAlertsKey + "\\" + name);
      reg.WriteString("Text", a.Text);
      reg.WriteInteger("Color", a.Color);
      reg.WriteBool("Notify", a.Notify);
      reg.CloseKey();
    }
  });
}

std::string KeyNameProblem(const std::string& name) {
  if (name.empty()) return "A name may not be empty.";
  if (name.find('\\') != std::string::npos) return "A name may not contain \"\\\".";
  return {};
}
