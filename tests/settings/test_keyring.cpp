// SPDX-License-Identifier: GPL-3.0-or-later
// The settings key in the desktop's keyring: run through with_keyring.sh, on a private session
// bus with a real gnome-keyring-daemon. A new store keeps its key in the keyring, an old key
// file moves in only once the keyring gives it back, a key in both places is taken from the
// keyring, a copied folder opens nothing, and a locked or failing keyring keeps the key file.
#include <libsecret/secret.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "log_capture.h"
#include "own_keyring.h"
#include "session_bus.h"
#include "settings/core/store_key.h"
#include "settings/core/team_password.h"
#include "settings/settings_ops.h"
#include "store_fixture.h"
#include "tool_run.h"

namespace {
// One item of the keyring as the test sees it, straight through libsecret.
struct TRingItem {
  std::string Label;
  std::map<std::string, std::string> Attributes;
  // Stays empty when the item gives out no secret, as with a locked item.
  QByteArray Secret;
  bool Locked = false;
};

// Every item of this application for folder, locked ones too (without asking to unlock).
std::vector<TRingItem> RingItems(const std::string& folder) {
  std::vector<TRingItem> found;
  SecretService* service = KeyringService();
  if (!service) return found;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  const std::string real = KeyringFolderName(folder);
  g_hash_table_insert(attributes, const_cast<char*>("application"),
                      const_cast<char*>("brindlecast"));
  g_hash_table_insert(attributes, const_cast<char*>("folder"), const_cast<char*>(real.c_str()));
  GError* error = nullptr;
  GList* items = secret_service_search_sync(
      service, nullptr, attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(attributes);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  for (GList* i = items; i; i = i->next) {
    auto* item = static_cast<SecretItem*>(i->data);
    TRingItem r;
    gchar* label = secret_item_get_label(item);
    r.Label = label ? label : "";
    g_free(label);
    GHashTable* attrs = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &k, &v))
      r.Attributes[static_cast<const char*>(k)] = static_cast<const char*>(v);
    g_hash_table_unref(attrs);
    r.Locked = secret_item_get_locked(item);
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      r.Secret = QByteArray(bytes, static_cast<qsizetype>(length));
      secret_value_unref(value);
    }
    found.push_back(r);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  return found;
}

// Takes the keyring's default collection away: its alias then names a collection that does
// not exist, and the Secret Service says so in its own words.
void DeleteTheDefaultCollection() {
  WithDefaultCollection([](SecretService*, SecretCollection* collection) {
    GError* error = nullptr;
    EXPECT_TRUE(secret_collection_delete_sync(collection, nullptr, &error));
    EXPECT_EQ(error, nullptr) << error->message;
  });
}

// Turns the key into a byte array so that it can be compared with file contents and printed by a
// failing check.
QByteArray KeyBytes(const TStoreKey& key) {
  return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()));
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Returns the access string if there is exactly one profile. Otherwise the text gives the number,
// such as "(2 profiles)", so a wrong count shows in the failed comparison and an empty list is not
// indexed.
std::string SavedAccessString() {
  TModSettings mods;
  LoadModSettings(mods);
  return mods.size() == 1 ? mods[0].Auth : "(" + std::to_string(mods.size()) + " profiles)";
}

// Saving protects the access string, so this also makes the settings key if the folder has none
// yet.
void SaveOneProfile(const std::string& auth) {
  SaveModSettings({{auth, "127.0.0.1", "27015", "valve", true}});
}

// Each test is its own process with its own daemon, through with_keyring.sh.
class Keyring : public TStoreTest {
 protected:
  void SetUp() override {
    // Both skips come before the base SetUp, so a test without its own keyring touches neither a
    // store nor the user's real keyring.
    if (const char* why = std::getenv("BRINDLECAST_TEST_KEYRING_SKIP"))
      GTEST_SKIP() << "no keyring for this test: " << why;
    if (qEnvironmentVariable("BRINDLECAST_TEST_SESSION_BUS") != "own")
      GTEST_SKIP() << "no keyring for this test: it runs only through with_keyring.sh";
    TStoreTest::SetUp();
    // The forced mode and the remembered key live in the process and not in the fixture, so they
    // are reset at the start and again in TearDown.
    SetKeyFileForced(false);
    ForgetStoreKey();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skip in SetUp, so whatever is done here must cope
    // with TStoreTest::SetUp not having run.
    SetKeyFileForced(false);
    ForgetStoreKey();
    TStoreTest::TearDown();
  }
  // A store whose key sits in the key file, as every store had it before the keyring.
  void MakeKeyFileStore(const std::string& auth) {
    // While the file is forced, saving puts the new key into the key file. Forcing is then ended
    // and the key forgotten, so that the next PrepareStoreKey decides on its place afresh.
    SetKeyFileForced(true);
    SaveOneProfile(auth);
    SetKeyFileForced(false);
    ForgetStoreKey();
    // A failed ASSERT leaves this helper only, and the calling test carries on.
    ASSERT_EQ(FileBytes(SecretKeyFile()).size(), 32);
    ASSERT_TRUE(RingItems(FFolder).empty());
  }
};
}  // namespace

TEST_F(Keyring, NewStoreKeepsItsKeyInTheKeyringAndWritesNoKeyFile) {
  // Called before anything is saved, so there is neither a key file nor an item yet. The new key
  // goes to the keyring without a notice, since nothing has changed for the user.
  const TKeySettled start = PrepareStoreKey(true);
  EXPECT_EQ(start.Home, TKeyHome::Keyring);
  EXPECT_EQ(start.Notice, "");
  SaveOneProfile("adm1n");
  EXPECT_FALSE(Exists(SecretKeyFile()));
  // The pattern also catches files set aside under a longer name, such as secret.key.unused-.
  EXPECT_TRUE(QDir(QString::fromStdString(FFolder)).entryList({"secret.key*"}).isEmpty());
  const std::vector<TRingItem> items = RingItems(FFolder);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Label, "Brindlecast settings key");
  EXPECT_EQ(items[0].Attributes.at("application"), "brindlecast");
  // The item is tied to the folder's canonical path, so reaching the same folder through a link
  // finds the same key.
  EXPECT_EQ(items[0].Attributes.at("folder"),
            QFileInfo(QString::fromStdString(FFolder)).canonicalFilePath().toStdString());
  EXPECT_EQ(items[0].Secret.size(), 32);
  // The next run finds it there.
  ForgetStoreKey();
  // With the remembered key gone, the access string opens only if the key is read back from the
  // keyring.
  EXPECT_EQ(SavedAccessString(), "adm1n");
  EXPECT_EQ(PrepareStoreKey(true).Notice, "");
}

TEST_F(Keyring, AnOldKeyFileMovesInAndGoesOnlyOnceTheKeyringHoldsIt) {
  MakeKeyFileStore("adm1n");
  const QByteArray fileKey = FileBytes(SecretKeyFile());
  const TKeySettled start = PrepareStoreKey(true);
  EXPECT_EQ(start.Home, TKeyHome::Keyring);
  EXPECT_NE(start.Notice.find("moved from the key file \"" + SecretKeyFile() + "\""),
            std::string::npos)
      << start.Notice;
  // A completed move is told as information. The alert is kept for cases in which the key could
  // not go where it should or another key was found.
  EXPECT_FALSE(start.Alert);
  EXPECT_FALSE(Exists(SecretKeyFile()));
  const std::vector<TRingItem> items = RingItems(FFolder);
  ASSERT_EQ(items.size(), 1u);
  // The same 32 bytes must arrive. A newly made key would leave all access strings saved earlier
  // unreadable.
  EXPECT_EQ(items[0].Secret, fileKey);
  ForgetStoreKey();
  EXPECT_EQ(SavedAccessString(), "adm1n");
  // Said once: the next start has nothing to tell.
  ForgetStoreKey();
  EXPECT_EQ(PrepareStoreKey(true).Notice, "");
}

TEST_F(Keyring, AKeyInTheKeyringAndInAFileIsTakenFromTheKeyringAndToldOnce) {
  // What happens to the file depends on its content: a copy of the keyring's key can be removed,
  // while a different key is set aside, because values may still be protected with it.
  struct {
    const char* name;
    bool sameKey;
    bool alert;
    const char* said;
  } cases[] = {
      {"a copy left by a move that stopped", true, false, "held a copy of it and was removed"},
      {"another key", false, true, "held another key and was moved aside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = FTemp.filePath(QString::fromLatin1(c.name)).toStdString();
    TKeyStore::SetFolder(folder);
    // The folder is new, so this save puts a key into the keyring. The key file written below is
    // then the second place.
    SaveOneProfile("adm1n");
    const std::vector<TRingItem> items = RingItems(folder);
    ASSERT_EQ(items.size(), 1u);
    const QByteArray other(32, 'o');
    WriteFileBytes(SecretKeyFile(), c.sameKey ? items[0].Secret : other);
    if (!c.sameKey) {
      // Saved by a run that could not ask the keyring, under the file's key.
      SetKeyFileForced(true);
      // While the file is forced, ProtectSecret uses the key of 'o' bytes just written, so this
      // text cannot be opened with the keyring's key until it is protected again.
      const std::string underFileKey = ProtectSecret("cs-admin");
      SetKeyFileForced(false);
      TKeyStore reg;
      reg.OpenKey(Root("MOD\\cstrike"));
      reg.WriteString("Auth", underFileKey);
      // The second copy lies outside the mod profiles and has the expand type. It shows that
      // protecting again covers the whole store and keeps the type of each value.
      reg.OpenKey(Root("Elsewhere"));
      reg.WriteExpandString("Secret", underFileKey);
    }
    ForgetStoreKey();
    const TKeySettled start = PrepareStoreKey(true);
    EXPECT_EQ(start.Home, TKeyHome::Keyring);
    EXPECT_NE(start.Notice.find(c.said), std::string::npos) << start.Notice;
    EXPECT_EQ(start.Alert, c.alert);
    EXPECT_FALSE(Exists(SecretKeyFile()));
    const QStringList aside = QDir(QString::fromStdString(folder)).entryList({"secret.key.*"});
    if (c.sameKey) {
      EXPECT_TRUE(aside.isEmpty()) << aside.join(' ').toStdString();
    } else {
      // Set aside, never deleted: nothing that key protects is lost.
      ASSERT_EQ(aside.size(), 1);
      EXPECT_TRUE(aside[0].startsWith("secret.key.unused-"));
      EXPECT_EQ(FileBytes(folder + "/" + aside[0].toStdString()), other);
      // What that key protected opens with the keyring's key now, in its own type.
      EXPECT_NE(start.Notice.find("2 access strings protected with it were protected again"),
                std::string::npos)
          << start.Notice;
      ForgetStoreKey();
      TModSettings mods;
      LoadModSettings(mods);
      ASSERT_EQ(mods.size(), 2u);
      // Profiles come in the order of their keys, cstrike before valve. Both open with one key
      // now.
      EXPECT_EQ(mods[0].Auth, "cs-admin");
      EXPECT_EQ(mods[1].Auth, "adm1n");
      TKeyStore reg;
      ASSERT_TRUE(reg.OpenKey(Root("Elsewhere"), false));
      EXPECT_EQ(reg.ValueType("Secret"), TValueType::Expand);
      EXPECT_EQ(UnprotectSecret(reg.ReadString("Secret")), "cs-admin");
      // The checks after the branch expect a single profile. This case has two, for which
      // SavedAccessString would return "(2 profiles)".
      continue;
    }
    ForgetStoreKey();
    EXPECT_EQ(SavedAccessString(), "adm1n");
    EXPECT_EQ(PrepareStoreKey(true).Notice, "");
  }
}

TEST_F(Keyring, AFolderCopiedElsewhereCannotOpenItsAccessStrings) {
  SaveOneProfile("adm1n");
  // Moves what is still in SQLite's log into the database file, so that copying the files takes
  // the saved profile along.
  TKeyStore().Checkpoint();
  const QString copy = FTemp.filePath("copy");
  ASSERT_TRUE(QDir().mkpath(copy));
  const QDir original(QString::fromStdString(FFolder));
  for (const QString& name : original.entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(original.filePath(name), copy + "/" + name)) << name.toStdString();
  // The keyring item carries the path of the original folder, so no item matches the copy, and the
  // copy has no key file either.
  TKeyStore::SetFolder(copy.toStdString());
  ForgetStoreKey();
  EXPECT_FALSE(Exists(SecretKeyFile()));
  std::string stored;
  {
    TKeyStore reg;
    ASSERT_TRUE(reg.OpenKey(Root("MOD\\valve")));
    stored = reg.ReadString("Auth");
  }
  // The protected text did arrive in the copy, so the empty result below comes from the missing
  // key and not from a missing value.
  ASSERT_TRUE(IsProtectedSecret(stored));
  // A text that cannot be opened gives an empty string, not an exception, so loading the profiles
  // goes on without it.
  EXPECT_EQ(UnprotectSecret(stored), "");
  EXPECT_EQ(SavedAccessString(), "");
  // The original still opens it.
  TKeyStore::SetFolder(FFolder);
  ForgetStoreKey();
  EXPECT_EQ(SavedAccessString(), "adm1n");
}

TEST_F(Keyring, ALockedKeyringKeepsTheKeyFileAndSaysWhy) {
  MakeKeyFileStore("adm1n");
  const QByteArray fileKey = FileBytes(SecretKeyFile());
  // The keyring is locked after the key file exists and before the first PrepareStoreKey, so it is
  // the attempt to move the key that meets the lock.
  LockTheKeyring();
  const TKeySettled start = PrepareStoreKey(true);
  EXPECT_EQ(start.Home, TKeyHome::File);
  EXPECT_NE(start.Notice.find("stays in the key file \"" + SecretKeyFile() + "\""),
            std::string::npos)
      << start.Notice;
  EXPECT_NE(start.Notice.find("locked"), std::string::npos) << start.Notice;
  EXPECT_TRUE(start.Alert);
  // The file is compared byte for byte: a failed move must neither remove the key nor replace it.
  EXPECT_EQ(FileBytes(SecretKeyFile()), fileKey);
  EXPECT_TRUE(RingItems(FFolder).empty());
  EXPECT_EQ(SavedAccessString(), "adm1n");
  // Saving goes on with the key from the file. The unchanged file below shows that no new key was
  // made for it.
  SaveOneProfile("other");
  EXPECT_EQ(FileBytes(SecretKeyFile()), fileKey);
  EXPECT_EQ(SavedAccessString(), "other");
}

TEST_F(Keyring, AKeyLockedInTheKeyringStaysThere) {
  SaveOneProfile("adm1n");
  LockTheKeyring();
  // Without this the key remembered from the save would still open the string, and the lock would
  // go unnoticed.
  ForgetStoreKey();
  const TKeySettled start = PrepareStoreKey(true);
  // The home is reported as File although the key itself is still held by the locked keyring, so
  // Home alone does not tell where an existing key lies.
  EXPECT_EQ(start.Home, TKeyHome::File);
  EXPECT_NE(start.Notice.find("locked"), std::string::npos) << start.Notice;
  // Not opened, and not replaced either.
  EXPECT_EQ(SavedAccessString(), "");
  const std::vector<TRingItem> items = RingItems(FFolder);
  // Still one item: no second key was added beside the locked one, so the old access strings can
  // be opened again after an unlock.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].Locked);
  const TToolRun where = RunTool(FFolder, {"key", "where"});
  // The short answer goes to the standard output, where a script can read it, and the reason goes
  // to the error output.
  EXPECT_EQ(where.Out, "keyring (locked)\n");
  EXPECT_NE(where.Err.find("locked and was not unlocked"), std::string::npos) << where.Err;
}

// The Secret Service speaks UTF-8; the box that shows its reasons shows the console's 8-bit
// texts as Latin-1, so the reasons reach it readable: no "\xe2" and no control bytes.
TEST_F(Keyring, ItsReasonsReachTheBoxReadable) {
  DeleteTheDefaultCollection();
  const TKeySettled start = PrepareStoreKey(true);
  EXPECT_EQ(start.Home, TKeyHome::File);
  EXPECT_TRUE(start.Alert);
  const std::size_t reason = start.Notice.find("did not take it (");
  ASSERT_NE(reason, std::string::npos) << start.Notice;
  EXPECT_NE(start.Notice.find('"', reason), std::string::npos) << start.Notice;
  for (const char c : start.Notice) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0xA0 ? u != 0xE2 : u >= 0x20 && u < 0x7F) << start.Notice;
  }
}

TEST_F(Keyring, TheTeamPasswordLivesBesideTheKeyAndFollowsTheKeyFileChoice) {
  ASSERT_EQ(PrepareStoreKey(true).Home, TKeyHome::Keyring);
  SaveOneProfile("adm1n");
  WriteTeamPassword("t3am-pw");
  EXPECT_EQ(ReadTeamPassword(), "t3am-pw");
  EXPECT_FALSE(Exists(TeamPasswordFile()));
  int kept = 0;
  for (const TRingItem& item : RingItems(FFolder))
    if (item.Label == "Brindlecast team database password") {
      ++kept;
      EXPECT_EQ(item.Secret, "t3am-pw");
    }
  EXPECT_EQ(kept, 1);
  for (const QString& name : QDir(QString::fromStdString(FFolder)).entryList(QDir::Files))
    EXPECT_FALSE(FileBytes(FFolder + "/" + name.toStdString()).contains("t3am-pw"))
        << name.toStdString();

  // Where the operator chose the key file, the password is kept beside it.
  MoveStoreKeyToFile();
  ForgetStoreKey();
  WriteTeamPassword("n3w-pw");
  EXPECT_EQ(FileBytes(TeamPasswordFile()), "n3w-pw");
  EXPECT_EQ(ReadTeamPassword(), "n3w-pw");
}

TEST(KeyringText, TakesTheFormTheConsoleShows) {
  const struct {
    const char* utf8;
    const char* shown;
  } cases[] = {
      {"plain words", "plain words"},
      {"path \u201c/org/x\u201d", "path \"/org/x\""},
      {"\u201elow\u201f \u2033", "\"low\" \""},
      {"it\u2019s \u2018a\u2019 \u201ab\u201b \u2032", "it's 'a' 'b' '"},
      {"a \u2013 b \u2014 c \u2010\u2011\u2012\u2212", "a - b - c ----"},
      {"wait\u2026", "wait..."},
      {"caf\u00e9 \u00a0\u00ff", "caf\xe9 \xa0\xff"},
      {"\u20ac5 \U0001F511", "?5 ?"},
      {"bad \xff byte", "bad ? byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyringText(c.utf8), c.shown) << c.utf8;
}

// ---- the settings tool's key commands ----

TEST_F(Keyring, TheSettingsToolTellsAndMovesTheKey) {
  // --key-file makes the tool put the key into the file even though a keyring is there, which
  // gives the moves below their starting point.
  ASSERT_EQ(
      RunTool(FFolder, {"--key-file", "set", "MOD\\valve", "Auth", "secret", "adm1n"}).ExitCode, 0);
  const QByteArray fileKey = FileBytes(SecretKeyFile());
  ASSERT_EQ(fileKey.size(), 32);
  EXPECT_TRUE(RingItems(FFolder).empty());
  TToolRun where = RunTool(FFolder, {"key", "where"});
  EXPECT_EQ(where.ExitCode, 0);
  EXPECT_EQ(where.Out, "file " + SecretKeyFile() + "\n");

  TToolRun move = RunTool(FFolder, {"key", "move-to-keyring"});
  EXPECT_EQ(move.ExitCode, 0) << move.Err;
  EXPECT_NE(move.Out.find("into the desktop's keyring"), std::string::npos) << move.Out;
  EXPECT_FALSE(Exists(SecretKeyFile()));
  std::vector<TRingItem> items = RingItems(FFolder);
  ASSERT_EQ(items.size(), 1u);
  // The key itself is moved, not made anew, so the access string set before the move still opens
  // below.
  EXPECT_EQ(items[0].Secret, fileKey);
  EXPECT_EQ(RunTool(FFolder, {"key", "where"}).Out, "keyring\n");
  // The tool did the moving, so this process has to drop what it remembers and look for the key
  // again.
  ForgetStoreKey();
  EXPECT_EQ(SavedAccessString(), "adm1n");

  move = RunTool(FFolder, {"key", "move-to-file"});
  EXPECT_EQ(move.ExitCode, 0) << move.Err;
  EXPECT_EQ(FileBytes(SecretKeyFile()), fileKey);
  // Moving to the file also takes the item out of the keyring. A key left in both places would be
  // taken from the keyring at the next start.
  EXPECT_TRUE(RingItems(FFolder).empty());
  where = RunTool(FFolder, {"key", "where"});
  EXPECT_EQ(where.Out, "file " + SecretKeyFile() + "\n");
  EXPECT_NE(where.Err.find("chosen"), std::string::npos) << where.Err;
  // The choice holds: a later start with the keyring there keeps the file.
  ForgetStoreKey();
  const TKeySettled start = PrepareStoreKey(true);
  EXPECT_EQ(start.Home, TKeyHome::File);
  // A file chosen by the user is no fallback, so the start neither gives a notice nor moves the
  // key back.
  EXPECT_EQ(start.Notice, "");
  EXPECT_EQ(SavedAccessString(), "adm1n");
  EXPECT_TRUE(Exists(SecretKeyFile()));

  EXPECT_EQ(RunTool(FFolder, {"key", "move-to-keyring"}).ExitCode, 0);
  EXPECT_EQ(RunTool(FFolder, {"key", "where"}).Out, "keyring\n");
  EXPECT_FALSE(Exists(SecretKeyFile()));
  // Moving to the keyring also withdraws the earlier choice. If the choice file stayed, a later
  // start would keep to the key file.
  EXPECT_FALSE(Exists(KeyFileChoiceFile()));
}

// ---- a keyring that fails mid-way, against the real key file ----

namespace {
// A keyring that misbehaves in one chosen way.
class TFailingKeyring : public TKeyPlace {
 public:
  // The first two faults strike when the key is read, the third when it is written. The last
  // accepts the key and shows itself only when the key is read back.
  enum TFault { CannotBeAsked, Locked, RefusesTheKey, GivesBackAnother };
  explicit TFailingKeyring(TFault fault) : FFault(fault) {}
  std::optional<TStoreKey> Read() override {
    if (FFault == CannotBeAsked)
      throw EKeyPlaceError("no keyring service answers", EKeyPlaceError::Unreachable);
    if (FFault == Locked)
      throw EKeyPlaceError("the desktop's keyring is locked", EKeyPlaceError::Locked);
    if (!FHeld) return std::nullopt;
    TStoreKey other = *FHeld;
    // Flipping every bit of the first byte makes the returned key differ from the one held,
    // whatever that byte was.
    other[0] ^= 0xff;
    return other;
  }
  void Write(const TStoreKey& key) override {
    if (FFault == RefusesTheKey) throw EKeyPlaceError("the desktop's keyring refused the key");
    FHeld = key;
  }
  void Remove() override {
    FHeld.reset();
    ++Removed;
  }
  // Public so that a test can see whether a key was left behind in the keyring.
  std::optional<TStoreKey> FHeld;
  int Removed = 0;

 private:
  TFault FFault;
};
}  // namespace

using KeyringFailure = TStoreTest;

TEST_F(KeyringFailure, AKeyringThatFailsMidWayNeverLosesTheKey) {
  struct {
    const char* name;
    TFailingKeyring::TFault fault;
    bool alert;
    const char* reason;
  } cases[] = {
      {"no service", TFailingKeyring::CannotBeAsked, false, "no keyring service answers"},
      {"locked", TFailingKeyring::Locked, true, "locked"},
      {"refuses", TFailingKeyring::RefusesTheKey, true, "refused the key"},
      {"gives back another key", TFailingKeyring::GivesBackAnother, true, "gave back another key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKeyFile file(FTemp.filePath(QString::fromLatin1(c.name) + ".key").toStdString());
    // The key exists in the file before the keyring is asked, so each row is a move that fails and
    // not the making of a first key.
    const TStoreKey key = file.ReadOrCreate();
    TFailingKeyring keyring(c.fault);
    TKeySettled settled = SettleStoreKey(&keyring, file, true);
    EXPECT_EQ(settled.Home, TKeyHome::File);
    // With the file as home no key is handed over in the result; it has to be read from the file.
    EXPECT_FALSE(settled.Key.has_value());
    EXPECT_NE(settled.Notice.find("key file \"" + file.Path() + "\""), std::string::npos)
        << settled.Notice;
    EXPECT_NE(settled.Notice.find(c.reason), std::string::npos) << settled.Notice;
    EXPECT_EQ(settled.Alert, c.alert);
    ASSERT_TRUE(file.Read().has_value());
    // The file is read again, so the comparison is with what is on disk after the failed move. The
    // last row depends on reading the key back from the keyring before the file is removed.
    EXPECT_EQ(KeyBytes(*file.Read()), KeyBytes(key));
    // What the keyring could not give back is taken out of it again.
    EXPECT_FALSE(keyring.FHeld.has_value());
  }
}

TEST_F(KeyringFailure, ANewKeyThatTheKeyringRefusesGoesIntoTheFile) {
  TFailingKeyring keyring(TFailingKeyring::RefusesTheKey);
  TKeyFile file(SecretKeyFile());
  // Neither place holds a key yet, so a new one is offered to the keyring, which refuses it.
  const TKeySettled settled = SettleStoreKey(&keyring, file, true);
  EXPECT_EQ(settled.Home, TKeyHome::File);
  EXPECT_NE(settled.Notice.find("did not take it"), std::string::npos) << settled.Notice;
  EXPECT_TRUE(settled.Alert);
  // The file is made when the first access string is protected, as before the keyring.
  EXPECT_FALSE(file.Exists());
  // ReadOrCreate makes the file now, and reading it again must give the same key that was
  // returned.
  const TStoreKey made = file.ReadOrCreate();
  EXPECT_EQ(KeyBytes(*file.Read()), KeyBytes(made));
}

using KeyFile = TStoreTest;

// Writing a key into the file never overwrites what was there: another key or a damaged file
// is moved aside under a name that says which.
TEST_F(KeyFile, WritingAKeyMovesWhatWasThereAside) {
  TStoreKey key;
  key.fill(0x5a);
  // The aside column is the word expected in the new name. A file with a whole but different key
  // counts as replaced, and one of 5 bytes instead of 32 counts as damaged.
  struct {
    const char* name;
    QByteArray before;  // empty: no file
    const char* aside;  // empty: nothing set aside
  } const cases[] = {
      {"no file", {}, ""},
      {"the same key", QByteArray(32, 0x5a), ""},
      {"another key", QByteArray(32, 'o'), "replaced"},
      {"a damaged file", QByteArray("short"), "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString dir = FTemp.filePath(QString::fromLatin1(c.name));
    ASSERT_TRUE(QDir().mkpath(dir));
    TKeyFile file((dir + "/secret.key").toStdString());
    if (!c.before.isEmpty()) WriteFileBytes(file.Path(), c.before);
    file.Write(key);
    EXPECT_EQ(FileBytes(file.Path()), KeyBytes(key));
    // The mode is checked in every row, so it also holds where a file with a mode of its own stood
    // before.
    EXPECT_EQ(Mode(file.Path()), 0600);
    const QStringList aside = QDir(dir).entryList({"secret.key.*"});
    if (*c.aside == '\0') {
      EXPECT_TRUE(aside.isEmpty()) << aside.join(' ').toStdString();
    } else {
      ASSERT_EQ(aside.size(), 1);
      EXPECT_TRUE(aside[0].startsWith(QString("secret.key.") + c.aside + "-"))
          << aside[0].toStdString();
      // The old content survives unchanged under the new name, even where it was damaged.
      EXPECT_EQ(FileBytes((dir + "/" + aside[0]).toStdString()), c.before);
    }
  }
}

// Every run of these tests gets a bus and a daemon of its own: the program starts itself again
// through with_keyring.sh, which ends both when the tests end. Listing the tests needs neither.
int main(int argc, char** argv) {
  RunUnderOwnKeyring(argc, argv, BRINDLECAST_KEYRING_WRAPPER);
  KeepAwayFromTheSessionBus();
  KeepToFoldersOfItsOwn();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Where the key is kept, and why, is told to the keyring's logging category.
TEST_F(Keyring, WhereTheKeyIsKeptIsLogged) {
  TLogCapture capture;
  QLoggingCategory::setFilterRules("brindlecast.keyring.info=true");
  PrepareStoreKey(true);
  EXPECT_TRUE(
      TLogCapture::Has("brindlecast.keyring: the settings key is in the desktop's keyring"));
  ForgetStoreKey();
  SetKeyFileForced(true);
  PrepareStoreKey(true);
  EXPECT_TRUE(TLogCapture::Has(
      "brindlecast.keyring: the settings key is in the key file (the key file was asked for)"));
}
