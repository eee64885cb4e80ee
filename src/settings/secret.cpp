// Protection of stored access strings: libsodium's secretbox under the settings key of the
// folder (in the desktop's keyring, or in the key file beside the store). The stored form is
// the marker followed by the base64 of nonce and box; anything without the marker is plain text.
#include <sodium.h>

#include <cstring>
#include <optional>

#include "settings/core/store_key.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {
constexpr const char* kMarker = "bcsb1:";
constexpr std::size_t kMarkerLength = 6;
static_assert(kStoreKeyBytes == crypto_secretbox_KEYBYTES);

void InitSodium() {
  if (sodium_init() < 0) throw EKeyStoreError("The secret protection could not be started.");
}

// Wipes the key when it goes out of scope.
struct TKeyHolder {
  TStoreKey Key{};
  ~TKeyHolder() { sodium_memzero(Key.data(), Key.size()); }
};
}  // namespace

bool IsProtectedSecret(const std::string& stored) { return stored.rfind(kMarker, 0) == 0; }

std::string ProtectSecret(const std::string& clear) {
  InitSodium();
  TKeyHolder k;
  k.Key = StoreKeyForProtecting();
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
  return TryUnprotectSecret(stored).value_or(std::string());
}

std::optional<std::string> TryUnprotectSecret(const std::string& stored) {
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
  std::optional<TStoreKey> key = StoreKeyForOpening();
  if (!key) return {};
  TKeyHolder k;
  k.Key = *key;
  sodium_memzero(key->data(), key->size());
  const auto* in = reinterpret_cast<const unsigned char*>(box.data());
  const std::size_t boxed = length - crypto_secretbox_NONCEBYTES;
  std::string clear(boxed - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 in + crypto_secretbox_NONCEBYTES, boxed, in, k.Key.data()) != 0)
    return {};
  return clear;
}
