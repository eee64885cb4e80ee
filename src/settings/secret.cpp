// Protection of stored access strings: libsodium's secretbox under a per-user key of 32 random
// bytes kept in the key file beside the store. The stored form is the marker followed by the
// base64 of nonce and box; anything without the marker is plain text.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "settings/core/store_files.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {
constexpr const char* kMarker = "bcsb1:";
constexpr std::size_t kMarkerLength = 6;
using TKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void InitSodium() {
  if (sodium_init() < 0) throw EKeyStoreError("The secret protection could not be started.");
}

// Wipes the key when it goes out of scope.
struct TKeyHolder {
  TKey Key{};
  ~TKeyHolder() { sodium_memzero(Key.data(), Key.size()); }
};

// Reads the key file; nothing when it is missing or not exactly one key long.
bool ReadKey(const std::string& path, TKey& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(key.size()) &&
            ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  return ok;
}

// Writes a new key to a temporary file and links it into place, so that two programs never
// see half a key and an existing key is never replaced.
void CreateKey(const std::string& path) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    throw EKeyStoreError("The key file \"" + path +
                         "\" could not be created: " + std::strerror(errno) + ".");
  TKeyHolder fresh;
  randombytes_buf(fresh.Key.data(), fresh.Key.size());
  ::fchmod(fd, 0600);
  const bool written =
      ::write(fd, fresh.Key.data(), fresh.Key.size()) == static_cast<ssize_t>(fresh.Key.size()) &&
      ::fsync(fd) == 0;
  const int writeErrno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    throw EKeyStoreError("The key file \"" + path +
                         "\" could not be written: " + std::strerror(writeErrno) + ".");
  }
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    // No hard links on this file system: a rename that checks first is the next best.
    if (!StoreFileExists(path)) ::rename(temp.c_str(), path.c_str());
  }
  ::unlink(temp.c_str());
}

// The key for protecting: created at the first use. A key file of the wrong length cannot
// open anything; it is moved aside and a new key takes its place.
void KeyForProtecting(TKey& key) {
  const std::string path = SecretKeyFile();
  if (ReadKey(path, key)) return;
  EnsureStoreFolder(TKeyStore::Folder());
  if (StoreFileExists(path)) MoveStoreFileAside(path, "damaged");
  CreateKey(path);
  if (!ReadKey(path, key)) throw EKeyStoreError("The key file \"" + path + "\" could not be read.");
}
}  // namespace

std::string SecretKeyFile() { return TKeyStore::Folder() + "/secret.key"; }

bool IsProtectedSecret(const std::string& stored) { return stored.rfind(kMarker, 0) == 0; }

std::string ProtectSecret(const std::string& clear) {
  InitSodium();
  TKeyHolder k;
  KeyForProtecting(k.Key);
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), out,
                        k.Key.data());
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), out, box.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return kMarker + text;
}

std::string UnprotectSecret(const std::string& stored) {
  if (!IsProtectedSecret(stored)) return stored;
  if (sodium_init() < 0) return {};
  const std::string text = stored.substr(kMarkerLength);
  std::string box(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  if (length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return {};
  TKeyHolder k;
  if (!ReadKey(SecretKeyFile(), k.Key)) return {};
  const auto* in = reinterpret_cast<const unsigned char*>(box.data());
  const std::size_t boxed = length - crypto_secretbox_NONCEBYTES;
  std::string clear(boxed - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 in + crypto_secretbox_NONCEBYTES, boxed, in, k.Key.data()) != 0)
    return {};
  return clear;
}
