// SPDX-License-Identifier: GPL-3.0-or-later
// The settings object of the whole run, without a widget, on real store files: the start-up
// load, what Changed tells, a dialog's copy committed or dropped, Delete MOD, the add and
// remove steps of macros and scripts, and the save-all steps read back by a fresh load.
#include <QFile>
#include <algorithm>
#include <functional>
#include <vector>

#include "settings/console_settings.h"
#include "settings/key_store.h"
#include "store_fixture.h"

namespace {
using TPart = TConsoleSettings::TPart;
using TParts = TConsoleSettings::TParts;

TSettings Profile(const std::string& name, const std::string& host) {
  return TSettings{"pw-" + name, host, "27015", name, true};
}

TConfig Colours() {
  TConfig c;
  c.Border = 0x0000FF;
  c.BackGround = 0x00FF00;
  c.PixelOn = 0xFF0000;
  c.PixelOff = 0x808080;
  return c;
}

class ConsoleSettings : public TStoreTest {
 protected:
  void SetUp() override {
    TStoreTest::SetUp();
    QObject::connect(&FSettings, &TConsoleSettings::Changed,
                     [this](TParts parts) { FTold.push_back(parts); });
  }
  // A script file that exists; returns its path.
  std::string ScriptFile(const char* name) {
    std::string path = FTemp.filePath(name).toStdString();
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
  }
  static void StoreEntryValue(const char* kind, const std::string& name, const char* value,
                              const std::string& text) {
    PutString(Root(kind) + "\\" + name, value, text);
  }

  TConsoleSettings FSettings;
  std::vector<TParts> FTold;
};

TEST_F(ConsoleSettings, LoadTakesEveryPartAndTellsThemOnce) {
  SaveModSettings({Profile("valve", "v.example"), Profile("cstrike", "c.example")});
  TConfig stored = Colours();
  stored.Dns = "10.0.0.53";
  SaveLcdColors(stored);
  SaveDns(stored);
  SaveAlerts({{"bomb", 0x0000FF, true}});
  const std::string kept = ScriptFile("kept.cfg");
  StoreEntryValue("Scripts", "kept", "Script", kept);
  StoreEntryValue("Scripts", "gone", "Script", FTemp.filePath("gone.cfg").toStdString());
  StoreEntryValue("Macros", "hi", "Macro", "hello %u%");

  const TConsoleSettings::TLoaded loaded = FSettings.Load();
  EXPECT_FALSE(loaded.NoProfile);
  EXPECT_FALSE(loaded.ColourMissing);
  ASSERT_EQ(FSettings.ModSettings().size(), 2u);
  EXPECT_NE(std::ranges::find(FSettings.ModSettings(), Profile("cstrike", "c.example")),
            FSettings.ModSettings().end());
  EXPECT_EQ(FSettings.Config().Dns, "10.0.0.53");
  EXPECT_EQ(FSettings.Config().PixelOn, 0xFF0000);
  EXPECT_EQ(FSettings.Alerts(), (TAlerts{{"bomb", 0x0000FF, true}}));
  // A script whose file is missing stays in the store but is not listed.
  EXPECT_EQ(FSettings.Scripts(), (TEntries{{"kept", kept}}));
  EXPECT_EQ(FSettings.Macros(), (TEntries{{"hi", "hello %u%"}}));
  EXPECT_TRUE(TKeyStore().KeyExists(Root("Scripts\\gone")));
  EXPECT_EQ(FTold, std::vector<TParts>{TConsoleSettings::kAllParts});

  // Loaded again with nothing changed, the parts are told again: the menus are made anew.
  FSettings.Load();
  EXPECT_EQ(FTold.size(), 2u);
}

TEST_F(ConsoleSettings, AnEmptyStoreIsAFirstRun) {
  const TConsoleSettings::TLoaded loaded = FSettings.Load();
  EXPECT_TRUE(loaded.NoProfile);
  EXPECT_TRUE(loaded.ColourMissing);
  EXPECT_TRUE(FSettings.ModSettings().empty());
  EXPECT_TRUE(FSettings.Macros().empty());
}

TEST_F(ConsoleSettings, AStoreErrorEndsTheLoadWithWhatCameBeforeAndTellsNothing) {
  SaveModSettings({Profile("valve", "v.example")});
  PutInteger(Root("Macros\\odd"), "macro", 5);
  EXPECT_FALSE(StoreError([&] { FSettings.Load(); }).empty());
  EXPECT_EQ(FSettings.ModSettings().size(), 1u);
  EXPECT_TRUE(FSettings.Macros().empty());
  EXPECT_TRUE(FTold.empty());
}

TEST_F(ConsoleSettings, EachSetterTellsItsPartOnlyWhenItChanges) {
  const struct {
    const char* name;
    std::function<void(TConsoleSettings&)> set;
    TPart part;
  } cases[] = {
      {"profiles", [](auto& s) { s.SetModSettings({Profile("valve", "h")}); }, TPart::Profiles},
      {"config", [](auto& s) { s.SetConfig(Colours()); }, TPart::Config},
      {"alerts",
       [](auto& s) {
         s.SetAlerts({{"vote", 0x00FF00, false}});
       },
       TPart::Alerts},
      {"macros",
       [](auto& s) {
         s.SetMacros({{"m", "say"}});
       },
       TPart::Macros},
      {"scripts",
       [](auto& s) {
         s.SetScripts({{"s", "s.cfg"}});
       },
       TPart::Scripts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FTold.clear();
    c.set(FSettings);
    EXPECT_EQ(FTold, std::vector<TParts>{c.part});
    c.set(FSettings);  // the same value again
    EXPECT_EQ(FTold.size(), 1u);
  }
}

TEST_F(ConsoleSettings, ACommittedCopyIsTakenAndToldOnceWithEveryPartThatDiffers) {
  FSettings.SetModSettings({Profile("valve", "v.example")});
  FSettings.SetConfig(Colours());
  FTold.clear();

  // A dialog's copy, edited and dropped (Cancel): nothing is taken, nothing told.
  TSettingsCopy dropped = FSettings.Copy();
  dropped.ModSettings[0].HostName = "elsewhere";
  dropped.Config.Dns = "ns.example";
  EXPECT_EQ(FSettings.ModSettings()[0].HostName, "v.example");
  EXPECT_TRUE(FSettings.Config().Dns.empty());
  FSettings.Commit(FSettings.Copy());
  EXPECT_TRUE(FTold.empty());

  // The same copy committed (OK).
  FSettings.Commit(dropped);
  EXPECT_EQ(FSettings.ModSettings()[0].HostName, "elsewhere");
  EXPECT_EQ(FSettings.Config().Dns, "ns.example");
  EXPECT_EQ(FTold, std::vector<TParts>{TParts(TPart::Profiles) | TPart::Config});
}

TEST_F(ConsoleSettings, DeleteProfileTakesItFromTheStoreAndTheCommittedProfiles) {
  SaveModSettings({Profile("a", "a.example"), Profile("b", "b.example")});
  FSettings.Load();
  FTold.clear();
  EXPECT_EQ(FSettings.DeleteProfile("B"), 1);
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\b")));
  EXPECT_EQ(FSettings.ModSettings(), (TModSettings{Profile("a", "a.example")}));
  EXPECT_EQ(FTold, std::vector<TParts>{TPart::Profiles});

  // A profile stored but not committed (a New MOD before OK) loses its key only.
  SaveModSettings({Profile("a", "a.example"), Profile("new", "n.example")});
  EXPECT_EQ(FSettings.DeleteProfile("new"), -1);
  EXPECT_FALSE(TKeyStore().KeyExists(Root("MOD\\new")));
  EXPECT_EQ(FSettings.ModSettings().size(), 1u);
  EXPECT_EQ(FTold.size(), 1u);
}

TEST_F(ConsoleSettings, AddAndRemoveWriteTheStoreAndTellTheirKind) {
  FSettings.StoreEntry(kMacroKind, "welcome", "hello %u%");
  EXPECT_EQ(FSettings.Macros(), (TEntries{{"welcome", "hello %u%"}}));
  // Written outside the save-all sequence, so the version goes with it.
  TKeyStore reg;
  ASSERT_TRUE(reg.OpenKey(kRootKey, false));
  EXPECT_EQ(reg.ReadString("Version"), kSettingsVersion);

  // A script whose file is missing is stored, and listed once the file is there.
  const std::string path = FTemp.filePath("later.cfg").toStdString();
  FSettings.StoreEntry(kScriptKind, "later", path);
  EXPECT_TRUE(FSettings.Scripts().empty());
  ScriptFile("later.cfg");
  FSettings.LoadScripts();
  EXPECT_EQ(FSettings.Scripts(), (TEntries{{"later", path}}));

  FSettings.DeleteEntry(kMacroKind, "welcome");
  EXPECT_TRUE(FSettings.Macros().empty());
  EXPECT_FALSE(TKeyStore().KeyExists(Root("Macros\\welcome")));
  EXPECT_EQ(FTold,
            (std::vector<TParts>{TPart::Macros, TPart::Scripts, TPart::Scripts, TPart::Macros}));
}

TEST_F(ConsoleSettings, SavedEntriesComeBackFromAFreshLoad) {
  const std::string path = ScriptFile("s.cfg");
  FSettings.SetMacros({{"a&b", "amp"}, {"plain", "p"}, {"Add Macro", "skipped"}, {"-", "no"}});
  FSettings.SetScripts({{"k&eep", path}});
  FSettings.SaveMacros();
  FSettings.SaveScripts();

  TConsoleSettings fresh;
  fresh.Load();
  // Names are stored without "&"; the menus' own captions are never stored.
  EXPECT_EQ(fresh.Macros(), (TEntries{{"ab", "amp"}, {"plain", "p"}}));
  EXPECT_EQ(fresh.Scripts(), (TEntries{{"keep", path}}));

  // Without an entry the save writes nothing, not even the kind's key.
  TKeyStore().DeleteKey(Root("Macros"));
  TConsoleSettings().SaveMacros();
  EXPECT_FALSE(TKeyStore().KeyExists(Root("Macros")));
}
}  // namespace
