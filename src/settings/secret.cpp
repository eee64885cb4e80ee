// SPDX-License-Identifier: GPL-3.0-or-later
// Protection of stored access strings: libsodium's secretbox under the settings key of the
// folder (in the desktop's keyring, or in the key file beside the store). The stored form is
// the marker followed by the base64 of nonce and box; anything without the marker is plain text.
#include <sodium.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "settings/core/store_key.h"
#include "settings/key_store.h"
#include "settings/settings_ops.h"

namespace {
constexpr const char* kMarker = "bcsb1:";
// Must equal the length of kMarker, since BoxOf skips this many characters to reach the base64.
constexpr std::size_t kMarkerLength = 6;
// Keys go to libsodium as bare pointers, from which it reads exactly this many bytes.
static_assert(kStoreKeyBytes == crypto_secretbox_KEYBYTES);

void InitSodium() {
  // A repeated call returns 1, which is no failure, so each entry point may call this again.
  if (sodium_init() < 0) throw EKeyStoreError("The secret protection could not be started.");
}

// Wipes the key when it goes out of scope.
struct TKeyHolder {
  TStoreKey Key{};
  ~TKeyHolder() { sodium_memzero(Key.data(), Key.size()); }
};
}  // namespace

// Looks at the prefix only: "bcsb1:" with nothing after it passes here and is refused by BoxOf.
bool IsProtectedSecret(const std::string& stored) { return stored.rfind(kMarker, 0) == 0; }

namespace {
std::string SealWith(const std::string& clear, const TStoreKey& key) {
  // Layout: nonce (24 bytes), MAC (16), then as many bytes as the text. A text of 5 bytes gives a
  // box of 45, 60 base64 characters and 66 with the marker.
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(box.data());
  // A nonce must not repeat under one key, so each call draws a new one; sealing the same text
  // twice gives different results.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), out,
                        key.data());
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), out, box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which must not become part of the stored value.
  text.resize(std::strlen(text.c_str()));
  return kMarker + text;
}

// The nonce and box of a protected value; nothing when it is no well-formed protected value.
std::optional<std::string> BoxOf(const std::string& stored) {
  // The caller must have checked the marker: substr throws on a text shorter than it.
  const std::string text = stored.substr(kMarkerLength);
  std::string box(text.size(), '\0');
  std::size_t length = 0;
  // With no ignore list and no end pointer, a stray character such as a space makes the whole
  // decoding fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Keeps the subtractions in OpenWith from wrapping below zero; exactly 40 bytes is a sealed
  // empty text.
  if (length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  box.resize(length);
  return box;
}

std::optional<std::string> OpenWith(const std::string& box, const TStoreKey& key) {
  const auto* in = reinterpret_cast<const unsigned char*>(box.data());
  const std::size_t boxed = box.size() - crypto_secretbox_NONCEBYTES;
  std::string clear(boxed - crypto_secretbox_MACBYTES, '\0');
  // The MAC is verified here, so a wrong key or an altered byte yields nothing, while an empty
  // text yields an empty string.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 in + crypto_secretbox_NONCEBYTES, boxed, in, key.data()) != 0)
    return std::nullopt;
  return clear;
}

// Protects again, under to, every value below path that opens with from and not with to.
int ReprotectBelow(TKeyStore& reg, const std::string& path, const TStoreKey& from,
                   const TStoreKey& to) {
  if (!reg.OpenKey(path, false)) return 0;
  int count = 0;
  for (const std::string& name : reg.GetValueNames()) {
    const TValueType type = reg.ValueType(name);
    // ReadString raises an error on a value of another type, so the type is tested first.
    if (type != TValueType::String && type != TValueType::Expand) continue;
    const std::string stored = reg.ReadString(name);
    if (!IsProtectedSecret(stored)) continue;
    const std::optional<std::string> box = BoxOf(stored);
    // Skipping what the new key already opens makes a second run change nothing.
    if (!box || OpenWith(*box, to)) continue;
    std::optional<std::string> clear = OpenWith(*box, from);
    if (!clear) continue;
    const std::string again = SealWith(*clear, to);
    sodium_memzero(clear->data(), clear->size());
    if (type == TValueType::Expand)
      reg.WriteExpandString(name, again);
    else
      reg.WriteString(name, again);
    ++count;
  }
  // Listed before the recursion, which opens other keys on the same handle; only one can be open
  // at a time.
  const std::vector<std::string> subKeys = reg.GetKeyNames();
  // The root already ends in a backslash: "\" leads to "\Software", and "\Software" to
  // "\Software\Velmarch".
  const std::string prefix = path == "\\" ? path : path + "\\";
  for (const std::string& sub : subKeys) count += ReprotectBelow(reg, prefix + sub, from, to);
  return count;
}
}  // namespace

std::string ProtectSecret(const std::string& clear) {
  InitSodium();
  TKeyHolder k;
  k.Key = StoreKeyForProtecting();
  return SealWith(clear, k.Key);
}

// Failure and an empty secret look alike here; LoadModSettings calls TryUnprotectSecret to tell
// them apart.
std::string UnprotectSecret(const std::string& stored) {
  return TryUnprotectSecret(stored).value_or(std::string());
}

std::optional<std::string> TryUnprotectSecret(const std::string& stored) {
  if (!IsProtectedSecret(stored)) return stored;
  // Not InitSodium, which throws: here a failed start is reported as a value that cannot be
  // opened.
  if (sodium_init() < 0) return std::nullopt;
  const std::optional<std::string> box = BoxOf(stored);
  if (!box) return std::nullopt;
  std::optional<TStoreKey> key = StoreKeyForOpening();
  if (!key) return std::nullopt;
  TKeyHolder k;
  k.Key = *key;
  // The holder wipes only its own copy of the key, so this one is wiped by hand.
  sodium_memzero(key->data(), key->size());
  return OpenWith(*box, k.Key);
}

int ReprotectSecrets(const TStoreKey& from, const TStoreKey& to) {
  InitSodium();
  TKeyStore reg;
  int count = 0;
  // One transaction, so an error midway leaves every value under the key it had.
  reg.Transaction([&] { count = ReprotectBelow(reg, "\\", from, to); });
  if (count > 0) reg.Checkpoint();
  return count;
}
