// SPDX-License-Identifier: GPL-3.0-or-later
// The key store on real SQLite files: names and letter case, enumeration order, value types,
// deletion, transactions, damaged files, failing writes, file modes and two writers at once.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "db/sqlite_db.h"
#include "file_permissions.h"
#include "settings/settings_ops.h"
#include "store_fixture.h"

using KeyStore = TStoreTest;

// The writing object goes out of scope before any check, and each spelling is then tried through a
// new object, so a match can't come from state left in the writer.
TEST_F(KeyStore, NamesMatchWithoutLetterCaseAndKeepTheirCase) {
  {
    TKeyStore reg;
    reg.OpenKey(Root("LCD"));
    reg.WriteInteger("BackGround", 42);
    reg.OpenKey(Root("Scripts\\Script"));
    reg.WriteString("Path", "/a.cfg");
  }
  struct {
    const char* key;
    const char* value;
  } const spellings[] = {{"LCD", "backGround"}, {"lcd", "BACKGROUND"}, {"Lcd", "BackGround"}};
  for (const auto& s : spellings) {
    TKeyStore reg;
    // The second argument false opens an existing key without creating one. With creation allowed,
    // a spelling that failed to match would make a second key and still return true.
    ASSERT_TRUE(reg.OpenKey(Root(s.key), false)) << s.key;
    EXPECT_TRUE(reg.ValueExists(s.value)) << s.value;
    EXPECT_EQ(reg.ReadInteger(s.value), 42) << s.value;
  }
  TKeyStore reg;
  // A write under another spelling reaches the same value and keeps the first name.
  reg.OpenKey(Root("lcd"));
  reg.WriteInteger("BACKGROUND", 7);
  // One name in the list shows two things: the second write made no extra value, and it didn't
  // rename the first one.
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"BackGround"});
  EXPECT_EQ(reg.ReadInteger("background"), 7);
  reg.OpenKey(Root("SCRIPTS\\script"));
  EXPECT_EQ(reg.ReadString("path"), "/a.cfg");
  reg.OpenKey(Root("scripts"));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Script"});
  reg.OpenKey(Root());
  // The keys were opened above as "lcd", "SCRIPTS" and "scripts" with creation allowed, so a
  // lookup that minded case would show up here as extra entries.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"LCD", "Scripts"}));
}

TEST_F(KeyStore, SubKeysEnumerateInOneOrderAcrossReopening) {
  // Upper-case byte order, as the platform's store sorts: "_" comes after the letters.
  const std::vector<std::string> created = {"zeta", "A_B", "Beta",  "ab",    "_first",
                                            "10",   "9",   "alpha", "Gamma", "aB1"};
  // Names compare as if upper-cased, byte by byte. "10" precedes "9" because '1' is below '9', and
  // "ab" precedes "aB1" as its prefix. "alpha" precedes "A_B" because 'L' (0x4C) is below '_'
  // (0x5F). Folding to lower case instead would put '_' before the letters and move both "A_B" and
  // "_first".
  const std::vector<std::string> expected = {"10",  "9",    "ab",    "aB1",  "alpha",
                                             "A_B", "Beta", "Gamma", "zeta", "_first"};
  {
    TKeyStore reg;
    for (const std::string& name : created) reg.CreateKey(Root("MOD\\" + name));
  }
  // The second pass catches an order that holds after one load but depends on how the keys were
  // first read in.
  for (int run = 0; run < 2; ++run) {
    TKeyStore::SetFolder(FFolder);  // as a new start would
    TKeyStore reg;
    reg.OpenKey(Root("MOD"));
    EXPECT_EQ(reg.GetKeyNames(), expected) << "run " << run;
  }
}

TEST_F(KeyStore, ValuesKeepTheirTypes) {
  TKeyStore reg;
  reg.OpenKey(Root());
  reg.WriteString("Text", "0.89");
  reg.WriteExpandString("Expand", "$HOME/x");
  reg.WriteInteger("Number", -5);
  // A bool has no type of its own: it is stored as an integer, which is why ValueType below
  // reports Integer and why WriteInteger can later change the same value.
  reg.WriteBool("Flag", true);
  reg.WriteString("Empty", "");
  EXPECT_EQ(reg.ValueType("Text"), TValueType::String);
  EXPECT_EQ(reg.ValueType("Expand"), TValueType::Expand);
  EXPECT_EQ(reg.ValueType("Number"), TValueType::Integer);
  EXPECT_EQ(reg.ValueType("Flag"), TValueType::Integer);
  EXPECT_EQ(reg.ValueType("Missing"), TValueType::None);
  // The words of the settings text.
  EXPECT_STREQ(ValueTypeName(TValueType::String), "string");
  EXPECT_STREQ(ValueTypeName(TValueType::Expand), "expand");
  EXPECT_STREQ(ValueTypeName(TValueType::Integer), "integer");
  EXPECT_STREQ(ValueTypeName(TValueType::None), "");
  EXPECT_EQ(reg.ReadString("Expand"), "$HOME/x");  // a string read accepts it
  EXPECT_EQ(reg.ReadString("Empty"), "");
  // Reading a missing value as a string raises no error, while reading it as an integer does, as
  // the "Missing" row of the table below requires.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadInteger("Number"), -5);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  reg.WriteInteger("Flag", 2);
  EXPECT_TRUE(reg.ReadBool("Flag"));  // any non-zero value
  EXPECT_FALSE(reg.ValueExists("Missing"));

  // Each row pairs a value with the read that has to fail on it. Expand fails as an integer but is
  // accepted as a string above, so it has no row for the string read.
  struct {
    const char* name;
    bool readInteger;
  } const wrong[] = {{"Text", true}, {"Expand", true}, {"Number", false}, {"Missing", true}};
  for (const auto& w : wrong) {
    const std::string message = StoreError([&] {
      if (w.readInteger)
        reg.ReadInteger(w.name);
      else
        reg.ReadString(w.name);
    });
    // The error has to name the value in single quotes, for example 'Number', so that a caller can
    // tell which setting is at fault.
    EXPECT_NE(message.find(std::string("'") + w.name + "'"), std::string::npos)
        << w.name << ": " << message;
  }
  // A write of another type replaces the value and its type.
  reg.WriteInteger("Text", 1);
  // The lookup as "text" and the deletion as "TEXT" both reach the value written as "Text", so
  // type queries and deletion ignore case just as reads do.
  EXPECT_EQ(reg.ValueType("text"), TValueType::Integer);
  EXPECT_TRUE(reg.DeleteValue("TEXT"));
  EXPECT_FALSE(reg.ValueExists("Text"));
}

TEST_F(KeyStore, OpenCreatesKeyExistsDoesNot) {
  TKeyStore reg;
  EXPECT_FALSE(reg.KeyExists(Root("Font\\Style")));
  EXPECT_FALSE(reg.KeyExists(Root()));
  EXPECT_FALSE(reg.OpenKey(Root("Font"), false));
  // The failed open one line up must leave nothing behind, not even the parent of the key it
  // looked for.
  EXPECT_FALSE(reg.KeyExists(Root()));
  // Opening with creation makes the missing parents too: Root() exists afterwards although no call
  // named it alone.
  EXPECT_TRUE(reg.OpenKey(Root("Font\\Style")));
  EXPECT_TRUE(reg.KeyExists(Root()));
  EXPECT_TRUE(reg.KeyExists(Root("font")));
  // A path without the leading backslash lies below the open key.
  reg.OpenKey(Root());
  EXPECT_TRUE(reg.OpenKey("MOD\\valve"));
  EXPECT_EQ(reg.CurrentPath(), Root("MOD\\valve"));
  EXPECT_TRUE(reg.KeyExists(Root("MOD\\valve")));
  reg.OpenKey(Root());
  // HasSubKeys answers for the key that is open now, so the same object says true at the root and
  // false at the leaf "MOD\valve".
  EXPECT_TRUE(reg.HasSubKeys());
  reg.OpenKey(Root("MOD\\valve"));
  EXPECT_FALSE(reg.HasSubKeys());
}

// The tree has a value at two depths and a sibling key beside it, so the test can tell a
// whole-tree delete from one that stops at the first level or goes too far.
TEST_F(KeyStore, DeleteKeyRemovesTheWholeTree) {
  TKeyStore reg;
  reg.OpenKey(Root("MOD\\valve\\deep\\deeper"));
  reg.WriteString("X", "1");
  reg.OpenKey(Root("MOD\\valve"));
  reg.WriteString("HostName", "h");
  reg.OpenKey(Root("MOD\\cstrike"));
  reg.WriteString("HostName", "c");
  reg.OpenKey(Root("MOD\\valve\\deep"));  // the open key goes with the tree

  EXPECT_TRUE(reg.DeleteKey(Root("mod\\VALVE")));
  // With its open key deleted, the object falls back to the top of the store. Later relative paths
  // then start there and not at a key that no longer exists.
  EXPECT_EQ(reg.CurrentPath(), "\\");
  EXPECT_FALSE(reg.KeyExists(Root("MOD\\valve")));
  EXPECT_FALSE(reg.KeyExists(Root("MOD\\valve\\deep\\deeper")));
  EXPECT_FALSE(reg.DeleteKey(Root("MOD\\valve")));  // a missing key is no error
  reg.OpenKey(Root("MOD"));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"cstrike"});
  // Nothing of the deleted tree returns when a key of that name is made again.
  reg.OpenKey(Root("MOD\\valve"));
  // Rows of the old tree left in the database would surface here, as "HostName" among the values
  // or "deep" among the subkeys.
  EXPECT_TRUE(reg.GetValueNames().empty());
  EXPECT_FALSE(reg.HasSubKeys());
}

TEST_F(KeyStore, MoveKeyTakesEverythingAlong) {
  TKeyStore reg;
  reg.OpenKey(Root("MOD\\valve"));
  reg.WriteString("HostName", "h");
  reg.MoveKey(Root(), "\\Software\\Velmarch\\old");
  EXPECT_FALSE(reg.KeyExists(Root()));
  // The key is reached in other letter case than MoveKey was given, so the moved path follows the
  // same matching rule as a created one.
  reg.OpenKey("\\Software\\Velmarch\\OLD\\mod\\valve");
  EXPECT_EQ(reg.ReadString("HostName"), "h");
  // The source is made again so that the next move has something to take, which leaves the
  // existing target as the reason for its refusal.
  reg.CreateKey(Root());
  EXPECT_THROW(reg.MoveKey(Root(), "\\Software\\Velmarch\\old"), EKeyStoreError);
  // A key can't move below itself: the subtree would hang under its own descendant and be cut off
  // from the top.
  EXPECT_THROW(reg.MoveKey("\\Software\\Velmarch", "\\Software\\Velmarch\\old\\x"), EKeyStoreError);
}

TEST_F(KeyStore, FailedTransactionWritesNothing) {
  TKeyStore reg;
  reg.OpenKey(Root());
  reg.WriteString("Kept", "yes");
  // The outer transaction changes a value, creates a key and runs an inner transaction that fails.
  // Its own exception has to undo all of this and still reach the caller.
  EXPECT_THROW(reg.Transaction([&] {
    reg.WriteString("Kept", "no");
    reg.OpenKey(Root("MOD\\valve"));
    reg.WriteString("HostName", "h");
    // An inner part that fails and is caught keeps the rest of the outer work.
    try {
      reg.Transaction([&] {
        reg.WriteString("Inner", "x");
        throw EKeyStoreError("inner");
      });
    } catch (const EKeyStoreError&) {
    }
    // Both checks run inside the outer transaction. The inner write is gone, while "HostName",
    // written before the inner part began, can still be read from the same open key.
    EXPECT_FALSE(reg.ValueExists("Inner"));
    EXPECT_EQ(reg.ReadString("HostName"), "h");
    throw EKeyStoreError("stop");
  }),
               EKeyStoreError);
  // A second object does the checking, so the result doesn't rest on what reg itself remembers.
  // The created key "MOD" must be gone along with the values.
  TKeyStore other;
  EXPECT_FALSE(other.KeyExists(Root("MOD")));
  other.OpenKey(Root());
  EXPECT_EQ(other.ReadString("Kept"), "yes");
}

TEST_F(KeyStore, DamagedFileIsMovedAsideAndTheStartIsEmpty) {
  struct {
    const char* what;
    bool fromRealStore;
  } const cases[] = {{"a text file", false}, {"a store with broken pages", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const std::string folder = dir.filePath("s").toStdString();
    TKeyStore::SetFolder(folder);
    QByteArray broken;
    if (c.fromRealStore) {
      {
        TKeyStore reg;
        // Fifty values of 200 bytes make 10,000 bytes of text alone, enough to push the file past
        // the 8192 bytes checked below.
        for (int i = 0; i < 50; ++i)
          PutString(Root("MOD\\m" + std::to_string(i)), "HostName", std::string(200, 'h'));
      }
      // In SQLite's log mode, new pages reach the main file at a checkpoint, such as the one made
      // when the last connection closes. The block above therefore ends before the bytes are read.
      broken = FileBytes(TKeyStore::StoreFile());
      ASSERT_GT(broken.size(), 8192);
      // The overwriting starts at byte 4104, so the SQLite header at the front stays valid. The
      // file still looks like a database when opened, and the damage shows only once later pages
      // are read.
      for (int i = 4096 + 8; i < broken.size(); ++i) broken[i] = static_cast<char>(i * 7);
    } else {
      QDir().mkpath(QString::fromStdString(folder));
      broken = "LastMOD=3\nthis is no database at all\n";
    }
    TKeyStore::SetFolder(folder);  // a new start
    // The bytes go in after SetFolder, so the next object to open the store is the first to meet
    // them.
    WriteFileBytes(TKeyStore::StoreFile(), broken);

    {
      TKeyStore reg;
      EXPECT_FALSE(reg.KeyExists(Root()));
      reg.OpenKey(Root());
      reg.WriteString("Version", "0.89");
    }
    const std::string notice = TKeyStore::TakeStartupNotice();
    // The notice has to name both the store and the file it was moved to, since that is how the
    // user finds the old data again.
    EXPECT_NE(notice.find(TKeyStore::StoreFile()), std::string::npos) << notice;
    EXPECT_EQ(TKeyStore::TakeStartupNotice(), "");
    const QStringList aside =
        QDir(QString::fromStdString(folder)).entryList({"settings.db.damaged-*"}, QDir::Files);
    ASSERT_FALSE(aside.isEmpty());
    const std::string asidePath = folder + "/" + aside.first().toStdString();
    EXPECT_NE(notice.find(asidePath), std::string::npos) << notice;
    EXPECT_EQ(FileBytes(asidePath), broken);  // moved, never deleted
  }
}

// A write beyond the file size limit fails as on a full disk: the process may not grow its
// files, whoever runs it.
TEST_F(KeyStore, FullDiskIsAClearErrorAndKeepsTheStore) {
  PutString(Root(), "Version", "0.89");
  PutString(Root("MOD\\valve"), "HostName", "10.0.0.1");
  // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
  // the write fails with EFBIG and the store gets an error it can report.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  // Only the soft limit goes down. The hard limit stays as it was, so a process without privileges
  // can raise the soft one again afterwards.
  tight.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const std::string message = StoreError([] {
    TKeyStore reg;
    reg.OpenKey(Root("MOD\\valve"));
    reg.Transaction([&] {
      reg.WriteString("HostName", "10.0.0.2");
      reg.WriteString("Big", std::string(1024 * 1024, 'x'));
    });
  });
  // The limit and the signal are put back before any check, so neither the reads below nor the
  // test's own output runs under them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_NE(message.find(TKeyStore::StoreFile()), std::string::npos) << message;
  TKeyStore reg;
  reg.OpenKey(Root("MOD\\valve"));
  EXPECT_EQ(reg.ReadString("HostName"), "10.0.0.1");
  EXPECT_FALSE(reg.ValueExists("Big"));
}

TEST_F(KeyStore, ReadOnlyFolderIsAClearErrorAndKeepsTheStore) {
  // Root passes over permission bits, so a chmod alone would block nothing there and the write
  // below would succeed.
  if (!TPermissionsCount::Work()) GTEST_SKIP() << "file permissions cannot be made to count";
  TPermissionsCount permissions;
  PutString(Root(), "Dns", "10.0.0.53");
  // Mode 0500 on the folder stops new files, such as SQLite's log, from being made beside the
  // store, and 0400 on the file stops writes to the store itself.
  ASSERT_EQ(::chmod(FFolder.c_str(), 0500), 0);
  ASSERT_EQ(::chmod(TKeyStore::StoreFile().c_str(), 0400), 0);
  EXPECT_THROW(PutString(Root(), "Dns", "10.0.0.54"), EKeyStoreError);
  ::chmod(FFolder.c_str(), 0700);
  ::chmod(TKeyStore::StoreFile().c_str(), 0600);
  TKeyStore reg;
  reg.OpenKey(Root());
  EXPECT_EQ(reg.ReadString("Dns"), "10.0.0.53");
}

// A store that may not be written is read whole; the first open says once why nothing can be
// saved, and every write after it fails with that reason instead of doing nothing.
TEST_F(KeyStore, StoreThatCannotBeWrittenIsLoadedAndEveryWriteSaysWhy) {
  if (!TPermissionsCount::Work()) GTEST_SKIP() << "file permissions cannot be made to count";
  enum TWhat { kFolder, kFolderWhileOpen, kFile, kFolderWithoutStore };
  struct {
    const char* what;
    TWhat how;
  } const cases[] = {{"read-only folder", kFolder},
                     {"read-only folder, log of an open store beside it", kFolderWhileOpen},
                     {"read-only store file", kFile},
                     {"read-only folder without a store", kFolderWithoutStore}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const std::string folder = dir.filePath("s").toStdString();
    TKeyStore::SetFolder(folder);
    std::unique_ptr<TKeyStore> holder;
    if (c.how == kFolderWithoutStore) {
      QDir().mkpath(QString::fromStdString(folder));
    } else {
      PutString(Root(), "Version", "0.89");
      PutString(Root(), "Dns", "10.0.0.53");
      PutInteger(Root("LCD"), "PixelOn", 0x00FF00);
      if (c.how == kFolderWhileOpen) {
        // The open object keeps the log file in place, so the later reader meets a store with a
        // log beside it in a folder where it can create nothing.
        holder = std::make_unique<TKeyStore>();
        holder->OpenKey(Root());
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(TKeyStore::StoreFile() + "-wal")));
      }
    }
    // This is the path that loses its write permission, and also the one the notice and each error
    // must name: the file when only the file is blocked, the folder otherwise.
    const std::string blocked = c.how == kFile ? TKeyStore::StoreFile() : folder;
    TPermissionsCount permissions;
    ASSERT_EQ(::chmod(blocked.c_str(), c.how == kFile ? 0400 : 0500), 0);
    TKeyStore::SetFolder(folder);  // a new start
    // Any notice still pending from the set-up is taken away here, so the one read below can come
    // only from the blocked open.
    TKeyStore::TakeStartupNotice();

    const bool stored = c.how != kFolderWithoutStore;
    {
      TKeyStore reg;
      EXPECT_TRUE(reg.ReadOnly());
      // OpenKey may create by default, yet on a store that can't be written it returns false for a
      // missing key and doesn't throw. Reading code thus keeps working; only writes raise the
      // error.
      EXPECT_EQ(reg.OpenKey(Root()), stored);
      EXPECT_EQ(reg.ReadString("Dns"), stored ? "10.0.0.53" : "");
      EXPECT_EQ(reg.OpenKey(Root("LCD")), stored);
      if (stored) EXPECT_EQ(reg.ReadInteger("PixelOn"), 0x00FF00);
      EXPECT_FALSE(reg.OpenKey(Root("Missing")));
    }
    const std::string notice = TKeyStore::TakeStartupNotice();
    EXPECT_NE(notice.find("cannot be saved"), std::string::npos) << notice;
    EXPECT_NE(notice.find("\"" + blocked + "\""), std::string::npos) << notice;
    EXPECT_NE(notice.find(std::strerror(EACCES)), std::string::npos) << notice;
    // Two rounds show that the reason is kept for later writes and isn't used up by the first
    // failure or by taking the notice.
    for (int i = 0; i < 2; ++i) {
      const std::string message = StoreError([] { PutString(Root(), "Dns", "10.0.0.54"); });
      EXPECT_NE(message.find("cannot be saved"), std::string::npos) << message;
      EXPECT_NE(message.find(blocked), std::string::npos) << message;
      EXPECT_NE(StoreError([] { TKeyStore().CreateKey(Root("New")); }), "");
    }
    EXPECT_EQ(TKeyStore::TakeStartupNotice(), "");  // said once

    ::chmod(blocked.c_str(), c.how == kFile ? 0600 : 0700);
    // The modes are restored before the holder goes, so that closing its connection can still
    // clean up the log.
    holder.reset();
    TKeyStore::SetFolder(folder);
    TKeyStore reg;
    EXPECT_FALSE(reg.ReadOnly());
    EXPECT_FALSE(reg.KeyExists(Root("New")));
    reg.OpenKey(Root());
    EXPECT_EQ(reg.ReadString("Dns"), stored ? "10.0.0.53" : "");
  }
}

// Modes found loose at the first open are tightened: the owner's bits stay, group and others
// lose theirs.
TEST_F(KeyStore, LooseModesAreTightenedAtTheFirstOpen) {
  // The expected modes are the old ones masked with 0700: 0640 becomes 0600 and 0750 becomes 0700.
  // The last row shows that bits are removed but not added, as 0555 becomes 0500 and not 0700.
  struct {
    int folder, files;
    int folderAfter, filesAfter;
  } const cases[] = {{0777, 0644, 0700, 0600},
                     {0750, 0640, 0700, 0600},
                     {0755, 0666, 0700, 0600},
                     {0700, 0600, 0700, 0600},
                     {0555, 0444, 0500, 0400}};
  for (const auto& c : cases) {
    // The trace prints the mode as a decimal int, so a failure in the 0777 row is reported as 511.
    SCOPED_TRACE(c.folder);
    QTemporaryDir dir;
    const std::string folder = dir.filePath("s").toStdString();
    TKeyStore::SetFolder(folder);
    // Protecting a secret makes the key file, so both the store and the key file exist when their
    // modes are loosened.
    PutString(Root(), "Auth", ProtectSecret("pw"));
    const std::string files[] = {TKeyStore::StoreFile(), SecretKeyFile()};
    for (const std::string& f : files) ASSERT_EQ(::chmod(f.c_str(), c.files), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    TKeyStore::SetFolder(folder);  // a new start
    TKeyStore::TakeStartupNotice();
    // A plain lookup is enough to trigger the tightening, and it covers the key file too, although
    // nothing here uses the key.
    TKeyStore().KeyExists(Root());
    EXPECT_EQ(Mode(folder), c.folderAfter);
    for (const std::string& f : files) EXPECT_EQ(Mode(f), c.filesAfter) << f;
    const std::string notice = TKeyStore::TakeStartupNotice();
    EXPECT_EQ(notice.find("open to other users"), std::string::npos) << notice;
    ::chmod(folder.c_str(), 0700);
  }
}

TEST_F(KeyStore, ModeThatCannotBeTightenedIsWarnedOf) {
  if (!TPermissionsCount::Work()) GTEST_SKIP() << "file permissions cannot be made to count";
  PutString(Root(), "Version", "0.89");
  // A key file of another user: its mode is not this user's to change.
  const std::string key = SecretKeyFile();
  WriteFileBytes(key, QByteArray(32, 'k'));
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  // Only root can give a file to another user (a link to one is not followed at all).
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file can only be made by root";
  // The file is given away before TPermissionsCount takes hold, because chown to another user
  // needs root's rights.
  ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
  TPermissionsCount permissions;
  TKeyStore::SetFolder(FFolder);
  TKeyStore::TakeStartupNotice();
  TKeyStore().KeyExists(Root());
  const std::string notice = TKeyStore::TakeStartupNotice();
  // The notice gives the mode that remains, 0644, and then the system's reason: EPERM, which chmod
  // returns to a caller who doesn't own the file.
  EXPECT_NE(notice.find("\"" + key + "\" is open to other users (mode 0644)"), std::string::npos)
      << notice;
  EXPECT_NE(notice.find(std::strerror(EPERM)), std::string::npos) << notice;
  EXPECT_EQ(Mode(TKeyStore::StoreFile()), 0600);
}

TEST_F(KeyStore, FolderAndFilesAreTheUsersOnly) {
  // None of the three folder levels exists yet, so the first write also has to create the parents.
  const std::string nested = FTemp.filePath("a/b/c").toStdString();
  TKeyStore::SetFolder(nested);
  PutString(Root(), "Version", "0.89");
  EXPECT_EQ(Mode(nested), 0700);
  EXPECT_EQ(Mode(TKeyStore::StoreFile()), 0600);
}

TEST_F(KeyStore, TwoWritersAtOnceLoseNothing) {
  constexpr int kEach = 150;
  auto writer = [](const std::string& key) {
    for (int i = 0; i < kEach; ++i) {
      // A new object for every value makes the two threads compete in opening, key creation and
      // writing, and not just in one long-lived connection each. Both also need the shared parent
      // "Macros".
      TKeyStore reg;
      reg.OpenKey(key);
      reg.WriteInteger("v" + std::to_string(i), i);
    }
  };
  // Each side catches its own failure, so that the other thread is always joined and a
  // failure is reported rather than ending the run.
  auto guarded = [&](const std::string& key) {
    try {
      writer(key);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // The other thread writes this string and the main thread reads it only after join, so it needs
  // no lock.
  std::string otherFailure;
  std::thread other([&] { otherFailure = guarded(Root("Macros\\one")); });
  const std::string failure = guarded(Root("Macros\\two"));
  other.join();
  EXPECT_EQ(otherFailure, "");
  EXPECT_EQ(failure, "");
  TKeyStore reg;
  for (const char* key : {"Macros\\one", "Macros\\two"}) {
    reg.OpenKey(Root(key));
    EXPECT_EQ(reg.GetValueNames().size(), static_cast<std::size_t>(kEach)) << key;
  }
}

// The first open of a new store switches it to its log mode, which needs the file to itself for
// a moment: an open while another program writes waits its turn instead of failing.
TEST_F(KeyStore, FirstOpenWaitsWhileAnotherProgramWrites) {
  QDir().mkpath(QString::fromStdString(FFolder));
  // SQLite treats an empty file as a new, empty database. It has to exist beforehand because the
  // open below passes no create flag.
  WriteFileBytes(TKeyStore::StoreFile(), QByteArray());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(TKeyStore::StoreFile().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
  // block nobody.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The connection passes to this thread for the COMMIT, and the main thread doesn't touch it
  // again until after the join. The first open therefore starts against a lock held for about 400
  // ms.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  const std::string message = StoreError([] { PutString(Root(), "Dns", "10.0.0.53"); });
  release.join();
  sqlite3_close(other);
  EXPECT_EQ(message, "");
  TKeyStore reg;
  reg.OpenKey(Root());
  EXPECT_EQ(reg.ReadString("Dns"), "10.0.0.53");
}

// An open that fails gives its SQLite handle back: a console that retries costs nothing.
TEST_F(KeyStore, FailedOpenKeepsNoHandle) {
  // SQLite doesn't create missing folders, so opening this path fails every time.
  const std::string missing = FTemp.filePath("no such folder/settings.db").toStdString();
  EXPECT_THROW(TSqliteDb db(missing), EKeyStoreError);  // SQLite itself is set up by now
  // SQLite allocates a connection object even when an open fails, and the caller must close it.
  // This counter covers all memory SQLite holds, so a handle kept by any of the 20 attempts would
  // raise it.
  const sqlite3_int64 before = sqlite3_memory_used();
  for (int i = 0; i < 20; ++i) EXPECT_THROW(TSqliteDb db(missing), EKeyStoreError);
  EXPECT_EQ(sqlite3_memory_used(), before);
}

TEST(KeyStoreFolder, ComesFromArgumentEnvironmentOrConfigHome) {
  const QByteArray savedSettings = qgetenv("BRINDLECAST_SETTINGS");
  const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
  const QByteArray savedHome = qgetenv("HOME");
  // The first row sets all three sources and the argument wins; in the third the program's own
  // variable beats the XDG folder. A folder named directly is used as it is, while the XDG one
  // gets the application's subfolder appended.
  struct {
    std::vector<std::string> args;
    const char* env;
    const char* xdg;
    std::string folder;
    std::vector<std::string> rest;
  } const cases[] = {
      {{"bc", "--settings", "/tmp/s1", "-x"}, "/tmp/env", "/x", "/tmp/s1", {"bc", "-x"}},
      {{"bc", "--settings=/tmp/s2"}, "", "/x", "/tmp/s2", {"bc"}},
      {{"bc"}, "/tmp/env", "/x", "/tmp/env", {"bc"}},
      {{"bc"}, "", "/x", "/x/Velmarch/quorrad-client", {"bc"}},
      {{"bc"}, "", "", "/home/op/.config/Velmarch/quorrad-client", {"bc"}},
  };
  // A fixed HOME makes the fallback path in the last row the same on every machine.
  qputenv("HOME", "/home/op");
  for (const auto& c : cases) {
    TKeyStore::SetFolder("");
    qputenv("BRINDLECAST_SETTINGS", c.env);
    qputenv("XDG_CONFIG_HOME", c.xdg);
    // The option is taken out together with its value, in both the "--settings dir" and the
    // "--settings=dir" form, and other arguments such as "-x" keep their order.
    EXPECT_EQ(TKeyStore::TakeFolderArgument(c.args), c.rest);
    EXPECT_EQ(TKeyStore::Folder(), c.folder);
  }
  EXPECT_THROW(TKeyStore::TakeFolderArgument({"bc", "--settings"}), EBrindlecastError);
  TKeyStore::SetFolder("");
  // qgetenv returns a null array for a variable that wasn't set. Such a variable is unset again,
  // so later tests in this process see the environment they would have had.
  auto restore = [](const char* name, const QByteArray& v) {
    if (v.isNull())
      qunsetenv(name);
    else
      qputenv(name, v);
  };
  restore("BRINDLECAST_SETTINGS", savedSettings);
  restore("XDG_CONFIG_HOME", savedXdg);
  restore("HOME", savedHome);
}

// A link planted in place of a file of the store is refused by name: what it points to (a
// SQLite file of another program, any other file) keeps its bytes and its mode.
TEST_F(KeyStore, ALinkInPlaceOfAStoreFileIsRefusedAndItsTargetKept) {
  struct TCase {
    const char* Name;
    // This is a function because the store's paths depend on the folder, which changes with each
    // case; a path worked out while the table is built would point into an earlier folder.
    std::function<std::string()> Place;  // the link's path
    bool SqliteTarget;
    std::function<void()> Use;
  };
  const std::vector<TCase> cases = {
      {"settings.db to a SQLite file", [] { return TKeyStore::StoreFile(); }, true,
       [] { PutString(Root(), "Version", "0.89"); }},
      {"settings.db to a plain file", [] { return TKeyStore::StoreFile(); }, false,
       [] { TKeyStore().KeyExists(Root()); }},
      {"secret.key to a plain file", [] { return SecretKeyFile(); }, false,
       [] { ProtectSecret("hunter2"); }},
      {"settings.db-wal to a plain file", [] { return TKeyStore::StoreFile() + "-wal"; }, false,
       [] { TKeyStore().KeyExists(Root()); }},
      {"settings.db-shm to a plain file", [] { return TKeyStore::StoreFile() + "-shm"; }, false,
       [] { TKeyStore().KeyExists(Root()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir temp;
    const std::string folder = temp.filePath("store").toStdString();
    TKeyStore::SetFolder(folder);
    // The folder is made by hand because the link has to be in place before the store is opened
    // for the first time.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string target = temp.filePath("target").toStdString();
    // A real database with a table of its own would open without error, so a refusal here can't be
    // mistaken for the handling of a damaged file.
    if (c.SqliteTarget) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
      sqlite3_exec(db, "CREATE TABLE mine(x); INSERT INTO mine VALUES(1)", nullptr, nullptr,
                   nullptr);
      sqlite3_close(db);
    } else {
      WriteFileBytes(target, QByteArray(32, 'p'));
    }
    // The target is left readable by others on purpose: if the store tightened modes through the
    // link, it would turn into 0600 and the check below would see it.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const QByteArray before = FileBytes(target);
    const std::string link = c.Place();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    const std::string error = StoreError(c.Use);
    EXPECT_NE(error.find("\"" + link + "\" is a symbolic link"), std::string::npos) << error;
    EXPECT_EQ(FileBytes(target), before);
    EXPECT_EQ(Mode(target), 0644);
    struct stat st {};
    // lstat looks at the link itself and not at its target, which shows that the link was neither
    // replaced by a new file nor moved aside.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  // A folder reached through a link is the user's own layout: the store in it is used.
  QTemporaryDir temp;
  ASSERT_TRUE(QDir().mkpath(temp.filePath("real")));
  ASSERT_TRUE(QFile::link(temp.filePath("real"), temp.filePath("linked")));
  TKeyStore::SetFolder(temp.filePath("linked").toStdString());
  PutString(Root(), "Dns", "10.0.0.53");
  TKeyStore reg;
  reg.OpenKey(Root());
  EXPECT_EQ(reg.ReadString("Dns"), "10.0.0.53");
  // The check goes through the real folder, so it proves the store was written there and that the
  // link to the folder wasn't replaced by a new one.
  EXPECT_TRUE(QFileInfo(temp.filePath("real/settings.db")).isFile());
}
