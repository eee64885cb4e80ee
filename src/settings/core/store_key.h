// SPDX-License-Identifier: GPL-3.0-or-later
// The settings key: 32 random bytes that protect every access string of one settings folder.
// It lives in the desktop's keyring (the Secret Service) where the session has one, and in the
// key file beside the store where it has none, where the keyring refuses, or where the operator
// chose the file (--key-file, or "brindlecast-settings key move-to-file").
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "settings/key_store.h"

inline constexpr std::size_t kStoreKeyBytes = 32;
using TStoreKey = std::array<unsigned char, kStoreKeyBytes>;

// A place that cannot be asked, or that refused: the text says why, in words for a notice
// ("no keyring service answers in this session (...)").
class EKeyPlaceError : public EKeyStoreError {
 public:
  enum TKind { Refused, Unreachable, Locked };
  // Unreachable: the session has no keyring at all (a headless machine); that is no fault
  // worth a box, only a note. Locked: the keyring holds the key but stayed locked.
  EKeyPlaceError(const std::string& why, TKind kind = Refused) : EKeyStoreError(why), Kind(kind) {}
  TKind Kind;
};

// One place that can keep the settings key of a folder.
class TKeyPlace {
 public:
  virtual ~TKeyPlace() = default;
  // The key kept here; nothing when this place holds none. Raises EKeyPlaceError when the
  // place cannot be asked (no service, a locked keyring that was not unlocked).
  virtual std::optional<TStoreKey> Read() = 0;
  // Keeps key here. Raises EKeyPlaceError when the place refuses.
  virtual void Write(const TStoreKey& key) = 0;
  // Forgets the key kept here; a place that holds none is no error.
  virtual void Remove() = 0;
};

// The key file ("secret.key" in the settings folder, 0600). A file that is not exactly one key
// long holds no key; it is never overwritten in place but moved aside under a name that says so.
class TKeyFile : public TKeyPlace {
 public:
  explicit TKeyFile(std::string path) : FPath(std::move(path)) {}
  std::optional<TStoreKey> Read() override;
  // Moves a file that holds another key (or none) aside first, then links the new key in
  // whole, so that a reader never sees half a key.
  void Write(const TStoreKey& key) override;
  void Remove() override;
  // Creates a new random key when the file holds none; another program that creates one at
  // the same moment wins, and both use its key.
  TStoreKey ReadOrCreate();
  // Moves the file aside with label; returns the new name.
  std::string SetAside(const std::string& label);
  bool Exists() const;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// Where the key of this run is taken from.
enum class TKeyHome { Keyring, File };

// The outcome of settling the key between the keyring and the key file.
struct TKeySettled {
  TKeyHome Home = TKeyHome::File;
  // The key, when the keyring holds it (the file is read again at each use).
  std::optional<TStoreKey> Key;
  // Where the key lives and why, when that is not the usual keyring or the key moved;
  // empty when there is nothing to say.
  std::string Notice;
  // The notice tells of something the operator should see at once (a refusing or locked
  // keyring, a second key set aside), not only the note of a machine without a keyring.
  bool Alert = false;
};

// Protects again, under to, every protected value of the current store that opens with from
// (and not with to); returns how many. All or nothing; raises EKeyStoreError when the store
// cannot be written.
int ReprotectSecrets(const TStoreKey& from, const TStoreKey& to);

// Settles the key: a key only in the file moves into the keyring (written, read back and
// compared, and only then removed from disk); a key in both is taken from the keyring; a
// keyring that cannot be asked or that refuses leaves the key in the file. Before a file with
// another key is set aside, what that key protects is protected again with the keyring's. With
// create, a folder without any key gets a new one in the keyring. keyring null: the file is chosen.
TKeySettled SettleStoreKey(TKeyPlace* keyring, TKeyFile& file, bool create);

// The key file of the current settings folder, and the file whose presence says that the
// operator chose the key file for this folder.
std::string SecretKeyFile();
std::string KeyFileChoiceFile();

// --key-file: this run takes the key from the file and never asks the keyring.
void SetKeyFileForced(bool forced);
bool KeyFileForced();

// The keyring place of a settings folder (folder as it is named; the item names the folder
// by its real path). Null when this build has no keyring support.
std::unique_ptr<TKeyPlace> MakeKeyringPlace(const std::string& folder);
// The folder's real path, as the keyring item names it.
std::string KeyringFolderName(const std::string& folder);

// Settles the key of the current folder once (later calls give the same outcome until the
// folder changes or ForgetStoreKey). The console calls it before its window shows, with
// create, so that the window never waits on the keyring.
TKeySettled PrepareStoreKey(bool create);
// The key for opening access strings; nothing when the folder has none.
std::optional<TStoreKey> StoreKeyForOpening();
// The key for protecting: made at the first use when the folder has none.
TStoreKey StoreKeyForProtecting();
// The notice of the last settling, once; empty when there was none or it was taken.
std::string TakeStoreKeyNotice();
// The next use settles again (another program may have moved the key).
void ForgetStoreKey();

// For the settings tool. Where the key is now, without moving it: "keyring" or "file PATH",
// with " (no key yet)" when there is none, "keyring (locked)" when the keyring holds it but
// stays locked; why, when the file serves for want of a keyring.
struct TKeyWhere {
  std::string Where;
  std::string Why;
};
TKeyWhere LookUpStoreKey();
// Moves the key into the keyring (verified before the file goes); raises EKeyPlaceError
// with the reason when the keyring cannot take it, and the file stays.
std::string MoveStoreKeyToKeyring();
// Moves the key into the key file (verified before the keyring item goes) and records the
// choice, so that later starts keep the file.
std::string MoveStoreKeyToFile();
