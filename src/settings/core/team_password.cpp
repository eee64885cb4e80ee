// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/core/team_password.h"

#include <libsecret/secret.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/private_file.h"
#include "settings/core/secret_schema.h"
#include "settings/core/store_files.h"
#include "settings/core/store_key.h"

namespace {

// Keeps one team database password per settings folder, either in the desktop's keyring or in a
// private file inside that folder. Reading and writing try the keyring first, unless the operator
// chose the key file for the folder, and turn to the file when the keyring cannot serve. An empty
// password stands for none: writing one removes what is stored. Nothing is cached here, so each
// call asks the keyring or the file again.
const SecretSchema kSchema = FolderSchema("org.velmarch.Brindlecast.TeamPassword");

// The key file serves for this folder: the operator chose it.
bool FileChosen() { return KeyFileForced() || StoreFileExists(KeyFileChoiceFile()); }

// Takes ownership of error and frees it, so callers must read its domain and code beforehand; null
// is accepted.
std::string Reason(GError* error) {
  std::string why = error && error->message ? KeyringText(error->message) : "no reason given";
  if (error) g_error_free(error);
  return why;
}

std::string Folder() {
  // The folder has to exist before its real path can be taken for the keyring item.
  EnsureStoreFolder(TKeyStore::Folder());
  return KeyringFolderName(TKeyStore::Folder());
}

// The keyring's password; nothing when it holds none. Raises EKeyPlaceError.
std::optional<std::string> KeyringRead() {
  GError* error = nullptr;
  // Connecting first tells a session without a keyring service (Unreachable) from a look-up that
  // fails later; the service object itself is not needed after that.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service)
    throw EKeyPlaceError("no keyring service answers in this session (" + Reason(error) + ")",
                         EKeyPlaceError::Unreachable);
  g_object_unref(service);
  const std::string folder = Folder();
  gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &error, "application",
                                             "brindlecast", "folder", folder.c_str(), nullptr);
  if (error) {
    // Tested before Reason() frees the error.
    const bool locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
    const std::string why = Reason(error);
    if (locked)
      throw EKeyPlaceError("the desktop's keyring is locked and was not unlocked",
                           EKeyPlaceError::Locked);
    throw EKeyPlaceError("the desktop's keyring failed (" + why + ")");
  }
  // Null without an error means that no item matches this folder.
  if (!found) return std::nullopt;
  std::string password = found;
  secret_password_free(found);
  return password;
}

void KeyringWrite(const std::string& password) {
  const std::string folder = Folder();
  GError* error = nullptr;
  const gboolean done =
      password.empty()
          ? secret_password_clear_sync(&kSchema, nullptr, &error, "application", "brindlecast",
                                       "folder", folder.c_str(), nullptr) ||
                !error
          : secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT,
                                       "Brindlecast team database password", password.c_str(),
                                       nullptr, &error, "application", "brindlecast", "folder",
                                       folder.c_str(), nullptr);
  if (!done)
    throw EKeyPlaceError("the desktop's keyring refused the password (" + Reason(error) + ")");
  if (error) g_error_free(error);
}

std::string FileRead() {
  TPrivateFile f(TeamPasswordFile(), TPrivateFile::TOpen::Read, "team password file");
  // A missing file reads as the empty password.
  if (!f.Opened()) return "";
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(f.Fd(), buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

void FileWrite(const std::string& password) {
  const std::string path = TeamPasswordFile();
  if (password.empty()) {
    // A file that is already gone is fine: WriteTeamPassword clears it after each successful
    // keyring write, whether or not one exists.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw EKeyStoreError("The team password file \"" + path +
                           "\" cannot be removed: " + std::strerror(errno));
    return;
  }
  EnsureStoreFolder(TKeyStore::Folder());
  TPrivateFile f(path, TPrivateFile::TOpen::Replace, "team password file");
  if (!f.Opened()) throw EKeyStoreError(f.Error());
  if (!f.WriteAll(password.data(), password.size()) || !f.Close())
    throw EKeyStoreError("The team password file \"" + path +
                         "\" cannot be written: " + std::strerror(errno));
}

}  // namespace

std::string TeamPasswordFile() { return TKeyStore::Folder() + "/team.password"; }

std::string ReadTeamPassword() {
  if (!FileChosen()) {
    try {
      if (std::optional<std::string> kept = KeyringRead()) return *kept;
    } catch (const EKeyPlaceError& e) {
      // A locked keyring may hold the password, so the file's answer could be wrong or empty; the
      // caller gets the error instead.
      if (e.Kind == EKeyPlaceError::Locked) throw;
    }
  }
  return FileRead();
}

void WriteTeamPassword(const std::string& password) {
  if (!FileChosen()) {
    try {
      KeyringWrite(password);
      // Runs only once the keyring has accepted the password, so a refusal leaves the file's copy
      // untouched.
      FileWrite("");  // a copy the file kept while the keyring was away goes
      return;
    } catch (const EKeyPlaceError& e) {
      if (e.Kind == EKeyPlaceError::Locked) throw;
    }
  }
  FileWrite(password);
}
