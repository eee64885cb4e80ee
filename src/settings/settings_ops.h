// SPDX-License-Identifier: GPL-3.0-or-later
// The settings in memory and the load and save operations of the start-up, save-all and
// close sequences, as plain functions: the values they need from the window come in as
// arguments, so each can be called and tested without one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Colours are 0x00BBGGRR; kClNone means no colour; 0x80000000 + index names a system colour.
inline constexpr std::int32_t kClNone = 0x1FFFFFFF;
inline constexpr std::int32_t kClWindowText = static_cast<std::int32_t>(0x80000008u);
inline constexpr const char* kSettingsVersion = "0.89";

struct TConfig {
  std::string Dns;
  std::int32_t Border = 0;
  std::int32_t BackGround = 0;
  std::int32_t PixelOn = 0;
  std::int32_t PixelOff = 0;
  std::int32_t WindowWidth = 0;
  std::int32_t WindowHeight = 0;
  bool operator==(const TConfig&) const = default;
};

// One MOD profile.
struct TSettings {
  std::string Auth;
  std::string HostName;
  std::string PortName;
  std::string ModName;
  bool SavePassword = false;
  // The stored form of an access string that could not be opened (the key that protected it
  // is not this store's); empty when there was none. Auth is then empty, and the stored form
  // is written back as it was until the profile is given an access string.
  std::string UnopenedAuth;
  // Beyond the single automatic reconnection: try again and again, ever later (value
  // KeepReconnecting of the profile; off when missing).
  bool KeepReconnecting = false;
  bool operator==(const TSettings&) const = default;
};

// What the operator is told when a profile's stored access string cannot be opened: which
// profile, and why.
std::string UnopenedAuthText(const std::string& modName);
using TModSettings = std::vector<TSettings>;

// The stored form of a font of the text log and player list.
struct TFontSettings {
  std::string Name = "MS Sans Serif";
  std::int32_t CharSet = 1;
  std::int32_t Color = kClWindowText;
  std::int32_t Height = -11;
  std::int32_t Pitch = 0;
  std::int32_t ppi = 96;
  bool fsBold = false, fsItalic = false, fsUnderline = false, fsStrikeOut = false;
  // Size and height are two views of one measure.
  std::int32_t Size() const;          // -(Height * 72 / ppi), rounded
  void SetSize(std::int32_t points);  // Height := -(points * ppi / 72), rounded
  bool operator==(const TFontSettings&) const = default;
};

// Version check: true when the tree under the root is of this layout. A tree whose Version
// is missing or differs is set aside under a sibling key (never deleted) and the start goes
// on as on an empty store. Where the store cannot be written, the tree stays where it is and
// reads as missing for the rest of the run.
bool CheckVersion();
void WriteVersion();

void LoadDns(TConfig& config);
void SaveDns(const TConfig& config);

// Fills mods from the store; true when no profile was found.
bool LoadModSettings(TModSettings& mods);
// Writes every profile; access strings only in protected form.
void SaveModSettings(const TModSettings& mods);
// The stored LastMOD, else -1 when modListCount is 0 and 0 otherwise.
int LoadLastMod(int modListCount);
// Also writes Version, so that it is loaded at the next start.
void SaveLastMod(int selectedIndex);

// How many days the history keeps its records (value "HistoryDays"; 365 when missing or
// below 1).
inline constexpr int kHistoryDaysDefault = 365;
int LoadHistoryDays();
void SaveHistoryDays(int days);
// Whether the Servers window's watchers stay on after it closes (value ServersKeepWatching
// of the root; off when missing).
bool LoadServersKeepWatching();
void SaveServersKeepWatching(bool on);

// Where the team keeps its shared history (values "TeamConnInfo" and "TeamOperator"): a
// PostgreSQL connection string, empty when the history stays in the console's own file, and
// the operator's name in it, by default his login name and host ("ann@desk"). The password is
// kept apart (settings/core/team_password.h).
struct TTeamSettings {
  std::string ConnInfo;
  std::string Operator;
};
std::string DefaultOperatorName();
TTeamSettings LoadTeamSettings();
void SaveTeamSettings(const TTeamSettings& team);

// What the operator made of a table of the history viewer (values "History<Table>Widths",
// "3:240,5:120", and "History<Table>Sort", "3 asc"): the widths he gave columns and the
// column sorted by (-1: none stored).
struct THistoryViewLayout {
  std::map<int, int> Widths;
  int SortColumn = -1;
  bool Ascending = false;
};
THistoryViewLayout LoadHistoryViewLayout(const std::string& table);
void SaveHistoryViewLayout(const std::string& table, const THistoryViewLayout& layout);

// Fills the four colours; true when any was missing.
bool LoadLcdColors(TConfig& config);
void SaveLcdColors(const TConfig& config);

void LoadWindowSize(TConfig& config);
// Also writes Version.
void SaveWindowSize(int width, int height);

// Fills font from the store, attribute by attribute; returns false when no Font key exists.
bool LoadFont(TFontSettings& font);
void SaveFont(const TFontSettings& font);

// One watched word or phrase of the text log: lines holding it (in any letter case) are drawn
// in its colour, and with Notify the desktop is told when the window is not active.
struct TAlert {
  std::string Text;
  std::int32_t Color = 0x0000FF;  // 0x00BBGGRR
  bool Notify = false;
  bool operator==(const TAlert&) const = default;
};
using TAlerts = std::vector<TAlert>;

// The alerts under the key Alerts, one sub-key each, in list order; none when the key is
// missing. Entries with an empty text are not kept.
void LoadAlerts(TAlerts& alerts);
// Replaces the stored alerts with these, in one transaction; without an alert to keep, the
// key goes. Also writes Version.
void SaveAlerts(const TAlerts& alerts);

// Writes Version when the tree has none yet (writes made outside the save-all sequence).
void EnsureVersion();

// MOD, macro and script names become key names: an empty name or one holding "\" is
// refused. Returns the reason in words, or empty when the name is fine.
std::string KeyNameProblem(const std::string& name);

// Protection of stored access strings.
std::string ProtectSecret(const std::string& clear);
// Plain text (no marker) is taken as it stands; a value that cannot be opened gives "".
std::string UnprotectSecret(const std::string& stored);
bool IsProtectedSecret(const std::string& stored);
// As UnprotectSecret, but nothing when a protected value cannot be opened (another store's
// key, a damaged value), so that an empty access string can be told from a lost one.
std::optional<std::string> TryUnprotectSecret(const std::string& stored);
// The key file beside the store, which keeps the settings key where the desktop's keyring
// cannot (created 0600 at the first protection).
std::string SecretKeyFile();
