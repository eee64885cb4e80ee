// SPDX-License-Identifier: GPL-3.0-or-later
// The settings operations on real store files: the version rule, profiles and their protected
// access strings, LastMOD, the name server, LCD colours, window size and font.
#include <QDir>
#include <QFileInfo>
#include <cctype>
#include <map>

#include "file_permissions.h"
#include "settings/core/store_key.h"
#include "settings/core/team_password.h"
#include "settings/settings_ops.h"
#include "store_fixture.h"

namespace {
TSettings Profile(const std::string& name, const std::string& auth, bool save) {
  return TSettings{auth, "10.0.0." + std::to_string(name.size()), "2701" + std::to_string(save),
                   name, save};
}

// What a start-up loads, in its order.
struct TStart {
  bool layoutOk = false;
  bool noProfile = false;
  bool lcdMissing = false;
  TConfig config;
  TModSettings mods;
};
TStart Start() {
  TStart s;
  s.layoutOk = CheckVersion();
  LoadDns(s.config);
  s.noProfile = LoadModSettings(s.mods);
  s.lcdMissing = LoadLcdColors(s.config);
  LoadWindowSize(s.config);
  return s;
}

std::vector<std::string> SubKeys(const std::string& key) {
  TKeyStore reg;
  if (!reg.OpenKey(key, false)) return {};
  return reg.GetKeyNames();
}
}  // namespace

using SettingsOps = TStoreTest;

TEST_F(SettingsOps, VersionDecidesWhetherTheTreeIsLoaded) {
  struct {
    const char* what;
    const char* version;  // nullptr: no Version value
    bool withProfile;
    bool layoutOk;
    const char* asideKey;  // nullptr: the tree stays where it is
    bool expand;           // Version stored as an expandable string
  } const cases[] = {
      {"this layout", "0.89", true, true, nullptr, false},
      {"this layout as an expandable string", "0.89", true, true, nullptr, true},
      {"a blank after it", "0.89 ", true, false, "quorrad-client (set aside, version 0.89 )",
       false},
      {"another version", "0.90", true, false, "quorrad-client (set aside, version 0.90)", false},
      {"no version, values", nullptr, true, false, "quorrad-client (set aside, no version)", false},
      {"no version, only the loaders' keys", nullptr, false, false, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TKeyStore reg;
      reg.DeleteKey("\\Software");
      reg.CreateKey(Root("LCD"));
      reg.OpenKey(Root());
      if (c.version && c.expand) reg.WriteExpandString("Version", c.version);
      if (c.version && !c.expand) reg.WriteString("Version", c.version);
    }
    if (c.withProfile) SaveModSettings({Profile("valve", "secret", true)});
    const TStart s = Start();
    EXPECT_EQ(s.layoutOk, c.layoutOk);
    EXPECT_EQ(s.noProfile, !c.layoutOk);
    std::vector<std::string> siblings = SubKeys("\\Software\\Velmarch");
    if (c.asideKey) {
      ASSERT_EQ(siblings.size(), 2u);
      EXPECT_EQ(siblings[1], c.asideKey);
      // Kept whole, never deleted.
      EXPECT_EQ(SubKeys("\\Software\\Velmarch\\" + siblings[1] + "\\MOD"),
                std::vector<std::string>{"valve"});
      EXPECT_NE(TKeyStore::TakeStartupNotice().find(siblings[1]), std::string::npos);
    } else {
      EXPECT_EQ(siblings, std::vector<std::string>{"quorrad-client"});
      EXPECT_EQ(TKeyStore::TakeStartupNotice(), "");
    }
  }
}

// Where the store cannot be written, a tree of another layout cannot be set aside: it stays
// as it is and nothing of it is loaded, so the start is a first run that cannot save.
TEST_F(SettingsOps, AnotherLayoutThatCannotBeSetAsideIsNotLoaded) {
  if (!TPermissionsCount::Work()) GTEST_SKIP() << "file permissions cannot be made to count";
  SaveModSettings({Profile("valve", "secret", true)});
  SaveDns(TConfig{"10.0.0.53", 0, 0, 0, 0, 0, 0});
  SaveLcdColors(TConfig{"", 1, 2, 3, 4, 0, 0});
  SaveWindowSize(700, 650);
  SaveLastMod(0);
  SaveFont(TFontSettings{});
  SaveAlerts({{"admin", 0xFF, true}});
  PutString(Root(), "Version", "0.90");
  {
    TPermissionsCount permissions;
    ASSERT_EQ(::chmod(FFolder.c_str(), 0500), 0);
    TKeyStore::SetFolder(FFolder);  // a new start
    const TStart s = Start();
    EXPECT_FALSE(s.layoutOk);
    EXPECT_TRUE(s.noProfile);
    EXPECT_TRUE(s.mods.empty());
    EXPECT_TRUE(s.lcdMissing);
    EXPECT_EQ(s.config.Dns, "");
    EXPECT_EQ(s.config.PixelOn, 0xFFFF00);
    EXPECT_EQ(s.config.WindowWidth, 596);
    EXPECT_EQ(LoadLastMod(0), -1);
    TFontSettings font;
    EXPECT_FALSE(LoadFont(font));
    TAlerts alerts;
    LoadAlerts(alerts);
    EXPECT_TRUE(alerts.empty());
    EXPECT_NE(TKeyStore::TakeStartupNotice().find("are not loaded"), std::string::npos);
    EXPECT_NE(StoreError([] { WriteVersion(); }).find("cannot be saved"), std::string::npos);
    ::chmod(FFolder.c_str(), 0700);
    // Still a first run that cannot save, though the folder may now be written.
    TModSettings mods;
    EXPECT_TRUE(LoadModSettings(mods));
    EXPECT_NE(StoreError([] { SaveLastMod(1); }).find("cannot be saved"), std::string::npos);
  }
  // The next start finds the tree as it was.
  TKeyStore::SetFolder(FFolder);
  {
    TKeyStore reg;
    ASSERT_TRUE(reg.OpenKey(Root(), false));
    EXPECT_EQ(reg.ReadString("Version"), "0.90");
    EXPECT_EQ(reg.ReadInteger("LastMOD"), 0);
  }
  EXPECT_EQ(SubKeys(Root("MOD")), std::vector<std::string>{"valve"});
}

TEST_F(SettingsOps, SetAsideNamesAreUnique) {
  for (int i = 0; i < 3; ++i) {
    PutString(Root(), "Version", "0.5");
    EXPECT_FALSE(CheckVersion());
  }
  EXPECT_EQ(SubKeys("\\Software\\Velmarch"),
            (std::vector<std::string>{"quorrad-client (set aside, version 0.5)",
                                      "quorrad-client (set aside, version 0.5, 2)",
                                      "quorrad-client (set aside, version 0.5, 3)"}));
}

TEST_F(SettingsOps, FirstRunCancelledIsAFirstRunAgain) {
  TStart first = Start();
  EXPECT_FALSE(first.layoutOk);
  EXPECT_TRUE(first.noProfile);
  EXPECT_TRUE(first.lcdMissing);
  EXPECT_TRUE(SubKeys(Root()) == std::vector<std::string>{"LCD"});
  // Setup cancelled; the close writes LastMOD (and with it Version) and the window size.
  SaveLastMod(-1);
  SaveWindowSize(700, 650);

  TStart second = Start();
  EXPECT_TRUE(second.layoutOk);
  EXPECT_TRUE(second.noProfile);
  EXPECT_EQ(LoadLastMod(0), -1);
  EXPECT_EQ(second.config.WindowWidth, 700);
  EXPECT_EQ(second.config.WindowHeight, 650);
}

TEST_F(SettingsOps, EnsureVersionWritesOnlyWhenMissing) {
  EnsureVersion();
  TKeyStore reg;
  reg.OpenKey(Root());
  EXPECT_EQ(reg.ReadString("Version"), "0.89");
  reg.WriteString("Version", "0.89A");
  EnsureVersion();
  EXPECT_EQ(reg.ReadString("Version"), "0.89A");
}

TEST_F(SettingsOps, ProfilesRoundTripWithProtectedAccessStrings) {
  const TModSettings saved = {Profile("valve", "adm1n secret", true), Profile("cstrike", "", true),
                              Profile("dod", "AuthEdit", false),
                              Profile("tfc", std::string("\x01\xff z", 4), false)};
  SaveModSettings(saved);
  TModSettings loaded;
  EXPECT_FALSE(LoadModSettings(loaded));
  // The store's order: by name without regard to case.
  const TModSettings expected = {saved[1], saved[2], saved[3], saved[0]};
  EXPECT_EQ(loaded, expected);
  TKeyStore reg;
  for (const TSettings& m : saved) {
    reg.OpenKey(Root("MOD\\" + m.ModName));
    EXPECT_TRUE(IsProtectedSecret(reg.ReadString("Auth"))) << m.ModName;
  }
}

// An access string protected with a key that is not this store's (the key file lost, or
// another store's): it reads as empty and says so, its stored form is written back as it was,
// so that the key that protected it still opens it, until the profile has a new one.
TEST_F(SettingsOps, AnAccessStringThatCannotBeOpenedIsKeptAsStored) {
  const auto storedAuth = [] {
    TKeyStore reg;
    reg.OpenKey(Root("MOD\\valve"));
    return reg.ReadString("Auth");
  };
  SaveModSettings({Profile("valve", "adm1n secret", true)});
  const QByteArray ownKey = FileBytes(SecretKeyFile());
  const std::string stored = storedAuth();
  const struct {
    const char* Title;
    std::function<void()> LoseKey;
  } cases[] = {
      {"another store's key", [] { WriteFileBytes(SecretKeyFile(), QByteArray(32, 'k')); }},
      {"no key file", [] { QFile::remove(QString::fromStdString(SecretKeyFile())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    c.LoseKey();
    TModSettings mods;
    ASSERT_FALSE(LoadModSettings(mods));
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0].Auth, "");
    EXPECT_EQ(mods[0].UnopenedAuth, stored);
    mods[0].HostName = "changed";
    SaveModSettings(mods);
    EXPECT_EQ(storedAuth(), stored);
    WriteFileBytes(SecretKeyFile(), ownKey);
    ASSERT_FALSE(LoadModSettings(mods));
    EXPECT_EQ(mods[0].Auth, "adm1n secret");
    EXPECT_EQ(mods[0].UnopenedAuth, "");
    EXPECT_EQ(mods[0].HostName, "changed");
  }
  // Given an access string again, the profile stores it under the key of the store.
  WriteFileBytes(SecretKeyFile(), QByteArray(32, 'k'));
  TModSettings mods;
  ASSERT_FALSE(LoadModSettings(mods));
  mods[0].Auth = "new secret";
  SaveModSettings(mods);
  ASSERT_FALSE(LoadModSettings(mods));
  EXPECT_EQ(mods[0].Auth, "new secret");
  EXPECT_EQ(mods[0].UnopenedAuth, "");
  const std::string text = UnopenedAuthText("valve");
  EXPECT_NE(text.find("\"valve\""), std::string::npos) << text;
  EXPECT_NE(text.find("not this store's key"), std::string::npos) << text;
}

TEST_F(SettingsOps, PlainAccessStringIsTakenAsItStandsAndProtectedAtTheNextSave) {
  PutString(Root("MOD\\valve"), "Auth", "plain pass");
  PutString(Root("MOD\\valve"), "HostName", "h");
  TModSettings mods;
  EXPECT_FALSE(LoadModSettings(mods));
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].Auth, "plain pass");
  EXPECT_FALSE(mods[0].SavePassword);  // no SavePassword value
  EXPECT_EQ(mods[0].PortName, "");
  SaveModSettings(mods);
  TKeyStore reg;
  reg.OpenKey(Root("MOD\\valve"));
  EXPECT_TRUE(IsProtectedSecret(reg.ReadString("Auth")));
  EXPECT_TRUE(reg.ValueExists("SavePassword"));
}

TEST_F(SettingsOps, StoreFilesHoldNoTraceOfTheAccessString) {
  const std::string secret = "Zq7-unmistakable-access-string";
  struct {
    const char* what;
    bool plainFirst;
  } const cases[] = {{"saved once", false}, {"plain text replaced by the save", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    TKeyStore::SetFolder(dir.filePath("s").toStdString());
    if (c.plainFirst) {
      PutString(Root("MOD\\valve"), "Auth", secret);
      // The check can see a clear value where there is one.
      ASSERT_TRUE(FileBytes(TKeyStore::StoreFile()).contains(QByteArray::fromStdString(secret)));
    }
    {
      TKeyStore watcher;  // keeps the log file in place while the save runs
      watcher.OpenKey(Root());
      SaveModSettings({Profile("valve", secret, true)});
      const QByteArray db = FileBytes(TKeyStore::StoreFile());
      const QByteArray wal = FileBytes(TKeyStore::StoreFile() + "-wal");
      EXPECT_FALSE(db.isEmpty());
      EXPECT_FALSE(db.contains(QByteArray::fromStdString(secret)));
      EXPECT_FALSE(wal.contains(QByteArray::fromStdString(secret)));
    }
    EXPECT_FALSE(FileBytes(TKeyStore::StoreFile()).contains(QByteArray::fromStdString(secret)));
    TModSettings mods;
    LoadModSettings(mods);
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0].Auth, secret);
  }
}

TEST_F(SettingsOps, UnopenableProtectedValuesGiveAnEmptyAccessString) {
  const std::string stored = ProtectSecret("pw");
  EXPECT_EQ(UnprotectSecret(stored), "pw");
  EXPECT_NE(ProtectSecret("pw"), stored);  // a new nonce each time
  EXPECT_EQ(QFileInfo(QString::fromStdString(SecretKeyFile())).size(), 32);
  EXPECT_EQ(Mode(SecretKeyFile()), 0600);
  std::string flipped = stored;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const std::string cases[] = {"bcsb1:", "bcsb1:!!not base64!!", "bcsb1:AAAA",
                               stored.substr(0, stored.size() - 8), flipped};
  for (const std::string& c : cases) EXPECT_EQ(UnprotectSecret(c), "") << c;
  EXPECT_EQ(UnprotectSecret("no marker"), "no marker");
  // Another user's key (or a lost one) opens nothing.
  WriteFileBytes(SecretKeyFile(), QByteArray(32, 'k'));
  EXPECT_EQ(UnprotectSecret(stored), "");
  QFile::remove(QString::fromStdString(SecretKeyFile()));
  EXPECT_EQ(UnprotectSecret(stored), "");
  // A key file of the wrong length, shorter or longer, is moved aside at the next protection.
  const QByteArray wrongLengths[] = {"short", QByteArray(33, 'k'), QByteArray(64, 'k')};
  for (int i = 0; i < 3; ++i) {
    WriteFileBytes(SecretKeyFile(), wrongLengths[i]);
    EXPECT_EQ(UnprotectSecret(stored), "") << wrongLengths[i].size();
    EXPECT_EQ(UnprotectSecret(ProtectSecret("again")), "again") << wrongLengths[i].size();
    EXPECT_EQ(QFileInfo(QString::fromStdString(SecretKeyFile())).size(), 32);
    EXPECT_EQ(QDir(QString::fromStdString(FFolder)).entryList({"secret.key.damaged-*"}).size(),
              i + 1);
  }
}

TEST_F(SettingsOps, NamesThatCannotBeKeysAreRefused) {
  struct {
    std::string name;
    std::string problem;
  } const cases[] = {{"valve", ""},
                     {"", "A name may not be empty."},
                     {"a\\b", "A name may not contain \"\\\"."},
                     {"\\", "A name may not contain \"\\\"."},
                     {"with blank", ""}};
  for (const auto& c : cases) EXPECT_EQ(KeyNameProblem(c.name), c.problem) << c.name;
  EXPECT_THROW(SaveModSettings({Profile("ok", "a", true), Profile("a\\b", "b", true)}),
               EKeyStoreError);
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD")));
}

TEST_F(SettingsOps, LastModWithAndWithoutAStoredValue) {
  EXPECT_EQ(LoadLastMod(0), -1);
  EXPECT_EQ(LoadLastMod(1), 0);
  EXPECT_EQ(LoadLastMod(3), 0);
  SaveLastMod(2);
  EXPECT_EQ(LoadLastMod(0), 2);
  SaveLastMod(-1);
  EXPECT_EQ(LoadLastMod(3), -1);
  // A value of another type ends the load with a message naming it.
  PutString(Root(), "LastMOD", "2");
  const std::string message = StoreError([] { LoadLastMod(1); });
  EXPECT_NE(message.find("'LastMOD'"), std::string::npos) << message;
}

TEST_F(SettingsOps, NameServerIsNotOverwrittenByAnEmptyOne) {
  TConfig config;
  config.Dns = "unchanged";
  LoadDns(config);
  EXPECT_EQ(config.Dns, "");
  config.Dns = "10.0.0.53";
  SaveDns(config);
  config.Dns = "";
  SaveDns(config);
  LoadDns(config);
  EXPECT_EQ(config.Dns, "10.0.0.53");
}

TEST_F(SettingsOps, LcdColoursTakeTheirDefaultsOneByOne) {
  struct {
    std::vector<const char*> stored;
    bool missing;
    TConfig expected;
  } const cases[] = {
      {{}, true, {"", 0, 0, 0xFFFF00, 0x808080, 0, 0}},
      {{"Border", "BackGround", "PixelOff"}, true, {"", 1, 2, 0xFFFF00, 4, 0, 0}},
      {{"Border", "backGround", "PixelOn", "PIXELOFF"}, false, {"", 1, 2, 3, 4, 0, 0}},
  };
  const std::map<std::string, int> values = {
      {"BORDER", 1}, {"BACKGROUND", 2}, {"PIXELON", 3}, {"PIXELOFF", 4}};
  for (const auto& c : cases) {
    TKeyStore().DeleteKey(Root("LCD"));
    for (const char* name : c.stored) {
      std::string upper = name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
      PutInteger(Root("LCD"), name, values.at(upper));
    }
    TConfig config;
    EXPECT_EQ(LoadLcdColors(config), c.missing) << c.stored.size();
    EXPECT_EQ(config.Border, c.expected.Border);
    EXPECT_EQ(config.BackGround, c.expected.BackGround);
    EXPECT_EQ(config.PixelOn, c.expected.PixelOn);
    EXPECT_EQ(config.PixelOff, c.expected.PixelOff);
  }
  TConfig saved;
  saved.Border = kClNone;
  saved.BackGround = 0xC0C0C0;
  saved.PixelOn = 0x00FF00;
  saved.PixelOff = static_cast<std::int32_t>(0x80000005u);
  SaveLcdColors(saved);
  TConfig loaded;
  EXPECT_FALSE(LoadLcdColors(loaded));
  EXPECT_EQ(loaded.Border, kClNone);
  EXPECT_EQ(loaded.BackGround, 0xC0C0C0);
  EXPECT_EQ(loaded.PixelOn, 0x00FF00);
  EXPECT_EQ(loaded.PixelOff, saved.PixelOff);
}

TEST_F(SettingsOps, WindowSizeDefaultsAndRoundTrip) {
  TConfig config;
  LoadWindowSize(config);
  EXPECT_EQ(config.WindowWidth, 596);
  EXPECT_EQ(config.WindowHeight, 590);
  SaveWindowSize(800, 601);
  LoadWindowSize(config);
  EXPECT_EQ(config.WindowWidth, 800);
  EXPECT_EQ(config.WindowHeight, 601);
  EXPECT_TRUE(CheckVersion());  // the close's write makes the tree loadable
}

TEST_F(SettingsOps, FontSizeAndHeightAreOneMeasure) {
  struct {
    std::int32_t height, ppi, size;
  } const cases[] = {{-11, 96, 8},   {-13, 96, 10}, {-16, 96, 12}, {-12, 120, 7}, {11, 96, -8},
                     {-20, 144, 10}, {-14, 96, 11}, {-6, 96, 5}};  // halves: away from 0
  for (const auto& c : cases) {
    TFontSettings f;
    f.Height = c.height;
    f.ppi = c.ppi;
    EXPECT_EQ(f.Size(), c.size) << c.height << " at " << c.ppi;
  }
  struct {
    std::int32_t size, ppi, height;
  } const back[] = {{8, 96, -11}, {10, 96, -13}, {9, 96, -12}, {7, 120, -12}, {10, 144, -20}};
  for (const auto& c : back) {
    TFontSettings f;
    f.ppi = c.ppi;
    f.SetSize(c.size);
    EXPECT_EQ(f.Height, c.height) << c.size << " at " << c.ppi;
  }
}

TEST_F(SettingsOps, FontRoundTrip) {
  TFontSettings unchanged;
  unchanged.Name = "Keep";
  EXPECT_FALSE(LoadFont(unchanged));
  EXPECT_EQ(unchanged.Name, "Keep");
  SaveFont(TFontSettings());  // no root key yet: nothing is written
  EXPECT_FALSE(TKeyStore().KeyExists(Root()));

  TKeyStore().CreateKey(Root());
  SaveFont(TFontSettings());
  {
    TKeyStore reg;
    reg.OpenKey(Root("Font"));
    EXPECT_EQ(reg.ReadInteger("CharSet"), 1);
    EXPECT_EQ(reg.ReadInteger("Color"), kClWindowText);
    EXPECT_EQ(reg.ReadInteger("Height"), -11);
    EXPECT_EQ(reg.ReadString("Name"), "MS Sans Serif");
    EXPECT_EQ(reg.ReadInteger("Size"), 8);
    EXPECT_EQ(reg.ReadInteger("ppi"), 96);
  }

  TFontSettings bold;
  bold.Name = "DejaVu Sans Mono";
  bold.CharSet = 0;
  bold.Color = 0x0000FF;
  bold.Pitch = 2;
  bold.ppi = 120;
  bold.SetSize(10);
  bold.fsBold = bold.fsUnderline = true;
  SaveFont(bold);
  TFontSettings loaded;
  loaded.fsItalic = true;  // cleared: a Style key is there
  EXPECT_TRUE(LoadFont(loaded));
  EXPECT_EQ(loaded, bold);

  // Only fsItalic in the style key, and a Size that the stored Height does not match.
  TKeyStore reg;
  reg.DeleteKey(Root("Font\\Style"));
  reg.OpenKey(Root("Font\\Style"));
  reg.WriteBool("fsItalic", true);
  reg.OpenKey(Root("Font"));
  reg.WriteInteger("Height", -99);
  reg.WriteInteger("Size", 12);
  TFontSettings italic;
  italic.fsBold = true;
  LoadFont(italic);
  EXPECT_TRUE(italic.fsItalic);
  EXPECT_FALSE(italic.fsBold || italic.fsUnderline || italic.fsStrikeOut);
  EXPECT_EQ(italic.Height, -20);  // 12 points at 120 ppi
  // Without the style key the flags stay as they were.
  reg.DeleteKey(Root("Font\\Style"));
  TFontSettings struck;
  struck.fsStrikeOut = true;
  LoadFont(struck);
  EXPECT_TRUE(struck.fsStrikeOut);
}

TEST_F(SettingsOps, WithoutAKeyringTheKeyFileServesAndTheStartSaysWhere) {
  // The test entry point keeps the session bus out of reach, as on a machine without a desktop.
  const TKeySettled start = PrepareStoreKey(true);
  EXPECT_EQ(start.Home, TKeyHome::File);
  EXPECT_NE(start.Notice.find("kept in the key file \"" + SecretKeyFile() +
                              "\" because no keyring service answers"),
            std::string::npos)
      << start.Notice;
  EXPECT_FALSE(start.Alert);
  SaveModSettings({{"adm1n", "127.0.0.1", "27015", "valve", true}});
  EXPECT_EQ(FileBytes(SecretKeyFile()).size(), 32);
  EXPECT_EQ(Mode(SecretKeyFile()), 0600);
  ForgetStoreKey();
  TModSettings mods;
  LoadModSettings(mods);
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].Auth, "adm1n");
}

TEST_F(SettingsOps, AlertsRoundTripInTheirOrderAndReplaceWhatWasStored) {
  TAlerts none{{"stale", 1, true}};
  LoadAlerts(none);
  EXPECT_TRUE(none.empty()) << "no Alerts key: no alerts";

  // Eleven entries, so that the order of the sub-keys by name is tested past nine; texts
  // with a backslash, a semicolon, blanks and 8-bit bytes.
  TAlerts many;
  for (int i = 0; i < 11; ++i)
    many.push_back({"word " + std::to_string(i), 0x010203 * i, i % 2 == 0});
  many[3].Text = "C:\\maps\\de_dust";
  many[4].Text = "a;b;c";
  many[5].Text = "  padded  ";
  many[6].Text = "caf\xe9";
  SaveAlerts(many);
  EXPECT_TRUE(CheckVersion()) << "saved on their own, they are loaded at the next start";
  TAlerts loaded;
  LoadAlerts(loaded);
  EXPECT_EQ(loaded, many);

  // Fewer alerts replace the longer list; one without text is not stored.
  const TAlerts fewer{{"admin", 0xFF0000, true}, {"", 0x00FF00, true}};
  SaveAlerts(fewer);
  LoadAlerts(loaded);
  EXPECT_EQ(loaded, (TAlerts{{"admin", 0xFF0000, true}}));
  EXPECT_EQ(SubKeys(std::string(kRootKey) + "\\Alerts").size(), 1u);

  // A sub-key written by hand without colour or switch takes the defaults.
  {
    TKeyStore reg;
    reg.OpenKey(std::string(kRootKey) + "\\Alerts\\0002");
    reg.WriteString("Text", "by hand");
  }
  LoadAlerts(loaded);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1], (TAlert{"by hand", TAlert{}.Color, false}));

  // Nothing to keep, after alerts and after none: no Alerts key.
  for (const TAlerts& nothing : {TAlerts{}, TAlerts{{"", 0xFF, true}}, TAlerts{}}) {
    SaveAlerts(nothing);
    TKeyStore reg;
    EXPECT_FALSE(reg.KeyExists(Root("Alerts")));
  }
}

TEST_F(SettingsOps, TeamDatabaseRoundTripsWithItsOperatorByDefaultLoginAndHost) {
  const TTeamSettings unset = LoadTeamSettings();
  EXPECT_EQ(unset.ConnInfo, "");
  EXPECT_EQ(unset.Operator, DefaultOperatorName());
  EXPECT_NE(DefaultOperatorName().find('@'), std::string::npos);
  SaveTeamSettings({"host=db.example port=5432 dbname=history user=ann sslmode=verify-full", ""});
  const TTeamSettings kept = LoadTeamSettings();
  EXPECT_EQ(kept.ConnInfo, "host=db.example port=5432 dbname=history user=ann sslmode=verify-full");
  EXPECT_EQ(kept.Operator, DefaultOperatorName());
  SaveTeamSettings({"host=db", "Ann"});
  EXPECT_EQ(LoadTeamSettings().Operator, "Ann");
}

// Without a keyring in the session the password is kept in a private file beside the key
// file, never in the store; an empty one is forgotten.
TEST_F(SettingsOps, TeamPasswordWithoutAKeyringIsAPrivateFileBesideTheKey) {
  WriteTeamPassword("s3cret-team");
  EXPECT_EQ(ReadTeamPassword(), "s3cret-team");
  struct stat st {};
  ASSERT_EQ(::stat(TeamPasswordFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QFileInfo(QString::fromStdString(TeamPasswordFile())).absolutePath(),
            QFileInfo(QString::fromStdString(SecretKeyFile())).absolutePath());
  for (const QString& name : QDir(QString::fromStdString(FFolder)).entryList(QDir::Files))
    if (name != "team.password")
      EXPECT_FALSE(FileBytes(FFolder + "/" + name.toStdString()).contains("s3cret-team"))
          << name.toStdString();
  WriteTeamPassword("");
  EXPECT_EQ(ReadTeamPassword(), "");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(TeamPasswordFile())));
}
