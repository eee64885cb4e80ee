// SPDX-License-Identifier: GPL-3.0-or-later
// The settings key between the desktop's keyring and the key file: reading and creating the
// key file, settling where the key lives, and the one look-up per run and folder.
#include "settings/core/store_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/log_categories.h"
#include "core/private_file.h"
#include "settings/core/store_files.h"

namespace {
constexpr const char* kKeyringWords = "the desktop's keyring";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

void InitSodium() {
  if (sodium_init() < 0) throw EKeyStoreError("The secret protection could not be started.");
}

bool SameKey(const TStoreKey& a, const TStoreKey& b) {
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Wipe(std::optional<TStoreKey>& key) {
  if (key) sodium_memzero(key->data(), key->size());
  key.reset();
}

TStoreKey NewKey() {
  InitSodium();
  TStoreKey key;
  randombytes_buf(key.data(), key.size());
  return key;
}

// Writes key to a new temporary file beside path; returns its name.
std::string WriteTemporaryKey(const std::string& path, const TStoreKey& key) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    throw EKeyPlaceError("the key file " + Quoted(path) +
                         " could not be created: " + std::strerror(errno));
  ::fchmod(fd, 0600);
  const bool written =
      ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  const int writeErrno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    throw EKeyPlaceError("the key file " + Quoted(path) +
                         " could not be written: " + std::strerror(writeErrno));
  }
  return temp;
}

// Links temp in as path when path does not exist; false when another file got there first.
bool LinkIntoPlace(const std::string& temp, const std::string& path) {
  bool placed = ::link(temp.c_str(), path.c_str()) == 0;
  if (!placed && errno != EEXIST && !StoreFileExists(path)) {
    // No hard links on this file system: a rename that checks first is the next best.
    placed = ::rename(temp.c_str(), path.c_str()) == 0;
  }
  ::unlink(temp.c_str());
  return placed;
}

// Copies the key into the keyring and reads it back; raises EKeyPlaceError when the keyring
// refuses or gives back anything else, after taking back what it was given.
void PutIntoKeyring(TKeyPlace& keyring, const TStoreKey& key) {
  keyring.Write(key);
  std::optional<TStoreKey> back = keyring.Read();
  const bool same = back && SameKey(*back, key);
  Wipe(back);
  if (!same) {
    try {
      keyring.Remove();
    } catch (const EKeyPlaceError&) {
      // What it holds is no copy of ours; the next start finds it different from the file
      // and sets the file aside, so say so plainly.
      throw EKeyPlaceError(std::string(kKeyringWords) +
                           " gave back another key than it was given and kept it");
    }
    throw EKeyPlaceError(std::string(kKeyringWords) + " gave back another key than it was given");
  }
}
}  // namespace

// ---- the key file ----

std::optional<TStoreKey> TKeyFile::Read() {
  TPrivateFile file(FPath, TPrivateFile::TOpen::Read, "key file");
  // A link in the key's place is refused, never read: the key must be the user's own file.
  if (file.IsLink()) throw EKeyStoreError(file.Error());
  if (!file.Opened()) return std::nullopt;
  TStoreKey key;
  struct stat st {};
  const int fd = file.Fd();
  const bool ok = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(key.size()) &&
                  ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  if (!ok) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

bool TKeyFile::Exists() const { return StoreFileExists(FPath); }

std::string TKeyFile::SetAside(const std::string& label) {
  return MoveStoreFileAside(FPath, label);
}

void TKeyFile::Write(const TStoreKey& key) {
  std::optional<TStoreKey> present = Read();
  const bool held = present.has_value();
  const bool same = held && SameKey(*present, key);
  Wipe(present);
  if (same) {
    MakePrivate(FPath);  // the user's only, as a new one would be
    return;
  }
  EnsureStoreFolder(FPath.substr(0, FPath.rfind('/')));
  const std::string temp = WriteTemporaryKey(FPath, key);
  try {
    if (Exists()) SetAside(held ? "replaced" : "damaged");
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (!LinkIntoPlace(temp, FPath))
    throw EKeyPlaceError("the key file " + Quoted(FPath) + " was created by another program");
}

void TKeyFile::Remove() {
  if (::unlink(FPath.c_str()) != 0 && errno != ENOENT)
    throw EKeyPlaceError("the key file " + Quoted(FPath) +
                         " could not be removed: " + std::strerror(errno));
}

TStoreKey TKeyFile::ReadOrCreate() {
  if (std::optional<TStoreKey> key = Read()) return *key;
  EnsureStoreFolder(FPath.substr(0, FPath.rfind('/')));
  // A key file of the wrong length cannot open anything; it is moved aside.
  if (Exists()) SetAside("damaged");
  TStoreKey fresh = NewKey();
  const std::string temp = WriteTemporaryKey(FPath, fresh);
  sodium_memzero(fresh.data(), fresh.size());
  LinkIntoPlace(temp, FPath);
  if (std::optional<TStoreKey> key = Read()) return *key;
  throw EKeyStoreError("The key file " + Quoted(FPath) + " could not be read.");
}

// ---- settling ----

TKeySettled SettleStoreKey(TKeyPlace* keyring, TKeyFile& file, bool create) {
  TKeySettled out;
  if (!keyring) return out;  // the file was chosen: nothing to say
  const std::string filePath = Quoted(file.Path());
  std::optional<TStoreKey> inRing;
  try {
    inRing = keyring->Read();
  } catch (const EKeyPlaceError& e) {
    out.Notice =
        "The settings key is kept in the key file " + filePath + " because " + e.what() + ".";
    out.Alert = e.Kind != EKeyPlaceError::Unreachable;
    return out;
  }
  std::optional<TStoreKey> inFile = file.Read();
  if (inRing) {
    out.Home = TKeyHome::Keyring;
    out.Key = inRing;
    Wipe(inRing);
    if (!inFile) return out;
    const bool same = SameKey(*inFile, *out.Key);
    Wipe(inFile);
    try {
      if (same) {
        // A move that stopped before the file was removed.
        file.Remove();
        out.Notice = "The settings key is taken from " + std::string(kKeyringWords) +
                     "; the key file " + filePath + " held a copy of it and was removed.";
      } else {
        // Access strings saved while the keyring could not be asked are under the file's
        // key: they are protected again with the keyring's before the file goes aside.
        std::optional<TStoreKey> fileKey = file.Read();
        const int again = fileKey ? ReprotectSecrets(*fileKey, *out.Key) : 0;
        Wipe(fileKey);
        const std::string aside = file.SetAside("unused");
        out.Notice = "The settings key is taken from " + std::string(kKeyringWords) +
                     "; the key file " + filePath + " held another key and was moved aside to " +
                     Quoted(aside) + ".";
        if (again > 0)
          out.Notice += " " + std::to_string(again) +
                        (again == 1 ? " access string protected with it was"
                                    : " access strings protected with it were") +
                        " protected again with the keyring's key.";
        out.Alert = true;
      }
    } catch (const EKeyStoreError& e) {
      out.Notice = "The settings key is taken from " + std::string(kKeyringWords) +
                   "; the key file " + filePath + " is there as well and could not be moved (" +
                   e.what() + ").";
      out.Alert = true;
    }
    return out;
  }
  if (inFile) {
    try {
      PutIntoKeyring(*keyring, *inFile);
    } catch (const EKeyPlaceError& e) {
      Wipe(inFile);
      out.Notice = "The settings key stays in the key file " + filePath + ": " + kKeyringWords +
                   " did not take it (" + e.what() + ").";
      out.Alert = true;
      return out;
    }
    out.Home = TKeyHome::Keyring;
    out.Key = inFile;
    Wipe(inFile);
    try {
      file.Remove();
      out.Notice = "The settings key was moved from the key file " + filePath + " into " +
                   kKeyringWords + ".";
    } catch (const EKeyPlaceError& e) {
      out.Notice = "The settings key was copied into " + std::string(kKeyringWords) + ", but " +
                   e.what() + "; it holds the same key and goes at the next start.";
      out.Alert = true;
    }
    return out;
  }
  out.Home = TKeyHome::Keyring;
  if (!create) return out;
  TStoreKey fresh = NewKey();
  try {
    PutIntoKeyring(*keyring, fresh);
  } catch (const EKeyPlaceError& e) {
    sodium_memzero(fresh.data(), fresh.size());
    out.Home = TKeyHome::File;
    out.Notice = "The settings key is kept in the key file " + filePath + " because " +
                 kKeyringWords + " did not take it (" + e.what() + ").";
    out.Alert = true;
    return out;
  }
  out.Key = fresh;
  sodium_memzero(fresh.data(), fresh.size());
  return out;
}

// ---- the one look-up per run and folder ----

namespace {
struct TKeyState {
  std::mutex Lock;
  bool Forced = false;
  bool Settled = false;
  std::string Folder;  // the folder the settling was for
  TKeySettled Outcome;
  std::string Notice;  // not yet taken
};

TKeyState& State() {
  static TKeyState s;
  return s;
}

// Under the lock: settles the current folder when that has not happened yet (or create is
// asked for and the keyring holds no key yet).
const TKeySettled& SettleLocked(TKeyState& s, bool create) {
  const std::string folder = TKeyStore::Folder();
  const bool stale = !s.Settled || s.Folder != folder;
  const bool wantsKey = create && s.Outcome.Home == TKeyHome::Keyring && !s.Outcome.Key;
  if (!stale && !wantsKey) return s.Outcome;
  Wipe(s.Outcome.Key);
  // The keyring item names the folder by its real path, which needs the folder to exist.
  EnsureStoreFolder(folder);
  TKeyFile file(SecretKeyFile());
  std::unique_ptr<TKeyPlace> keyring;
  if (!s.Forced && !StoreFileExists(KeyFileChoiceFile())) keyring = MakeKeyringPlace(folder);
  s.Outcome = SettleStoreKey(keyring.get(), file, create);
  qCInfo(lcKeyring).nospace() << "the settings key is in "
                              << (s.Outcome.Home == TKeyHome::Keyring ? "the desktop's keyring"
                                                                      : "the key file")
                              << (s.Forced   ? " (the key file was asked for)"
                                  : !keyring ? " (the key file was chosen before)"
                                  : s.Outcome.Home == TKeyHome::File
                                      ? " (the keyring is not usable)"
                                      : "");
  s.Settled = true;
  s.Folder = folder;
  if (!s.Outcome.Notice.empty()) s.Notice = s.Outcome.Notice;
  return s.Outcome;
}
}  // namespace

std::string SecretKeyFile() { return TKeyStore::Folder() + "/secret.key"; }
std::string KeyFileChoiceFile() { return TKeyStore::Folder() + "/secret.key.chosen"; }

void SetKeyFileForced(bool forced) {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.Forced = forced;
  s.Settled = false;
  Wipe(s.Outcome.Key);
}

bool KeyFileForced() {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Forced;
}

TKeySettled PrepareStoreKey(bool create) {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  TKeySettled out = SettleLocked(s, create);
  s.Notice.clear();  // the caller shows it
  // The key itself stays here; the caller learns where it lives.
  Wipe(out.Key);
  return out;
}

std::optional<TStoreKey> StoreKeyForOpening() {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  const TKeySettled& settled = SettleLocked(s, false);
  if (settled.Home == TKeyHome::Keyring) return settled.Key;
  return TKeyFile(SecretKeyFile()).Read();
}

TStoreKey StoreKeyForProtecting() {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  const TKeySettled& settled = SettleLocked(s, true);
  if (settled.Home == TKeyHome::Keyring && settled.Key) return *settled.Key;
  return TKeyFile(SecretKeyFile()).ReadOrCreate();
}

std::string TakeStoreKeyNotice() {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  return std::exchange(s.Notice, std::string());
}

void ForgetStoreKey() {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.Settled = false;
  Wipe(s.Outcome.Key);
}

// ---- the settings tool ----

TKeyWhere LookUpStoreKey() {
  TKeyFile file(SecretKeyFile());
  const std::string inFile = "file " + file.Path();
  const std::string noKey = " (no key yet)";
  TKeyWhere where;
  std::unique_ptr<TKeyPlace> keyring;
  if (KeyFileForced())
    where.Why = "--key-file asks for the key file";
  else if (StoreFileExists(KeyFileChoiceFile()))
    where.Why = "the key file was chosen for this folder (key move-to-file)";
  else
    keyring = MakeKeyringPlace(TKeyStore::Folder());
  std::optional<TStoreKey> key = file.Read();
  const bool fileHasKey = key.has_value();
  Wipe(key);
  if (keyring) {
    try {
      key = keyring->Read();
      const bool ringHasKey = key.has_value();
      Wipe(key);
      if (ringHasKey) return {"keyring", ""};
      if (!fileHasKey) return {"keyring" + noKey, ""};
      where.Why = "the console moves it into " + std::string(kKeyringWords) + " at its next start";
    } catch (const EKeyPlaceError& e) {
      if (e.Kind == EKeyPlaceError::Locked) return {"keyring (locked)", e.what()};
      where.Why = e.what();
    }
  }
  where.Where = fileHasKey ? inFile : inFile + noKey;
  return where;
}

std::string MoveStoreKeyToKeyring() {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  const std::string folder = TKeyStore::Folder();
  std::unique_ptr<TKeyPlace> keyring = MakeKeyringPlace(folder);
  if (!keyring) throw EKeyPlaceError("this build has no keyring support");
  TKeyFile file(SecretKeyFile());
  // Asked first, so that an unreachable keyring is an error here, not a fallback.
  try {
    std::optional<TStoreKey> probe = keyring->Read();
    Wipe(probe);
  } catch (const EKeyPlaceError& e) {
    throw EKeyPlaceError("The settings key cannot move into " + std::string(kKeyringWords) + ": " +
                         e.what() + "; it stays where it is.");
  }
  TKeySettled settled = SettleStoreKey(keyring.get(), file, true);
  if (settled.Home != TKeyHome::Keyring) throw EKeyPlaceError(settled.Notice);
  ::unlink(KeyFileChoiceFile().c_str());
  Wipe(settled.Key);
  s.Settled = false;
  return settled.Notice.empty() ? "The settings key is in " + std::string(kKeyringWords) + "."
                                : settled.Notice;
}

std::string MoveStoreKeyToFile() {
  TKeyState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  TKeyFile file(SecretKeyFile());
  std::unique_ptr<TKeyPlace> keyring = MakeKeyringPlace(TKeyStore::Folder());
  std::optional<TStoreKey> inRing;
  std::string why;
  if (keyring) {
    try {
      inRing = keyring->Read();
    } catch (const EKeyPlaceError& e) {
      why = e.what();
    }
  }
  std::string said = "The settings key is in the key file " + Quoted(file.Path()) + ".";
  if (inRing) {
    file.Write(*inRing);
    std::optional<TStoreKey> back = file.Read();
    const bool same = back && SameKey(*back, *inRing);
    Wipe(back);
    if (!same) {
      Wipe(inRing);
      throw EKeyPlaceError("The key file " + Quoted(file.Path()) +
                           " did not give back the key; it stays in " + kKeyringWords + ".");
    }
  } else if (!why.empty() && !file.Read()) {
    // The keyring may hold the key but cannot be asked: a new key in the file would not
    // open what the keyring's key protects.
    throw EKeyPlaceError("The settings key cannot be taken out of " + std::string(kKeyringWords) +
                         ": " + why + ".");
  }
  EnsureStoreFolder(TKeyStore::Folder());
  TPrivateFile choice(KeyFileChoiceFile(), TPrivateFile::TOpen::Replace, "key file choice");
  if (!choice.Opened())
    throw EKeyPlaceError("The choice of the key file could not be recorded: " + choice.Error());
  const std::string text =
      "The settings key of this folder is kept in secret.key by choice;\n"
      "\"brindlecast-settings key move-to-keyring\" moves it into the desktop's keyring.\n";
  const bool written = choice.WriteAll(text.data(), text.size()) && choice.Close();
  if (!written) {
    ::unlink(KeyFileChoiceFile().c_str());
    throw EKeyPlaceError("The choice of the key file could not be recorded in " +
                         Quoted(KeyFileChoiceFile()) + ".");
  }
  if (inRing) {
    Wipe(inRing);
    try {
      keyring->Remove();
    } catch (const EKeyPlaceError& e) {
      said += " A copy stays in " + std::string(kKeyringWords) + " (" + e.what() +
              "); the file is used all the same.";
    }
  }
  s.Settled = false;
  return said;
}
